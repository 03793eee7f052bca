// The solver's outside face: construction, variables, problem clauses and
// the incremental solve call.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/time.h>

#include "arvok/core/Solver.h"

namespace Arvok {

// Large blocks (the clause arena, long watch lists) are kept as separate
// memory mappings: they then grow in place through mremap and go back to the
// system when freed.  With glibc's default the mapping threshold rises after
// the first large free, later arenas land in the heap, and every growth or
// garbage collection leaves a hole behind, which can double the resident size.
static void keepLargeBlocksMapped() {
    // Setting the threshold (1 MiB) explicitly also switches off glibc's automatic adjustment of
    // it. A refusal by mallopt is ignored, since only memory use depends on it.
    static const bool done = mallopt(M_MMAP_THRESHOLD, 1 << 20) != 0;  // once, thread-safe
    (void)done;
}

// reduceInterval starts at firstReduceDB but then changes on its own, and adaptPending is cleared
// once the adaptation has run while `adapt` keeps the setting. Under chanseok both increments are
// zero, so the interval does not grow through them.
Solver::Solver()
    : K(opt_K),
      R(opt_R),
      szLBDQueue(double(opt_szLBDQueue.value)),
      szTrailQueue(double(opt_szTrailQueue.value)),
      firstReduceDB(opt_firstReduceDB),
      incReduceDB(opt_chanseok ? 0 : int(opt_incReduceDB)),
      specialIncReduceDB(opt_chanseok ? 0 : int(opt_specialIncReduceDB)),
      minLBDFrozenClause(unsigned(opt_minLBDFrozenClause.value)),
      chanseok(opt_chanseok),
      co(opt_co),
      minSizeMinimizingClause(opt_minSizeMinimizingClause),
      minLBDMinimizingClause(opt_minLBDMinimizingClause),
      lcm(opt_lcm),
      lcmUpdate(opt_lcmUpdate),
      varDecay(opt_varDecay),
      maxVarDecay(opt_maxVarDecay),
      clauseDecay(opt_claDecay),
      randomVarFreq(opt_rndFreq),
      randomSeed(opt_rndSeed),
      ccminMode(opt_ccminMode),
      phaseSaving(opt_phaseSaving),
      rndInit(opt_rndInit),
      garbageFraction(opt_gcFrac),
      gr(opt_gr),
      useLuby(opt_luby),
      rinc(unsigned(opt_rinc.value)),
      lubyFactor(opt_lubyFactor),
      phaseRestart(opt_phaseRestart.value != 0),
      fixPhaseRestart(opt_fixPhaseRestart),
      adapt(opt_adapt),
      forceunsat(opt_forceunsat),
      reduceInterval(opt_firstReduceDB),
      adaptPending(opt_adapt) {
    keepLargeBlocksMapped();
    lbdWindow.initSize(int(szLBDQueue));
    trailWindow.initSize(int(szTrailQueue));
}

Solver::~Solver() {}

// Every per-variable array grows by one entry and every per-literal one by two (indices 2v and 2v
// + 1), so all stay indexable by the new variable. The index is read before varInfo grows, because
// nVars() is the size of varInfo.
Var Solver::newVar(bool polarity, bool decision) {
    Var v = nVars();
    binaryWatches.init(mkLit(v, false));
    binaryWatches.init(mkLit(v, true));
    longWatches.init(mkLit(v, false));
    longWatches.init(mkLit(v, true));
    oneWatchedLists.init(mkLit(v, false));
    oneWatchedLists.init(mkLit(v, true));
    literalValues.push(2);
    literalValues.push(2);
    varInfo.push(mkVarData(clauseRefUndef, 0));
    // Random start values stay below 0.00001 while the first bumps add about 1, so they only break
    // ties between variables not yet bumped.
    varActivity.push(rndInit ? drand(randomSeed) * 0.00001 : 0);
    seenFlags.push(0);
    levelStamps.push(0);
    savedPhase.push(char(polarity));
    targetPhase.push(kNoTarget);
    forcedPhase.push(0);
    // Starts at 0 so that setDecisionVar below sees a change and counts the variable. That call
    // comes last because it may insert into the heap, which compares activities.
    isDecisionVar.push(0);
    // Reserves a trail slot per variable, which is enough because a variable is on the trail at
    // most once; uncheckedEnqueue relies on this when it appends with push_.
    trail.capacity(v + 1);
    setDecisionVar(v, decision);
    return v;
}

// The counter moves only on a real change, so repeated calls do not skew it. A variable switched
// off may stay in the heap; pickBranchLit skips it there.
void Solver::setDecisionVar(Var v, bool b) {
    if (b && !isDecisionVar[v]) decisionVars++;
    else if (!b && isDecisionVar[v]) decisionVars--;
    isDecisionVar[v] = char(b);
    insertVarOrder(v);
}

// Must be called at level 0, because literals that are false now are dropped for good and a clause
// that is true now is not stored at all. Once `ok` is false, further clauses are refused.
bool Solver::addClause_(vec<Lit>& ps) {
    if (!ok) return false;

    // The proof deletes the clause as it was given when it gets shortened.
    vec<Lit> original;
    bool somethingAssigned = false;
    if (proofEnabled) {
        ps.copyTo(original);
        for (int i = 0; i < ps.size(); i++) somethingAssigned = somethingAssigned || value(ps[i]) != lUndef;
    }
    // Sorting brings equal and opposite literals of a variable next to each other, so comparing
    // with the last kept literal p is enough. {b, a, a} becomes {a, b}, while {b, ~a, a} is a
    // tautology and is dropped with a true result.
    sort(ps);

    Lit p = litUndef;
    int i, j;
    for (i = j = 0; i < ps.size(); i++) {
        if (value(ps[i]) == lTrue || ps[i] == ~p) return true;
        if (value(ps[i]) != lFalse && ps[i] != p) ps[j++] = p = ps[i];
    }
    ps.shrink_(i - j);

    if (proofEnabled && somethingAssigned) {
        // The shortened clause is added before the original is deleted, since a proof checker
        // needs the original to derive it.
        proofAdd(ps);
        proofDelete(original);
    }

    if (ps.size() == 0) return ok = false;
    if (ps.size() == 1) {
        // Units are not stored as clauses: they live on the trail at level 0 and are propagated at
        // once, so a contradiction shows up here and clears `ok`.
        uncheckedEnqueue(ps[0]);
        return ok = (propagate() == clauseRefUndef);
    }
    ClauseRef cr = ca.alloc(ps, false);
    problemClauses.push(cr);
    attachClause(cr);
    return true;
}

// Counts user time of the whole process, so the work of other threads is included and system time
// is not.
double Solver::cpuTime() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec) + double(ru.ru_utime.tv_usec) / 1000000;
}

