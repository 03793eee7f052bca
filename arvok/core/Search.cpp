// The CDCL loop with its restart policy, decisions and the one-time
// adaptation of the strategy.
//
// Restarts follow the recent LBDs: when the average LBD of the last
// `szLBDQueue` learnt clauses, scaled by K, exceeds the average since the
// last adaptation, the search is going badly and restarts.  A conflict with
// a trail much longer than the recent average (R times) suggests the solver
// is close to a model, so pending restarts are blocked by clearing the LBD
// window.  With `luby` on, restarts follow the Luby sequence instead.
#include <cmath>

#include "arvok/core/Solver.h"

namespace Arvok {

// Settles the variable first and its sign second: the first polarity rule below that applies wins,
// in the order target phase, random phase after a restart, fixed random phase, conflict phase,
// coin toss, saved phase. Returns litUndef only when the heap runs out of unassigned decision
// variables, which search reads as a model.
Lit Solver::pickBranchLit() {
    Var next = varUndef;

    // Random decision.
    if (((randomizeFirstDescent && conflictCount == 0) || drand(randomSeed) < randomVarFreq) && !orderHeap.empty()) {
        // The random pick is read by index and stays in the heap. If it is already assigned or no
        // decision variable, the loop below discards it and falls back to activity order.
        next = orderHeap[irand(randomSeed, orderHeap.size())];
        if (value(next) == lUndef && isDecisionVar[next]) randomDecisions++;
    }

    // Most active unassigned decision variable.
    while (next == varUndef || value(next) != lUndef || !isDecisionVar[next]) {
        // Enqueuing a literal does not take its variable out of the heap, so assigned variables
        // surface here and are popped until a usable one appears.
        if (orderHeap.empty()) {
            next = varUndef;
            break;
        }
        next = orderHeap.removeMin();
    }
    if (next == varUndef) return litUndef;

    if (targetPhases != 0 && targetPhase[next] != kNoTarget && (targetPhases == 2 || freshDescent))
        return mkLit(next, targetPhase[next]);

    int dl = decisionLevel();
    // Only even levels take a bit of the random word; odd levels fall through to the rules below.
    // The mask reuses the 32 bits on deep descents: level 34 reads bit 2. A set bit picks the
    // negative literal.
    if (phaseRestart && !fixPhaseRestart && freshDescent && dl % 2 == 0)
        return mkLit(next, (randomPhaseWord >> (dl & 31)) & 1);
    if (fixPhaseRestart && dl < 7) return mkLit(next, (randomPhaseWord >> (dl & 31)) & 1);
    if (forceunsat && freshDescent) {
        // bumpForceUNSAT stores -1 for a negative literal, so the comparison yields the sign mkLit
        // expects; 0 means no conflict phase is known and the saved phase decides.
        if (forcedPhase[next] != 0) return mkLit(next, forcedPhase[next] < 0);
        return mkLit(next, savedPhase[next]);
    }
    if (randomPolarity) return mkLit(next, drand(randomSeed) < 0.5);
    return mkLit(next, savedPhase[next]);
}

// Finds the smallest full subsequence (length 1, 3, 7, ...) that contains index x, then descends
// into the half holding x until x is its last element. With y = 2, indices 0 to 6 give 1, 1, 2, 1,
// 1, 2, 4. For x = 4 the size goes 7, 3, 1 while x becomes 1, then 0, so seq ends at 0 and the
// result is 1.
double Solver::luby(double y, int x) {
    int size = 1;
    int seq = 0;
    while (size < x + 1) {
        seq++;
        size = 2 * size + 1;
    }
    while (size - 1 != x) {
        size = (size - 1) >> 1;
        seq--;
        x = x % size;
    }
    return std::pow(y, seq);
}

// Weighs the literals of level i by (1 / nVars)^i, so shallow assignments dominate. With 10
// variables, 4 literals at level 0 and 3 at level 1, this gives (4 + 0.3) / 10 = 0.43. Needs at
// least one variable.
double Solver::progressEstimate() const {
    double progress = 0;
    double F = 1.0 / nVars();
    for (int i = 0; i <= decisionLevel(); i++) {
        int beg = i == 0 ? 0 : trailLimits[i - 1];
        int end = i == decisionLevel() ? trail.size() : trailLimits[i];
        progress += std::pow(F, i) * (end - beg);
    }
    return progress / nVars();
}

void Solver::rebuildOrderHeap() {
    vec<Var> vs;
    for (Var v = 0; v < nVars(); v++)
        if (isDecisionVar[v] && value(v) == lUndef) vs.push(v);
    orderHeap.build(vs);
}

// Expects level 0 and a non-zero conflict count; search calls it at conflict 100000. The rules run
// in order and later ones overwrite earlier ones: a low decision rate sets co to 4, but a high
// count of conflicts without decisions then makes it 3, and many glue clauses have the last word
// on varDecay.
void Solver::adaptSolver() {
    bool adjusted = false;
    bool reinit = false;
    float decpc = float(decisionCount) / float(conflictCount);
    if (decpc <= 1.2) {
        chanseok = true;
        co = 4;
        gr = true;
        reduceInterval = 2000;
        firstReduceDB = 2000;
        incReduceDB = 0;
        // Rebases the schedule on the new interval: at 100000 conflicts the index becomes 51, so
        // the next reduction is due at 51 * 2000 = 102000.
        nextReduceIndex = conflictCount / 2000 + 1;
        reinit = true;
        adjusted = true;
    }
    // Counts from 30000 to 54400 trigger neither of the next two rules, which therefore exclude
    // each other.
    uint64_t stable = noDecisionConflicts;
    uint64_t glues = glueLearnts - binaryLearnts;
    if (stable < 30000) {
        useLuby = true;
        lubyFactor = 100;
        varDecay = maxVarDecay = 0.999;
        adjusted = true;
    }
    if (stable > 54400) {
        chanseok = true;
        gr = true;
        co = 3;
        firstReduceDB = 30000;
        varDecay = maxVarDecay = 0.99;
        phaseRestart = true;
        adjusted = true;
    }
    if (glues > 20000) {
        varDecay = maxVarDecay = 0.91;
        adjusted = true;
    }
    if (!adjusted) return;

    // The restart averages start afresh under the new strategy. conflictsForAverage may be zero
    // here because search divides by it only once lbdWindow is valid again.
    lbdWindow.fastClear();
    lbdSum = 0;
    conflictsForAverage = 0;

    if (chanseok) {
        // Applies the keep rule to clauses learnt before the switch: those with LBD up to co move
        // to keptLearnts and lose their learnt flag, while the rest are compacted in place, j
        // never passing i.
        int j = 0;
        for (int i = 0; i < learntClauses.size(); i++) {
            Clause& c = ca[learntClauses[i]];
            if (c.lbd() <= unsigned(co)) {
                c.setLearnt(false);
                keptLearnts.push(learntClauses[i]);
                permanentLearntCount++;
            } else {
                learntClauses[j++] = learntClauses[i];
            }
        }
        learntClauses.shrink_(learntClauses.size() - j);
    }
    if (reinit) {
        // Must follow the move above, or the clauses worth keeping would be deleted too. The list
        // is emptied before checkGarbage so that no removed clause is still listed when a
        // collection runs.
        for (int i = 0; i < learntClauses.size(); i++) removeClause(learntClauses[i]);
        learntClauses.clear();
        checkGarbage();
    }
}

void Solver::printSearchStatsLine() {
    // Literals fixed at level 0 end where level 1 begins; with no open level that is the whole
    // trail.
    int level0 = trailLimits.size() == 0 ? trail.size() : trailLimits[0];
    printf("c | %8d   %7d    %5d | %7d %8d %8d | %5d %8d   %6d %8d | %6.3f %% |\n", int(restartCount),
           int(blockedRestarts), int(conflictCount / restartCount), int(decisionVars) - level0, nClauses(),
           int(problemLiterals), int(reductions), nLearnts(), int(glueLearnts), int(removedClauses),
           progressEstimate() * 100);
}

// Runs one restart interval. lTrue leaves the assignment on the trail for solve_ to copy, lFalse
// means unsatisfiable, possibly only under the assumptions, and lUndef asks for another round.
// nofConflicts matters only with useLuby.
lbool Solver::search(int nofConflicts) {
    restartCount++;
    int conflictsHere = 0;
    bool blocked = false;
    bool decisionMade = false;

    if (targetPhases == 1)
        for (Var v = 0; v < nVars(); v++)
            if (targetPhase[v] != kNoTarget) savedPhase[v] = targetPhase[v];

    if (lcm && vivifyPending != 0) {
        // The order puts high LBDs first and binary clauses last, so the better half sits at the
        // end of the list.
        sort(learntClauses, reduceDB_lt(ca));
        if (!simplifyAll()) return lFalse;
        vivifyPending = 0;
    }

    for (;;) {
        if (decisionLevel() == 0) {
            parallelImportUnaryClauses();
            if (parallelImportClauses()) return lFalse;
        }
        ClauseRef confl = propagate();

        if (confl != clauseRefUndef) {
            // ---- conflict ----
            freshDescent = false;
            if (parallelJobIsFinished()) return lUndef;
            if (!decisionMade) noDecisionConflicts++;
            decisionMade = false;
            sumDecisionLevels += uint64_t(decisionLevel());
            sumTrailSizes += uint64_t(trail.size());
            conflictCount++;
            if constexpr (workCountersOn) {
                work.conflictsSampled++;
                work.learntClausesSum += uint64_t(learntClauses.size() + keptLearnts.size());
                work.attachedLiteralsSum += problemLiterals + learntLiterals;
            }
            conflictsHere++;
            conflictsForAverage++;
            // A higher varDecay makes varIncrement grow more slowly, so old bumps count for
            // longer: the factor per conflict is 1.25 at 0.8 but about 1.05 at 0.95.
            if (conflictCount % 5000 == 0 && varDecay < maxVarDecay) varDecay += 0.01;
            if (verbosity >= 1 && restartCount > 0 && statsInterval > 0 && conflictCount % uint64_t(statsInterval) == 0)
                printSearchStatsLine();
            // No decision or assumption is involved, so `conflict` stays empty and solve_ marks
            // the clause set as unsatisfiable for good.
            if (decisionLevel() == 0) return lFalse;

            if (adaptPending && conflictCount == 100000) {
                // Backtracking comes first because adaptSolver deletes clauses that could still be
                // reasons on the trail. This conflict is not analysed; the next search call starts
                // under the new settings.
                cancelUntil(0);
                adaptSolver();
                adaptPending = false;
                return lUndef;
            }

            trailWindow.push(unsigned(trail.size()));
            // The trail is measured before backtracking. With R = 1.4 and an average of 1000, a
            // trail above 1400 clears the LBD window, and no LBD restart can happen until it has
            // filled again.
            if (conflictsForAverage > 10000 && lbdWindow.isValid() &&
                double(trail.size()) > R * double(trailWindow.average())) {
                lbdWindow.fastClear();
                blockedRestarts++;
                if (!blocked) {
                    lastBlockAtRestart = restartCount;
                    blockingSearches++;
                    blocked = true;
                }
            }

            int backtrackLevel;
            unsigned lbd, sizeWithoutSelectors;
            // Has to run before cancelUntil, as it needs the levels and reasons of the current
            // trail. The literal at index 0 is the one asserted after backtracking.
            analyze(confl, learntClause, selectors, backtrackLevel, lbd, sizeWithoutSelectors);
            sumLearntSizes += uint64_t(learntClause.size());
            lbdWindow.push(lbd);
            lbdSum += float(lbd);

            cancelUntil(backtrackLevel);
            proofAdd(learntClause);

            if (learntClause.size() == 1) {
                uncheckedEnqueue(learntClause[0]);
                unitLearnts++;
                parallelExportUnaryClause(learntClause[0]);
            } else {
                ClauseRef cr;
                // Clauses kept for good are allocated without the learnt flag and get no stored
                // LBD or activity, unlike those in learntClauses that compete in reductions.
                if (chanseok && lbd <= unsigned(co)) {
                    cr = ca.alloc(learntClause, false);
                    keptLearnts.push(cr);
                    permanentLearntCount++;
                } else {
                    cr = ca.alloc(learntClause, true);
                    ca[cr].setLBD(lbd);
                    learntClauses.push(cr);
                    bumpClauseActivity(ca[cr]);
                }
                if (lbd <= 2) glueLearnts++;
                if (learntClause.size() == 2) binaryLearnts++;
                attachClause(cr);
                parallelExportClauseDuringSearch(ca[cr]);
                uncheckedEnqueue(learntClause[0], cr);
            }
            decayVarActivity();
            decayClauseActivity();
            if (budgetEveryDecision && !withinBudget()) {
                cancelUntil(0);
                return lUndef;
            }
        } else {
            // ---- no conflict ----
            bool restart = useLuby ? conflictsHere >= nofConflicts
                                : lbdWindow.isValid() &&
                                      double(lbdWindow.average()) * K > double(lbdSum / float(conflictsForAverage));
            if (restart) {
                lbdWindow.fastClear();
                // The estimate reads the trail and its level limits, so it is taken before
                // cancelUntil clears them.
                progressEstimateValue = progressEstimate();
                freshDescent = true;
                // Two 16-bit draws are joined because irand takes an int size, which cannot hold
                // 2^32.
                if (phaseRestart || fixPhaseRestart) randomPhaseWord = uint32_t(irand(randomSeed, 1 << 16)) << 16 |
                                                                       uint32_t(irand(randomSeed, 1 << 16));
                cancelUntil(0);
                return lUndef;
            }
            if (budgetEveryDecision && !withinBudget()) {
                cancelUntil(0);
                return lUndef;
            }

            if (decisionLevel() == 0 && !simplify()) return lFalse;

            // Reductions follow the conflict count, except under chanseok without gr, where the
            // length of the learnt list decides.
            bool reduce = (!chanseok || gr)
                              ? conflictCount >= uint64_t(uint32_t(nextReduceIndex * uint64_t(reduceInterval))) &&
                                    learntClauses.size() > 0
                              : learntClauses.size() > firstReduceDB;
            if (reduce) {
                // A zero interval (firstReduceDB = 0) reduces at every chance.
                nextReduceIndex = conflictCount / uint64_t(reduceInterval > 0 ? reduceInterval : 1) + 1;
                reduceDB();
                vivifyPending = 1;
                // The interval grows after the index was computed from the old one. From 2000
                // conflicts with interval 2000, the index becomes 2; an increment of 300 then puts
                // the next reduction at 2 * 2300 = 4600.
                if (!panicModeIsEnabled()) reduceInterval += incReduceDB;
            }

            Lit next = litUndef;
            // An assumption that already holds still opens an empty level, which keeps
            // decisionLevel() usable as the index of the next assumption.
            while (decisionLevel() < assumptions.size()) {
                Lit p = assumptions[decisionLevel()];
                if (value(p) == lTrue) {
                    newDecisionLevel();
                } else if (value(p) == lFalse) {
                    // Fills `conflict` with the assumptions to blame; being non-empty, it keeps
                    // solve_ from clearing `ok`.
                    analyzeFinal(~p, conflict);
                    return lFalse;
                } else {
                    next = p;
                    break;
                }
            }

            if (next == litUndef) {
                // Assumptions are not counted, so the decision rate tested in adaptSolver reflects
                // free choices only.
                decisionCount++;
                next = pickBranchLit();
                if (next == litUndef) return lTrue;
            }
            decisionMade = true;
            newDecisionLevel();
            uncheckedEnqueue(next);
        }
    }
}

}  // namespace Arvok
