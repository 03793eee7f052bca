// The simplifying-solver layer the parallel solver derives from.
//
// This is the minimal layer: a solver whose simplification switch starts off
// and whose variable elimination and model extension do nothing, so every
// variable keeps its clauses and the model of the underlying search is
// already complete.  It still keeps the per-variable frozen flags and the
// switch, so that a caller written for an eliminating solver (freeze the
// assumption variables, eliminate, extend the model) works unchanged.
#pragma once

#include "arvok/core/Solver.h"

namespace Arvok {

class SimpSolver : public Solver {
public:
    bool useSimplification = false;  // the simplification switch
    vec<char> frozen;                // per variable: excluded from elimination

    SimpSolver() {}
    SimpSolver(const SimpSolver& from);
    SimpSolver* clone() const override { return new SimpSolver(*this); }

    Var newVar(bool polarity = true, bool decision = true) override;

    void setFrozen(Var v, bool b) { frozen[v] = char(b); }
    bool isFrozen(Var v) const { return frozen[v] != 0; }
    bool isEliminated(Var) const { return false; }

    // Variable elimination.  Nothing is eliminated; with `turnOffSimp` the
    // switch is turned off for good.  Returns whether the clauses may still
    // be satisfiable.
    bool eliminate(bool turnOffSimp = false);
    // Gives eliminated variables their values in `model`: none here.
    void extendModel() {}

    void removeClause(ClauseRef cr, bool inOneWatched = false) { Solver::removeClause(cr, inOneWatched); }
};

// Memory in use by this process, in megabytes (resident set size).
double memUsed();

}  // namespace Arvok
