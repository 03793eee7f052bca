// Reduction of the learnt clauses, clause removal, simplification and
// garbage collection.
#include <gtest/gtest.h>

#include <set>

#include "helpers.h"

using namespace Arvok;
using namespace arvoktest;

// 100 learnt clauses of size 3 over fresh variables; clause i has LBD
// 110 - i and activity i, so the sort puts clause 0 first (worst).
static std::vector<ClauseRef> hundredLearnts(Solver& s) {
    s.garbageFraction = 1e9;  // keep the references valid: no collection
    std::vector<ClauseRef> refs;
    for (int i = 0; i < 100; i++) {
        int b = 3 * i + 1;
        refs.push_back(addLearnt(s, {b, b + 1, b + 2}, unsigned(110 - i), float(i)));
    }
    return refs;
}

TEST(Reduce, RemovesTheWorseHalf) {
    Solver s;
    std::vector<ClauseRef> refs = hundredLearnts(s);
    int interval = s.reduceInterval;
    s.reduceDB();
    ASSERT_EQ(s.learntClauses.size(), 50);
    EXPECT_EQ(s.removedClauses, 50u);
    EXPECT_EQ(s.reductions, 1u);
    std::set<ClauseRef> kept(s.learntClauses.begin(), s.learntClauses.end());
    for (int i = 0; i < 100; i++) {
        EXPECT_EQ(kept.count(refs[i]), i >= 50 ? 1u : 0u) << i;
        EXPECT_EQ(s.ca[refs[i]].mark(), i >= 50 ? 0u : 1u);
    }
    for (ClauseRef cr : kept) EXPECT_TRUE(s.ca[cr].deletable());
    EXPECT_EQ(s.reduceInterval, interval);  // median LBD 60, best LBD 11: no special increment
}

TEST(Reduce, ProtectedClauseSurvivesAndLetsAnotherOneGo) {
    Solver s;
    std::vector<ClauseRef> refs = hundredLearnts(s);
    s.ca[refs[0]].setDeletable(false);  // the worst clause, protected for this round
    s.reduceDB();
    EXPECT_EQ(s.ca[refs[0]].mark(), 0u);
    EXPECT_TRUE(s.ca[refs[0]].deletable());  // deletable again afterwards
    EXPECT_EQ(s.removedClauses, 50u);         // the limit moved up by one
    for (int i = 1; i <= 50; i++) EXPECT_EQ(s.ca[refs[i]].mark(), 1u) << i;
    EXPECT_EQ(s.ca[refs[51]].mark(), 0u);
}

TEST(Reduce, GlueAndBinaryClausesAreNeverRemoved) {
    Solver s;
    for (int i = 0; i < 6; i++) addLearnt(s, {3 * i + 1, 3 * i + 2, 3 * i + 3}, 2, float(i));
    for (int i = 0; i < 4; i++) addLearnt(s, {100 + 2 * i, 101 + 2 * i}, 30, float(i));
    s.reduceDB();
    EXPECT_EQ(s.learntClauses.size(), 10);
    EXPECT_EQ(s.removedClauses, 0u);
}

TEST(Reduce, LockedClausesAreKeptAndGoodDatabasesWidenTheInterval) {
    Solver s;
    s.garbageFraction = 1e9;
    std::vector<ClauseRef> refs;
    for (int i = 0; i < 10; i++) refs.push_back(addLearnt(s, {3 * i + 1, 3 * i + 2, 3 * i + 3}, 3, float(i)));
    // Make clause 0 the reason of its first literal.
    Clause& c = s.ca[refs[0]];
    s.newDecisionLevel();
    s.uncheckedEnqueue(~c[1]);
    s.uncheckedEnqueue(~c[2]);
    s.uncheckedEnqueue(c[0], refs[0]);
    int interval = s.reduceInterval;
    s.reduceDB();
    EXPECT_EQ(s.ca[refs[0]].mark(), 0u);
    EXPECT_EQ(s.reduceInterval, interval + 2 * s.specialIncReduceDB);  // median and best LBD small
}

