// Shared fixtures of the cardinality tests: a solver that records every call
// in order, a small DPLL to decide the recorded formulas, and a brute-force
// check of cardinality literals against the count of true inputs.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cards/lazyvariable.h"
#include "cards/virtualsat.h"

namespace cardtest {

// Logs newVar, addClause and setDecisionVar as "var 4", "clause -2 4",
// "decision 4 on"; hands out variables after `existing` ones.
class RecordingSAT : public VirtualSAT {
public:
    explicit RecordingSAT(int existing = 0) : vars(existing) {}

    int newVar(bool decisionVar) override {
        ++vars;
        ++newVarCalls;
        if (decisionVar) ++decisionVarsCreated;
        if (logging) log.push_back(text("var", {vars}));
        return vars;
    }
    void addClause(const std::vector<int>& clause) override {
        clauses.push_back(clause);
        if (logging) log.push_back(clauseText(clause));
    }
    void setDecisionVar(unsigned var, bool decision) override {
        decisions.emplace_back(var, decision);
        log.push_back(text("decision", {int(var)}) + (decision ? " on" : " off"));
    }
    unsigned nVars() override { return static_cast<unsigned>(vars); }
    unsigned nClauses() override { return static_cast<unsigned>(clauses.size()); }

    static std::string clauseText(const std::vector<int>& clause) { return text("clause", clause); }
    static std::string text(const char* what, const std::vector<int>& numbers) {
        std::ostringstream os;
        os << what;
        for (int x : numbers) os << ' ' << x;
        return os.str();
    }
    size_t calls() const { return newVarCalls + clauses.size() + decisions.size(); }

    bool logging = true;  // off for large networks: counts and clauses only
    int vars;
    int newVarCalls = 0;
    int decisionVarsCreated = 0;
    std::vector<std::string> log;
    std::vector<std::vector<int>> clauses;
    std::vector<std::pair<unsigned, bool>> decisions;
};

// A plain DPLL with unit propagation over occurrence lists.
class Dpll {
public:
    Dpll(const std::vector<std::vector<int>>& clauses, int nVars)
        : clauses_(clauses), value_(nVars + 1, 0), occ_(2 * (nVars + 1)) {
        for (size_t c = 0; c < clauses_.size(); c++)
            for (int l : clauses_[c]) occ_[code(l)].push_back(static_cast<int>(c));
    }

    // Whether the clauses hold together with every assumption literal.
    bool solve(const std::vector<int>& assumptions) {
        std::fill(value_.begin(), value_.end(), 0);
        trail_.clear();
        for (const auto& c : clauses_)
            if (c.empty()) return false;
        for (int a : assumptions) {
            if (valueOf(a) < 0) return false;
            if (valueOf(a) == 0) assign(a);
        }
        // Unit clauses of the formula itself.
        for (const auto& c : clauses_)
            if (c.size() == 1) {
                if (valueOf(c[0]) < 0) return false;
                if (valueOf(c[0]) == 0) assign(c[0]);
            }
        if (!propagate(0)) return false;
        return search();
    }

private:
    static size_t code(int l) { return 2 * static_cast<size_t>(std::abs(l)) + (l < 0); }
    int valueOf(int l) const { return l > 0 ? value_[l] : -value_[-l]; }
    void assign(int l) {
        value_[std::abs(l)] = l > 0 ? 1 : -1;
        trail_.push_back(l);
    }
    void undo(size_t size) {
        while (trail_.size() > size) {
            value_[std::abs(trail_.back())] = 0;
            trail_.pop_back();
        }
    }
    // Propagates the trail from position `from`; false on a conflict.
    bool propagate(size_t from) {
        for (size_t t = from; t < trail_.size(); t++) {
            const int falsified = -trail_[t];
            for (int c : occ_[code(falsified)]) {
                int unassigned = 0, last = 0;
                bool sat = false;
                for (int l : clauses_[c]) {
                    int v = valueOf(l);
                    if (v > 0) { sat = true; break; }
                    if (v == 0) { unassigned++; last = l; }
                }
                if (sat) continue;
                if (unassigned == 0) return false;
                if (unassigned == 1) assign(last);
            }
        }
        return true;
    }
    bool search() {
        int var = 0;
        for (size_t v = 1; v < value_.size(); v++)
            if (value_[v] == 0) { var = static_cast<int>(v); break; }
        if (var == 0) return true;
        for (int lit : {-var, var}) {
            size_t mark = trail_.size();
            assign(lit);
            if (propagate(mark) && search()) return true;
            undo(mark);
        }
        return false;
    }

