// The at-most-one encodings of the solver interface: the exact clauses and
// variables for small sets, the sizes of the bimander groups, and by brute
// force that exactly the assignments with at most one true literal extend to
// a model of the encoding.
#include <gtest/gtest.h>

#include <vector>

#include "tests/cards/card_testkit.h"

using cardtest::Dpll;
using cardtest::RecordingSAT;

namespace {

std::vector<int> firstVars(int n) {
    std::vector<int> lits;
    for (int v = 1; v <= n; v++) lits.push_back(v);
    return lits;
}

TEST(AtMostOne, SmallSetsGetTheirExactClauses) {
    struct Case {
        std::vector<int> lits;
        int existing;  // variables already in the solver
        std::vector<std::string> log;
    } cases[] = {
        {{}, 4, {}},
        {{3}, 4, {}},
        // Two literals: the pairwise clause, then one bit telling them apart.
        {{3, -4}, 4, {"clause -3 4", "var 5", "clause -3 -5", "clause 4 5"}},
        // Three literals: groups {l0, l1} and {l2}; one bit inside the first
        // group, none inside the second, one bit for the two groups.
        {{1, 2, 3}, 3,
         {"var 4", "clause -1 -4", "clause -2 4", "var 5", "clause -1 -5", "clause -2 -5", "clause -3 5"}},
    };
    for (const Case& c : cases) {
        RecordingSAT s(c.existing);
        s.AtMostOne(c.lits);
        EXPECT_EQ(s.log, c.log) << c.lits.size() << " literals";
    }
}

TEST(AtMostOne, BimanderSizes) {
    struct Case {
        int n, vars, clauses;
    } cases[] = {
        {4, 3, 8},    // m = 2: two groups of two, one bit each, one group bit
        {9, 8, 36},   // m = 3: three groups of three, two bits each, two group bits
        {10, 7, 40},  // m = 5: two groups of five, three bits each, one group bit
        {25, 9, 125}, // m = 13: groups of 13 and 12, four bits each, one group bit
    };
    for (const Case& c : cases) {
        RecordingSAT s(c.n);
        s.AtMostOne(firstVars(c.n));
        EXPECT_EQ(s.newVarCalls, c.vars) << c.n;
        EXPECT_EQ(s.decisionVarsCreated, c.vars) << c.n << ": auxiliary variables are decision variables";
        EXPECT_EQ(static_cast<int>(s.clauses.size()), c.clauses) << c.n;
        for (const auto& clause : s.clauses) {
            ASSERT_EQ(clause.size(), 2u);
            EXPECT_LT(clause[0], 0) << "the constrained literal comes first";
            EXPECT_GE(-clause[0], 1);
            EXPECT_LE(-clause[0], c.n);
            EXPECT_GT(std::abs(clause[1]), c.n) << "the auxiliary literal comes second";
        }
    }
}

TEST(AtMostOne, AllowsExactlyTheAssignmentsWithAtMostOneTrueLiteral) {
    for (int n = 0; n <= 12; n++) {
        // Mixed polarities, so the encoding is checked on literals, not variables.
        std::vector<int> lits;
        for (int v = 1; v <= n; v++) lits.push_back(v % 3 == 0 ? -v : v);
        RecordingSAT s(n);
        s.AtMostOne(lits);
        Dpll dpll(s.clauses, s.vars);
        for (unsigned mask = 0; mask < (1u << n); mask++) {
            std::vector<int> assumptions;
            int trueCount = 0;
            for (int i = 0; i < n; i++) {
                const bool isTrue = (mask >> i) & 1;
                trueCount += isTrue;
                assumptions.push_back(isTrue ? lits[i] : -lits[i]);
            }
            ASSERT_EQ(dpll.solve(assumptions), trueCount <= 1) << "n " << n << " mask " << mask;
        }
    }
}

}  // namespace
