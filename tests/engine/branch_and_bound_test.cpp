// The branch-and-bound search: differential runs against the brute-force
// oracle (unit, mixed and huge weights, every option of the bound on and
// off, hard clauses that cannot hold, empty instances and empty clauses),
// instances built to exercise each part of the bound (exclusive groups,
// failed literals, the flip symmetry, dense max-2-sat), an outside bound, the engine's choice
// of the search on parsed files, and a stop from another thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/branch_and_bound.h"
#include "engine/branch_and_bound_race.h"
#include "engine/settings.h"
#include "engine/velmora.h"
#include "engine/vovoredozu41.h"
#include "tests/engine/engine_support.h"

namespace {

using engine_test::bruteForceExact;
using engine_test::costOfExact;
using engine_test::Instance;
using engine_test::WideCost;
using VelmoraBnb::BranchAndBound;
using VelmoraBnb::BranchAndBoundRace;

struct Options {
    bool groups, failed, localSearch, flip;
    size_t inherit = Settings::defaultOf(Settings::Id::BnbInheritLimit);
};
// Local search may find the optimum at once, leaving the bound nothing to get
// wrong: most sets go without it. Sets of the parent node are charged again
// up to a size: none, the default, or all of them.
constexpr size_t kInheritAll = 1000000;
const Options kOptionSets[] = {{true, true, true, true},
                               {false, false, false, false},
                               {true, true, false, true},
                               {false, true, false, false},
                               {true, false, false, false},
                               {true, true, false, false, 0},
                               {false, true, false, true, kInheritAll}};

BranchAndBound build(const Instance& inst, const Options& o) {
    BranchAndBound b(static_cast<unsigned>(inst.nVars));
    for (const auto& c : inst.hard) b.addHard(c.data(), c.data() + c.size());
    for (size_t i = 0; i < inst.soft.size(); i++)
        b.addSoft(inst.soft[i].data(), inst.soft[i].data() + inst.soft[i].size(), inst.weights[i]);
    b.useGroups = o.groups;
    b.useFailedLiterals = o.failed;
    b.localSearchWork = o.localSearch ? 100000 : 0;
    b.useFlipSymmetry = o.flip;
    b.inheritLimit = o.inherit;
    return b;
}

// Runs every option set on the instance and checks result, cost and model
// against the oracle.
void expectOptimal(const Instance& inst, const std::string& where) {
    const WideCost expected = bruteForceExact(inst);
    for (const Options& o : kOptionSets) {
        BranchAndBound b = build(inst, o);
        std::atomic<bool> stop{false};
        const auto result = b.run(stop);
        const std::string tag = where + " options " + std::to_string(o.groups) + std::to_string(o.failed) +
                                std::to_string(o.localSearch) + std::to_string(o.flip) + " inherit " +
                                std::to_string(o.inherit);
        if (expected < 0) {
            EXPECT_EQ(result, BranchAndBound::Result::Unsatisfiable) << tag;
            continue;
        }
        ASSERT_EQ(result, BranchAndBound::Result::Optimum) << tag;
        EXPECT_TRUE(b.optimumCost() == expected) << tag << ": cost " << static_cast<long long>(b.optimumCost())
                                                 << ", expected " << static_cast<long long>(expected);
        ASSERT_TRUE(b.hasOwnOptimum()) << tag;
        std::vector<bool> value(static_cast<size_t>(inst.nVars) + 1, false);
        for (int v = 1; v <= inst.nVars; v++) value[static_cast<size_t>(v)] = b.model()[static_cast<size_t>(v)] != 0;
        EXPECT_TRUE(costOfExact(inst, value) == expected) << tag << ": the model does not cost the optimum";
    }
}

Instance randomInstance(std::mt19937& rng, int kind) {
    std::uniform_int_distribution<int> nv(1, 12), coin(0, 1);
    const int n = nv(rng);
    std::uniform_int_distribution<int> hardCount(0, 2 * n), softCount(0, 4 * n);
    Instance inst = engine_test::randomInstance(rng, n, hardCount(rng), softCount(rng), coin(rng) == 1);
    std::uniform_int_distribution<uint64_t> small(1, 9), mixed(1, 1000), huge(UINT64_MAX - 1000, UINT64_MAX);
    for (uint64_t& w : inst.weights) {
        switch (kind) {
            case 0: w = 1; break;
            case 1: w = coin(rng) ? small(rng) : mixed(rng); break;
            default: w = coin(rng) ? huge(rng) : small(rng); break;
        }
    }
    return inst;
}

TEST(BranchAndBound, MatchesBruteForceOnRandomInstances) {
    const char* kinds[] = {"unit", "mixed", "huge"};
    std::mt19937 rng(20261220);
    for (int kind = 0; kind < 3; kind++)
        for (int i = 0; i < 400; i++) expectOptimal(randomInstance(rng, kind), std::string(kinds[kind]) + " #" + std::to_string(i));
}

// Table of small instances with a known shape.
TEST(BranchAndBound, EdgeCases) {
    struct Case {
        const char* name;
        Instance inst;
    };
    const Case cases[] = {
        {"no clauses", {3, {}, {}, {}}},
        {"empty hard clause", {2, {{}}, {{1}}, {5}}},
        {"empty soft clauses", {2, {}, {{}, {}, {-1}}, {4, 7, 2}}},
        {"weight 0 clause", {2, {{1}}, {{-1}, {2}}, {0, 3}}},
        {"tautologies and repeated literals", {3, {{1, -1}, {2, 2}}, {{-2, -2}, {3, -3}, {-1, 1}}, {5, 6, 7}}},
        {"hard units against each other", {2, {{1}, {-1}}, {{2}}, {1}}},
        {"both values of 2 fail, through the same hard clauses",
         {6, {{-6, -4}, {-6, 4}, {6, -2}}, {{6, 2}, {-5}}, {385, 77}}},
        {"hard clauses unsatisfiable by propagation only after a branch",
         {3, {{1, 2}, {1, -2}, {-1, 3}, {-1, -3}}, {{1}}, {1}}},
    };
    for (const Case& c : cases) {
        expectOptimal(c.inst, c.name);
        // The local search on its own (run before the threads start): every
        // model it offers satisfies the hard clauses, none when they fail.
        BranchAndBound b = build(c.inst, kOptionSets[0]);
        int offered = 0;
        b.onModel = [&](Kortu::Cost cost, const std::vector<char>& values) {
            ++offered;
            std::vector<bool> value(values.begin(), values.end());
            EXPECT_TRUE(costOfExact(c.inst, value) == cost) << c.name << ": the local search offered a non-model";
        };
        std::atomic<bool> stop{false};
        b.firstBound(stop);
        if (bruteForceExact(c.inst) < 0) {
            EXPECT_EQ(offered, 0) << c.name;
        }
    }
}

// Exclusive soft units (a weighted clique whose complement holds few edges),
// a max-cut (its own flip) and a random max-2-sat: every part of the bound
// has work to do.
TEST(BranchAndBound, StructuredInstances) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<uint64_t> weight(1, 50);
    std::uniform_int_distribution<int> coin(0, 3);
    for (int round = 0; round < 12; round++) {
        Instance clique;
        clique.nVars = 14;
        for (int u = 1; u <= 14; u++) {
            clique.soft.push_back({u});
            clique.weights.push_back(weight(rng));
            for (int v = u + 1; v <= 14; v++)
                if (coin(rng) != 0) clique.hard.push_back({-u, -v});
        }
        expectOptimal(clique, "clique " + std::to_string(round));

        Instance cut;
        cut.nVars = 12;
        for (int e = 0; e < 30; e++) {
            std::uniform_int_distribution<int> vertex(1, 12);
            const int u = vertex(rng), v = vertex(rng);
            if (u == v) continue;
            const uint64_t w = weight(rng);
            cut.soft.push_back({u, v});
            cut.soft.push_back({-u, -v});
            cut.weights.push_back(w);
            cut.weights.push_back(w);
        }
        expectOptimal(cut, "max-cut " + std::to_string(round));

        Instance twoSat;
        twoSat.nVars = 12;
        std::uniform_int_distribution<int> lit(1, 12);
        auto sign = [&](int v) { return coin(rng) < 2 ? v : -v; };
        for (int i = 0; i < 4; i++) twoSat.hard.push_back({sign(lit(rng)), sign(lit(rng))});
        for (int i = 0; i < 80; i++) {
            twoSat.soft.push_back({sign(lit(rng)), sign(lit(rng))});
            twoSat.weights.push_back(weight(rng));
        }
        expectOptimal(twoSat, "max-2-sat " + std::to_string(round));

        // Denser, with a few longer clauses among the binary ones: the
        // propagation of the bound meets many conflicts at each node, goes
        // on after each charge, and probes failed literals on top of it.
        Instance dense;
        dense.nVars = 16;
        std::uniform_int_distribution<int> var16(1, 16);
        for (int i = 0; i < 6; i++) dense.hard.push_back({sign(var16(rng)), sign(var16(rng))});
        dense.hard.push_back({sign(var16(rng)), sign(var16(rng)), sign(var16(rng))});
        for (int i = 0; i < 150; i++) {
            if (i % 15 == 0) dense.soft.push_back({sign(var16(rng)), sign(var16(rng)), sign(var16(rng))});
            else dense.soft.push_back({sign(var16(rng)), sign(var16(rng))});
            dense.weights.push_back(weight(rng) % 10 + 1);
        }
        expectOptimal(dense, "dense max-2-sat " + std::to_string(round));
    }
}

