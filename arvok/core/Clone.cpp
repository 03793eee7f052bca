// Copying a solver, the incremental-mode switch, the DIMACS dump of the
// current problem and the statistics summary.
#include <cstdlib>

#include "arvok/core/Solver.h"

namespace Arvok {

// A deep copy of a solver at decision level 0.  Search counters start again
// (so budgets and the adaptation point count the clone's own work), the
// Chanseok Oh switch is taken from the options, and the clone writes no proof.
Solver::Solver(const Solver& from)
    : Clone(),
      K(from.K),
      R(from.R),
      szLBDQueue(from.szLBDQueue),
      szTrailQueue(from.szTrailQueue),
      firstReduceDB(from.firstReduceDB),
      incReduceDB(from.incReduceDB),
      specialIncReduceDB(from.specialIncReduceDB),
      minLBDFrozenClause(from.minLBDFrozenClause),
      chanseok(opt_chanseok),
      co(opt_co),
      minSizeMinimizingClause(from.minSizeMinimizingClause),
      minLBDMinimizingClause(from.minLBDMinimizingClause),
      lcm(from.lcm),
      lcmUpdate(from.lcmUpdate),
      varDecay(from.varDecay),
      maxVarDecay(from.maxVarDecay),
      clauseDecay(from.clauseDecay),
      randomVarFreq(from.randomVarFreq),
      randomSeed(from.randomSeed),
      ccminMode(from.ccminMode),
      phaseSaving(from.phaseSaving),
      rndInit(from.rndInit),
      garbageFraction(from.garbageFraction),
      gr(from.gr),
      useLuby(from.useLuby),
      rinc(from.rinc),
      lubyFactor(from.lubyFactor),
      phaseRestart(from.phaseRestart),
      fixPhaseRestart(from.fixPhaseRestart),
      adapt(from.adapt),
      forceunsat(from.forceunsat),
      verbosity(from.verbosity),
      statsInterval(from.statsInterval),
      randomPolarity(from.randomPolarity),
      randomizeFirstDescent(from.randomizeFirstDescent),
      purgeSatisfied(from.purgeSatisfied),
      useOneWatched(from.useOneWatched),
      promoteOneWatched(from.promoteOneWatched),
      proofOutput(nullptr),
      proofEnabled(false),
      proofBinary(from.proofBinary),
      conflictBudget(from.conflictBudget),
      propagationBudget(from.propagationBudget),
      interruptRequested(from.interruptRequested),
      budgetEveryDecision(from.budgetEveryDecision),
      targetPhases(from.targetPhases),
      ok(from.ok),
      noDecisionConflicts(from.noDecisionConflicts),
      sumDecisionLevels(from.sumDecisionLevels),
      sumTrailSizes(from.sumTrailSizes),
      sumLearntSizes(from.sumLearntSizes),
      blockedRestarts(from.blockedRestarts),
      blockingSearches(from.blockingSearches),
      lastBlockAtRestart(from.lastBlockAtRestart),
      unitLearnts(from.unitLearnts),
      binaryLearnts(from.binaryLearnts),
      glueLearnts(from.glueLearnts),
      randomDecisions(from.randomDecisions),
      decisionVars(from.decisionVars),
      permanentLearntCount(from.permanentLearntCount),
      usedProblemClauses(from.usedProblemClauses),
      binaryMinimisedCount(from.binaryMinimisedCount),
      problemLiterals(from.problemLiterals),
      learntLiterals(from.learntLiterals),
      promotedCount(from.promotedCount),
      reductions(from.reductions),
      removedClauses(from.removedClauses),
      vivifyCalls(from.vivifyCalls),
      vivifyShortened(from.vivifyShortened),
      satCalls(from.satCalls),
      unsatCalls(from.unsatCalls),
      satTime(from.satTime),
      unsatTime(from.unsatTime),
      ca(from.ca),
      problemClauses(from.problemClauses),
      learntClauses(from.learntClauses),
      keptLearnts(from.keptLearnts),
      binaryWatches(from.binaryWatches, WatcherDeleted(ca)),
      longWatches(from.longWatches, WatcherDeleted(ca)),
      oneWatchedLists(from.oneWatchedLists, WatcherDeleted(ca)),
      literalValues(from.literalValues),
      varInfo(from.varInfo),
      savedPhase(from.savedPhase),
      targetPhase(from.targetPhase),
      isDecisionVar(from.isDecisionVar),
      trail(from.trail),
      propagationHead(from.propagationHead),
      varActivity(from.varActivity),
      orderHeap(from.orderHeap, VarOrderLt(varActivity)),
      varIncrement(from.varIncrement),
      clauseIncrement(from.clauseIncrement),
      forcedPhase(from.forcedPhase),
      seenFlags(from.seenFlags),
      levelStamps(from.levelStamps),
      analysisStamp(from.analysisStamp),
      lbdWindow(from.lbdWindow),
      trailWindow(from.trailWindow),
      lbdSum(from.lbdSum),
      reduceInterval(from.reduceInterval),
      nextReduceIndex(from.nextReduceIndex),
      vivifyPending(from.vivifyPending),
      freshDescent(from.freshDescent),
      randomPhaseWord(from.randomPhaseWord),
      adaptPending(from.adaptPending),
      progressEstimateValue(from.progressEstimateValue),
      assignsAtLastSimplify(from.assignsAtLastSimplify),
      propagationsSinceSimplify(from.propagationsSinceSimplify),
      incrementalMode(from.incrementalMode),
      initialVarCount(from.initialVarCount) {
    // Copying a vec reserves room for its size, not its capacity, so the clone's trail would
    // otherwise hold just the literals assigned so far. Appending with push_ checks no capacity
    // and would then write past the block. The call leaves the copied literals and the size as
    // they are.
    trail.capacity(from.trail.capacity());
}

// The caller owns the returned solver and has to delete it. The copy constructor's demand for
// decision level 0 applies here too, and nothing checks it.
Solver* Solver::clone() const { return new Solver(*this); }

// Ends the process with status 1, so control does not come back to the caller and incrementalMode
// stays as it was.
void Solver::setIncrementalMode() {
    fprintf(stderr, "c Trying to set incremental mode, but not compiled properly for this.\n");
    exit(1);
}

// ---------------------------------------------------------------------------
// DIMACS dump: variables renumbered densely in order of first appearance,
// satisfied clauses and false literals left out, assumptions as units.

static Var mapVar(Var x, vec<Var>& map, Var& max) {
    // The size test comes first because map[x] is out of bounds for a variable beyond the end; -1
    // marks a variable without a number. Variables 7, 3, 7 met in that order get 0, 1, 0 and leave
    // max at 2.
    if (map.size() <= x || map[x] == -1) {
        // Does nothing when the slot exists already. Growing an empty map for variable 7 makes
        // eight slots, and slots 0 to 6 keep -1 until their variables turn up.
        map.growTo(x + 1, -1);
        // Numbers start at 0, so max is both the next free number and the count of variables
        // numbered so far.
        map[x] = max++;
    }
    return map[x];
}

// Writes one clause under the current assignment. The +1 is needed because DIMACS uses 0 as the
// end of a clause: a negated variable with number 0 prints as -1.
void Solver::toDimacs(FILE* f, Clause& c, vec<Var>& map, Var& max) {
    if (satisfied(c)) return;
    for (int i = 0; i < c.size(); i++)
        if (value(c[i]) != lFalse) fprintf(f, "%s%d ", sign(c[i]) ? "-" : "", mapVar(var(c[i]), map, max) + 1);
    // Written even if every literal was false; the lone 0 is then an empty clause, which keeps the
    // formula unsatisfiable.
    fprintf(f, "0\n");
}

// The stream overload leaves its stream open, so opening and closing stay here. A file that can't
// be opened ends the process instead of reporting to the caller.
void Solver::toDimacs(const char* file, const vec<Lit>& assumps) {
    FILE* f = fopen(file, "wr");
    if (f == nullptr) {
        fprintf(stderr, "could not open file %s\n", file);
        exit(1);
    }
    toDimacs(f, assumps);
    fclose(f);
}

void Solver::toDimacs(FILE* f, const vec<Lit>& assumps) {
    // The stored clauses need not show the contradiction once ok is false, so a fixed formula with
    // the units 1 and -1 stands in for them. The assumptions are not written in this case.
    if (!ok) {
        fprintf(f, "p cnf 1 2\n1 0\n-1 0\n");
        return;
    }
    // Two passes are needed: the header comes first in the output but needs the final variable and
    // clause counts. This pass numbers and counts, the later one prints.
    vec<Var> map;
    Var max = 0;
    int count = 0;
    for (int i = 0; i < problemClauses.size(); i++) {
        Clause& c = ca[problemClauses[i]];
        // This test and the false-literal test below must stay the same as in the clause overload,
        // or the header would disagree with the clauses that follow it.
        if (satisfied(c)) continue;
        count++;
        for (int j = 0; j < c.size(); j++)
            if (value(c[j]) != lFalse) mapVar(var(c[j]), map, max);
    }
    // Each assumption becomes a unit clause of its own, duplicates included: 3 unsatisfied clauses
    // and 2 assumptions give a count of 5.
    count += assumps.size();
    // Assumptions may bring variables of their own; map them before the header.
    for (int i = 0; i < assumps.size(); i++) mapVar(var(assumps[i]), map, max);

    fprintf(f, "p cnf %d %d\n", max, count);
    // Every variable has its number by now, so mapVar just looks it up and max stays equal to the
    // value in the header.
    for (int i = 0; i < assumps.size(); i++)
        fprintf(f, "%s%d 0\n", sign(assumps[i]) ? "-" : "", mapVar(var(assumps[i]), map, max) + 1);
    // Satisfied clauses are passed in as well; the overload returns without writing anything for
    // them.
    for (int i = 0; i < problemClauses.size(); i++) toDimacs(f, ca[problemClauses[i]], map, max);

    if (verbosity > 0) printf("Wrote %d clauses with %d variables.\n", count, max);
}

// In a clone these figures have mixed origins. The copy constructor carries over the reduction,
// removal and learnt counts and the SAT/UNSAT calls and times, but not the restart, conflict,
// decision and propagation counters.
void Solver::printIncrementalStats() {
    printf("c------------ Arvok Stats -------------------------\n");
    // The casts make each argument match %lu whatever the counter's own type is.
    printf("c restarts              : %lu\n", (unsigned long)restartCount);
    printf("c nb ReduceDB           : %lu\n", (unsigned long)reductions);
    printf("c nb removed Clauses    : %lu\n", (unsigned long)removedClauses);
    printf("c nb learnts DL2        : %lu\n", (unsigned long)glueLearnts);
    printf("c nb learnts size 2     : %lu\n", (unsigned long)binaryLearnts);
    printf("c nb learnts size 1     : %lu\n", (unsigned long)unitLearnts);
    printf("c conflicts             : %lu\n", (unsigned long)conflictCount);
    printf("c decisions             : %lu\n", (unsigned long)decisionCount);
    printf("c propagations          : %lu\n", (unsigned long)propagationCount);
    printf("\nc SAT Calls             : %d in %g seconds\n", satCalls, satTime);
    printf("c UNSAT Calls           : %d in %g seconds\n", unsatCalls, unsatTime);
    printf("c--------------------------------------------------\n");
}

}  // namespace Arvok
