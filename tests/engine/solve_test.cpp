// The main loop: trivial instances, unsatisfiable hard clauses, one-literal
// cores, uniform weights, and a differential check against brute force.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "engine/velmora.h"
#include "engine/vovoredozu41.h"
#include "tests/engine/engine_support.h"

namespace {

using namespace engine_test;

TEST(EngineSolve, NoSoftLiterals) {
    {
        Velmora engine(0, new VovOredozu41());
        const int a = engine.newVar(true), b = engine.newVar(true);
        engine.addClause({a, b});
        engine.addClause({-a});
        EXPECT_TRUE(engine.solve());
        EXPECT_EQ(engine.getCost(), 0);
        EXPECT_TRUE(engine.getValue(static_cast<unsigned>(b)));
    }
    {
        Velmora engine(0, new VovOredozu41());
        const int a = engine.newVar(true);
        engine.addClause({a});
        engine.addClause({-a});
        EXPECT_FALSE(engine.solve());
        EXPECT_EQ(engine.getCost(), -1);
    }
}

TEST(EngineSolve, UnsatisfiableHardClausesWithSoftLiteralsAndThreads) {
    for (unsigned threads : {0u, 2u}) {
        Velmora engine(threads, new VovOredozu41());
        addSoftChain(engine, 6);
        // Hard part unsatisfiable only through search (no unit at level 0).
        const int y = engine.newVar(true), z = engine.newVar(true);
        for (int sy : {1, -1})
            for (int sz : {1, -1}) engine.addClause({sy * y, sz * z});
        EXPECT_FALSE(engine.solve()) << threads;
        EXPECT_EQ(engine.getCost(), -1);
        EXPECT_TRUE(engine.minimizeThreads.empty());
    }
}

TEST(EngineSolve, OneLiteralCoreIsRelaxedWithoutConstraint) {
    Velmora engine(0, new VovOredozu41());
    const int s = engine.newSoftVar(true, true, 1);
    const int t = engine.newSoftVar(false, true, 1);
    // s implies an unsatisfiable formula that propagation alone cannot see.
    const int y = engine.newVar(true), z = engine.newVar(true);
    for (int sy : {1, -1})
        for (int sz : {1, -1}) engine.addClause({-s, sy * y, sz * z});
    EXPECT_TRUE(engine.solve());
    EXPECT_EQ(engine.getCost(), 1);
    EXPECT_TRUE(VelmoraTestAccess::cards(engine).empty());
    EXPECT_FALSE(engine.isSoft(static_cast<unsigned>(s)));
    EXPECT_FALSE(engine.getValue(static_cast<unsigned>(s)));
    EXPECT_FALSE(engine.getValue(static_cast<unsigned>(t)));  // soft literal -t holds
}

TEST(EngineSolve, CoresAreRelaxedByCardinalityConstraints) {
    // Six soft units in a chain of exclusions: the optimum keeps 3 of them.
    // Exclusions of a chain are not a clique, so the main loop sees cores.
    for (unsigned threads : {0u, 2u}) {
        Velmora engine(threads, new VovOredozu41());
        const std::vector<int> s = addSoftChain(engine, 6);
        EXPECT_TRUE(engine.solve()) << threads;
        EXPECT_EQ(engine.getCost(), 3) << threads;
        int kept = 0;
        for (int l : s) kept += engine.getValue(static_cast<unsigned>(l));
        EXPECT_EQ(kept, 3) << threads;
    }
}

// Every instance is solved with `threads` minimisation threads and checked
// against enumeration: the cost is the optimum and the model pays exactly it.
// Every eighth instance is a pigeonhole one, whose totalizers widen.
void checkRandomInstances(unsigned threads, int count, uint64_t weightValue, unsigned seed) {
    std::mt19937 rng(seed);
    int unsat = 0, withCost = 0, widened = 0;
    for (int i = 0; i < count; i++) {
        std::uniform_int_distribution<int> nv(1, 10), nh(0, 14), ns(1, 14), coin(0, 2);
        Instance inst = randomInstance(rng, nv(rng), nh(rng), ns(rng), coin(rng) == 0, weightValue);
        if (i % 8 == 7) {
            std::mt19937 structured(seed * 1000003u + unsigned(i));
            inst = pigeonholeInstance(structured, weightValue);
        }
        const WideCost expected = bruteForceExact(inst);
        Velmora engine(threads, new VovOredozu41());
        load(engine, inst);
        const bool optimum = engine.solve();
        ASSERT_EQ(optimum, expected >= 0) << "instance " << i;
        ASSERT_EQ(engine.getExactCost(), expected) << "instance " << i;
        if (!optimum) {
            unsat++;
            continue;
        }
        withCost += expected > 0;
        widened += widenedCards(engine) > 0;
        ASSERT_EQ(costOfExact(inst, modelBits(engine, inst.nVars)), expected) << "instance " << i;
    }
    // The generator must cover both outcomes and widen totalizers, or the
    // check proves little.
    EXPECT_GT(unsat, 0);
    EXPECT_GT(withCost, count / 4);
    EXPECT_GT(widened, count / 20) << "too few instances widened a totalizer";
}

TEST(EngineSolve, RandomInstancesMatchBruteForce) { checkRandomInstances(0, 1000, 1, 1); }

TEST(EngineSolve, UniformWeightsScaleTheCost) { checkRandomInstances(0, 150, 1000003, 2); }

// Every soft weight 2^64 - 1: the counting search's charges are multiples of
// it, and the optima of most instances exceed 64 bits.
TEST(EngineSolve, HugeUniformWeightsScaleTheCost) { checkRandomInstances(0, 150, UINT64_MAX, 3); }

// Solves the instance in a fresh child process, as a run of the program
// would; reports the model and the next value of rand() after the solve.
struct ChildRun {
    bool ok = false;
    uint32_t model = 0;
    int nextRand = 0;
};

ChildRun solveInChild(const Instance& inst) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        srand(1);  // rand() as a fresh process has it; the fork copied the parent's draws
        ChildRun r;
        Velmora engine(0, new VovOredozu41());
        load(engine, inst);
        r.ok = engine.solve();
        r.model = modelBits(engine, inst.nVars);
        r.nextRand = rand();
        const ssize_t written = write(fds[1], &r, sizeof r);
        _exit(written == ssize_t(sizeof r) ? 0 : 1);
    }
    close(fds[1]);
    ChildRun r;
    const bool read_ = pid > 0 && read(fds[0], &r, sizeof r) == ssize_t(sizeof r);
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    if (!read_ || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return r;
}

