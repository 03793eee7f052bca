// Vivification of learnt clauses.
#include <gtest/gtest.h>

#include "helpers.h"

using namespace Arvok;
using namespace arvoktest;

// Deciding -1 propagates 2 through {1, 2}, so the learnt clause already follows from its first two
// literals and 3 can go. Afterwards no assignment and no seen flag may be left behind, and
// learntLiterals must fall from 3 to 2.
TEST(Vivify, ClauseShrinksToTheLiteralsThatWereNeeded) {
    Solver s;
    add(s, {1, 2});
    ClauseRef cr = addLearnt(s, {1, 2, 3}, 3);
    EXPECT_TRUE(s.simplifyAll());
    ASSERT_EQ(s.learntClauses.size(), 1);
    EXPECT_EQ(dimacs(s.ca[cr]), (std::vector<int>{1, 2}));
    EXPECT_TRUE(s.ca[cr].vivified());
    EXPECT_EQ(s.vivifyCalls, 1u);
    EXPECT_EQ(s.vivifyShortened, 1u);
    EXPECT_EQ(s.nAssigns(), 0);
    EXPECT_EQ(s.learntLiterals, 2u);
    // Re-attached on its two literals: it propagates again.
    decide(s, -1);
    EXPECT_EQ(s.value(L(2)), lTrue);
    for (int v = 0; v < s.nVars(); v++) EXPECT_EQ(s.seenFlags[v], 0);
}

TEST(Vivify, ConflictDerivationKeepsOnlyTheResponsibleDecisions) {
    Solver s;
    add(s, {1, 4});
    add(s, {-4, 5});
    add(s, {-5, 2, 6});
    add(s, {-5, 2, -6});
    ClauseRef cr = addLearnt(s, {1, 3, 2, 7}, 4);
    EXPECT_TRUE(s.simplifyAll());
    // -1 gives 4, 5; -3 nothing; -2 then conflicts on 6.  3 was not needed.
    std::vector<int> got = dimacs(s.ca[cr]);
    // Only the set of kept literals matters here, not their order in the clause.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
}

// The LBDs run from 20 down to 11, so the better five are those with 11 to 15.
TEST(Vivify, OnlyTheBetterHalfIsVivifiedAndOnlyOnce) {
    Solver s;
    for (int i = 0; i < 10; i++) addLearnt(s, {3 * i + 1, 3 * i + 2, 3 * i + 3}, unsigned(20 - i), float(i));
    sort(s.learntClauses, reduceDB_lt(s.ca));
    EXPECT_TRUE(s.simplifyAll());
    EXPECT_EQ(s.vivifyCalls, 5u);
    int flagged = 0;
    for (int i = 0; i < s.learntClauses.size(); i++) {
        const Clause& c = s.ca[s.learntClauses[i]];
        flagged += c.vivified();
        EXPECT_EQ(c.vivified(), c.lbd() <= 15) << "lbd " << c.lbd();
    }
    EXPECT_EQ(flagged, 5);
    EXPECT_TRUE(s.simplifyAll());
    EXPECT_EQ(s.vivifyCalls, 5u);  // the good half is flagged, the bad half stays unvivified
}

// Deciding -1 forces both 4 and -4, so {1, 2, 3} shrinks to the unit 1, which becomes a level 0
// fact instead of a stored clause. In the unsat case that fact forces both 5 and -5, and
// simplifyAll reports the failure.
TEST(Vivify, UnitResultBecomesAFactAndMayRevealUnsatisfiability) {
    for (bool unsat : {false, true}) {
        Solver s;
        add(s, {1, 4});
        add(s, {1, -4});
        if (unsat) {
            add(s, {-1, 5});
            add(s, {-1, -5});
        }
        addLearnt(s, {1, 2, 3}, 3);
        EXPECT_EQ(s.simplifyAll(), !unsat);
        EXPECT_EQ(s.ok, !unsat);
        if (!unsat) {
            EXPECT_EQ(s.value(L(1)), lTrue);
            EXPECT_EQ(s.level(0), 0);
            EXPECT_EQ(s.learntClauses.size(), 0);
        }
    }
}

// The fact 3 satisfies {3, 4, 5}, which leaves one problem clause. The learnt {1, 2, 6} could
// shrink to {1, 2}, as in the first test, but has to keep its three literals.
TEST(Vivify, ChanseokOnlyCleansProblemClauses) {
    Solver s;
    s.garbageFraction = 1e9;
    s.chanseok = true;
    add(s, {1, 2});
    add(s, {3, 4, 5});
    ClauseRef cr = addLearnt(s, {1, 2, 6}, 3);
    add(s, {3});
    EXPECT_TRUE(s.simplifyAll());
    EXPECT_EQ(s.nClauses(), 1);
    EXPECT_EQ(s.ca[cr].size(), 3);
    EXPECT_EQ(s.vivifyCalls, 0u);
}

TEST(Vivify, FalseLiteralsAreDroppedAndSatisfiedClausesRemoved) {
    Solver s;
    // Keeps the arena from being collected, so both references stay valid after the removal.
    s.garbageFraction = 1e9;
    addVars(s, 6);
    ClauseRef shortened = addLearnt(s, {1, 2, 3, 4}, 3);
    ClauseRef sat = addLearnt(s, {5, 2, 3}, 3);
    add(s, {-4});
    add(s, {5});
    EXPECT_TRUE(s.simplifyAll());
    EXPECT_TRUE(s.removed(sat));
    ASSERT_EQ(s.learntClauses.size(), 1);
    EXPECT_EQ(s.learntClauses[0], shortened);
    EXPECT_EQ(s.ca[shortened].size(), 3);
}