static const char* const separatorLine =
    "c |-------------------------------------------------------------------------------------------------------|\n";
static const char* const endLine =
    "c =========================================================================================================\n";

void Solver::printBanner() {
    printf("c ========================================[ SEARCH SETTINGS ]==============================================\n");
    printf("c | The settings below are tuned to work together;                                                        |\n");
    printf("c | each one can be changed through the option registry.                                                  |\n");
    printf("%s", separatorLine);
    if (adapt) {
        printf("c | Adapt dynamically the solver after 100000 conflicts (restarts, reduction strategies...)               |\n");
        printf("%s", separatorLine);
    }
    printf("c |                                |                                |                                     |\n");
    printf("c | - Restarts:                    | - Reduce Clause DB:            | - Minimize Asserting:               |\n");
    // The middle column depends on the reduction strategy: under chanseok, firstReduceDB is shown
    // as the bound on the learnt list instead of a conflict interval.
    if (!chanseok) {
        printf("c |   * LBD Queue    : %6d      |   * First     : %6d         |    * size < %3d                     |\n",
               lbdWindow.maxSize, reduceInterval, minSizeMinimizingClause);
        printf("c |   * Trail  Queue : %6d      |   * Inc       : %6d         |    * lbd  < %3d                     |\n",
               trailWindow.maxSize, incReduceDB, minLBDMinimizingClause);
        printf("c |   * K            : %6.2f      |   * Special   : %6d         |                                     |\n",
               K, specialIncReduceDB);
    } else {
        printf("c |   * LBD Queue    : %6d      |     chanseok Strategy          |    * size < %3d                     |\n",
               lbdWindow.maxSize, minSizeMinimizingClause);
        printf("c |   * Trail  Queue : %6d      |   * learnts size     : %6d  |    * lbd  < %3d                     |\n",
               trailWindow.maxSize, firstReduceDB, minLBDMinimizingClause);
        printf("c |   * K            : %6.2f      |   * Bound LBD   : %6d       |                                     |\n",
               K, co);
    }
    printf("c |   * R            : %6.2f      |   * Protected :  (lbd)< %2d     |                                     |\n", R,
           int(minLBDFrozenClause));
    printf("c |                                |                                |                                     |\n");
    printf("c ==================================[ Search Statistics (every %6d conflicts) ]=========================\n",
           statsInterval);
    printf("c |                                                                                                       |\n");
    printf("c |          RESTARTS           |          ORIGINAL         |              LEARNT              | Progress |\n");
    printf("c |       NB   Blocked  Avg Cfc |    Vars  Clauses Literals |   Red   Learnts    LBD2  Removed |          |\n");
    printf("%s", endLine);
}

