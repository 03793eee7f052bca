// The SAT back end VovOredozu41 over Arvok: variable numbering, clause
// translation, the three solve forms, budgets, conflicts, propagation, clone.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "arvok/core/Solver.h"
#include "engine/vovoredozu41.h"
#include "tests/engine/engine_support.h"

namespace {

using namespace engine_test;

TEST(EngineAdapter, VariablesAreNumberedFromOne) {
    VovOredozu41 s;
    EXPECT_EQ(s.nVars(), 0u);
    EXPECT_EQ(s.newVar(), 1);
    EXPECT_EQ(s.newVar(false), 2);  // decision flag ignored, numbering unaffected
    EXPECT_EQ(s.newVar(), 3);
    EXPECT_EQ(s.nVars(), 3u);
    // The reserved variable 0 never appears in a model or a conflict.
    s.addClause({-1, 2});
    s.addClause({1});
    ASSERT_TRUE(s.solve());
    EXPECT_TRUE(s.getValue(1));
    EXPECT_TRUE(s.getValue(2));
}

TEST(EngineAdapter, ZerosInsideAClauseAreSkipped) {
    VovOredozu41 s;
    s.newVar();
    s.newVar();
    s.addClause({1, 0, 2});
    EXPECT_EQ(s.nClauses(), 1u);
    EXPECT_EQ(s.arvok()->problemClauses.size(), 1);
    // Forbidding both literals must now contradict the clause (1 or 2).
    EXPECT_FALSE(s.solve({-1, -2}));
    EXPECT_TRUE(s.solve({-1}));
    EXPECT_TRUE(s.getValue(2));
}

TEST(EngineAdapter, UnitClauseGivesAOneLiteralConflict) {
    VovOredozu41 s;
    const int a = s.newVar(), b = s.newVar();
    s.addClause({-a});
    EXPECT_FALSE(s.solve({a, b}));
    EXPECT_EQ(s.getConflict(), std::vector<int>{-a});
    EXPECT_EQ(s.sizeConflict(), 1u);
    // Still satisfiable without assumptions; the model is readable.
    EXPECT_TRUE(s.solve());
    EXPECT_FALSE(s.getValue(static_cast<unsigned>(a)));
}

TEST(EngineAdapter, ConflictNamesTheFailedAssumptions) {
    VovOredozu41 s;
    const int a = s.newVar(), b = s.newVar(), c = s.newVar();
    s.addClause({-a, -c});
    EXPECT_FALSE(s.solve({a, b, c}));
    std::vector<int> conflict = s.getConflict();
    std::set<int> got(conflict.begin(), conflict.end());
    EXPECT_EQ(got, (std::set<int>{-a, -c}));
}

TEST(EngineAdapter, SkipLiteralLeavesOutEveryOccurrenceInEveryContainer) {
    VovOredozu41 s;
    const int a = s.newVar(), b = s.newVar();
    s.addClause({-a, -b});
    const std::vector<int> vec{a, b, a};
    const std::list<int> lst{a, b, a};
    const std::set<int> st{a, b};
    // skip 0: everything assumed -> unsatisfiable.
    EXPECT_EQ(s.solveLimited(vec, 100, 0), -1);
    EXPECT_EQ(s.solveLimited(lst, 100, 0), -1);
    EXPECT_EQ(s.solveLimited(st, 100, 0), -1);
    // Skipping a (twice in the vector and the list) leaves b alone: satisfiable.
    EXPECT_EQ(s.solveLimited(vec, 100, a), 1);
    EXPECT_TRUE(s.getValue(static_cast<unsigned>(b)));
    EXPECT_EQ(s.solveLimited(lst, 100, a), 1);
    EXPECT_EQ(s.solveLimited(st, 100, a), 1);
    EXPECT_EQ(s.solveLimited(st, 100, b), 1);
    EXPECT_TRUE(s.getValue(static_cast<unsigned>(a)));
}

TEST(EngineAdapter, ConflictBudgetIsCountedFromTheCurrentConflicts) {
    VovOredozu41 s;
    addPigeonhole(s, 9, 8);
    Arvok::Solver* arvok = s.arvok();
    for (int round = 0; round < 3; round++) {
        const uint64_t before = arvok->conflictCount;
        EXPECT_EQ(s.solveLimited(std::vector<int>{}, 200, 0), 0) << "round " << round;
        // A budget relative to the conflicts so far lets every call search.
        EXPECT_GE(arvok->conflictCount - before, 200u) << "round " << round;
    }
}

TEST(EngineAdapter, PropagateReportsImpliedLiteralsAndRestoresTheLevel) {
    VovOredozu41 s;
    const int a = s.newVar(), b = s.newVar(), c = s.newVar(), d = s.newVar();
    s.addClause({-a, b});
    s.addClause({-b, c});
    s.addClause({-c, -d});
    s.addClause({d, -b, a});  // not unit under a

    std::vector<int> implied{42};
    ASSERT_TRUE(s.propagate({a}, implied));
    EXPECT_EQ(implied, (std::vector<int>{a, b, c, -d}));
    EXPECT_EQ(s.arvok()->decisionLevel(), 0);

    // An assumption falsified by propagation: false, implied untouched.
    implied = {7};
    EXPECT_FALSE(s.propagate({a, d}, implied));
    EXPECT_EQ(implied, std::vector<int>{7});
    EXPECT_EQ(s.arvok()->decisionLevel(), 0);

    // A conflict during propagation: false, implied untouched, level restored.
    s.addClause({-a, -c, d});
    EXPECT_FALSE(s.propagate({a}, implied));
    EXPECT_EQ(implied, std::vector<int>{7});
    EXPECT_EQ(s.arvok()->decisionLevel(), 0);
}

TEST(EngineAdapter, PropagateOfTrueAssumptionsIsEmptyAndOfFalseOnesFails) {
    VovOredozu41 s;
    const int a = s.newVar(), b = s.newVar();
    s.addClause({a});
    s.addClause({-b});
    std::vector<int> implied{1, 2, 3};
    EXPECT_TRUE(s.propagate({a}, implied));
    EXPECT_TRUE(implied.empty());
    implied = {5};
    EXPECT_FALSE(s.propagate({b}, implied));
    EXPECT_EQ(implied, std::vector<int>{5});
    EXPECT_FALSE(s.propagate({a, b}, implied));
    EXPECT_EQ(s.arvok()->decisionLevel(), 0);
    // The check leaves the search's phase-saving setting alone.
    const int phase = s.arvok()->phaseSaving;
    s.propagate({a}, implied);
    EXPECT_EQ(s.arvok()->phaseSaving, phase);
}

TEST(EngineAdapter, PropagateOnAnUnsatisfiableSolverFails) {
    VovOredozu41 s;
    const int a = s.newVar();
    s.addClause({a});
    s.addClause({-a});
    std::vector<int> implied{9};
    EXPECT_FALSE(s.propagate({}, implied));
    EXPECT_EQ(implied, std::vector<int>{9});
    EXPECT_FALSE(s.solve());
    EXPECT_TRUE(s.getConflict().empty());
}

TEST(EngineAdapter, CloneIsIndependent) {
    VovOredozu41 s;
    const int a = s.newVar(), b = s.newVar();
    s.addClause({a, b});
    VirtualSAT* copy = s.clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->nVars(), 2u);
    copy->addClause({-a});
    copy->addClause({-b});
    EXPECT_FALSE(copy->solve());
    EXPECT_TRUE(s.solve({-a}));
    EXPECT_EQ(s.nClauses(), 1u);
    EXPECT_EQ(copy->newVar(), 3);
    EXPECT_EQ(s.nVars(), 2u);
    delete copy;
}

