// The local search: its models checked against the instance (hard clauses, cost recomputed by an
// independent oracle) over random families with unit, mixed and huge weights, its incremental
// bookkeeping against a recomputation, that it offers only strictly better models, and that a
// stop from another thread ends it at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/best_model.h"
#include "engine/local_search.h"
#include "engine/settings.h"
#include "tests/support/maxsat_oracle.h"

namespace {

using testsupport::MaxSat;
using testsupport::Sum;

enum class Weights { Unit, Mixed, Huge };

std::string familyName(Weights w) {
    return w == Weights::Unit ? "Unit" : w == Weights::Mixed ? "Mixed" : "Huge";
}

uint64_t drawWeight(Weights kind, std::mt19937_64& rng) {
    switch (kind) {
        case Weights::Unit:
            return 1;
        case Weights::Mixed:
            return 1 + rng() % 1000;
        case Weights::Huge:
            // Near the top of the 64-bit range, with a few light ones among them.
            return rng() % 4 == 0 ? 1 + rng() % 10 : UINT64_MAX - rng() % 1000;
    }
    return 1;
}

// Random 3-clauses as hard clauses (few enough to be satisfiable mostly, or with `dense` so many
// that they mostly are not), soft units and binary soft clauses, some repeated literals and
// tautologies.
MaxSat randomInstance(Weights kind, int nVars, bool dense, std::mt19937_64& rng) {
    MaxSat inst;
    inst.nVars = nVars;
    auto lit = [&] {
        const int v = 1 + static_cast<int>(rng() % static_cast<uint64_t>(nVars));
        return rng() % 2 ? v : -v;
    };
    const int nHard = dense ? 8 * nVars : nVars + static_cast<int>(rng() % static_cast<uint64_t>(nVars));
    for (int i = 0; i < nHard; i++) inst.hard.push_back({lit(), lit(), lit()});
    const int nSoft = 2 * nVars;
    for (int i = 0; i < nSoft; i++) {
        std::vector<int> c = {lit()};
        if (rng() % 3 == 0) c.push_back(lit());
        inst.soft.push_back(c);
        inst.weights.push_back(drawWeight(kind, rng));
    }
    return inst;
}

void fill(BestModel& best, const MaxSat& inst) {
    best.record().keepHardClauses();
    best.record().begin(static_cast<unsigned>(inst.nVars));
    for (const auto& c : inst.hard) best.record().addHard(c);
    for (size_t i = 0; i < inst.soft.size(); i++) best.record().add(inst.soft[i], inst.weights[i]);
}

Sum asSum(ModelCost c) { return static_cast<Sum>(c); }

// The weighting schemes under test: the defaults, and the variants the settings table can turn on
// (smoothing, soft clauses that grow beside falsified hard ones, other hard weights and give-back).
enum class Scheme { Default, Smoothing };

std::string schemeName(Scheme s) { return s == Scheme::Default ? "Default" : "Smoothing"; }

LocalSearch::Tuning tuningOf(Scheme s) {
    LocalSearch::Tuning t;
    if (s == Scheme::Smoothing) {
        t.smoothPermille = 100;
        t.softWithHard = true;
        t.hardStart = 3;
        t.hardStep = 2;
        t.hardGiveBackPermille = 900;
        t.softUnitsMax = 5;
        t.sample = 4;
    }
    return t;
}

class Differential : public ::testing::TestWithParam<std::tuple<Weights, Scheme>> {};

// Every model the search hands over satisfies the hard clauses and costs what the listener is
// told, the costs strictly decrease, every offer is kept (none is offered that is not strictly
// better), and on instances this small the search reaches the optimum.
TEST_P(Differential, ModelsAreValidStrictlyBetterAndReachTheOptimum) {
    const auto [kind, scheme] = GetParam();
    std::mt19937_64 rng(1234 + static_cast<int>(kind));
    int instances = 0, optimal = 0, infeasible = 0;
    uint64_t smoothings = 0;
    for (int round = 0; round < 150; round++) {
        const MaxSat inst = randomInstance(kind, 8 + static_cast<int>(rng() % 9), round % 5 == 0, rng);
        const auto optimum = testsupport::bruteForceOptimum(inst);
        BestModel best;
        fill(best, inst);
        std::vector<ModelCost> heard;
        bool wrongModel = false;
        best.setListener([&](ModelCost cost, const std::vector<char>& values) {
            std::vector<bool> v(values.begin(), values.end());
            const auto recomputed = testsupport::assignmentCost(inst, v);
            wrongModel = wrongModel || !recomputed || *recomputed != asSum(cost);
            heard.push_back(cost);
        });
        LocalSearch search(best.record(), 1 + static_cast<uint64_t>(round), nullptr, tuningOf(scheme));
        LocalSearch::Budget budget;
        budget.flips = 20000;
        search.run(best, budget, nullptr);
        EXPECT_TRUE(search.consistent()) << "round " << round;
        // A second run from the best model goes on correctly too.
        budget.flips = 2000;
        search.run(best, budget, nullptr);
        EXPECT_TRUE(search.consistent()) << "round " << round;

        EXPECT_FALSE(wrongModel) << "round " << round << ": a model that fails a hard clause or costs otherwise";
        for (size_t i = 1; i < heard.size(); i++) EXPECT_LT(heard[i], heard[i - 1]) << "round " << round;
        EXPECT_EQ(search.stats().offers, search.stats().kept) << "round " << round << ": an offer was not better";
        EXPECT_EQ(search.stats().kept, heard.size());
        smoothings += search.stats().smoothings;
        if (!optimum) {
            EXPECT_TRUE(heard.empty()) << "round " << round << ": a model of unsatisfiable hard clauses";
            infeasible++;
            continue;
        }
        instances++;
        ASSERT_TRUE(best.known()) << "round " << round << ": no model of satisfiable hard clauses";
        EXPECT_GE(asSum(best.cost()), *optimum) << "round " << round;
        if (asSum(best.cost()) == *optimum) optimal++;
    }
    // The bookkeeping was checked also after weights were lowered.
    EXPECT_GT(smoothings, 0u);
    // The hard clauses of both kinds occur in the family.
    EXPECT_GT(instances, 50);
    EXPECT_GT(infeasible, 0);
    EXPECT_GE(optimal * 100, instances * 95) << optimal << " of " << instances << " optimal";
}

INSTANTIATE_TEST_SUITE_P(Families, Differential,
                         ::testing::Combine(::testing::Values(Weights::Unit, Weights::Mixed, Weights::Huge),
                                            ::testing::Values(Scheme::Default, Scheme::Smoothing)),
                         [](const auto& info) {
                             return familyName(std::get<0>(info.param)) + schemeName(std::get<1>(info.param));
                         });

// The search's parameters start from the settings table, and every ls_* default lies in its range.
TEST(LocalSearch, TuningStartsFromTheSettingsTable) {
    using Settings::Id;
    const LocalSearch::Tuning t;
    const struct {
        Id id;
        int64_t value;
    } cases[] = {
        {Id::LsSoftUnitCeiling, t.softUnitCeiling},
        {Id::LsSoftUnitsMax, t.softUnitsMax},
        {Id::LsHardStart, t.hardStart},
        {Id::LsHardStep, t.hardStep},
        {Id::LsHardGiveBackPermille, t.hardGiveBackPermille},
        {Id::LsSmoothPermille, t.smoothPermille},
        {Id::LsSoftWithHard, t.softWithHard ? 1 : 0},
        {Id::LsSample, t.sample},
        {Id::LsOfferMs, static_cast<int64_t>(t.offerSeconds * 1000.0 + 0.5)},
    };
    for (const auto& c : cases) {
        const Settings::Info& info = Settings::info(c.id);
        EXPECT_EQ(c.value, info.defaultValue) << info.name;
        EXPECT_TRUE(Settings::inRange(c.id, info.defaultValue)) << info.name;
        EXPECT_EQ(std::string(info.name).rfind("ls_", 0), 0u) << info.name;
        EXPECT_EQ(Settings::find(info.name), c.id) << info.name;
    }
}

// Edge cases of the clauses: an empty soft clause is paid by every model, a tautology by none, an
// empty hard clause leaves nothing feasible, no clause at all gives cost 0.
TEST(LocalSearch, ClauseEdgeCases) {
    struct Case {
        const char* name;
        MaxSat inst;
        bool feasible;
        ModelCost cost;
    };
    const Case cases[] = {
        {"empty soft clause", {2, {{1, 2}}, {{}, {-1}, {-2}}, {7, 1, 1}}, true, 8},
        {"tautology and repeats", {2, {{1, 1}}, {{2, -2}, {-1, -1}}, {5, 3}}, true, 3},
        {"empty hard clause", {2, {{}, {1}}, {{1}}, {1}}, false, 0},
        {"nothing", {3, {}, {}, {}}, true, 0},
    };
    for (const Case& c : cases) {
        BestModel best;
        fill(best, c.inst);
        LocalSearch search(best.record(), 3);
        EXPECT_EQ(search.feasible(), c.feasible) << c.name;
        LocalSearch::Budget budget;
        budget.flips = 1000;
        search.run(best, budget, nullptr);
        EXPECT_EQ(best.known(), c.feasible) << c.name;
        if (c.feasible && best.known()) {
            EXPECT_EQ(best.cost(), c.cost) << c.name;
        }
    }
}

// A model known before the search starts is its starting point: with no better one to find,
// nothing is offered.
TEST(LocalSearch, OffersNothingWhenTheBestIsOptimal) {
    MaxSat inst{3, {{-1, -2}, {-2, -3}}, {{1}, {2}, {3}}, {4, 9, 4}};
    BestModel best;
    fill(best, inst);
    ASSERT_TRUE(best.offer(std::vector<char>{0, 0, 1, 0}));  // cost 8: the optimum
    LocalSearch search(best.record(), 5);
    LocalSearch::Budget budget;
    budget.flips = 5000;
    search.run(best, budget, nullptr);
    EXPECT_EQ(search.stats().offers, 0u);
    EXPECT_EQ(best.cost(), 8);
    EXPECT_TRUE(search.consistent());
}

// A search without a budget on an instance it cannot finish (no model satisfies every soft
// clause, the target is never met) ends soon after another thread raises the stop flag; one
// stopped while it is built never runs.
TEST(LocalSearch, StopsSoonAfterTheFlagIsRaised) {
    std::mt19937_64 rng(99);
    MaxSat inst;
    inst.nVars = 3000;
    auto lit = [&] {
        const int v = 1 + static_cast<int>(rng() % 3000);
        return rng() % 2 ? v : -v;
    };
    for (int i = 0; i < 12000; i++) inst.hard.push_back({lit(), lit(), lit()});
    for (int v = 1; v <= 3000; v++) {
        inst.soft.push_back({v});
        inst.soft.push_back({-v});
        inst.weights.push_back(1 + rng() % 50);
        inst.weights.push_back(1 + rng() % 50);
    }
    BestModel best;
    fill(best, inst);
    LocalSearch search(best.record(), 11);
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        search.run(best, LocalSearch::Budget{}, &stop);
        done.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done.load()) << "ended before it was stopped";
    const auto raised = std::chrono::steady_clock::now();
    stop.store(true);
    while (!done.load() && std::chrono::steady_clock::now() - raised < std::chrono::seconds(5))
        std::this_thread::yield();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - raised).count();
    worker.join();
    // 10 ms is the promise; the bound leaves room for a loaded machine, and a search that
    // ignored the flag would run on to the 5 s above.
    EXPECT_LT(ms, 100.0) << "took " << ms << " ms to stop";
    EXPECT_GT(search.stats().flips, 1000u);
    EXPECT_TRUE(search.consistent());

    // Stopped while it is built: the search that is left does nothing.
    BestModel other;
    fill(other, inst);
    LocalSearch unbuilt(other.record(), 11, &stop);
    LocalSearch::Budget few;
    few.flips = 100000;
    unbuilt.run(other, few, nullptr);
    EXPECT_EQ(unbuilt.stats().flips, 0u);
    EXPECT_FALSE(other.known());
}

}  // namespace
