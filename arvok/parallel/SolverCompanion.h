// The plain companion: an object shared by the solver threads of one
// portfolio.  It only keeps the list of the solvers it serves (not owned);
// SharedCompanion builds the clause and unit exchange on top of it.
#pragma once

#include "arvok/core/Containers.h"

namespace Arvok {

class ParallelSolver;

class SolverCompanion {
public:
    vec<ParallelSolver*> solvers;  // in the order they were added

    SolverCompanion();
    ~SolverCompanion();

    bool addSolver(ParallelSolver* s);
    // Hooks for companions that do work of their own between searches; the
    // plain companion has none.
    bool runOnceCompanion();
    bool runOnceCompanion(ParallelSolver* s);
};

}  // namespace Arvok
