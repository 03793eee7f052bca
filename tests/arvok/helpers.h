// Small fixtures for the solver's unit tests: clauses written as DIMACS
// integers (variable v is solver variable v - 1).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <initializer_list>
#include <vector>

#include "arvok/core/Solver.h"
#include "tests/support/pigeonhole.h"

namespace arvoktest {

// A FILE* writing to memory, for proof output: `buf` and `len` hold what was
// written once the stream is flushed or closed.
struct MemStream {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    std::string text() {
        fflush(f);
        return std::string(buf, len);
    }
    ~MemStream() { free(buf); }
};

inline Arvok::Lit L(int d) { return Arvok::mkLit(std::abs(d) - 1, d < 0); }

inline Arvok::vec<Arvok::Lit> lits(std::initializer_list<int> ds) {
    Arvok::vec<Arvok::Lit> v;
    for (int d : ds) v.push(L(d));
    return v;
}

inline std::vector<int> dimacs(const Arvok::vec<Arvok::Lit>& v) {
    std::vector<int> out;
    for (int i = 0; i < v.size(); i++) out.push_back(Arvok::toDimacs(v[i]));
    return out;
}

inline std::vector<int> dimacs(const Arvok::Clause& c) {
    std::vector<int> out;
    for (int i = 0; i < c.size(); i++) out.push_back(Arvok::toDimacs(c[i]));
    return out;
}

inline void addVars(Arvok::Solver& s, int n) {
    while (s.nVars() < n) s.newVar();
}

inline bool add(Arvok::Solver& s, std::initializer_list<int> ds) {
    for (int d : ds) addVars(s, std::abs(d));
    Arvok::vec<Arvok::Lit> v = lits(ds);
    return s.addClause(v);
}

// Adds clauses given as DIMACS integers; false when the solver became inconsistent.
inline bool addClauses(Arvok::Solver& s, const std::vector<std::vector<int>>& clauses) {
    bool ok = true;
    for (const auto& c : clauses) {
        Arvok::vec<Arvok::Lit> v;
        for (int d : c) {
            addVars(s, std::abs(d));
            v.push(L(d));
        }
        ok = s.addClause(v) && ok;
    }
    return ok;
}

// `pigeons` pigeons in `holes` holes: unsatisfiable and hard for CDCL when pigeons > holes.
inline void addPigeonhole(Arvok::Solver& s, int pigeons, int holes) {
    const testsupport::Pigeonhole php = testsupport::pigeonhole(pigeons, holes);
    addVars(s, php.vars());
    addClauses(s, php.clauses());
}

// A learnt clause put straight into the database (attached, in learntClauses).
inline Arvok::ClauseRef addLearnt(Arvok::Solver& s, std::initializer_list<int> ds, unsigned lbd, float act = 0) {
    for (int d : ds) addVars(s, std::abs(d));
    Arvok::ClauseRef cr = s.ca.alloc(lits(ds), true);
    s.ca[cr].setLBD(lbd);
    s.ca[cr].activity() = act;
    s.learntClauses.push(cr);
    s.attachClause(cr);
    return cr;
}

// Opens a new level, assigns the literal and propagates.
inline Arvok::ClauseRef decide(Arvok::Solver& s, int d) {
    s.newDecisionLevel();
    s.uncheckedEnqueue(L(d));
    return s.propagate();
}

}  // namespace arvoktest
