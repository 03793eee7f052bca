// A thin DIMACS-numbered front of Arvok::Solver for the tests: variable v
// (from 1) is solver variable v - 1. All of the tests' contact with the
// solver's interface goes through this one class.
#pragma once

#include <cstdint>
#include <vector>

#include "arvok/core/Solver.h"
#include "tests/sat/cnf_support.h"

namespace sattest {

class ArvokSession {
public:
    // Makes sure variables 1 .. n exist.
    void reserveVars(int n) {
        while (solver_.nVars() < n) solver_.newVar();
    }
    int vars() const { return solver_.nVars(); }

    // Adds a clause; false once the clauses are known to be unsatisfiable.
    bool addClause(const std::vector<int>& clause) {
        Arvok::vec<Arvok::Lit> lits;
        for (int l : clause) {
            reserveVars(std::abs(l));
            lits.push(toLit(l));
        }
        return solver_.addClause(lits);
    }
    void addFormula(const Cnf& f) {
        reserveVars(f.vars);
        for (const auto& c : f.clauses) addClause(c);
    }

    // Solves under the assumptions, with at most `conflictLimit` further
    // conflicts when it is not negative.
    Answer solve(const std::vector<int>& assumptions = {}, int64_t conflictLimit = -1) {
        solver_.assumptions.clear();
        for (int l : assumptions) {
            reserveVars(std::abs(l));
            solver_.assumptions.push(toLit(l));
        }
        solver_.conflictBudget = conflictLimit < 0 ? -1 : int64_t(solver_.conflictCount) + conflictLimit;
        Arvok::lbool r = solver_.solve_(true, false);
        solver_.conflictBudget = -1;
        if (r == Arvok::lTrue) return Answer::Sat;
        if (r == Arvok::lFalse) return Answer::Unsat;
        return Answer::Unknown;
    }

    // The last model, indexed by DIMACS variable (index 0 unused); empty
    // when the last answer was not SAT.
    std::vector<bool> model() const {
        std::vector<bool> m;
        if (solver_.model.size() == 0) return m;
        m.resize(solver_.model.size() + 1);
        for (int v = 0; v < solver_.model.size(); v++) m[v + 1] = solver_.model[v] == Arvok::lTrue;
        return m;
    }
    int modelSize() const { return solver_.model.size(); }

    // The final conflict of the last UNSAT answer, in DIMACS literals.
    std::vector<int> conflict() const {
        std::vector<int> c;
        for (int i = 0; i < solver_.conflict.size(); i++) c.push_back(Arvok::toDimacs(solver_.conflict[i]));
        return c;
    }

    bool okay() const { return solver_.okay(); }
    int decisionLevel() const { return solver_.decisionLevel(); }
    uint64_t conflicts() const { return solver_.conflictCount; }
    Arvok::Solver& solver() { return solver_; }

private:
    static Arvok::Lit toLit(int l) { return Arvok::mkLit(std::abs(l) - 1, l < 0); }
    Arvok::Solver solver_;
};

}  // namespace sattest