TEST(Reduce, RemoveClauseClearsTheReasonAndWastesItsWords) {
    Solver s;
    s.garbageFraction = 1e9;
    add(s, {1, 2, 3});
    ClauseRef cr = s.problemClauses[0];
    decide(s, -1);
    decide(s, -2);
    EXPECT_EQ(s.reason(2), cr);
    s.removeClause(cr);
    EXPECT_EQ(s.reason(2), clauseRefUndef);
    EXPECT_EQ(s.ca.wasted(), 5u);
    EXPECT_TRUE(s.removed(cr));
}

TEST(Reduce, SimplifyRemovesSatisfiedClausesOnlyWhenSomethingIsNew) {
    Solver s;
    add(s, {1, 2, 3});
    add(s, {-1, 4, 5});
    add(s, {-2, 4, 6});
    addLearnt(s, {1, 5, 6}, 3);
    EXPECT_TRUE(s.simplify());  // nothing assigned yet, lists untouched
    EXPECT_EQ(s.nClauses(), 3);
    add(s, {1});
    s.propagationsSinceSimplify = 0;
    EXPECT_TRUE(s.simplify());
    EXPECT_EQ(s.nClauses(), 2);  // (1 2 3) is satisfied
    EXPECT_EQ(s.nLearnts(), 0);
    int assigns = s.assignsAtLastSimplify;
    EXPECT_EQ(assigns, 1);
    EXPECT_GT(s.propagationsSinceSimplify, 0);
    add(s, {-2});  // a new fact that satisfies (-2 4 6), but too little propagation work yet
    EXPECT_TRUE(s.simplify());
    EXPECT_EQ(s.nClauses(), 2);
    EXPECT_EQ(s.assignsAtLastSimplify, assigns);
}

TEST(Reduce, GarbageCollectionMovesLiveClausesAndKeepsSolving) {
    Solver s;
    std::vector<ClauseRef> refs = hundredLearnts(s);
    s.garbageFraction = 0.2;
    add(s, {1, -2, 5});
    add(s, {-301, 302});
    s.reduceDB();  // half of the learnt words are wasted: collected at once
    EXPECT_EQ(s.ca.wasted(), 0u);
    uint32_t live = s.ca.size() - s.ca.wasted();
    std::vector<std::vector<int>> before;
    for (ClauseRef cr : s.learntClauses) before.push_back(dimacs(s.ca[cr]));
    s.garbageCollect();
    EXPECT_EQ(s.ca.wasted(), 0u);
    EXPECT_EQ(s.ca.size(), live);
    std::vector<std::vector<int>> after;
    for (ClauseRef cr : s.learntClauses) after.push_back(dimacs(s.ca[cr]));
    EXPECT_EQ(before, after);
    EXPECT_EQ(dimacs(s.ca[s.problemClauses[1]]), (std::vector<int>{-301, 302}));
    // Watchers follow the clauses: propagation still works.
    decide(s, 301);
    EXPECT_EQ(s.value(L(302)), lTrue);
    EXPECT_EQ(s.ca[s.reason(301)].size(), 2);
}

TEST(Reduce, CollectionWithoutWasteReproducesClausesInWatchOrder) {
    Solver s;
    add(s, {3, 4, 5});
    add(s, {1, 2, 6});
    ClauseRef a = s.problemClauses[0], b = s.problemClauses[1];
    s.garbageCollect();
    // The long list of literal 1 (variable 0) is visited first: clause b moves first.
    EXPECT_EQ(s.problemClauses[1], 0u);
    EXPECT_EQ(s.problemClauses[0], 5u);
    EXPECT_NE(a, s.problemClauses[0]);
    EXPECT_NE(b, s.problemClauses[1]);
    EXPECT_EQ(dimacs(s.ca[s.problemClauses[0]]), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(s.ca.capacity() >= s.ca.size(), true);
}
