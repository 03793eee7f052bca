/*
 * Appends solver pointers to a list and drops the list on destruction without deleting the
 * solvers; both run hooks return false.
 */
#include "arvok/parallel/SolverCompanion.h"

namespace Arvok {

SolverCompanion::SolverCompanion() {}

SolverCompanion::~SolverCompanion() { solvers.clear(true); }

bool SolverCompanion::addSolver(ParallelSolver* s) {
    solvers.push(s);
    return true;
}

bool SolverCompanion::runOnceCompanion() { return false; }

bool SolverCompanion::runOnceCompanion(ParallelSolver*) { return false; }

}  // namespace Arvok
