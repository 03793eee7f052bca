/*
 * Runs one problem in several solver threads and shows them to the caller as a single solver.
 * Variables and clauses enter through newVar and addClause_, which feed the first solver until
 * solve() has made the copies, and all solvers from then on. solve() settles the thread count,
 * clones, starts the threads, sleeps in waitForEnd and, once they are joined, takes the answer and
 * the winner from the companion that the solvers share. During a run the two sides meet at
 * waitMutex, finishedCondition and each solver's searchEnded flag.
 */
#include "arvok/parallel/MultiSolvers.h"

#include <sys/resource.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <exception>

#include "arvok/parallel/PortfolioOptions.h"
#include "arvok/parallel/SolverConfiguration.h"
#include "arvok/parallel/run_portfolio.h"

namespace Arvok {

// The portfolio options, registered after the solver's own and in this
// order.  The first four are read only here.
static const char* const parallelCategory = "PARALLEL";
static const char* const unstableCategory = "CORE/PARALLEL -- UNSTABLE FEATURES";

// At most 256 solver threads: each holds a full copy of the problem, so many
// more than the machine has cores would only cost memory.
static IntOption opt_nbsolversmultithreads(parallelCategory, "nthreads",
                                           "Number of core threads for the portfolio (0 for automatic)", 0,
                                           IntRange(0, 256));
static IntOption opt_maxnbsolvers(parallelCategory, "maxnbthreads",
                                  "Maximum number of core threads to ask for (when nbthreads=0)", 4, IntRange(0, 256));
// The constructor copies this value, like nthreads and maxnbthreads, into a member. Options must
// therefore be parsed before a MultiSolvers is built; a later change does not reach an existing
// portfolio.
static IntOption opt_maxmemory(parallelCategory, "maxmemory",
                               "Maximum memory to use (in Mb, 0 for no software limit)", 20000);
static IntOption opt_statsInterval(parallelCategory, "statsinterval",
                                   "Seconds (real time) between two stats reports", 5);
// This option and the three after it have external linkage, unlike the ones above. The
// ParallelSolver constructor reads the last two.
BoolOption opt_whenFullRemoveOlder(parallelCategory, "removeolder",
                                   "When the FIFO for exchanging clauses between threads is full, remove older clauses",
                                   false);
IntOption opt_fifoSizeByCore(parallelCategory, "fifosize",
                             "Size of the FIFO structure for exchanging clauses between threads, by threads", 100000);
BoolOption opt_dontExportDirectReusedClauses(unstableCategory, "reusedClauses", "Don't export directly reused clauses",
                                             false);
// Turning this on swaps the two export modes in the ParallelSolver constructor: immediateExport
// becomes true and delayedExport false.
BoolOption opt_plingeling(unstableCategory, "plingeling",
                          "plingeling strategy for sharing clauses (exploratory feature)", false);

// Gives the raw option, so 0 still means automatic here even after adjustNumberOfCores has settled
// on a count for a portfolio.
int requestedPortfolioThreads() { return opt_nbsolversmultithreads; }

// The number -1 lasts only until the delegated constructor makes this solver thread 0.
MultiSolvers::MultiSolvers() : MultiSolvers(new ParallelSolver(-1)) {}

// Takes ownership of first and makes it solver 0, the source of all later copies. With nthreads=8,
// solverCount is 8 from here on although solvers holds one entry; with nthreads=0 it stays 0 until
// adjustNumberOfCores. Code that may run before the copies exist must therefore loop to
// solvers.size(), not to solverCount.
MultiSolvers::MultiSolvers(ParallelSolver* first)
    : requestedThreads(opt_nbsolversmultithreads),
      solverCount(opt_nbsolversmultithreads),
      memoryLimitMb(opt_maxmemory),
      maxThreads(opt_maxnbsolvers),
      companion(new SharedCompanion(0)) {
    solvers.push(first);
    first->verbosity = 0;
    first->threadNumber = 0;
    first->companion = companion;
    companion->addSolver(first);
    pthread_mutex_init(&waitMutex, nullptr);
    pthread_cond_init(&finishedCondition, nullptr);
    if (solverCount > 0) printf("c %d solvers engines and 1 companion as a blackboard created.\n", solverCount);
}

MultiSolvers::~MultiSolvers() {
    // The solvers hold pointers to the companion, so they go first. No solver thread may be
    // running at this point; solve() sees to that by joining every thread it started before it
    // returns or throws.
    for (int i = 0; i < solvers.size(); i++) delete solvers[i];
    solvers.clear(true);
    delete companion;
    pthread_cond_destroy(&finishedCondition);
    pthread_mutex_destroy(&waitMutex);
}

int MultiSolvers::newVar(bool polarity, bool decision) {
    varCount++;
    companion->newVar(polarity);
    // Until the copies exist, solverCount may exceed the number of solvers, so only solver 0 may
    // be touched. The copies receive the variable when they are cloned.
    if (clonesGenerated) {
        for (int i = 0; i < solverCount; i++) solvers[i]->newVar(polarity, decision);
    } else {
        solvers[0]->newVar(polarity, decision);
    }
    return varCount;
}

// Filters the clause by the first solver's level-0 values before handing it on. A satisfied or
// tautological clause is dropped and reported as true. False means the whole problem is
// unsatisfiable, and since ok is then 0, later calls return false at once.
bool MultiSolvers::addClause_(vec<Lit>& ps) {
    if (!ok) return false;
    // A solver may have found a contradiction on its own, in an earlier search or while taking a
    // unit, and recorded it only in its own state. It is picked up here.
    for (int i = 0; i < solvers.size(); i++)
        if (!solvers[i]->okay()) {
            ok = 0;
            return false;
        }

    ParallelSolver* first = solvers[0];
    // Sorting brings equal and complementary literals together, so one look back at p finds both.
    // If d is false in the first solver, {b, a, d, a} is sorted to a, a, b, d and compacted to a,
    // b. In {a, c, ~a} the literal ~a lands next to a, matches ~p, and the clause is dropped as a
    // tautology.
    sort(ps);
    Lit p = litUndef;
    int j = 0;
    for (int i = 0; i < ps.size(); i++) {
        if (first->value(ps[i]) == lTrue || ps[i] == ~p) return true;
        if (ps[i] != p && first->value(ps[i]) != lFalse) ps[j++] = p = ps[i];
    }
    ps.shrink(ps.size() - j);

    // Either the clause came in empty or its literals were all false at level 0, so nothing can
    // satisfy it any more.
    if (ps.size() == 0) {
        ok = 0;
        return false;
    }
    // A unit is not stored as a clause but becomes an assignment without a reason. Enqueuing it
    // unchecked is valid in the first solver because the loop above let only unassigned literals
    // through.
    if (ps.size() == 1) {
        first->uncheckedEnqueue(ps[0], clauseRefUndef);
        if (clonesGenerated) {
            // The copies may already know this variable from their own search.
            for (int i = 1; i < solverCount; i++) {
                ParallelSolver* s = solvers[i];
                if (s->value(ps[0]) == lUndef) s->uncheckedEnqueue(ps[0], clauseRefUndef);
                else if (s->value(ps[0]) == lFalse) s->ok = false;
            }
        }
        // Only the first solver propagates right away; in the copies the literal is just enqueued.
        // A conflict here is recorded in both the portfolio and solver 0, so that neither is used
        // for a search again.
        ok = first->propagate() == clauseRefUndef;
        if (!ok) first->ok = false;
        return ok;
    }
    // Each solver works on a copy in its own addBuffer, so ps stays as filtered above for the next
    // one.
    ps.copyTo(first->addBuffer);
    first->addClause_(first->addBuffer);
    if (clonesGenerated && solverCount > 1) {
        for (int i = 1; i < solverCount; i++) {
            ps.copyTo(solvers[i]->addBuffer);
            solvers[i]->addClause_(solvers[i]->addBuffer);
        }
    }
    // Counted once per clause, not once per solver. printFinalStats divides by this count and by
    // the number of solvers.
    clauseCount++;
    return true;
}

bool MultiSolvers::simplify() {
    if (!ok) return false;
    for (int i = 0; i < solvers.size(); i++)
        if (!solvers[i]->okay()) {
            ok = 0;
            return false;
        }
    // Only the first solver is simplified. Before the first solve() that is enough, since the
    // copies are made from its simplified state.
    ok = solvers[0]->simplify();
    return ok;
}

bool MultiSolvers::eliminate() {
    // Handed down even when it is false, because the first solver's solve_ tests its own flag
    // before it eliminates variables.
    solvers[0]->useSimplification = useSimplification;
    if (useSimplification) return solvers[0]->eliminate(true);
    return true;
}

// With a limit of 20000 the budget is 8000. A solver of 900 Mb fits 8.89 times, which is cut to 8
// and then to maxThreads, say 4. A solver of 10000 Mb gives 0.8, which becomes 0 and is raised to
// 1.
int MultiSolvers::automaticThreadCount(int memoryLimitMb, int maxThreads, float memoryMb) {
    unsigned budget = (unsigned(memoryLimitMb) * 4u) / 10u;
    double perSolver = double(float(budget) / memoryMb);
    // Memory use that is zero, negative or NaN fails the first test and sets no bound. A quotient
    // of INT_MAX or more is caught too, as converting it to int would be undefined. In both cases
    // maxThreads decides.
    int k = !(memoryMb > 0) || perSolver >= double(INT_MAX) ? INT_MAX : int(perSolver);
    if (unsigned(k) > unsigned(maxThreads)) k = maxThreads;
    if (k == 0) k = 1;
    return k;
}

void MultiSolvers::adjustNumberOfCores() {
    if (requestedThreads != 0) return;
    // The memory in use now is taken as the cost of one solver, so this has to run while only the
    // first solver exists and after the problem has been loaded.
    float mem = float(memUsed());
    if (verbosity > 0)
        printf("c |  Automatic Adjustement of the number of solvers. MaxMemory=%5d, MaxCores=%3d.                       |\n",
               memoryLimitMb, maxThreads);
    int k = automaticThreadCount(memoryLimitMb, maxThreads, mem);
    if (verbosity > 0)
        printf("c |  One Solver is taking %.2fMb... Let's take %d solvers for this run (max 40%% of the maxmemory).       |\n",
               mem, k);
    // Storing the choice in requestedThreads as well makes it final: a second call returns at the
    // first test.
    solverCount = requestedThreads = k;
}

void MultiSolvers::adjustParameters() { SolverConfiguration::configure(this, solverCount); }

// Run this once, with the problem loaded into solver 0 and solverCount settled. A copy's position,
// its threadNumber and its slot in threads must stay the same number.
void MultiSolvers::generateAllSolvers() {
    for (int i = 1; i < solverCount; i++) {
        ParallelSolver* s = solvers[0]->clone();
        solvers.push(s);
        s->threadNumber = i;
        s->verbosity = 0;
        s->companion = companion;
        companion->addSolver(s);
    }
    SolverConfiguration::configure(this, solverCount);
    // Set last, because newVar and addClause_ index solvers up to solverCount as soon as this is
    // 1, and only now is the vector that long.
    clonesGenerated = 1;
}

void MultiSolvers::informEnd(lbool r) {
    result = r;
    pthread_cond_broadcast(&finishedCondition);
}

void* localLaunch(void* arg) {
    ParallelSolver* s = static_cast<ParallelSolver*>(arg);
    s->conflictBudget = -1;
    s->propagationBudget = -1;
    s->assumptions.clear();
    // No exception may leave the thread (std::terminate would end the
    // process). The solver ends without an answer and keeps the exception;
    // solve() throws it again in the calling thread when nobody answered.
    try {
        s->solve_(true, false);
    } catch (...) {
        // Stored before the end is signalled; solve() looks at it only after the join.
        s->threadError = std::current_exception();
        s->signalEnd();
    }
    return nullptr;
}

bool MultiSolvers::searchOver() {
    // One answer is enough to end the wait, even if slower solvers are still stopping. The loop
    // below covers runs without an answer, for instance after requestStop(): then all solvers must
    // have ended. Its acquire load pairs with the release stores to searchEnded.
    if (companion->jobFinished()) return true;
    for (int i = 0; i < solverCount; i++)
        if (!solvers[i]->searchEnded.load(std::memory_order_acquire)) return false;
    return true;
}

void MultiSolvers::startThreads() {
    threads.assign(size_t(solverCount), pthread_t());
    threadStarted.assign(size_t(solverCount), 0);
    // The threads use these fields, so they are set before any thread is created. pthread_create
    // makes the writes visible to the new thread, which is why a relaxed store is enough.
    for (int j = 0; j < solverCount; j++) {
        ParallelSolver* s = solvers[j];
        s->portfolioMutex = &waitMutex;
        s->finishedSignal = &finishedCondition;
        s->searchEnded.store(false, std::memory_order_relaxed);
    }
    int started = 0;
    for (int j = 0; j < solverCount; j++) {
        if (pthread_create(&threads[size_t(j)], nullptr, localLaunch, solvers[j]) == 0) {
            threadStarted[size_t(j)] = 1;
            started++;
        } else {
            // This solver does not take part; the others still answer.
            fprintf(stderr, "c could not start the thread of solver %d\n", j);
            // Without this mark searchOver() would keep waiting for a solver that never runs
            // whenever the others end without an answer.
            solvers[j]->searchEnded.store(true, std::memory_order_release);
        }
    }
    // Not even one thread: search in the calling thread instead.
    if (started == 0) {
        // Takes back the mark set by the failed start. localLaunch returns only when the search
        // has ended, so waitForEnd finds it over at its first test and has no thread to join.
        solvers[0]->searchEnded.store(false, std::memory_order_relaxed);
        localLaunch(solvers[0]);
    }
}

void MultiSolvers::waitForEnd() {
    // The solvers mark their end and then signal under waitMutex, which this
    // thread holds except while it is blocked in the wait: testing the end
    // under the mutex before every wait means no signal can be missed.  The
    // checks after a wake run at least once, even when the search ended
    // before the first wait.
    limitsAdjusted = false;  // the export limits are lowered at most once per search
    pthread_mutex_lock(&waitMutex);
    for (;;) {
        bool timedOut = false;
        if (!searchOver()) {
            // The condition takes an absolute time, and time() drops the fraction of the second.
            // At 100.7 the deadline is 105.0, so a wait lasts between 4 and 5 seconds.
            struct timespec until;
            until.tv_sec = time(nullptr) + 5;
            until.tv_nsec = 0;
            timedOut = pthread_cond_timedwait(&finishedCondition, &waitMutex, &until) == ETIMEDOUT;
        }
        // Tells the periodic wake from a signalled one, so a solver's end does not print an extra
        // table.
        if (timedOut) printStats();

        float memNow = float(memUsed());
        if (verbosity > 0) printf("c Total Memory so far : %.2fMb\n", memNow);
        // Testing the flag first makes the switch and its message happen only once. The solvers
        // notice it in their next reduceDB.
        if (memoryLimitMb != 0 && memNow > float(memoryLimitMb) &&
            !companion->memoryPanic.load(std::memory_order_relaxed)) {
            printf("c ** reduceDB switching to Panic Mode due to memory limitations !\n");
            companion->memoryPanic.store(true, std::memory_order_relaxed);
        }

        if (timedOut && !limitsAdjusted) {
            uint64_t conflicts = 0, imported = 0;
            for (int i = 0; i < solverCount; i++) {
                conflicts += solvers[i]->shownConflicts;
                imported += solvers[i]->importedClauses;
            }
            // With 12 million conflicts and 50 million imports, 48 million is below 50 million, so
            // each solver's LBD limit drops by 2 and its size limit by 4.
            if (conflicts > 10000000 && 4 * conflicts < imported) {
                for (int i = 0; i < solverCount; i++) {
                    solvers[i]->goodLbdLimit -= 2;
                    solvers[i]->goodSizeLimit -= 4;
                }
                printf("c adjusting (once) the limits to send fewer clauses.\n");
                limitsAdjusted = true;
            }
        }
        fflush(stdout);
        // The wake may have been a timeout, a spurious one, or the end of one solver without an
        // answer, so the condition is tested again before leaving.
        if (searchOver()) break;
    }
    // Released before the joins: a solver on its way out still takes this mutex in signalEnd, and
    // joining it with the mutex held would deadlock.
    pthread_mutex_unlock(&waitMutex);
    for (int j = 0; j < solverCount; j++)
        if (threadStarted[size_t(j)]) pthread_join(threads[size_t(j)], nullptr);
}

lbool MultiSolvers::solve() {
    model.clear();
    // Clauses already known unsatisfiable: no search needed.
    bool unsat = !ok;
    // The portfolio's ok is not enough, because addClause_ notes a unit that contradicts a copy
    // only in that copy.
    for (int i = 0; i < solvers.size(); i++) unsat = unsat || !solvers[i]->okay();
    if (unsat) {
        ok = 0;
        result = lFalse;
        return result;
    }

    if (!clonesGenerated) {
        adjustNumberOfCores();
        if (solverCount < 1) solverCount = requestedThreads = 1;
        companion->setNbThreads(solverCount);
        if (verbosity > 0)
            printf("c |  Generating clones                                                                                    |\n");
        generateAllSolvers();
        if (verbosity > 0) {
            printf("c |\xC2\xA0 all clones generated. Memory = %6.2fMb.                                                             |\n",
                   memUsed());
            printf("c ========================================================================================================|\n");
        }
    } else {
        // The solvers are kept, but the finished state of the last job must go, or searchOver()
        // would end the new wait at once.
        companion->resetJob();
    }
    fflush(stdout);

    result = lUndef;
    startThreads();
    waitForEnd();

    // Read only after the joins in waitForEnd, when the winner has finished writing both the
    // answer and its model.
    result = companion->answer;
    if (result == lUndef)
        for (int i = 0; i < solverCount; i++)
            if (solvers[i]->threadError) std::rethrow_exception(solvers[i]->threadError);
    ParallelSolver* winner = companion->getWinner();
    if (result == lTrue && winner != nullptr) {
        winner->extendModel();
        model.growTo(winner->nVars());
        for (int v = 0; v < winner->nVars(); v++) model[v] = winner->model[v];
    }
    // Makes the verdict permanent: the next solve(), addClause_ or simplify() returns at its first
    // check.
    if (result == lFalse) ok = 0;
    return result;
}

void MultiSolvers::printStats() {
    static const char* const dashes =
        "c |-------------------------------------------------------------------------------------------------------|\n";
    printf("c\n");
    printf("%s", dashes);
    printf("c | id | starts | decisions  |  confls    |  Init T  |  learnts | exported | imported | promoted |    %%   | \n");
    printf("%s", dashes);
    uint64_t conflicts = 0, propagations = 0;
    // The solvers may be searching while this runs, so it uses the counters they publish, which
    // can lag a little behind the real ones.
    for (int i = 0; i < solvers.size(); i++) {
        solvers[i]->reportProgress();
        conflicts += solvers[i]->shownConflicts;
        propagations += solvers[i]->shownPropagations;
    }
    // This is user time summed over the threads of the process, so the rates are per CPU second.
    // Four busy threads use about 40 seconds in 10 seconds of real time, and 200000 conflicts then
    // show as 5000 per second.
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    double cpu = double(ru.ru_utime.tv_sec) + double(ru.ru_utime.tv_usec) / 1e6;
    if (cpu <= 0) cpu = 1e-6;
    printf("c \n");
    printf("c synthesis %11lld conflicts %11lld propagations %8.0f conflicts/sec %8.0f propagations/sec\n",
           (long long)conflicts, (long long)propagations, double(conflicts) / cpu, double(propagations) / cpu);
}

// Reads the solvers' working counters directly instead of the published copies, so call it only
// when no solver thread is running, that is, after solve() has returned.
void MultiSolvers::printFinalStats() {
    companion->printStats();
    int n = solvers.size();
    auto separator = [n]() {
        printf("c |---------------|-----------------");
        for (int i = 0; i < n; i++) printf("|------------");
        printf("|\n");
    };
    // A row whose Total cell is the sum of the per-solver values.
    auto sumRow = [&](const char* label, const char* totalFormat, auto get) {
        unsigned long long total = 0;
        for (int i = 0; i < n; i++) total += get(solvers[i]);
        printf("%s", label);
        printf(totalFormat, total);
        for (int i = 0; i < n; i++) printf("| %10lu ", (unsigned long)get(solvers[i]));
        printf("|\n");
    };
    auto blankRow = [&](const char* label, auto get) {
        printf("%s", label);
        printf("|                 ");
        for (int i = 0; i < n; i++) printf("| %10lu ", (unsigned long)get(solvers[i]));
        printf("|\n");
    };
    // A solver without conflicts has no average and shows 0 instead of dividing by zero. A sum of
    // 5000 over 40 conflicts gives 125.
    auto perConflict = [](uint64_t value, const ParallelSolver* s) -> uint64_t {
        return s->conflictCount == 0 ? 0 : value / s->conflictCount;
    };

    printf("c\nc\n");
    printf("c\n");
    printf("c |---------------------------------------- FINAL STATS --------------------------------------------------|\n");
    printf("c\n");
    separator();
    printf("c | Threads       |      Total      ");
    for (int i = 0; i < n; i++) printf("| %10d ", i);
    printf("|\n");
    separator();

    sumRow("c | Conflicts     ", "| %15lld ", [](ParallelSolver* s) { return uint64_t(s->conflictCount); });
    sumRow("c | Decisions     ", "| %15lld ", [](ParallelSolver* s) { return uint64_t(s->decisionCount); });
    sumRow("c | Propagations  ", "| %15lld ", [](ParallelSolver* s) { return uint64_t(s->propagationCount); });
    blankRow("c | Avg_Trail     ", [&](ParallelSolver* s) { return perConflict(s->sumTrailSizes, s); });
    blankRow("c | Avg_DL        ", [&](ParallelSolver* s) { return perConflict(s->sumDecisionLevels, s); });
    // Two resolution counters that this solver does not keep: always 0.
    blankRow("c | Avg_Res       ", [&](ParallelSolver* s) { return perConflict(0, s); });
    blankRow("c | Avg_Res_Seen  ", [&](ParallelSolver* s) { return perConflict(0, s); });
    separator();

    sumRow("c | Exported      ", "| %15llu ", [](ParallelSolver* s) { return s->exportedClauses.load(); });
    sumRow("c | Imported      ", "| %15llu ", [](ParallelSolver* s) { return s->importedClauses.load(); });
    sumRow("c | Good          ", "| %15llu ", [](ParallelSolver* s) { return s->importedAttached.load(); });
    sumRow("c | Purge         ", "| %15llu ", [](ParallelSolver* s) { return s->importedOneWatched.load(); });
    sumRow("c | Promoted      ", "| %15llu ", [](ParallelSolver* s) { return uint64_t(s->promotedCount); });
    sumRow("c | Remove_Imp    ", "| %15llu ", [](ParallelSolver* s) { return s->removedOneWatched.load(); });
    sumRow("c | Blocked_Reuse ", "| %15llu ", [](ParallelSolver* s) { return s->reusedNotExported.load(); });
    separator();

    blankRow("c | Unaries       ", [](ParallelSolver* s) { return uint64_t(s->unitLearnts); });
    blankRow("c | Binaries      ", [](ParallelSolver* s) { return uint64_t(s->binaryLearnts); });
    blankRow("c | Glues         ", [](ParallelSolver* s) { return uint64_t(s->glueLearnts); });
    separator();

    uint64_t used = 0;
    for (int i = 0; i < n; i++) used += solvers[i]->usedProblemClauses;
    // The average share of problem clauses that a solver has used. With 100 clauses and four
    // solvers that used 300 in total, 300 * 100 / 100 / 4 gives 75. Multiplying first keeps the
    // integer division from losing the fraction.
    uint64_t usedPercent = clauseCount == 0 || n == 0 ? 0 : used * 100 / uint64_t(clauseCount) / uint64_t(n);
    printf("c | Orig_Seen     ");
    printf("| %13lu %% ", (unsigned long)usedPercent);
    for (int i = 0; i < n; i++) printf("| %10lu ", (unsigned long)solvers[i]->usedProblemClauses);
    printf("|\n");

    ParallelSolver* winner = companion->getWinner();
    // Stays -1 when no solver has won, and the two rows that compare against the winner are then
    // left out.
    int winnerPos = -1;
    for (int i = 0; i < n; i++)
        if (solvers[i] == winner) winnerPos = i;
    if (winnerPos >= 0) {
        printf("c | Diff Orig seen");
        printf("|                 ");
        for (int i = 0; i < n; i++) {
            if (i == winnerPos) {
                printf("|      X     ");
                continue;
            }
            // Converted to signed before subtracting, so a solver that used fewer clauses than the
            // winner gives a negative number instead of a huge one.
            long long d = (long long)solvers[i]->usedProblemClauses - (long long)winner->usedProblemClauses;
            if (d > 0) printf("| %10lu ", (unsigned long)d);
            else printf("| -%9lu ", (unsigned long)-d);
        }
        printf("|\n");

        vec<int> distance;
        int sum = 0;
        for (int i = 0; i < n; i++) {
            int dist = 0;
            if (i != winnerPos)
                for (int v = 0; v < varCount && v < solvers[i]->savedPhase.size() && v < winner->savedPhase.size(); v++)
                    if (solvers[i]->savedPhase[v] != winner->savedPhase[v]) dist++;
            distance.push(dist);
            if (i != winnerPos) sum += dist;
        }
        // The mean distance to the winner as a percentage of the variables. With four solvers at
        // distances 30, 50 and 40 from the winner, 120 / 3 is 40, and for 200 variables that
        // prints 20.
        int total = sum;
        if (n >= 2) total /= (n - 1);
        total = varCount == 0 ? 0 : total * 100 / varCount;
        printf("c | Hamming       ");
        printf("| %13d %% ", total);
        for (int i = 0; i < n; i++) {
            if (i == winnerPos) printf("|      X     ");
            else printf("| %10d ", distance[i]);
        }
        printf("|\n");
    }
    separator();
    fflush(stdout);
}

}  // namespace Arvok
