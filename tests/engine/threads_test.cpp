// Minimisation threads: the synchronisation invariant and whole solves with
// threads, checked against brute force (run under ThreadSanitizer in CI).
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>

#include "engine/velmora.h"
#include "engine/vovoredozu41.h"
#include "engine/weighted_search.h"
#include "tests/engine/engine_support.h"

namespace {

using namespace engine_test;

TEST(EngineThreads, SynchronisationWaitsForEveryQueuedCore) {
    // Independent cores {a_i, b_i, c_i} where c_i can leave: after the
    // synchronisation every core's results are posted.
    const int cores = 12;
    Velmora engine(3, new VovOredozu41());
    std::vector<std::vector<int>> lits;
    for (int i = 0; i < cores; i++) {
        const int a = engine.newSoftVar(true, true, 1);
        const int b = engine.newSoftVar(true, true, 1);
        const int c = engine.newSoftVar(true, true, 1);
        engine.addClause({-a, -b});
        lits.push_back({a, b, c});
    }
    engine.startMinimizeThreads(false);
    for (const auto& l : lits)
        engine.CL_CoreToMinimize.add(Velmora::CoreToMinimize{1000000, std::list<int>(l.begin(), l.end())});

    std::set<int> restored;
    for (;;) {
        if (engine.syncMinimizers()) break;
        while (engine.CL_LitToRestore.size()) restored.insert(*engine.CL_LitToRestore.pop());
    }
    while (engine.CL_LitToRestore.size()) restored.insert(*engine.CL_LitToRestore.pop());
    EXPECT_EQ(engine.CL_CoreToMinimize.size(), 0u);
    EXPECT_EQ(engine.CL_CardToAdd.size(), static_cast<size_t>(cores));
    EXPECT_EQ(engine.CL_LitToRelax.size(), static_cast<size_t>(2 * cores));
    std::set<int> expectedRestored;
    for (const auto& l : lits) expectedRestored.insert(l[2]);
    EXPECT_EQ(restored, expectedRestored);
    engine.stopMinimizeThreads();
    EXPECT_TRUE(engine.minimizeThreads.empty());
}

TEST(EngineThreads, RandomInstancesMatchBruteForce) {
    std::mt19937 rng(11);
    int widened = 0;
    for (int i = 0; i < 120; i++) {
        std::uniform_int_distribution<int> nv(2, 10), nh(0, 12), ns(2, 14), coin(0, 2);
        Instance inst = randomInstance(rng, nv(rng), nh(rng), ns(rng), coin(rng) == 0);
        if (i % 8 == 7) {  // a pigeonhole instance, whose totalizers widen
            std::mt19937 structured(static_cast<unsigned>(i));
            inst = pigeonholeInstance(structured);
        }
        const int64_t expected = bruteForce(inst);
        Velmora engine(3, new VovOredozu41());
        load(engine, inst);
        const bool optimum = engine.solve();
        ASSERT_EQ(optimum, expected >= 0) << "instance " << i;
        ASSERT_EQ(engine.getCost(), expected) << "instance " << i;
        if (optimum) {
            ASSERT_EQ(costOf(inst, modelBits(engine, inst.nVars)), expected) << "instance " << i;
        }
        EXPECT_TRUE(engine.minimizeThreads.empty());
        widened += widenedCards(engine) > 0;
    }
    EXPECT_GT(widened, 3) << "too few instances widened a totalizer";
}

// The weighted search with three minimisation threads started at the first
// core, on the solvers that received every clause.
TEST(EngineThreads, WeightedInstancesMatchBruteForce) {
    std::mt19937 rng(29);
    std::uniform_int_distribution<uint64_t> weight(1, 60);
    uint64_t threadCores = 0;
    for (int i = 0; i < 80; i++) {
        std::uniform_int_distribution<int> nv(2, 10), nh(0, 12), ns(2, 14), coin(0, 2);
        Instance inst = randomInstance(rng, nv(rng), nh(rng), ns(rng), coin(rng) == 0);
        for (uint64_t& w : inst.weights) w = weight(rng);
        if (inst.weights.size() > 1) inst.weights[0] = inst.weights[1] + 1;  // the weighted search
        const int64_t expected = bruteForce(inst);
        Velmora engine(3, new VovOredozu41());
        engine.weightedSearch().threadsDelayMs = 0;
        load(engine, inst);
        const std::string where = "instance " + std::to_string(i);
        const bool optimum = engine.solve();
        ASSERT_EQ(optimum, expected >= 0) << where;
        ASSERT_EQ(engine.getCost(), expected) << where;
        if (optimum) {
            ASSERT_EQ(costOf(inst, modelBits(engine, inst.nVars)), expected) << where;
        }
        EXPECT_TRUE(engine.minimizeThreads.empty()) << where;
        threadCores += engine.stats.threadCores;
    }
    EXPECT_GT(threadCores, 0u) << "no core went to the threads";
}

// Started late (after 1 ms), the threads shrink cores on copies of the main
// solver: the answers are those without threads.
TEST(EngineThreads, LateThreadsOnCopiesAnswerAsWithout) {
    std::mt19937 rng(31);
    std::uniform_int_distribution<uint64_t> weight(1, 1000);
    uint64_t threadCores = 0;
    for (int i = 0; i < 6; i++) {
        Instance inst = randomInstance(rng, 60, 60, 240, true);
        for (uint64_t& w : inst.weights) w = weight(rng);
        int64_t costs[2] = {0, 0};  // -1: no optimum (the hard clauses fail)
        for (unsigned threads : {0u, 3u}) {
            Velmora engine(threads, new VovOredozu41());
            engine.weightedSearch().threadsDelayMs = 1;
            load(engine, inst);
            costs[threads == 0 ? 0 : 1] = engine.solve() ? engine.getCost() : -1;
            threadCores += engine.stats.threadCores;
        }
        EXPECT_EQ(costs[1], costs[0]) << "instance " << i;
    }
    // Each solve takes well over 1 ms: most of its cores go to the threads.
    EXPECT_GT(threadCores, 0u) << "no core went to the late threads";
}

// A core goes to a thread only when the next SAT call finds another core
// beside it; a core with nothing beside it is shrunk by the main loop, since
// it would only wait for the thread. Triples of soft units of which one must
// go: each triple is one core, disjoint from the others.
TEST(EngineThreads, OnlyCoresWithAnotherBesideThemGoToTheThreads) {
    struct Case {
        int triples;
        uint64_t threadCores;  // the last core found has none beside it
    };
    for (const Case& c : {Case{1, 0}, Case{2, 1}, Case{4, 3}}) {
        Velmora engine(3, new VovOredozu41());
        engine.weightedSearch().threadsDelayMs = 0;
        for (int i = 0; i < c.triples; i++) {
            const int a = engine.newSoftVar(true, true, 5);
            const int b = engine.newSoftVar(true, true, 4);
            const int d = engine.newSoftVar(true, true, 3);
            engine.addClause({-a, -b, -d});
        }
        const std::string where = std::to_string(c.triples) + " triples";
        ASSERT_TRUE(engine.solve()) << where;
        EXPECT_EQ(engine.getCost(), 3 * c.triples) << where;
        EXPECT_EQ(engine.stats.cores, static_cast<uint64_t>(c.triples)) << where;
        EXPECT_EQ(engine.stats.threadCores, c.threadCores) << where;
    }
}

TEST(EngineThreads, ManyCoresWithThreads) {
    // Twenty disjoint exclusion chains of five soft units: many cores found
    // in limited iterations while the threads minimise earlier ones.
    Velmora engine(4, new VovOredozu41());
    for (int chain = 0; chain < 20; chain++) {
        std::vector<int> s;
        for (int i = 0; i < 5; i++) s.push_back(engine.newSoftVar(true, true, 1));
        for (int i = 0; i + 1 < 5; i++) engine.addClause({-s[i], -s[i + 1]});
        engine.addClause({-s[0], -s[4]});  // a 5-cycle keeps at most 2
    }
    EXPECT_TRUE(engine.solve());
    EXPECT_EQ(engine.getCost(), 60);
}

TEST(EngineThreads, SolvingAgainAfterTheThreadsEndedDoesNotHang) {
    Velmora engine(2, new VovOredozu41());
    addSoftChain(engine, 6);
    ASSERT_TRUE(engine.solve());
    const int64_t first = engine.getCost();
    EXPECT_EQ(first, 3);
    // The relaxed instance is solved again: nothing more to pay.
    ASSERT_TRUE(engine.solve());
    EXPECT_EQ(engine.getCost(), first);
}

}  // namespace
