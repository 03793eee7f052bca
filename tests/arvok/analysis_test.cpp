// Conflict analysis: learnt clause, backtrack level, LBD, minimisation,
// LBD updates of learnt clauses met on the way, final conflicts.
#include <gtest/gtest.h>

#include "helpers.h"

using namespace Arvok;
using namespace arvoktest;

struct Learnt {
    std::vector<int> clause;
    int backtrack;
    unsigned lbd;
};

static Learnt analyzeConflict(Solver& s, ClauseRef confl) {
    vec<Lit> out, sel;
    int bt;
    unsigned lbd, size;
    s.analyze(confl, out, sel, bt, lbd, size);
    EXPECT_EQ(size, unsigned(out.size()));
    EXPECT_EQ(sel.size(), 0);
    for (int v = 0; v < s.nVars(); v++) EXPECT_EQ(s.seenFlags[v], 0) << "seen flag left on " << v;
    return Learnt{dimacs(out), bt, lbd};
}

TEST(Analysis, ConflictAtTheDecisionGivesAUnit) {
    Solver s;
    add(s, {-1, 2});
    add(s, {-1, -2});
    ClauseRef confl = decide(s, 1);
    ASSERT_NE(confl, clauseRefUndef);
    Learnt l = analyzeConflict(s, confl);
    EXPECT_EQ(l.clause, (std::vector<int>{-1}));
    EXPECT_EQ(l.backtrack, 0);
    EXPECT_EQ(l.lbd, 1u);
    // The conflict phase remembers each variable's current value: 1 was true.
    EXPECT_EQ(s.forcedPhase[0], 1);
    EXPECT_EQ(s.forcedPhase[1], 1);
}

TEST(Analysis, FirstUipWithBacktrackLevelAndLbd) {
    Solver s;
    add(s, {-2, 4});
    add(s, {-1, -2, 3});
    add(s, {-3, -4, -1});
    decide(s, 1);
    ClauseRef confl = decide(s, 2);
    ASSERT_NE(confl, clauseRefUndef);
    Learnt l = analyzeConflict(s, confl);
    EXPECT_EQ(l.clause, (std::vector<int>{-2, -1}));
    EXPECT_EQ(l.backtrack, 1);
    EXPECT_EQ(l.lbd, 2u);
    EXPECT_GT(s.varActivity[1], 0.0);
    EXPECT_EQ(s.usedProblemClauses, 3u);
}

TEST(Analysis, BacktrackLevelIsTheSecondHighestOfThreeDistinctLevels) {
    // Decisions 1, 2, 3, 4 open levels 1 to 4; 4 implies 5 and 6, and the
    // conflict clause also holds -1 (level 1) and -3 (level 3). The learnt
    // clause (-4 -3 -1) spans levels 4, 3 and 1: the search backtracks to
    // level 3, whose literal must stand second, to be watched.
    Solver s;
    add(s, {-4, 5});
    add(s, {-4, 6});
    add(s, {-5, -6, -1, -3});
    for (int d : {1, 2, 3}) ASSERT_EQ(decide(s, d), clauseRefUndef);
    ClauseRef confl = decide(s, 4);
    ASSERT_NE(confl, clauseRefUndef);
    Learnt l = analyzeConflict(s, confl);
    EXPECT_EQ(l.clause, (std::vector<int>{-4, -3, -1}));
    EXPECT_EQ(l.backtrack, 3);
    EXPECT_EQ(l.lbd, 3u);
}

TEST(Analysis, RecursiveMinimisationDropsImpliedLiterals) {
    // 1 implies 5 at level 1; the conflict at level 2 mentions both.
    for (int mode : {0, 2}) {
        Solver s;
        s.ccminMode = mode;
        add(s, {-1, 5});
        add(s, {-2, 3});
        add(s, {-3, -5, -1, -2});
        decide(s, 1);
        ClauseRef confl = decide(s, 2);
        ASSERT_NE(confl, clauseRefUndef);
        Learnt l = analyzeConflict(s, confl);
        if (mode == 2) EXPECT_EQ(l.clause, (std::vector<int>{-2, -1}));
        else EXPECT_EQ(l.clause, (std::vector<int>{-2, -1, -5}));
        EXPECT_EQ(l.backtrack, 1);
    }
}

TEST(Analysis, BinaryResolutionShortensTheLearntClause) {
    Solver s;
    add(s, {-2, 3});
    add(s, {-2, 1});   // lets the asserting literal -2 resolve away -1
    add(s, {-3, -1, -2, 4});
    add(s, {-3, -1, -2, -4});
    decide(s, 1);
    ClauseRef confl = decide(s, 2);
    ASSERT_NE(confl, clauseRefUndef);
    Learnt l = analyzeConflict(s, confl);
    EXPECT_EQ(l.clause, (std::vector<int>{-2}));
    EXPECT_EQ(l.backtrack, 0);
    EXPECT_EQ(s.binaryMinimisedCount, 1u);
}

TEST(Analysis, LearntReasonGetsItsLbdRefreshedWhenMuchBetter) {
    struct Case {
        bool sameLevel;     // all literals of the learnt clause on one level
        unsigned expected;  // LBD after the analysis
    } cases[] = {{true, 1}, {false, 3}};
    for (const Case& k : cases) {
        Solver s;
        if (k.sameLevel) {
            add(s, {-1, 2});
            add(s, {-1, 3});
        } else {
            add(s, {-2, 3});
        }
        ClauseRef cr = addLearnt(s, {-1, -2, -3}, 3);
        ClauseRef confl = k.sameLevel ? decide(s, 1) : (decide(s, 1), decide(s, 2));
        ASSERT_EQ(confl, cr);
        analyzeConflict(s, confl);
        EXPECT_EQ(s.ca[cr].lbd(), k.expected);
        EXPECT_GT(s.ca[cr].activity(), 0.0f);
    }
}

TEST(Analysis, ChanseokMovesImprovedClausesToThePermanentList) {
    Solver s;
    s.chanseok = true;
    s.co = 5;
    add(s, {-1, 2});
    add(s, {-1, 3});
    ClauseRef other = addLearnt(s, {4, 5, 6}, 7);
    ClauseRef cr = addLearnt(s, {-1, -2, -3}, 9);
    ClauseRef confl = decide(s, 1);
    ASSERT_EQ(confl, cr);
    analyzeConflict(s, confl);
    EXPECT_FALSE(s.ca[cr].learnt());
    ASSERT_EQ(s.learntClauses.size(), 1);
    EXPECT_EQ(s.learntClauses[0], other);
    ASSERT_EQ(s.keptLearnts.size(), 1);
    EXPECT_EQ(s.keptLearnts[0], cr);
    EXPECT_EQ(s.permanentLearntCount, 1u);
}

TEST(Analysis, FinalConflictCollectsTheResponsibleAssumptions) {
    Solver s;
    add(s, {-1, -2, 3});
    add(s, {-4, 5});
    vec<Lit> out;
    addVars(s, 6);
    s.analyzeFinal(L(6), out);  // level 0: just the literal
    EXPECT_EQ(dimacs(out), (std::vector<int>{6}));

    decide(s, 1);
    decide(s, 4);
    decide(s, 2);  // implies 3 from 1 and 2
    s.analyzeFinal(L(-3), out);
    EXPECT_EQ(dimacs(out), (std::vector<int>{-3, -2, -1}));
    for (int v = 0; v < s.nVars(); v++) EXPECT_EQ(s.seenFlags[v], 0);
}
