// The weighted sum bound of the linear phase: for every assignment of the
// leaves and every bound up to the limit, "at most bound" is satisfiable
// exactly when the true leaves weigh at most the bound (also when an input is
// the list of bound literals of a cardinality constraint); the encoding is inert
// while its guard is false, a too large encoding adds nothing, and a few
// distinct weights give a small encoding.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "cards/cardincremental.h"
#include "engine/weighted_sum.h"
#include "engine/vovoredozu41.h"

namespace {

using VelmoraWeighted::WeightedSum;

struct Case {
    std::vector<uint64_t> weights;
    uint64_t limit;
};

// For every assignment of variables 1..n (bit v-1 of `bits` is variable v)
// and every bound up to the limit: "at most bound" holds exactly when the
// inputs weigh at most the bound, and binds nothing without the guard.
template <class WeightOf>
void expectExactForEveryAssignment(VovOredozu41& sat, const WeightedSum& sum, int n, uint64_t limit,
                                   WeightOf weightOf) {
    for (uint32_t bits = 0; bits < (1u << n); ++bits) {
        std::vector<int> fixed;
        for (int v = 1; v <= n; ++v) fixed.push_back(((bits >> (v - 1)) & 1u) ? v : -v);
        uint64_t weight = weightOf(bits);
        for (uint64_t bound = 0; bound <= limit; ++bound) {
            std::vector<int> assumed = fixed;
            assumed.push_back(sum.guard());
            int lit = sum.atMost(bound);
            if (lit != 0) assumed.push_back(lit);
            ASSERT_EQ(sat.solve(assumed), weight <= bound)
                << "bits " << bits << " weight " << weight << " bound " << bound << " limit " << limit;
            if (lit != 0) {
                assumed[assumed.size() - 2] = -sum.guard();
                ASSERT_TRUE(sat.solve(assumed));
            }
        }
    }
}

// Leaves are literals of variables 1..n, some of them negative.
void checkExhaustively(const Case& c, std::mt19937& rng) {
    VovOredozu41 sat;
    const int n = static_cast<int>(c.weights.size());
    for (int v = 1; v <= n; ++v) sat.newVar(true);
    std::vector<WeightedSum::Step> leaves;
    std::vector<WeightedSum::Input> inputs;
    for (int v = 1; v <= n; ++v) {
        leaves.push_back({(rng() & 1) ? v : -v, c.weights[static_cast<size_t>(v - 1)]});
        inputs.push_back({leaves.back()});
    }
    WeightedSum sum;
    ASSERT_TRUE(sum.build(&sat, inputs, c.limit, 1000000));
    expectExactForEveryAssignment(sat, sum, n, c.limit, [&](uint32_t bits) {
        uint64_t weight = 0;
        for (int v = 1; v <= n; ++v) {
            const auto& leaf = leaves[static_cast<size_t>(v - 1)];
            if ((leaf.lit > 0) == bool((bits >> (v - 1)) & 1u)) weight += leaf.value;
        }
        return weight;
    });
}

TEST(WeightedSum, BoundHoldsExactlyWhenTheTrueLeavesWeighLittleEnough) {
    std::mt19937 rng(7);
    // Fixed shapes: one leaf, equal weights, a weight above the limit,
    // weights summing exactly to the limit, and a zero weight (no leaf).
    std::vector<Case> cases = {
        {{3}, 5}, {{7}, 4}, {{1, 1, 1, 1, 1, 1}, 3}, {{2, 9, 4}, 6}, {{5, 5, 5}, 15}, {{4, 0, 3, 6}, 8},
        {{1, 2, 4, 8, 16, 32, 64}, 50},
    };
    for (int r = 0; r < 25; ++r) {
        Case c;
        int n = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < n; ++i) c.weights.push_back(1 + rng() % 12);
        c.limit = 1 + rng() % 30;
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        checkExhaustively(c, rng);
        if (HasFailure()) return;
    }
}

