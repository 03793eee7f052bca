// Trail, watch lists, propagation and backtracking.
#include <gtest/gtest.h>

#include "helpers.h"

using namespace Arvok;
using namespace arvoktest;

static int countWatchers(Solver& s, Solver::WatchLists& ws, Lit p, ClauseRef cr) {
    (void)s;
    int n = 0;
    for (int i = 0; i < ws[p].size(); i++) n += ws[p][i].cref == cr;
    return n;
}

TEST(Propagation, BinaryConflictReturnsAtOnceWithoutCounting) {
    Solver s;
    add(s, {-1, -2});
    s.newDecisionLevel();
    s.uncheckedEnqueue(L(2));
    s.uncheckedEnqueue(L(1));  // both true: the binary clause is falsified
    ClauseRef confl = s.propagate();
    ASSERT_NE(confl, clauseRefUndef);
    EXPECT_EQ(dimacs(s.ca[confl]), (std::vector<int>{-1, -2}));
    EXPECT_EQ(s.propagationCount, 0u);
    EXPECT_EQ(s.propagationHead, 1);
}

TEST(Propagation, ImpliesThroughLongClausesAndKeepsTheWatchInvariant) {
    Solver s;
    add(s, {1, 2, 3, 4});
    add(s, {-4, 5});
    ClauseRef c = s.problemClauses[0];
    EXPECT_EQ(s.problemLiterals, 6u);
    EXPECT_EQ(decide(s, -1), clauseRefUndef);
    EXPECT_EQ(decide(s, -2), clauseRefUndef);
    EXPECT_EQ(s.value(L(3)), lUndef);
    EXPECT_EQ(decide(s, -3), clauseRefUndef);
    EXPECT_EQ(s.value(L(4)), lTrue);
    EXPECT_EQ(s.reason(3), c);
    EXPECT_EQ(s.level(3), 3);
    EXPECT_EQ(s.value(L(5)), lTrue);  // through the binary clause
    EXPECT_EQ(s.propagationCount, 5u);
    EXPECT_TRUE(s.locked(s.ca[c]));
    // The clause is watched exactly once on each of its first two literals.
    const Clause& cl = s.ca[c];
    EXPECT_EQ(countWatchers(s, s.longWatches, ~cl[0], c), 1);
    EXPECT_EQ(countWatchers(s, s.longWatches, ~cl[1], c), 1);
    int total = 0;
    for (int v = 0; v < s.nVars(); v++)
        for (int sg = 0; sg < 2; sg++) total += countWatchers(s, s.longWatches, mkLit(v, sg), c);
    EXPECT_EQ(total, 2);

    s.cancelUntil(3);  // same level: nothing changes
    EXPECT_EQ(s.nAssigns(), 5);
    s.cancelUntil(1);
    EXPECT_EQ(s.decisionLevel(), 1);
    EXPECT_EQ(s.nAssigns(), 1);
    EXPECT_EQ(s.value(L(4)), lUndef);
    EXPECT_EQ(s.propagationHead, 1);
    EXPECT_TRUE(s.orderHeap.inHeap(3));
    EXPECT_EQ(s.savedPhase[1], 1);  // saved as it was: variable 2 false
    EXPECT_EQ(s.savedPhase[3], 0);
}

TEST(Propagation, SatisfiedClauseIsSkippedAndKeepsItsWatchers) {
    Solver s;
    add(s, {1, 2, 3});
    ClauseRef c = s.problemClauses[0];
    decide(s, 3);
    decide(s, -1);
    EXPECT_EQ(decide(s, -2), clauseRefUndef);
    const Clause& cl = s.ca[c];
    EXPECT_EQ(countWatchers(s, s.longWatches, ~cl[0], c) + countWatchers(s, s.longWatches, ~cl[1], c), 2);
    EXPECT_EQ(s.reason(2), clauseRefUndef);
}

