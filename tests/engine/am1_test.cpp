// At-most-one detection: the exact detector (graph + clique), the greedy
// detector, hardening of contradictory soft literals and the size cap.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "engine/am1_detection.h"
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
    ASSERT_EQ(VelmoraTestAccess::cards(g.engine).size(), 1u);
    EXPECT_EQ(VelmoraTestAccess::cards(g.engine)[0].second, 2);
    EXPECT_EQ(VelmoraTestAccess::cards(g.engine)[0].first->size(), 3u);
    EXPECT_EQ(softs[0], *VelmoraTestAccess::cards(g.engine)[0].first <= 2u);
    EXPECT_EQ(VelmoraTestAccess::outputCard(g.engine)[static_cast<unsigned>(std::abs(softs[0]))], 0);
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
    EXPECT_EQ(VelmoraTestAccess::weight(g.engine)[static_cast<unsigned>(std::abs(softs[0]))], 3u);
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
    EXPECT_TRUE(VelmoraTestAccess::cards(g.engine).empty());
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
    EXPECT_TRUE(VelmoraTestAccess::cards(engine).empty());
}

// The shared detection pieces on their own.

TEST(Am1Detection, FalsifiedSoftVarsSeesOnlySoftLiteralsThePropagationFalsifies) {
    // s1 -> x -> -s2 (soft, falsified), -s3 (s3 soft negative: its literal
    // -v3 holds, not falsified), -h (not soft), -s4 (soft but beyond the limit).
    Velmora engine(0, new VovOredozu41());
    const int s1 = engine.newSoftVar(true, true, 1);
    const int x = engine.newVar(true);
    const int s2 = engine.newSoftVar(true, true, 1);
    const int s3 = engine.newSoftVar(false, true, 1);
    const int h = engine.newVar(true);
    const int s4 = engine.newSoftVar(true, true, 1);
    for (int y : {-s2, -s3, -h, -s4}) engine.addClause({-x, y});
    engine.addClause({-s1, x});
    std::vector<int> implied;
    std::vector<unsigned> vars;
    ASSERT_TRUE(Am1Detection::falsifiedSoftVars(engine, s1, static_cast<size_t>(s4), implied, vars));
    EXPECT_EQ(vars, std::vector<unsigned>{static_cast<unsigned>(s2)});
    // Without the limit s4 counts too.
    ASSERT_TRUE(Am1Detection::falsifiedSoftVars(engine, x, VelmoraTestAccess::weight(engine).size(), implied, vars));
    EXPECT_EQ(vars, (std::vector<unsigned>{static_cast<unsigned>(s2), static_cast<unsigned>(s4)}));
    // A contradictory literal is reported, not hardened (the caller does that).
    engine.addClause({s2, -x});
    const unsigned clauses = engine.nClauses();
    EXPECT_FALSE(Am1Detection::falsifiedSoftVars(engine, s1, VelmoraTestAccess::weight(engine).size(), implied, vars));
    EXPECT_EQ(engine.nClauses(), clauses);
    EXPECT_TRUE(engine.isSoft(static_cast<unsigned>(s1)));
}

TEST(Am1Detection, GraphBuiltByPropagationKeepsOrDropsRefusedVertices) {
    // Vertices 10, 40, 20, 30 (the literals are their variables); `excludes`
    // says what each one's propagation falsifies; 20 is refused.
    const std::vector<std::pair<int, std::vector<unsigned>>> excludes = {
        {10, {30}}, {40, {20, 30}}, {20, {}}, {30, {40}}};
    auto falsified = [&](int lit, std::vector<unsigned>& vars) {
        for (const auto& [v, out] : excludes)
            if (v == lit) {
                vars = out;
                return v != 20;
            }
        return false;
    };
    {
        Am1Detection::ExclusionGraph graph({10, 40, 20, 30}, 50);
        graph.buildByPropagation(falsified, Am1Detection::ExclusionGraph::Refused::Keep);
        ASSERT_EQ(graph.size(), 4u);
        EXPECT_TRUE(graph.hasEdge(0, 3) && graph.hasEdge(3, 0));
        EXPECT_TRUE(graph.hasEdge(1, 2));  // 20 stays a vertex that others reach
        EXPECT_TRUE(graph.hasEdge(1, 3));
        EXPECT_FALSE(graph.hasEdge(0, 1) || graph.hasEdge(0, 2) || graph.hasEdge(2, 3));
        // A time limit stops the probing before the first vertex.
        Am1Detection::ExclusionGraph idle({10, 30}, 50);
        idle.buildByPropagation(falsified, Am1Detection::ExclusionGraph::Refused::Keep, [] { return false; });
        EXPECT_FALSE(idle.hasEdge(0, 1));
    }
    // Dropped: 30 moves to position 2 without the edges it had (10's edge to
    // it is not carried over); its own propagation joins it to 40 again.
    Am1Detection::ExclusionGraph graph({10, 40, 20, 30}, 50);
    graph.buildByPropagation(falsified, Am1Detection::ExclusionGraph::Refused::Drop);
    ASSERT_EQ(graph.size(), 3u);
    EXPECT_EQ(graph.literal(2), 30);
    EXPECT_EQ(graph.vertexOfVar(30), 2);
    EXPECT_EQ(graph.vertexOfVar(20), -1);
    EXPECT_TRUE(graph.hasEdge(1, 2) && graph.hasEdge(2, 1));
    EXPECT_FALSE(graph.hasEdge(0, 2) || graph.hasEdge(0, 1));
}