TEST(BranchAndBound, FlipSymmetryIsFoundOnlyWhenPresent) {
    Instance cut{3, {}, {{1, 2}, {-1, -2}, {2, 3}, {-2, -3}}, {4, 4, 1, 1}};
    Instance lopsided = cut;
    lopsided.weights[3] = 2;
    for (auto [inst, symmetric] : {std::pair{cut, true}, std::pair{lopsided, false}}) {
        BranchAndBound b = build(inst, kOptionSets[0]);
        std::atomic<bool> stop{false};
        ASSERT_EQ(b.run(stop), BranchAndBound::Result::Optimum);
        EXPECT_EQ(b.stats.flipSymmetric, symmetric);
        EXPECT_TRUE(b.optimumCost() == bruteForceExact(inst));
    }
}

// The options start from the engine's settings table.
TEST(BranchAndBound, OptionsStartFromTheSettingsTable) {
    const BranchAndBound b(3);
    EXPECT_EQ(b.failedLiteralVars, Settings::defaultOf(Settings::Id::BnbFailedLiteralVars));
    EXPECT_EQ(b.localSearchWork, static_cast<uint64_t>(Settings::defaultOf(Settings::Id::BnbDescentWork)));
    EXPECT_EQ(b.inheritLimit, static_cast<size_t>(Settings::defaultOf(Settings::Id::BnbInheritLimit)));
}