TEST(Propagation, LongClauseConflictStopsTheQueue) {
    Solver s;
    add(s, {1, 2, 3});
    add(s, {1, 2, 4});
    ClauseRef a = s.problemClauses[0], b = s.problemClauses[1];
    s.newDecisionLevel();
    for (int d : {-1, -2, -3}) s.uncheckedEnqueue(L(d));
    ClauseRef confl = s.propagate();
    EXPECT_EQ(confl, a);
    EXPECT_EQ(s.propagationHead, s.trail.size());
    EXPECT_EQ(s.value(L(4)), lUndef);  // the queue stopped at the conflict
    // The watchers after the conflict were kept as they were.
    EXPECT_EQ(countWatchers(s, s.longWatches, ~s.ca[b][0], b), 1);
    EXPECT_EQ(countWatchers(s, s.longWatches, ~s.ca[b][1], b), 1);
    EXPECT_EQ(countWatchers(s, s.longWatches, ~s.ca[a][0], a), 1);
    EXPECT_EQ(countWatchers(s, s.longWatches, ~s.ca[a][1], a), 1);
}

TEST(Propagation, LimitedPhaseSavingKeepsOnlyTheDeepestLevel) {
    Solver s;
    s.phaseSaving = 1;
    addVars(s, 3);
    for (int v = 0; v < 3; v++) EXPECT_EQ(s.savedPhase[v], 1);  // polarity true: negative first
    decide(s, 1);
    decide(s, 2);
    s.uncheckedEnqueue(L(3));
    s.cancelUntil(0);
    EXPECT_EQ(s.savedPhase[0], 1);  // level 1: not the deepest, not saved
    EXPECT_EQ(s.savedPhase[1], 1);  // first literal of the deepest level: not saved
    EXPECT_EQ(s.savedPhase[2], 0);  // later literal of the deepest level
    s.phaseSaving = 0;
    decide(s, 1);
    s.cancelUntil(0);
    EXPECT_EQ(s.savedPhase[0], 1);
}

TEST(Propagation, DetachStrictAndLazy) {
    Solver s;
    add(s, {1, 2, 3});
    add(s, {1, -2, 3});
    ClauseRef a = s.problemClauses[0], b = s.problemClauses[1];
    Lit w0 = ~s.ca[a][0];
    s.detachClause(a, true);
    EXPECT_EQ(countWatchers(s, s.longWatches, w0, a), 0);
    EXPECT_EQ(s.problemLiterals, 3u);
    Lit v0 = ~s.ca[b][0];
    s.detachClause(b, false);
    EXPECT_EQ(countWatchers(s, s.longWatches, v0, b), 1);  // still there until cleaned
    s.ca[b].mark(1);
    s.propagate();  // cleans the smudged lists first
    EXPECT_EQ(countWatchers(s, s.longWatches, v0, b), 0);
}

TEST(Propagation, OneWatchedClausePromotedOnConflict) {
    Solver s;
    s.useOneWatched = true;
    addVars(s, 3);
    ClauseRef cr = s.ca.alloc(lits({1, 2, 3}), true);
    s.ca[cr].setOneWatched(true);
    s.oneWatchedClauses.push(cr);
    s.attachClausePurgatory(cr);
    decide(s, -2);
    decide(s, -3);
    EXPECT_EQ(s.value(L(1)), lUndef);  // a one-watched clause does not imply
    ClauseRef confl = decide(s, -1);
    EXPECT_EQ(confl, cr);
    EXPECT_EQ(s.promotedCount, 1u);
    EXPECT_FALSE(s.ca[cr].oneWatched());
    EXPECT_EQ(s.ca[cr].exportState(), 2u);
    EXPECT_EQ(s.oneWatchedLists[L(-1)].size(), 0);
    // c[1] holds the literal of the highest level among the others (3, level 2).
    EXPECT_EQ(s.ca[cr][1], L(3));
    EXPECT_EQ(countWatchers(s, s.longWatches, ~s.ca[cr][0], cr), 1);
    EXPECT_EQ(countWatchers(s, s.longWatches, ~s.ca[cr][1], cr), 1);
}
