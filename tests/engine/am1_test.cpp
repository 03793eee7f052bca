// At-most-one detection: the exact detector (graph + clique), the greedy
// detector, hardening of contradictory soft literals and the size cap.
#include <gtest/gtest.h>

#include "engine/velmora.h"
#include "engine/vovoredozu41.h"
#include "tests/engine/engine_support.h"

namespace {

using namespace engine_test;

// Soft literals with pairwise exclusion; polarity alternates so that negative
// soft literals are covered too.
struct Group {
    Group(int n, uint64_t w = 1) : engine(0, new VovOredozu41()) {
        for (int i = 0; i < n; i++) {
            const bool positive = i % 2 == 0;
            const int v = engine.newSoftVar(positive, true, w);
            x.push_back(positive ? v : -v);
        }
        for (int i = 0; i < n; i++)
            for (int j = i + 1; j < n; j++) engine.addClause({-x[i], -x[j]});
    }
    Velmora engine;
    std::vector<int> x;
};

TEST(EngineAm1, ExactDetectorChargesAThreeClique) {
    Group g(3);
    EXPECT_TRUE(g.engine.adapt_am1_exact());
    EXPECT_EQ(g.engine.getCost(), 2);
    for (int l : g.x) EXPECT_FALSE(g.engine.isSoft(static_cast<unsigned>(std::abs(l))));
    // One new soft literal: the bound-2 literal of a constraint over the
    // negations of the group.
    const std::vector<int> softs = g.engine.softLiterals();
    ASSERT_EQ(softs.size(), 1u);
    ASSERT_EQ(g.engine.cards.size(), 1u);
    EXPECT_EQ(g.engine.cards[0].second, 2);
    EXPECT_EQ(g.engine.cards[0].first->size(), 3u);
    EXPECT_EQ(softs[0], *g.engine.cards[0].first <= 2u);
    EXPECT_EQ(g.engine.outputCard[static_cast<unsigned>(std::abs(softs[0]))], 0);
    // The new literal can hold: exactly one group literal true is allowed.
    EXPECT_TRUE(g.engine.solver->solve({softs[0], g.x[1]}));
    // And it forbids all three being false.
    EXPECT_FALSE(g.engine.solver->solve({softs[0], -g.x[0], -g.x[1], -g.x[2]}));
}

TEST(EngineAm1, ChargeScalesWithTheUnitWeight) {
    Group g(4, 3);
    g.engine.unitWeight = 3;
    g.engine.adapt_am1_exact();
    EXPECT_EQ(g.engine.getCost(), 9);  // (4 - 1) x 3
    const std::vector<int> softs = g.engine.softLiterals();
    ASSERT_EQ(softs.size(), 1u);
    EXPECT_EQ(g.engine.weight[static_cast<unsigned>(std::abs(softs[0]))], 3u);
}

TEST(EngineAm1, PairIsLeftToTheGreedyDetector) {
    Group g(2);
    const int x = g.x[0], y = g.x[1];
    EXPECT_TRUE(g.engine.adapt_am1_exact());
    EXPECT_EQ(g.engine.getCost(), 0);
    EXPECT_EQ(g.engine.nSoftVar(), 2u);

    const unsigned varsBefore = g.engine.nVars();
    EXPECT_TRUE(g.engine.adapt_am1_FastHeuristicV7());
    EXPECT_EQ(g.engine.getCost(), 1);
    EXPECT_FALSE(g.engine.isSoft(static_cast<unsigned>(std::abs(x))));
    EXPECT_FALSE(g.engine.isSoft(static_cast<unsigned>(std::abs(y))));
    EXPECT_TRUE(g.engine.cards.empty());
    // One new soft variable r (positive) standing for the clause (y or x).
    ASSERT_EQ(g.engine.nVars(), varsBefore + 1);
    const int r = static_cast<int>(varsBefore + 1);
    EXPECT_TRUE(g.engine.isSoft(static_cast<unsigned>(r)));
    EXPECT_EQ(g.engine.softLit(static_cast<unsigned>(r)), r);
    EXPECT_FALSE(g.engine.solver->solve({r, -x, -y}));
    EXPECT_TRUE(g.engine.solver->solve({r, x}));
}

TEST(EngineAm1, ContradictorySoftLiteralIsHardenedAndPaid) {
    for (bool exact : {true, false}) {
        Velmora engine(0, new VovOredozu41());
        const int a = engine.newVar(true);
        const int s = engine.newSoftVar(true, true, 5);
        engine.addClause({-s, a});
        engine.addClause({-s, -a});
        if (exact)
            engine.adapt_am1_exact();
        else
            engine.adapt_am1_FastHeuristicV7();
        EXPECT_EQ(engine.getCost(), 5) << exact;
        EXPECT_FALSE(engine.isSoft(static_cast<unsigned>(s)));
        EXPECT_FALSE(engine.solver->solve({s}));
    }
}

TEST(EngineAm1, GreedyDetectorKeepsOnlyPairwiseExclusiveCandidates) {
    // b falsifies p, q and r; p and q exclude each other, r is compatible
    // with both. The greedy group around b is {p, q, b} or, when r is kept,
    // one of {r, b}-based groups; either way every charged group is exclusive.
    Velmora engine(0, new VovOredozu41());
    const int b = engine.newSoftVar(true, true, 1);
    const int p = engine.newSoftVar(true, true, 1);
    const int q = engine.newSoftVar(true, true, 1);
    const int r = engine.newSoftVar(true, true, 1);
    engine.addClause({-b, -p});
    engine.addClause({-b, -q});
    engine.addClause({-b, -r});
    engine.addClause({-p, -q});
    engine.adapt_am1_FastHeuristicV7();
    // At most one of b, p, q holds, and r can hold with any of them except b:
    // the optimum falsifies 2 literals, so the charge never exceeds 2.
    EXPECT_LE(engine.getCost(), 2);
    EXPECT_GE(engine.getCost(), 1);
    EXPECT_TRUE(engine.solve());
    EXPECT_EQ(engine.getCost(), 2);
}

TEST(EngineAm1, ExactDetectorIsSkippedAboveThirtyThousandSoftLiterals) {
    Velmora engine(0, new VovOredozu41());
    for (int i = 0; i < 30001; i++) engine.newSoftVar(true, true, 1);
    EXPECT_FALSE(engine.adapt_am1_exact());
    EXPECT_EQ(engine.nSoftVar(), 30001u);
    EXPECT_EQ(engine.getCost(), 0);
    EXPECT_TRUE(engine.cards.empty());
}

}  // namespace
