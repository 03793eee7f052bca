// Search: Luby sequence, decisions and phases, the restart rule, the
// one-time adaptation.
#include <gtest/gtest.h>

#include "helpers.h"

using namespace Arvok;
using namespace arvoktest;

TEST(Search, LubySequence) {
    const double expected[] = {1, 1, 2, 1, 1, 2, 4, 1, 1, 2, 1, 1, 2, 4, 8};
    for (int x = 0; x < 15; x++) EXPECT_EQ(Solver::luby(2, x), expected[x]) << x;
    EXPECT_EQ(Solver::luby(3, 6), 9);
}

TEST(Search, DecisionPhases) {
    Solver s;
    s.newVar(true);   // variable 0: negative first
    s.newVar(false);  // variable 1: positive first
    s.varActivity[1] = 10;
    s.orderHeap.decrease(1);
    EXPECT_EQ(s.pickBranchLit(), mkLit(1, false));
    EXPECT_EQ(s.pickBranchLit(), mkLit(0, true));
    EXPECT_EQ(s.pickBranchLit(), litUndef);  // heap exhausted
    s.rebuildOrderHeap();
    EXPECT_EQ(s.orderHeap.size(), 2);

    // After a restart the conflict phase wins over the saved phase.
    s.forcedPhase[1] = -1;
    s.freshDescent = true;
    EXPECT_EQ(s.pickBranchLit(), mkLit(1, true));
    s.forceunsat = false;
    s.insertVarOrder(1);
    EXPECT_EQ(s.pickBranchLit(), mkLit(1, false));
    // Non-decision variables are never picked.
    s.setDecisionVar(0, false);
    EXPECT_EQ(s.decisionVars, 1u);
    EXPECT_EQ(s.pickBranchLit(), litUndef);
}

TEST(Search, AllAssignedWithoutConflictIsAModel) {
    Solver s;
    add(s, {1, 2});
    add(s, {-1, 2});
    uint64_t decisions = s.decisionCount;
    EXPECT_EQ(s.search(0), lTrue);
    EXPECT_EQ(s.value(L(2)), lTrue);
    EXPECT_EQ(s.restartCount, 1u);
    // Two variables: at most two decisions plus the attempt that found none.
    EXPECT_GE(s.decisionCount, decisions + 1);
    EXPECT_LE(s.decisionCount, decisions + 3);
}

TEST(Search, NoRestartBeforeTheLbdWindowIsFull) {
    Solver s;
    addPigeonhole(s, 7, 6);  // hundreds of conflicts
    ASSERT_EQ(s.search(0), lUndef) << "the search did not restart";
    // The first restart needs a full window of learnt clauses' LBDs.
    EXPECT_GE(s.conflictCount, uint64_t(s.lbdWindow.maxSize));
}

TEST(Search, ALongTrailBlocksRestartsOnlyAfter10000Conflicts) {
    // Full windows whose trail average (1) every conflict's trail exceeds:
    // a conflict blocks the restart once it is more than the 10000th that
    // went into the averages, and never before. The large LBD sum keeps the
    // full LBD window from restarting before the conflict; the budget stops
    // the search right after it.
    for (uint64_t conflictsSoFar : {9999u, 10000u}) {
        Solver s;
        addPigeonhole(s, 7, 6);
        for (int i = 0; i < s.lbdWindow.maxSize; i++) s.lbdWindow.push(1);
        for (int i = 0; i < s.trailWindow.maxSize; i++) s.trailWindow.push(1);
        s.conflictsForAverage = conflictsSoFar;
        s.lbdSum = 1e9f;
        s.budgetEveryDecision = true;
        s.setConfBudget(1);
        ASSERT_EQ(s.search(0), lUndef);
        ASSERT_EQ(s.conflictCount, 1u);
        if (conflictsSoFar == 9999) {
            EXPECT_EQ(s.blockedRestarts, 0u);
        } else {
            EXPECT_EQ(s.blockedRestarts, 1u);
            EXPECT_EQ(s.blockingSearches, 1u);
            EXPECT_FALSE(s.lbdWindow.isValid()) << "a blocked restart empties the LBD window";
        }
    }
}

TEST(Search, AdaptationSwitchesToTheChanseokSchedule) {
    Solver s;
    s.garbageFraction = 1e9;  // keep the references valid
    addVars(s, 40);
    std::vector<ClauseRef> good, bad;
    for (int i = 0; i < 6; i++) {
        ClauseRef cr = addLearnt(s, {3 * i + 1, 3 * i + 2, 3 * i + 3}, unsigned(3 + i % 4));
        (s.ca[cr].lbd() <= 4 ? good : bad).push_back(cr);
    }
    s.conflictCount = 100000;
    s.decisionCount = 100000;       // one decision per conflict
    s.noDecisionConflicts = 40000;  // neither the Luby nor the stable case
    s.glueLearnts = 100;
    s.binaryLearnts = 10;
    s.lbdSum = 123;
    s.conflictsForAverage = 500;
    s.adaptSolver();
    EXPECT_TRUE(s.chanseok);
    EXPECT_EQ(s.co, 4);
    EXPECT_EQ(s.reduceInterval, 2000);
    EXPECT_EQ(s.incReduceDB, 0);
    EXPECT_EQ(s.nextReduceIndex, 51u);
    EXPECT_FALSE(s.useLuby);
    EXPECT_EQ(s.lbdSum, 0.0f);
    EXPECT_EQ(s.conflictsForAverage, 0u);
    EXPECT_EQ(s.learntClauses.size(), 0);
    EXPECT_EQ(s.keptLearnts.size(), int(good.size()));
    EXPECT_EQ(s.removedClauses, 0u);  // deleted by the switch, not counted as reduction
    for (ClauseRef cr : bad) EXPECT_TRUE(s.removed(cr));
}

TEST(Search, AdaptationCases) {
    struct Case {
        uint64_t decisions, noDecision, glue;
        bool luby, chanseok;
        double decay;
    } cases[] = {
        {300000, 20000, 0, true, false, 0.999},      // few conflicts without decisions: Luby
        {300000, 60000, 0, false, true, 0.99},       // many: the stable case
        {300000, 40000, 30000, false, false, 0.91},  // many glue clauses
        {300000, 40000, 0, false, false, 0.8},       // nothing to adjust
    };
    for (const Case& k : cases) {
        Solver s;
        s.conflictCount = 100000;
        s.decisionCount = k.decisions;
        s.noDecisionConflicts = k.noDecision;
        s.glueLearnts = k.glue;
        s.lbdSum = 5;
        s.adaptSolver();
        EXPECT_EQ(s.useLuby, k.luby);
        EXPECT_EQ(s.chanseok, k.chanseok);
        EXPECT_DOUBLE_EQ(s.varDecay, k.decay);
        EXPECT_EQ(s.lbdSum, k.decay == 0.8 ? 5.0f : 0.0f);  // untouched when nothing changed
        if (k.chanseok) {
            EXPECT_EQ(s.co, 3);
            EXPECT_EQ(s.firstReduceDB, 30000);
            EXPECT_TRUE(s.phaseRestart);
        }
    }
}

TEST(Search, ProgressEstimateWeighsLevels) {
    Solver s;
    addVars(s, 4);
    EXPECT_DOUBLE_EQ(s.progressEstimate(), 0.0);
    add(s, {1});
    decide(s, 2);
    // Level 0: one literal, level 1: one literal weighted by 1/4.
    EXPECT_DOUBLE_EQ(s.progressEstimate(), (1 + 0.25) / 4);
}