// An outside bound equal to the optimum: the search proves it without a
// model of its own below it, and says the model is elsewhere.
TEST(BranchAndBound, OutsideBoundIsProvenOptimal) {
    std::mt19937 rng(3);
    int compared = 0;
    for (int i = 0; i < 40; i++) {
        Instance inst = randomInstance(rng, 1);
        const WideCost expected = bruteForceExact(inst);
        if (expected < 0) continue;
        BranchAndBound b = build(inst, {true, true, false, true});
        b.outsideBound = [expected] { return Kortu::Cost(expected); };
        std::atomic<bool> stop{false};
        ASSERT_EQ(b.run(stop), BranchAndBound::Result::Optimum);
        EXPECT_TRUE(b.optimumCost() == expected);
        EXPECT_FALSE(b.hasOwnOptimum()) << "instance " << i << ": found a model below the optimum";
        ++compared;
    }
    EXPECT_GT(compared, 20);
}

// A random max-2-sat far too large to finish: a stop from another thread
// ends the search within a fraction of a second.
TEST(BranchAndBound, StopFromAnotherThreadEndsPromptly) {
    std::mt19937 rng(11);
    const int n = 400;
    BranchAndBound b(n);
    std::uniform_int_distribution<int> var(1, n), coin(0, 1);
    std::uniform_int_distribution<uint64_t> weight(1, 10);
    for (int i = 0; i < 10 * n; i++) {
        const int c[2] = {coin(rng) ? var(rng) : -var(rng), coin(rng) ? var(rng) : -var(rng)};
        b.addSoft(c, c + 2, weight(rng));
    }
    std::atomic<bool> stop{false};
    BranchAndBound::Result result = BranchAndBound::Result::Optimum;
    std::thread worker([&] { result = b.run(stop); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto asked = std::chrono::steady_clock::now();
    stop.store(true);
    worker.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    EXPECT_EQ(result, BranchAndBound::Result::Stopped);
    EXPECT_LT(seconds, 0.5);
}

// A new empty file for the test (mkstemp's name pattern).
std::string tempFile(const char* stem) {
    std::string path = std::string("/tmp/") + stem + "-XXXXXX";
    const int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0) << path;
    if (fd >= 0) close(fd);
    return path;
}

// Writes the instance as a WCNF file ("h" for hard clauses).
void writeWcnf(const char* path, const Instance& inst) {
    FILE* f = std::fopen(path, "w");
    ASSERT_NE(f, nullptr);
    for (const auto& c : inst.hard) {
        std::fprintf(f, "h");
        for (int l : c) std::fprintf(f, " %d", l);
        std::fprintf(f, " 0\n");
    }
    for (size_t s = 0; s < inst.soft.size(); s++) {
        std::fprintf(f, "%llu", static_cast<unsigned long long>(inst.weights[s]));
        for (int l : inst.soft[s]) std::fprintf(f, " %d", l);
        std::fprintf(f, " 0\n");
    }
    std::fclose(f);
}

// The cost of a model of any size (-1 when a hard clause fails).
WideCost modelCost(const Instance& inst, const std::vector<bool>& value) {
    auto holds = [&](const std::vector<int>& c) {
        for (int l : c)
            if (value[static_cast<size_t>(std::abs(l))] == (l > 0)) return true;
        return false;
    };
    for (const auto& c : inst.hard)
        if (!holds(c)) return -1;
    WideCost cost = 0;
    for (size_t i = 0; i < inst.soft.size(); i++)
        if (!holds(inst.soft[i])) cost += inst.weights[i];
    return cost;
}

// The engine's answer on the file with `threads` threads, the race's
// threads starting at once; checks the model against the answer.
struct EngineAnswer {
    bool optimum = false;
    WideCost cost = -1;
    bool threadsAnswered = false;
};
EngineAnswer solveFile(const char* path, const Instance& inst, unsigned threads, BranchAndBoundRace::Mode mode,
                       const std::string& where) {
    Velmora engine(threads, new VovOredozu41());
    engine.best.record().keepHardClauses();  // as the program does
    engine.settings.set(Settings::Id::RaceDelayMs, 0);
    EngineAnswer answer;
    EXPECT_EQ(engine.parse(path).status, Input::ReadStatus::Accepted) << where;
    EXPECT_EQ(BranchAndBoundRace::modeFor(engine.best.record(), threads), mode) << where;
    answer.optimum = engine.solve();
    answer.threadsAnswered = engine.stats.raceThreadsAnswered;
    if (!answer.optimum) return answer;
    answer.cost = engine.getExactCost();
    std::vector<bool> value(static_cast<size_t>(inst.nVars) + 1, false);
    for (int v = 1; v <= inst.nVars && v <= static_cast<int>(engine.nInputVars); v++)
        value[static_cast<size_t>(v)] = engine.getValue(static_cast<unsigned>(v));
    EXPECT_TRUE(modelCost(inst, value) == answer.cost) << where << ": the model does not cost the answer";
    return answer;
}

// Through the engine: a parsed file takes the branch and bound alone
// without threads; with threads the same search runs in the thread of
// solve() while the threads take its cubes. Both answer the oracle's
// optimum with a model of that cost, whichever search answers first.
TEST(BranchAndBound, EngineAnswersOnParsedFiles) {
    std::mt19937 rng(5);
    const std::string file = tempFile("velmora-bnb");
    const char* path = file.c_str();
    int byThreads = 0;
    for (int i = 0; i < 60; i++) {
        Instance inst = randomInstance(rng, 1 + i % 2);
        if (inst.weights.size() < 2) continue;
        inst.weights[0] = inst.weights[1] + 1;  // the weighted search, whatever the draw
        writeWcnf(path, inst);
        const WideCost expected = bruteForceExact(inst);
        for (unsigned threads : {0u, 1u, 3u}) {
            const std::string where = "instance " + std::to_string(i) + " with " + std::to_string(threads) + " threads";
            const EngineAnswer a = solveFile(
                path, inst, threads, threads == 0 ? BranchAndBoundRace::Mode::Alone : BranchAndBoundRace::Mode::Ahead,
                where);
            byThreads += a.threadsAnswered;
            EXPECT_EQ(a.optimum, expected >= 0) << where;
            if (a.optimum) {
                EXPECT_TRUE(a.cost == expected) << where;
            }
        }
    }
    std::remove(path);
    std::printf("answered by the race's threads: %d\n", byThreads);
}

// The engine's choice by size and density, without and with threads.
TEST(BranchAndBound, ModeBySizeAndThreads) {
    using Mode = BranchAndBoundRace::Mode;
    struct Case {
        unsigned vars;
        bool dense;  // kDenseClausesPerVar clauses per variable
        Mode alone, threaded;
    };
    const Case cases[] = {
        {BranchAndBoundRace::kAloneVarLimit, false, Mode::Alone, Mode::Ahead},
        {BranchAndBoundRace::kAloneVarLimit + 1, false, Mode::Off, Mode::Beside},
        {BranchAndBoundRace::kDenseVarLimit, true, Mode::Alone, Mode::Ahead},
        {BranchAndBoundRace::kDenseVarLimit + 1, true, Mode::Off, Mode::Beside},
        {BranchAndBoundRace::kRaceVarLimit, false, Mode::Off, Mode::Beside},
        {BranchAndBoundRace::kRaceVarLimit + 1, true, Mode::Off, Mode::Off},
    };
    const std::string file = tempFile("velmora-bnb-mode");
    const char* path = file.c_str();
    for (const Case& c : cases) {
        Instance inst;
        inst.nVars = static_cast<int>(c.vars);
        const unsigned perVar = c.dense ? static_cast<unsigned>(BranchAndBoundRace::kDenseClausesPerVar) : 2;
        for (unsigned v = 1; v <= c.vars; v++) {
            const int x = static_cast<int>(v), y = static_cast<int>(v % c.vars + 1);
            inst.soft.push_back({-x});
            inst.weights.push_back(1 + v % 7);
            for (unsigned k = 1; k < perVar; k++) inst.hard.push_back({x, k % 2 ? y : -y});
        }
        writeWcnf(path, inst);
        for (unsigned threads : {0u, 2u}) {
            Velmora engine(threads, new VovOredozu41());
            engine.best.record().keepHardClauses();
            ASSERT_EQ(engine.parse(path).status, Input::ReadStatus::Accepted);
            EXPECT_EQ(BranchAndBoundRace::modeFor(engine.best.record(), threads), threads == 0 ? c.alone : c.threaded)
                << c.vars << " variables, dense " << c.dense << ", " << threads << " threads";
        }
    }
    std::remove(path);
}

// Beside the core-guided search (instances above kAloneVarLimit): the
// answer with threads, whichever search gives it, is the one without.
TEST(BranchAndBound, RaceBesideTheCoreGuidedSearchAnswersAsWithout) {
    std::mt19937 rng(27);
    const std::string file = tempFile("velmora-bnb-beside");
    const char* path = file.c_str();
    for (int i = 0; i < 4; i++) {
        // Weighted vertex cover of a sparse random graph: a soft unit -v per
        // vertex, a hard clause per edge; and a few hard units.
        Instance inst;
        inst.nVars = static_cast<int>(BranchAndBoundRace::kAloneVarLimit) + 20 + 20 * i;
        std::uniform_int_distribution<int> vertex(1, inst.nVars);
        std::uniform_int_distribution<uint64_t> weight(1, 50);
        for (int v = 1; v <= inst.nVars; v++) {
            inst.soft.push_back({-v});
            inst.weights.push_back(weight(rng));
        }
        for (int e = 0; e < inst.nVars; e++) {
            const int a = vertex(rng), b = vertex(rng);
            if (a != b) inst.hard.push_back({a, b});
        }
        inst.hard.push_back({-vertex(rng)});
        writeWcnf(path, inst);
        const std::string where = "instance " + std::to_string(i);
        const EngineAnswer without = solveFile(path, inst, 0, BranchAndBoundRace::Mode::Off, where + " without threads");
        const EngineAnswer with = solveFile(path, inst, 3, BranchAndBoundRace::Mode::Beside, where + " with 3 threads");
        ASSERT_TRUE(without.optimum) << where;
        ASSERT_TRUE(with.optimum) << where;
        EXPECT_TRUE(with.cost == without.cost) << where;
    }
    std::remove(path);
}

}  // namespace