TEST(Am1Detection, CliquesOverTheWholeGraphOrAmongSomeVertices) {
    // A triangle 0-1-2 and an edge 3-4; among {2, 3, 4} only the edge counts.
    Am1Detection::ExclusionGraph graph({1, 2, 3, 4, 5}, 6);
    for (auto [a, b] : std::vector<std::pair<size_t, size_t>>{{0, 1}, {1, 2}, {0, 2}, {3, 4}}) graph.setEdge(a, b);
    EXPECT_TRUE(graph.mayHoldTriangle());
    std::vector<size_t> clique = graph.largestClique(100000);
    std::sort(clique.begin(), clique.end());
    EXPECT_EQ(clique, (std::vector<size_t>{0, 1, 2}));
    clique = graph.largestCliqueAmong({2, 3, 4}, 100000);
    std::sort(clique.begin(), clique.end());
    EXPECT_EQ(clique, (std::vector<size_t>{3, 4}));
    // Isolating the triangle's vertices leaves no vertex of degree two.
    for (size_t c : {0, 1, 2}) graph.isolate(c);
    EXPECT_FALSE(graph.mayHoldTriangle());
    EXPECT_FALSE(graph.hasEdge(1, 0));
}

TEST(Am1Detection, GreedyGroupKeepsTheSameCandidatesInEitherPairOrder) {
    // Candidates 1..5; 3 is compatible with 1, 5 with 4; every other pair is
    // exclusive. A candidate is kept when it excludes every one kept before:
    // 1, 2, 4 (3 fails against 1, 5 against 4).
    auto compatible = [](unsigned a, unsigned b) {
        auto is = [&](unsigned x, unsigned y) { return (a == x && b == y) || (a == y && b == x); };
        return is(1, 3) || is(4, 5);
    };
    const std::vector<unsigned> candidates = {1, 2, 3, 4, 5};
    struct Case {
        Am1Detection::PairOrder order;
        std::vector<std::pair<unsigned, unsigned>> tested;  // in order
    };
    const std::vector<Case> cases = {
        // Each kept candidate against every later one still kept.
        {Am1Detection::PairOrder::EachKeptFirst, {{1, 2}, {1, 3}, {1, 4}, {1, 5}, {2, 4}, {2, 5}, {4, 5}}},
        // Each candidate against those kept before it, up to the first failure.
        {Am1Detection::PairOrder::EachCandidateFirst, {{1, 2}, {1, 3}, {1, 4}, {2, 4}, {1, 5}, {2, 5}, {4, 5}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<unsigned, unsigned>> tested;
        const std::vector<unsigned> kept =
            Am1Detection::greedyGroup(candidates, c.order, nullptr, [&](unsigned a, unsigned b) {
                tested.emplace_back(a, b);
                return !compatible(a, b);
            });
        EXPECT_EQ(kept, (std::vector<unsigned>{1, 2, 4}));
        EXPECT_EQ(tested, c.tested);
    }
    // A candidate refused by `admit` is neither tested nor kept.
    std::vector<unsigned> admitted;
    const std::vector<unsigned> kept = Am1Detection::greedyGroup(
        candidates, Am1Detection::PairOrder::EachCandidateFirst,
        [&](unsigned c) {
            admitted.push_back(c);
            return c != 1;
        },
        [&](unsigned a, unsigned b) {
            EXPECT_NE(a, 1u);
            EXPECT_NE(b, 1u);
            return !compatible(a, b);
        });
    EXPECT_EQ(kept, (std::vector<unsigned>{2, 3, 4}));
    EXPECT_EQ(admitted, candidates);
}

}  // namespace