// A copy made before the first search searches exactly as a solver fed the
// same variables and clauses from its creation (the program defers its
// minimisation solvers to such copies): same answers, conflicts and models
// over a run of budgeted solves under assumptions, for random 3-SAT
// formulas near the threshold (many conflicts, both answers).
TEST(EngineAdapter, CopyBeforeSearchingSearchesAsAFedSolver) {
    std::mt19937 rng(7);
    int answers[3] = {0, 0, 0};  // -1, 0, 1
    uint64_t conflicts = 0;
    for (int round = 0; round < 6; round++) {
        const int n = 60 + 10 * round;
        VovOredozu41 fed, original;
        std::uniform_int_distribution<int> var(1, n), coin(0, 1);
        for (int v = 0; v < n; v++) {
            const bool decision = v % 7 != 3;
            fed.newVar(decision);
            original.newVar(decision);
        }
        for (int c = 0; c < 4.2 * n; c++) {
            std::vector<int> clause;
            for (int k = 0; k < 3; k++) clause.push_back(coin(rng) ? var(rng) : -var(rng));
            fed.addClause(clause);
            original.addClause(clause);
        }
        std::unique_ptr<VirtualSAT> copy(original.clone());
        auto* copied = static_cast<VovOredozu41*>(copy.get());
        for (int call = 0; call < 25; call++) {
            std::vector<int> assumed;
            for (int k = 0; k < 1 + call % 5; k++) assumed.push_back(coin(rng) ? var(rng) : -var(rng));
            const int a = fed.solveLimited(assumed, 200, 0), b = copy->solveLimited(assumed, 200, 0);
            ASSERT_EQ(a, b) << "round " << round << " call " << call;
            answers[a + 1]++;
            ASSERT_EQ(fed.arvok()->conflictCount, copied->arvok()->conflictCount) << "round " << round << " call " << call;
            if (a == 1) {
                for (int v = 1; v <= n; v++) ASSERT_EQ(fed.getValue(v), copy->getValue(v)) << v;
            } else if (a == -1) {
                EXPECT_EQ(fed.getConflict(), copy->getConflict());
            }
        }
        conflicts += fed.arvok()->conflictCount;
    }
    // The runs searched, and gave both answers.
    EXPECT_GT(answers[0], 0);
    EXPECT_GT(answers[2], 0);
    EXPECT_GT(conflicts, 100u);
}

}  // namespace
