// One member of the parallel portfolio: a CDCL solver that runs in its own
// thread and exchanges unit clauses and short learnt clauses with the other
// members through the shared companion.
//
// Export.  Units are shared as soon as they are learnt.  A learnt clause of
// LBD 2 is shared when it is learnt; any other clause is shared later, once
// it has taken part in `seenBeforeExport` conflict analyses (after the first
// `firstSharingConflicts` conflicts) and is short and good enough: size below
// `goodSizeLimit` and LBD at most `goodLbdLimit`.  Both limits follow the
// learnt-clause database: every reduction sets them to the median LBD and to
// the average size plus one.  The clause header's export state counts the
// analyses; state 2 means "shared or never to be shared".  With option
// "plingeling" clauses are shared when learnt instead, with wider limits.
//
// Import.  At decision level 0 the search pulls the shared units and then the
// clauses the others exported.  Imported clauses carry a second extra word
// (the exporting thread), which also keeps them from being exported again;
// longer ones wait in the one-watched lists, watched by a single literal,
// until they take part in a conflict and are promoted to the normal lists.
//
// End.  solve_() searches until it has an answer, or until the companion
// says another member finished; the first member to finish records its
// answer (and model) in the companion.  Every member then marks its search
// as ended and signals the portfolio under the portfolio's mutex, so the
// coordinating thread cannot miss the end.
//
// Values the coordinating thread reads while the search runs (counters for
// the statistics, the two export limits it may lower) are relaxed atomics;
// the solver's own search counters are published into relaxed snapshots at
// every conflict and at every visit of level 0.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <exception>

#include "arvok/parallel/SharedCompanion.h"
#include "arvok/parallel/SimpSolver.h"

namespace Arvok {

// A value written by one thread and read by others without ordering.
template <class T>
class Relaxed {
    std::atomic<T> v;

public:
    Relaxed(T x = T()) : v(x) {}
    Relaxed(const Relaxed& o) : v(o.load()) {}
    Relaxed& operator=(const Relaxed& o) { store(o.load()); return *this; }
    Relaxed& operator=(T x) { store(x); return *this; }
    T load() const { return v.load(std::memory_order_relaxed); }
    void store(T x) { v.store(x, std::memory_order_relaxed); }
    operator T() const { return load(); }
    Relaxed& operator++() { v.fetch_add(T(1), std::memory_order_relaxed); return *this; }
    T operator++(int) { return v.fetch_add(T(1), std::memory_order_relaxed); }
    Relaxed& operator+=(T x) { v.fetch_add(x, std::memory_order_relaxed); return *this; }
    Relaxed& operator-=(T x) { v.fetch_sub(x, std::memory_order_relaxed); return *this; }
};

class ParallelSolver : public SimpSolver {
public:
    int threadNumber;                      // number in the portfolio; identifies it in the companion
    SharedCompanion* companion = nullptr;  // not owned
    pthread_mutex_t* portfolioMutex = nullptr;  // the portfolio's wait mutex
    pthread_cond_t* finishedSignal = nullptr;   // signalled when solve_ ends its search loop
    vec<Lit> importBuffer;                 // the clause last read from the companion
    Relaxed<int> goodLbdLimit{7};          // delayed export: LBD limit
    Relaxed<int> goodSizeLimit{25};        // delayed export: size limit (exclusive)
    bool delayedExport;
    bool immediateExport;
    int seenBeforeExport = 2;
    int firstSharingConflicts = 5000;
    bool skipReusedExport;                 // do not export a clause reused right after it was learnt
    Relaxed<uint64_t> reusedNotExported{0};

    // Portfolio counters.
    Relaxed<uint64_t> exportedClauses{0}, importedClauses{0}, exportedUnits{0}, importedUnits{0};
    Relaxed<uint64_t> importedOneWatched{0};  // imported clauses put in the one-watched lists
    Relaxed<uint64_t> importedAttached{0};    // imported clauses attached normally
    Relaxed<uint64_t> removedOneWatched{0};   // one-watched clauses removed by reductions
    int lastRemovedLearnts = 0;               // removed by the last reduction
    int lastRemovedOneWatched = 0;

    // Set when solve_ has ended its search loop (read by the portfolio).
    std::atomic<bool> searchEnded{false};
    // What escaped solve_ in the solver's thread (read after the join).
    std::exception_ptr threadError;

    // Snapshots of the search counters for readers in other threads.
    Relaxed<uint64_t> shownRestarts{0}, shownDecisions{0}, shownConflicts{0}, shownPropagations{0};
    Relaxed<uint64_t> shownUsedProblemClauses{0}, shownPromoted{0};
    Relaxed<int> shownLearnts{0};
    Relaxed<double> shownProgress{0.0};

    explicit ParallelSolver(int threadNumber = -1);
    ParallelSolver(const ParallelSolver& from);
    ParallelSolver* clone() const override { return new ParallelSolver(*this); }
    ~ParallelSolver() override;

    void parallelImportClauseDuringConflictAnalysis(Clause& c, ClauseRef cr) override;
    bool parallelImportClauses() override;
    void parallelImportUnaryClauses() override;
    void parallelExportUnaryClause(Lit p) override;
    void parallelExportClauseDuringSearch(Clause& c) override;
    bool parallelJobIsFinished() override;
    bool panicModeIsEnabled() override;
    lbool solve_(bool doSimp = true, bool turnOffSimp = false) override;
    void reduceDB() override;

    void shareClause(Clause& c);
    // One row of the portfolio's periodic statistics table (from the snapshots).
    void reportProgress();
    void reportProgressArrayImports(vec<unsigned>&) {}
    // Copies the search counters into the snapshots.
    void publishCounters();

    // Asks every parallel solver of the process to stop at its next
    // conflict or restart, as if another solver had finished; they then end
    // with lUndef.  Safe to call from a signal handler.
    static void requestStop();
    static bool stopRequested();

    // Marks the search as ended and wakes the portfolio's waiting thread.
    void signalEnd();

private:
    ClauseRef lastLearnt = clauseRefUndef;  // most recent learnt clause, until the next restart
    uint64_t permanentSeen = 0;             // permanentLearntCount at the last purge
    void dropPermanentFromOneWatched();
    bool knowsAllVariables(const vec<Lit>& lits) const;
};

}  // namespace Arvok
