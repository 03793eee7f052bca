// The blackboard of one portfolio: the solvers exchange unit clauses and
// learnt clauses through it and agree on which of them finished first.
//
// Life of a companion: created with 0 threads (no ring yet), every solver is
// added with addSolver(), newVar() is called once per variable, then
// setNbThreads() sizes the ring once the thread count is fixed.  During the
// search each solver exports with addLearnt() and imports with getUnary() /
// getNewClause(); the first solver whose search ends wins IFinished() and
// stores its answer in `answer`; every solver stops once jobFinished() is true.
//
// Locking: every operation that touches shared state takes exactly one of
// clauseMutex (the ring), unitMutex (the shared units) and finishMutex (the
// end of the job), never two, so they cannot deadlock among themselves.
// `memoryPanic` is a relaxed flag written by the coordinating thread; `answer`
// is written by the winner before it signals the portfolio and read only after
// every solver thread was joined, so it needs no lock.
#pragma once

#include <pthread.h>

#include <atomic>

#include "arvok/core/Clause.h"
#include "arvok/parallel/ClausesBuffer.h"
#include "arvok/parallel/SolverCompanion.h"

namespace Arvok {

class SharedCompanion : public SolverCompanion {
public:
    ClausesBuffer clauseBuffer;
    int nbThreads;
    pthread_mutex_t companionMutex;  // free for callers; the companion never takes it
    pthread_mutex_t clauseMutex;
    pthread_mutex_t unitMutex;
    pthread_mutex_t finishMutex;
    bool finished;              // guarded by finishMutex
    ParallelSolver* winner;     // guarded by finishMutex
    // A copy of `finished` that the solvers can test at every conflict
    // without taking the mutex; written only under finishMutex.
    std::atomic<bool> finishedFlag;
    std::atomic<bool> memoryPanic;
    lbool answer;
    vec<int> unitReadPos;       // per thread number: next shared unit to import
    vec<Lit> units;             // shared units, in export order
    vec<char> unitState;        // per variable: 2 = none shared, else the sign shared

    // With nbThreads > 0 the ring is sized at once and a line saying so is
    // printed on standard output; with 0 nothing is printed.
    explicit SharedCompanion(int nbThreads = 0);
    ~SharedCompanion();

    void setNbThreads(int n);
    void printStats() {}

    bool addSolver(ParallelSolver* s);
    void newVar(bool polarity);

    // Shares the unit clause p; a variable is shared once, with the polarity
    // that came first.
    void addLearnt(ParallelSolver* s, Lit p);
    // The next shared unit `s` has not imported, or litUndef.
    Lit getUnary(ParallelSolver* s);
    // Offers a learnt clause to the ring; false when the ring refused it.
    bool addLearnt(ParallelSolver* s, Clause& c);
    // The next clause exported by another solver, with its origin.
    bool getNewClause(ParallelSolver* s, int& origin, vec<Lit>& out);

    bool jobFinished();
    // True for exactly one caller: the first solver to finish.
    bool IFinished(ParallelSolver* s);
    // Lets the same portfolio run another search: clears the end of the job.
    void resetJob();
    // The winner, read under finishMutex.
    ParallelSolver* getWinner();
};

}  // namespace Arvok