// Repeats search until it answers or a budget runs out, then finishes the proof, records the
// result and returns to level 0. The incoming `assumptions` are read but not cleared, so they hold
// for the next call too unless the caller changes them.
lbool Solver::solve_(bool /*doSimp*/, bool /*turnOffSimp*/) {
    model.clear();
    conflict.clear();
    if (!ok) return lFalse;

    double start = cpuTime();
    solveCount++;
    if (verbosity >= 1) printBanner();

    // Each assumption may open a level of its own, even when it is already
    // true, so there can be more levels than variables: the LBD stamps are
    // indexed by level.
    levelStamps.growTo(nVars() + assumptions.size() + 1, 0);

    lbool status = lUndef;
    int curr_restarts = 0;
    for (;;) {
        // useLuby is read anew each round because adaptSolver can turn it on during the call. With
        // rinc 2 and lubyFactor 100 the rounds allow 100, 100, 200, 100, 100, 200, 400 conflicts;
        // the sequence starts over with each solve call.
        int budget = useLuby ? int(luby(double(rinc), curr_restarts) * lubyFactor) : 0;
        status = search(budget);
        // Leaving here keeps `status`, so an answer found just as the budget ran out is still
        // returned.
        if (!withinBudget()) break;
        curr_restarts++;
        if (status != lUndef) break;
    }

    if (verbosity >= 1) printf("%s", endLine);

    // The proof ends with the first call that reaches this point: an unsatisfiable result adds the
    // empty clause, the file is closed, and proofAdd and proofDelete do nothing afterwards.
    if (proofEnabled) {
        if (status == lFalse) {
            startProofLine(false);
            endProofLine();
        }
        fclose(proofOutput);
        proofOutput = nullptr;
        proofEnabled = false;
    }

    if (status == lTrue) {
        // Variables that are not decision variables may still be unassigned, in which case their
        // model entry is lUndef.
        model.growTo(nVars());
        for (int i = 0; i < nVars(); i++) model[i] = value(i);
    } else if (status == lFalse && conflict.size() == 0) {
        // An empty `conflict` means no assumption was needed for the refutation, so later calls
        // can return lFalse at once.
        ok = false;
    }
    // Comes after the model is copied, as backtracking erases the values above level 0.
    cancelUntil(0);

    // Calls that were stopped without an answer add to neither total.
    double elapsed = cpuTime() - start;
    if (status == lTrue) {
        satCalls++;
        satTime += elapsed;
    } else if (status == lFalse) {
        unsatCalls++;
        unsatTime += elapsed;
    }
    return status;
}

}  // namespace Arvok