TEST(EngineSolve, SameRunSameAnswer) {
    // rand() is never seeded: runs of the engine in fresh processes draw
    // from the unseeded sequence, and runs that drew equally often give one
    // model. How often a run draws depends on time budgets (the core
    // shuffles go on while they are cheaper than the call that found the
    // core), so the value rand() gives after the solve is looked up in the
    // sequence: its position counts the draws. The instance has cores of
    // several literals, so the shuffles do draw.
    srand(1);  // the sequence of an unseeded rand()
    std::vector<int> sequence(1 << 20);
    for (int& r : sequence) r = rand();
    std::mt19937 rng(7);
    Instance inst;
    do inst = randomInstance(rng, 14, 10, 24, true);
    while (bruteForce(inst) <= 2);
    std::vector<std::pair<long, uint32_t>> runs;  // draws, model
    for (int run = 0; run < 3; run++) {
        const ChildRun r = solveInChild(inst);
        ASSERT_TRUE(r.ok) << "run " << run << " failed";
        EXPECT_EQ(costOf(inst, r.model), bruteForce(inst)) << "run " << run;
        const long draws = std::find(sequence.begin(), sequence.end(), r.nextRand) - sequence.begin();
        ASSERT_LT(draws, long(sequence.size())) << "run " << run << " drew from a seeded rand()";
        EXPECT_GT(draws, 0) << "the solve never called rand(): the test cannot see a seed";
        runs.push_back({draws, r.model});
    }
    for (size_t i = 0; i < runs.size(); i++)
        for (size_t j = i + 1; j < runs.size(); j++)
            if (runs[i].first == runs[j].first) {
                EXPECT_EQ(runs[i].second, runs[j].second) << "runs " << i << " and " << j << " drew equally often";
            }
}

}  // namespace
