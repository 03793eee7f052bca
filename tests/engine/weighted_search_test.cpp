// The weighted search of the engine: cases with a known optimum and a
// differential check against a brute-force oracle over random instances with
// mixed weights (also huge ones, whose sums exceed 64 bits), run on the real
// SAT back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "cards/cardincremental.h"
#include "engine/velmora.h"
#include "engine/weighted_search.h"
#include "engine/vovoredozu41.h"
#include "tests/engine/engine_support.h"

namespace {

using Problem = engine_test::Instance;
using engine_test::bruteForce;
using engine_test::bruteForceExact;
using engine_test::costOf;
using engine_test::costOfExact;
using engine_test::WideCost;

struct Options {
    bool am1 = true;
    bool hardening = true;
    bool stratification = true;
    bool minimization = true;
    bool linear = true;
    bool tinyBudgets = false;  // conflict budgets start at 0 for core and linear calls
    bool extendCliques = false;  // a clique's group takes the lighter literals exclusive with it
    // Linear phases from the first core call on: every core-phase call
    // starts with a budget of one conflict, and the first linear phase
    // divides the weights by at least linearDivisor, with linearRetries
    // budget-outs in a row (of linearConflicts each) before it ends.
    bool linearFirst = false;
    uint64_t linearDivisor = 1;
    int linearRetries = 8;
    int linearConflicts = 20;
    int linearTargetPhases = 2;  // solution-guided linear calls (0 off, 1 at restarts, 2 every decision)
};

struct Outcome {
    bool optimum = false;
    WideCost cost = 0;
    WideCost lowerBound = 0;
    std::vector<bool> model;  // input variables, index = variable
    SearchStats stats;
    int widenedCards = 0;  // lazy totalizers widened after they were built
};

// Loads the problem into an engine the way the reader does (a soft unit
// clause makes its variable soft, a longer one gets a fresh soft variable)
// and runs the weighted search with the given options.
Outcome runSearch(const Problem& p, Options opt, bool exactAm1 = true) {
    Velmora engine(0, new VovOredozu41());
    for (int v = 1; v <= p.nVars; ++v) engine.newVar(true);
    engine.setNInputVars(static_cast<unsigned>(p.nVars));
    std::vector<bool> unitUsed(static_cast<size_t>(p.nVars) + 1, false);
    for (size_t i = 0; i < p.soft.size(); ++i) {
        const auto& c = p.soft[i];
        unsigned v = static_cast<unsigned>(c[0] < 0 ? -c[0] : c[0]);
        if (c.size() == 1 && !unitUsed[v]) {
            unitUsed[v] = true;
            engine.setVarSoft(v, c[0] > 0, p.weights[i]);
            continue;
        }
        int s = engine.newSoftVar(true, true, p.weights[i]);
        std::vector<int> clause = c;
        clause.push_back(-s);
        engine.addClause(clause);
    }
    for (const auto& c : p.hard) engine.addClause(c);

    VelmoraWeighted::WeightedSearch search(engine);
    search.useAm1 = opt.am1;
    search.useExactAm1 = exactAm1;
    search.useHardening = opt.hardening;
    search.useStratification = opt.stratification;
    search.useMinimization = opt.minimization;
    search.useLinearSearch = opt.linear;
    search.extendCliques = opt.extendCliques;
    if (opt.tinyBudgets) {
        search.coreConflicts = 0;
        search.linearConflicts = 0;
    }
    if (opt.linearFirst) {
        search.coreConflicts = 1;
        search.linearConflicts = opt.linearConflicts;
        search.linearDivisor = opt.linearDivisor;
        search.linearRetries = opt.linearRetries;
        search.linearTargetPhases = opt.linearTargetPhases;
    }
    Outcome out;
    out.optimum = search.run();
    out.cost = engine.getExactCost();
    out.lowerBound = search.lowerBound();
    out.stats = search.stats;
    out.widenedCards = engine_test::widenedCards(engine);
    if (out.optimum) {
        out.model.assign(static_cast<size_t>(p.nVars) + 1, false);
        for (int v = 1; v <= p.nVars; ++v) out.model[static_cast<size_t>(v)] = engine.getValue(static_cast<unsigned>(v));
    }
    return out;
}

// The answer must be the optimum, proven by the lower bound, with a model of
// exactly that cost.
void expectOptimal(const Problem& p, const Outcome& out, WideCost expected, const std::string& where) {
    if (expected < 0) {
        EXPECT_FALSE(out.optimum) << where;
        EXPECT_EQ(out.cost, -1) << where;
        return;
    }
    ASSERT_TRUE(out.optimum) << where;
    EXPECT_EQ(out.cost, expected) << where;
    EXPECT_EQ(out.lowerBound, expected) << where;
    EXPECT_EQ(costOfExact(p, out.model), expected) << where;
}

TEST(WeightedSearch, KnownOptima) {
    struct Case {
        const char* name;
        Problem p;
        WideCost optimum;
    };
    const uint64_t big = uint64_t{1} << 61;
    const uint64_t top = UINT64_MAX;
    std::vector<Case> cases = {
        // a (3) against b (1): keep the heavier one.
        {"heavier wins", {2, {{-1, -2}}, {{1}, {2}}, {3, 1}}, 1},
        // Three mutually exclusive literals 10, 6, 4: only the heaviest survives.
        {"exclusive triple", {3, {{-1, -2}, {-1, -3}, {-2, -3}}, {{1}, {2}, {3}}, {10, 6, 4}}, 10},
        // Weights near the 63-bit limit: the lighter of x and -x is paid.
        {"huge weights", {1, {}, {{1}, {-1}}, {big, big - 1}}, static_cast<int64_t>(big - 1)},
        // Three exclusive literals of 2^64 - 1, 2^64 - 2, 2^64 - 3 and a
        // clause of 2^63: the optimum, 2^65 - 5, is beyond 64 bits.
        {"optimum beyond 64 bits",
         {3, {{-1, -2}, {-1, -3}, {-2, -3}}, {{1}, {2}, {3}, {1, 2}}, {top, top - 1, top - 2, uint64_t{1} << 63}},
         (WideCost(1) << 65) - 5},
        // 2^53 + 1 against 2^53, which a double cannot tell apart.
        {"2^53 + 1 against 2^53", {2, {{-1, -2}}, {{1}, {2}}, {(uint64_t{1} << 53) + 1, uint64_t{1} << 53}},
         WideCost(1) << 53},
        // A hard unit falsifies a soft literal before the search: charged as is.
        {"hard unit", {2, {{-1}}, {{1}, {2}, {-2}}, {7, 2, 5}}, 9},
        // The hard clauses alone fail.
        {"unsatisfiable", {2, {{1}, {-1, 2}, {-2}}, {{1}, {2}}, {1, 2}}, -1},
        // Nothing needs to be falsified.
        {"free", {3, {{1, 2}}, {{1}, {3}, {1, 3}}, {4, 9, 2}}, 0},
        // Pigeons: three of x1..x3 would need two holes; one of weight 2 or
        // 3 goes, and the soft clause (x1 | x2) of weight 100 must hold.
        // At most one of four: three are paid, the relaxed bounds of the
        // cardinality constraints carry the weights on.
        {"exclusive four",
         {4, {{-1, -2}, {-1, -3}, {-1, -4}, {-2, -3}, {-2, -4}, {-3, -4}}, {{1}, {2}, {3}, {4}}, {6, 5, 5, 4}},
         14},
        // At most two of five (every triple excluded), with a heavy clause.
        {"two of five",
         {5, {}, {{1}, {2}, {3}, {4}, {5}, {-1, -2}}, {3, 3, 4, 4, 2, 20}},
         8},
        {"core and cardinality",
         {3, {{-1, -2}, {-1, -3}, {-2, -3}}, {{1}, {2}, {3}, {1, 2}, {-3}}, {5, 3, 2, 100, 1}},
         5},
    };
    for (int a = 1; a <= 5; ++a)
        for (int b = a + 1; b <= 5; ++b)
            for (int d = b + 1; d <= 5; ++d) cases[cases.size() - 2].p.hard.push_back({-a, -b, -d});
    for (const auto& c : cases) {
        ASSERT_EQ(bruteForceExact(c.p), c.optimum) << c.name;
        for (int mask = 0; mask < 16; ++mask) {
            Options opt{(mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0};
            expectOptimal(c.p, runSearch(c.p, opt), c.optimum, std::string(c.name) + " mask " + std::to_string(mask));
        }
    }
}

TEST(WeightedSearch, GroupsAndHardeningDoTheirWork) {
    // Four mutually exclusive literals: one group charges 3 x 5 at once.
    Problem p{4, {}, {{1}, {2}, {3}, {4}}, {9, 8, 7, 5}};
    for (int a = 1; a <= 4; ++a)
        for (int b = a + 1; b <= 4; ++b) p.hard.push_back({-a, -b});
    Outcome out = runSearch(p, {});
    expectOptimal(p, out, 20, "group");
    EXPECT_GE(out.stats.am1Groups, 1u);

    // x (weight 1000) against y (1): once a model of cost 1 is known, x is
    // heavier than the gap and becomes hard.
    Problem h{2, {{-1, -2}}, {{1}, {2}, {2}}, {1000, 1, 1}};
    Outcome hout = runSearch(h, {false, true, true});
    expectOptimal(h, hout, 2, "hardening");
    EXPECT_GE(hout.stats.hardened, 1u);
}

TEST(WeightedSearch, ExclusiveGroupIsChargedExactly) {
    // Five pairwise exclusive literals 9, 8, 7, 5, 3 and an exclusive pair
    // 4 / 2: the detection alone (greedy or by cliques) charges 23 = sum - max
    // in four rounds and 2 for the pair, so the first model closes the gap
    // without a single core.
    Problem p{7, {}, {{1}, {2}, {3}, {4}, {5}, {6}, {-7}}, {9, 8, 7, 5, 3, 4, 2}};
    for (int a = 1; a <= 5; ++a)
        for (int b = a + 1; b <= 5; ++b) p.hard.push_back({-a, -b});
    p.hard.push_back({-6, 7});
    ASSERT_EQ(bruteForce(p), 25);
    // Cliques charge it all when their groups take the lighter literals too.
    Options extended;
    extended.extendCliques = true;
    for (bool exact : {false, true}) {
        Outcome out = runSearch(p, extended, exact);
        expectOptimal(p, out, 25, exact ? "cliques" : "greedy");
        EXPECT_EQ(out.stats.cores, 0u) << exact;
        EXPECT_EQ(out.stats.am1Groups, 5u) << exact;
        EXPECT_EQ(out.stats.am1Cliques > 0, exact);
    }
    // Plain cliques (the default) leave the rest to cores.
    Outcome plain = runSearch(p, {}, true);
    expectOptimal(p, plain, 25, "plain cliques");
    EXPECT_GT(plain.stats.am1Cliques, 0u);
}

TEST(WeightedSearch, WeightedCliquesMatchBruteForce) {
    // Weighted maximum clique: a vertex's soft unit costs its weight when
    // left out, non-adjacent vertices exclude each other. The exclusion graph
    // is dense, so groups come from its cliques, round after round.
    std::mt19937_64 rng(4242);
    int withCliques = 0;
    for (int it = 0; it < 300; ++it) {
        Problem p;
        p.nVars = 6 + static_cast<int>(rng() % 7);
        for (int v = 1; v <= p.nVars; ++v) {
            p.soft.push_back({v});
            p.weights.push_back(it % 2 ? 1 + rng() % 200 : uint64_t{1} << (rng() % 30));
        }
        for (int a = 1; a <= p.nVars; ++a)
            for (int b = a + 1; b <= p.nVars; ++b)
                if (rng() % 10 < 6) p.hard.push_back({-a, -b});
        Options opt{it % 3 != 0, it % 4 != 0, true, it % 5 != 0};
        opt.extendCliques = it % 7 < 3;  // both kinds of groups
        Outcome out = runSearch(p, opt);
        expectOptimal(p, out, bruteForce(p), "graph " + std::to_string(it));
        if (out.stats.am1Cliques > 0) ++withCliques;
        if (HasFailure()) return;
    }
    EXPECT_GT(withCliques, 150);
}

TEST(WeightedSearch, StrataStayFewWithManyDistinctWeights) {
    // 40 independent soft pairs x / -x with distinct weights from 1 to 2^39:
    // halving the threshold needs about 40 strata, not one per weight pair.
    Problem p;
    p.nVars = 12;
    std::mt19937_64 rng(7);
    for (int i = 0; i < 60; ++i) {
        int v = 1 + static_cast<int>(rng() % 12);
        p.soft.push_back({(rng() & 1) ? v : -v});
        p.weights.push_back(1 + rng() % (uint64_t{1} << 39));
    }
    Outcome out = runSearch(p, {false, false, true});
    expectOptimal(p, out, bruteForce(p), "strata");
    EXPECT_LE(out.stats.strata, 41u);
}

TEST(WeightedSearch, AStratumIsSolvedOnceWhileItsAssumptionsStay) {
    // Weights 4, 3, 2 start in one stratum (threshold 2); the exclusion of x1
    // and x2 is a core that leaves x1 with weight 1, below the threshold.
    // Exactly one lowering follows (to 1, for x1); a stratum solved again
    // with the same assumptions would count a second one.
    Problem p;
    p.nVars = 3;
    p.soft = {{1}, {2}, {3}};
    p.weights = {4, 3, 2};
    p.hard = {{-1, -2}};
    Outcome out = runSearch(p, {false, false, true, true, false});
    expectOptimal(p, out, 3, "three weights, one exclusion");
    EXPECT_EQ(out.stats.cores, 1u);
    EXPECT_EQ(out.stats.strata, 1u);
}

// A model offered from outside bounds the solve: stopped before its first
// SAT call, the search answers with it; a cheaper one replaces a dearer one
// and never the other way round; a solve run to its end is still optimal.
TEST(WeightedSearch, OfferedModelsBoundTheSolve) {
    Velmora engine(0, new VovOredozu41());
    for (int v = 1; v <= 3; ++v) engine.newVar(true);
    // x1 or x2 or x3; each true variable costs its index.
    engine.addHard({1, 2, 3});
    VelmoraWeighted::WeightedSearch& search = engine.weightedSearch();
    search.incremental = true;
    for (int v = 1; v <= 3; ++v) search.setWeight(-v, static_cast<uint64_t>(v));
    auto model = [](bool a, bool b, bool c) { return std::vector<bool>{false, a, b, c}; };
    int stopAtOnce = 1;
    StopRequest stop(&stopAtOnce, [](void* left) { return *static_cast<int*>(left); });
    struct Case {
        std::vector<bool> offered;
        int expectedCost;
    };
    const Case cases[] = {{model(false, false, true), 3}, {model(true, true, true), 3}, {model(false, true, false), 2}};
    for (const Case& c : cases) {
        search.offerModel(c.offered);
        EXPECT_EQ(search.solve({}, &stop), VelmoraWeighted::WeightedSearch::Outcome::Stopped);
        ASSERT_TRUE(search.hasModel());
        EXPECT_EQ(search.modelCost(), c.expectedCost);
    }
    EXPECT_EQ(search.solve({}, nullptr), VelmoraWeighted::WeightedSearch::Outcome::Optimum);
    EXPECT_EQ(search.modelCost(), 1);
    EXPECT_TRUE(engine.getValue(1));
    // The phase hook runs before the first core and may offer models there;
    // the solve still ends with the optimum.
    search.setWeight(-1, 5);  // now x2 alone is the optimum, cost 2
    int phases = 0;
    search.onPhase = [&](VelmoraWeighted::WeightedSearch& s) {
        if (phases++ == 0) s.offerModel(model(false, true, false));
    };
    EXPECT_EQ(search.solve({}, nullptr), VelmoraWeighted::WeightedSearch::Outcome::Optimum);
    EXPECT_EQ(search.modelCost(), 2);
    EXPECT_GE(phases, 1);
    EXPECT_TRUE(engine.getValue(2));
}

// Random instances: few variables so the oracle can enumerate, mixed clause
// lengths, some with many exclusive pairs, weights drawn from several
// regimes (small, wide, powers of two up to 2^40, two values only; with
// `huge`: near 2^32, 2^53, 2^62, 2^63 and 2^64 - 1, spread up to 2^64 - 1,
// or all within 16 of 2^64 - 1).
Problem randomProblem(std::mt19937_64& rng, bool huge = false) {
    Problem p;
    p.nVars = 3 + static_cast<int>(rng() % 9);
    auto lit = [&]() {
        int v = 1 + static_cast<int>(rng() % static_cast<uint64_t>(p.nVars));
        return (rng() & 1) ? v : -v;
    };
    int regime = static_cast<int>(rng() % 4);
    auto weight = [&]() -> uint64_t {
        if (huge) {
            if (regime == 0) return UINT64_MAX - rng() % (uint64_t{1} << (rng() % 63));
            // Nearly equal: the gaps between the bounds stay small, so
            // linear phases run over constraints of huge weight.
            if (regime == 1) return UINT64_MAX - rng() % 16;
            const int bits[] = {32, 53, 62, 63};
            const uint64_t near = rng() % 5 == 0 ? UINT64_MAX : uint64_t{1} << bits[rng() % 4];
            return near - rng() % 3;  // the power itself or just below
        }
        switch (regime) {
            case 0: return 1 + rng() % 3;
            case 1: return 1 + rng() % 100;
            case 2: return uint64_t{1} << (rng() % 41);
            default: return (rng() & 1) ? 5 : 7;
        }
    };
    int nHard = static_cast<int>(rng() % static_cast<uint64_t>(p.nVars + 1));
    for (int i = 0; i < nHard; ++i) {
        std::vector<int> c;
        for (int j = 0, len = 1 + static_cast<int>(rng() % 3); j < len; ++j) c.push_back(lit());
        p.hard.push_back(c);
    }
    if (rng() & 1)
        for (int a = 1; a <= p.nVars; ++a)
            for (int b = a + 1; b <= p.nVars; ++b)
                if (rng() % 3 == 0) p.hard.push_back({-a, -b});
    if (rng() & 1)
        for (int a = 1; a <= p.nVars; ++a) {
            p.soft.push_back({a});
            p.weights.push_back(weight());
        }
    int maxLen = (rng() & 1) ? 2 : 3;
    for (int i = 0, n = 1 + static_cast<int>(rng() % static_cast<uint64_t>(3 * p.nVars)); i < n; ++i) {
        std::vector<int> c;
        for (int j = 0, len = 1 + static_cast<int>(rng() % static_cast<uint64_t>(maxLen)); j < len; ++j)
            c.push_back(lit());
        p.soft.push_back(c);
        p.weights.push_back(weight());
    }
    return p;
}

TEST(WeightedSearch, MatchesBruteForceOnRandomInstances) {
    std::mt19937_64 rng(20261220);
    int withCores = 0, linearProofs = 0, linearModels = 0, budgetOuts = 0, widened = 0;
    for (int it = 0; it < 1000; ++it) {
        Problem p = randomProblem(rng);
        Options opt{it % 3 != 0, it % 2 != 0, it % 5 != 0, it % 4 != 1, it % 7 != 3, it % 6 == 5};
        Outcome out = runSearch(p, opt);
        expectOptimal(p, out, bruteForce(p), "instance " + std::to_string(it));
        if (out.stats.cores > 0) ++withCores;
        if (out.stats.linearProved) ++linearProofs;
        if (out.stats.linearModels > 0) ++linearModels;
        if (out.stats.coreBudgetOuts > 0) ++budgetOuts;
        if (out.widenedCards > 0) ++widened;
        if (HasFailure()) return;
    }
    // The instances must exercise the core loop, not only the first model,
    // the linear phase must both find models and prove optima, with tiny
    // budgets calls of both phases must run out and hand over to the other,
    // and some cores' totalizers must grow past the width they were built with.
    EXPECT_GT(withCores, 250);
    EXPECT_GT(linearProofs, 50);
    EXPECT_GT(linearModels, 20);
    EXPECT_GT(budgetOuts, 10);
    EXPECT_GE(widened, 5) << "too few instances widened a totalizer";
}

TEST(WeightedSearch, MatchesBruteForceWithHugeWeights) {
    std::mt19937_64 rng(1844674407);
    int withCores = 0, beyond64 = 0, linearPhases = 0;
    for (int it = 0; it < 400; ++it) {
        Problem p = randomProblem(rng, true);
        Options opt{it % 3 != 0, it % 2 != 0, it % 5 != 0, it % 4 != 1, it % 7 != 3, it % 6 == 5};
        Outcome out = runSearch(p, opt);
        const WideCost expected = bruteForceExact(p);
        expectOptimal(p, out, expected, "instance " + std::to_string(it));
        if (out.stats.cores > 0) ++withCores;
        if (expected > WideCost(UINT64_MAX)) ++beyond64;
        if (out.stats.linearAttempts > 0) ++linearPhases;
        if (HasFailure()) return;
    }
    EXPECT_GT(withCores, 100);
    EXPECT_GT(beyond64, 50) << "too few optima beyond 64 bits";
    EXPECT_GT(linearPhases, 0) << "no linear phase ran";
}

// The linear phases as the first resort: the core phase runs out of budget
// at once, so each instance is mostly solved by linear phases starting from
// the best model, at coarse resolutions (the weights divided by up to 2^20)
// that are refined until the exact one proves the optimum. Families of unit,
// mixed and huge weights; every answer against brute force.
TEST(WeightedSearch, LinearPhasesFromTheBestModelMatchBruteForce) {
    struct Family {
        const char* name;
        bool huge;
        bool unit;  // every soft weight 1: only the weights of constraints can be divided
        int instances;
    };
    const Family families[] = {{"unit", false, true, 300}, {"mixed", false, false, 300}, {"huge", true, false, 150}};
    const uint64_t divisors[] = {1, 4, uint64_t{1} << 20};
    std::mt19937_64 rng(25012027);
    for (const Family& f : families) {
        int linearModels = 0, refined = 0, linearProofs = 0, budgetOuts = 0;
        for (int it = 0; it < f.instances; ++it) {
            Problem p = randomProblem(rng, f.huge);
            if (f.unit) std::fill(p.weights.begin(), p.weights.end(), 1);
            Options opt;
            opt.am1 = it % 3 != 0;
            opt.hardening = it % 2 != 0;
            opt.stratification = it % 5 != 0;
            opt.minimization = it % 4 != 1;
            opt.linearFirst = true;
            opt.linearDivisor = divisors[it % 3];
            opt.linearRetries = it % 4 == 0 ? 0 : 8;
            opt.linearConflicts = it % 2 == 0 ? 1 : 50;
            opt.linearTargetPhases = (it / 3) % 3;
            const std::string where = std::string(f.name) + " instance " + std::to_string(it);
            Outcome out = runSearch(p, opt);
            expectOptimal(p, out, bruteForceExact(p), where);
            if (out.stats.linearModels > 0) ++linearModels;
            if (out.stats.linearRefinements > 0) ++refined;
            if (out.stats.linearProved) ++linearProofs;
            if (out.stats.coreBudgetOuts > 0) ++budgetOuts;
            if (HasFailure()) return;
        }
        // The linear phases must find models, refine their resolution and
        // prove optima, after core calls that ran out of budget.
        EXPECT_GT(linearModels, f.instances / 40) << f.name;
        if (!f.unit) {
            EXPECT_GT(refined, f.instances / 40) << f.name;
        }
        EXPECT_GT(linearProofs, f.instances / 40) << f.name;
        EXPECT_GT(budgetOuts, f.instances / 40) << f.name;
    }
}

}  // namespace
