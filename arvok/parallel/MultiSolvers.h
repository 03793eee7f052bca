// A portfolio of parallel solvers that looks like one solver.
//
// Usage:
//
//     Arvok::MultiSolvers ms;               // thread count from option "nthreads"
//     int v = ms.newVar();                  // returns 1: the solvers' variable 0
//     Arvok::vec<Arvok::Lit> c;  c.push(Arvok::mkLit(v - 1));  ...
//     ms.addClause_(c);                     // the clause may be reordered in place
//     if (ms.solve() == Arvok::lTrue) ... ms.model[0] ...
//
// The problem is loaded into the first solver only.  solve() chooses the
// number of threads (option "nthreads", or automatically from the memory in
// use: at most "maxnbthreads" solvers within 40 % of "maxmemory"), makes the
// other solvers as copies of the first, diversifies their settings
// (SolverConfiguration::configure), starts one thread per solver and waits.
// While it waits it wakes every 5 seconds to print statistics, to switch the
// solvers to a frugal reduction mode when memory exceeds "maxmemory", and
// (once) to lower the export limits when the solvers import far more clauses
// than they have conflicts.  It returns when one solver has answered and every
// thread has been joined; the answer is `result`, and for lTrue the winner's
// assignment is in `model`.
//
// After the copies exist, new variables and clauses go to every solver, and
// solve() may be called again: it reuses the same solvers (and everything
// they have learnt) instead of copying again.
//
// The portfolio owns its solvers and its companion and deletes them with
// itself; every solver prints a line when it is deleted.
#pragma once

#include <pthread.h>

#include <vector>

#include "arvok/parallel/ParallelSolver.h"
#include "arvok/parallel/SharedCompanion.h"

namespace Arvok {

class MultiSolvers {
public:
    vec<lbool> model;              // after lTrue: the value of every variable
    bool useSimplification = true; // handed to the first solver by eliminate()
    int ok = 1;                    // 0 once the clauses are known to be unsatisfiable
    lbool result = lUndef;         // the last answer
    int requestedThreads;          // 0: choose automatically
    int solverCount;               // solver threads of the run
    int clonesGenerated = 0;
    int memoryLimitMb;             // 0: no limit
    int maxThreads;                // bound of the automatic choice
    int verbosity = 0;
    int varCount = 0;
    int clauseCount = 0;           // problem clauses of two or more literals
    SharedCompanion* companion;
    pthread_mutex_t waitMutex;
    pthread_cond_t finishedCondition;
    vec<ParallelSolver*> solvers;  // position i holds the solver of thread i
    std::vector<pthread_t> threads;
    std::vector<char> threadStarted;  // per solver: its thread exists and must be joined

    MultiSolvers();
    explicit MultiSolvers(ParallelSolver* first);
    ~MultiSolvers();
    MultiSolvers(const MultiSolvers&) = delete;
    MultiSolvers& operator=(const MultiSolvers&) = delete;

    // Returns the number of variables so far: the new variable is that
    // number minus one in the solvers' numbering.
    int newVar(bool polarity = true, bool decision = true);
    bool addClause_(vec<Lit>& ps);
    bool addClause(const vec<Lit>& ps) {
        ps.copyTo(addBuffer);
        return addClause_(addBuffer);
    }
    bool simplify();
    bool eliminate();
    lbool solve();

    void informEnd(lbool r);
    void generateAllSolvers();
    ParallelSolver* retrieveSolver(int i) { return new ParallelSolver(i); }
    void adjustNumberOfCores();
    void adjustParameters();
    void printStats();
    void printFinalStats();

    // The automatic thread count: `memoryMb` per solver within 40 % of
    // `memoryLimitMb`, at most `maxThreads`, at least 1.
    static int automaticThreadCount(int memoryLimitMb, int maxThreads, float memoryMb);

private:
    vec<Lit> addBuffer;
    bool limitsAdjusted = false;
    // True once the waiting can end: a solver finished, or every thread ended.
    bool searchOver();
    void startThreads();
    void waitForEnd();
};

// Entry function of every solver thread: no budgets, no assumptions, solve.
void* localLaunch(void* solver);

}  // namespace Arvok