// Inputs of several steps: the bound literals of a totalizer over a few
// variables, as the search passes them, next to single literals. The input
// weighs first + (count - 1) * step when count > 0 of its variables are true.
TEST(WeightedSum, ConstraintBoundsCountAsOneInput) {
    std::mt19937 rng(11);
    for (int round = 0; round < 12; ++round) {
        VovOredozu41 sat;
        const int n = 2 + static_cast<int>(rng() % 4);  // variables under the constraint
        const int m = 1 + static_cast<int>(rng() % 3);  // single literals
        for (int v = 1; v <= n + m; ++v) sat.newVar(true);
        std::vector<int> lits;
        for (int v = 1; v <= n; ++v) lits.push_back(v);
        CardIncremental_Lazy card(&sat, lits, 1);
        uint64_t first = 1 + rng() % 5, step = 1 + rng() % 4, limit = 1 + rng() % 14;
        WeightedSum::Input chain{{-(card <= 0u), first}};
        for (unsigned k = 1; chain.back().value <= limit && k < static_cast<unsigned>(n); ++k)
            chain.push_back({-(card <= k), chain.back().value + step});
        std::vector<WeightedSum::Input> inputs{chain};
        std::vector<uint64_t> single;
        for (int v = n + 1; v <= n + m; ++v) {
            single.push_back(1 + rng() % 6);
            inputs.push_back({{v, single.back()}});
        }
        WeightedSum sum;
        ASSERT_TRUE(sum.build(&sat, inputs, limit, 1000000));
        expectExactForEveryAssignment(sat, sum, n + m, limit, [&](uint32_t bits) {
            uint64_t weight = 0, count = 0;
            for (int v = 1; v <= n + m; ++v) {
                if (!((bits >> (v - 1)) & 1u)) continue;
                if (v <= n) ++count;
                else weight += single[static_cast<size_t>(v - n - 1)];
            }
            return count > 0 ? weight + first + (count - 1) * step : weight;
        });
        if (HasFailure()) return;
    }
}

TEST(WeightedSum, TooLargeAnEncodingAddsNothing) {
    VovOredozu41 sat;
    std::vector<WeightedSum::Input> leaves;
    for (int v = 1; v <= 40; ++v) {
        sat.newVar(true);
        leaves.push_back({{v, static_cast<uint64_t>(v)}});
    }
    EXPECT_FALSE(WeightedSum::fits(leaves, 300, 1000));
    WeightedSum sum;
    EXPECT_FALSE(sum.build(&sat, leaves, 300, 1000));
    EXPECT_EQ(sat.nVars(), 40u);
    EXPECT_EQ(sat.nClauses(), 0u);
    EXPECT_FALSE(WeightedSum::fits(leaves, WeightedSum::kMaxLimit + 1, static_cast<size_t>(-1)));
    ASSERT_TRUE(WeightedSum::fits(leaves, 300, 10000000));
    EXPECT_TRUE(sum.build(&sat, leaves, 300, 10000000));
    EXPECT_GT(sat.nClauses(), 1000u);
}

// A few distinct weights (as in timetabling: 1, 2, 3 and 9) make about one
// totalizer per weight: far fewer clauses than merging mixed values early,
// so the exact sum fits where it would otherwise need a coarser resolution.
TEST(WeightedSum, FewDistinctWeightsMakeASmallEncoding) {
    struct Case {
        std::vector<uint64_t> weights;  // cycled over the leaves
        int leaves;
        uint64_t limit;
        size_t maxClauses;
    };
    const Case cases[] = {
        {{1, 2, 3, 9}, 480, 240, 150000},
        {{2, 3}, 300, 200, 60000},
        {{5}, 400, 300, 130000},
    };
    for (const Case& c : cases) {
        std::vector<WeightedSum::Input> leaves;
        for (int v = 1; v <= c.leaves; ++v)
            leaves.push_back({{v, c.weights[static_cast<size_t>(v) % c.weights.size()]}});
        VovOredozu41 sat;
        for (int v = 1; v <= c.leaves; ++v) sat.newVar(true);
        WeightedSum sum;
        ASSERT_TRUE(sum.build(&sat, leaves, c.limit, c.maxClauses)) << c.leaves << " leaves, limit " << c.limit;
        // Still exact: random assignments, bounds at and around their weight
        // (most of them within the limit).
        std::mt19937 rng(static_cast<unsigned>(c.leaves));
        for (int round = 0; round < 6; ++round) {
            std::vector<int> assumed;
            uint64_t weight = 0;
            const unsigned share = 6 + rng() % 12;  // about one leaf in `share` true
            for (int v = 1; v <= c.leaves; ++v) {
                const bool on = rng() % share == 0;
                assumed.push_back(on ? v : -v);
                if (on) weight += leaves[static_cast<size_t>(v - 1)][0].value;
            }
            assumed.push_back(sum.guard());
            for (uint64_t bound : {weight - 1, weight, weight + 1}) {
                if (weight == 0 || bound > c.limit) continue;
                std::vector<int> withBound = assumed;
                if (int lit = sum.atMost(bound)) withBound.push_back(lit);
                EXPECT_EQ(sat.solve(withBound), weight <= bound) << "weight " << weight << " bound " << bound;
            }
        }
    }
}

}  // namespace
