// The weighted search with a minimisation thread whose solver runs out of
// memory: the failure comes back with the core's answer and is thrown again
// in the main loop, instead of ending the process or leaving the main loop
// waiting for an answer that never comes.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "arvok/core/Containers.h"
#include "engine/velmora.h"
#include "engine/vovoredozu41.h"
#include "engine/weighted_search.h"

namespace {

// A back end that holds the formula like any other but fails every limited
// solve, as a solver does when it cannot grow its learnt-clause store.
class ExhaustedSAT : public VovOredozu41 {
public:
    using VovOredozu41::solveLimited;
    int solveLimited(const std::vector<int>&, int, int) override { throw Arvok::OutOfMemoryException(); }
    int solveLimited(const std::set<int>&, int, int) override { throw Arvok::OutOfMemoryException(); }
};

// Triples of soft units, at most two of each true, weights 1 to 3 within a
// triple: every core holds three literals, none of which the fast pass can
// drop, and no two of them exclude each other by propagation, so at-most-one
// detection leaves them to the main loop. The optimum pays the lightest
// literal of each triple.
constexpr int kTriples = 4;
void addTriples(Velmora& engine) {
    for (int t = 0; t < kTriples; t++) {
        std::vector<int> s;
        for (uint64_t w = 1; w <= 3; w++) s.push_back(engine.newSoftVar(true, true, w));
        engine.addClause({-s[0], -s[1], -s[2]});
    }
}

Velmora* engineWithMinimizer(bool exhausted) {
    auto* engine = new Velmora(1, new VovOredozu41());
    if (exhausted) {
        delete engine->minimizeSolvers[0];
        engine->minimizeSolvers[0] = new ExhaustedSAT();
    }
    addTriples(*engine);
    return engine;
}

TEST(WeightedMinimizeThreadFailure, TheThreadsFailureIsThrownInTheMainLoop) {
    {
        // With a working thread the cores do go to it and the optimum is found.
        std::unique_ptr<Velmora> engine(engineWithMinimizer(false));
        VelmoraWeighted::WeightedSearch search(*engine);
        search.threadsDelayMs = 0;  // the thread takes the first core
        ASSERT_TRUE(search.run());
        EXPECT_EQ(engine->getCost(), kTriples);
        EXPECT_GT(search.stats.threadCores, 0u);
    }
    // With a failing one the first answer collected throws its exception. The
    // engine still ends the thread and frees everything when deleted (the
    // sanitiser builds check that nothing leaks or races).
    std::unique_ptr<Velmora> engine(engineWithMinimizer(true));
    VelmoraWeighted::WeightedSearch search(*engine);
    search.threadsDelayMs = 0;
    EXPECT_THROW(search.run(), Arvok::OutOfMemoryException);
    EXPECT_EQ(search.stats.threadCores, 0u);
}

TEST(WeightedMinimizeThreadFailure, SolveThrowsInsteadOfEndingTheProcess) {
    std::unique_ptr<Velmora> engine(engineWithMinimizer(true));
    engine->weightedSearch().threadsDelayMs = 0;
    EXPECT_THROW(engine->solve(), Arvok::OutOfMemoryException);
}

}  // namespace