    const std::vector<std::vector<int>>& clauses_;
    std::vector<int> value_;
    std::vector<std::vector<int>> occ_;
    std::vector<int> trail_;
};

// A literal answered by atMost(k) for the count of the inputs at the given
// positions.
struct BoundLiteral {
    std::vector<size_t> positions;
    unsigned k;
    int literal;
};

// For every assignment of the input literals: with the recorded clauses and
// the assumption of a bound literal, the assignment extends to a model exactly
// when at most k of the literal's inputs are true. A literal 0 must only be
// answered when k is at least the number of its inputs.
inline void expectBoundsHold(const RecordingSAT& sat, const std::vector<int>& inputs,
                             const std::vector<BoundLiteral>& bounds, const std::string& what) {
    ASSERT_LE(inputs.size(), 16u);
    Dpll dpll(sat.clauses, sat.vars);
    for (const BoundLiteral& b : bounds) {
        if (b.literal == 0) {
            ASSERT_GE(b.k, b.positions.size()) << what << ": 0 answered for k=" << b.k;
        }
    }
    for (unsigned mask = 0; mask < (1u << inputs.size()); mask++) {
        std::vector<int> assumptions;
        for (size_t i = 0; i < inputs.size(); i++)
            assumptions.push_back(mask >> i & 1 ? inputs[i] : -inputs[i]);
        ASSERT_TRUE(dpll.solve(assumptions)) << what << ": inputs alone refuted, mask " << mask;
        for (const BoundLiteral& b : bounds) {
            if (b.literal == 0) continue;
            unsigned count = 0;
            for (size_t p : b.positions) count += mask >> p & 1;
            assumptions.push_back(b.literal);
            bool sat = dpll.solve(assumptions);
            assumptions.pop_back();
            ASSERT_EQ(sat, count <= b.k) << what << ": k=" << b.k << " literal " << b.literal << " mask "
                                         << mask << " (" << count << " true)";
        }
    }
}

inline std::vector<size_t> firstPositions(size_t n) {
    std::vector<size_t> p(n);
    for (size_t i = 0; i < n; i++) p[i] = i;
    return p;
}

// Input literals for n inputs over variables 1..n, every third one negative,
// so that "true input" means a true literal, not a true variable.
inline std::vector<int> mixedInputs(size_t n) {
    std::vector<int> lits;
    for (size_t i = 0; i < n; i++) lits.push_back(i % 3 == 2 ? -int(i + 1) : int(i + 1));
    return lits;
}

// The lazy variables reachable from v through the implicant lists (v included).
inline std::set<const LazyVariable*> reachable(const LazyVariable* v) {
    std::set<const LazyVariable*> seen;
    std::vector<const LazyVariable*> stack{v};
    while (!stack.empty()) {
        const LazyVariable* x = stack.back();
        stack.pop_back();
        if (!seen.insert(x).second) continue;
        for (const auto& conj : x->implicants)
            for (const auto& m : conj) stack.push_back(m.get());
    }
    return seen;
}

inline bool isAlias(const LazyVariable* v) { return v->implicants.size() == 1 && v->implicants[0].size() == 1; }

// After resolving `v` on a fresh recording solver: everything v reaches is
// resolved, and the solver received one variable per reached non-alias
// network variable and one clause per implicant of those, nothing more.
inline void expectCreatedExactlyReach(const RecordingSAT& sat, int varsBefore, size_t clausesBefore,
                                      const LazyVariable* v) {
    int vars = 0;
    size_t clauses = 0;
    for (const LazyVariable* x : reachable(v)) {
        EXPECT_TRUE(x->resolved);
        if (x->solver == nullptr || isAlias(x)) continue;
        vars++;
        clauses += x->implicants.size();
    }
    EXPECT_EQ(sat.vars - varsBefore, vars);
    EXPECT_EQ(sat.clauses.size() - clausesBefore, clauses);
}

}  // namespace cardtest
