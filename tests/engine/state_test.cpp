// Engine state: the soft tables, the unit-clause rule, forwarding of
// variables and clauses to every solver, and relaxation of cores.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/settings.h"
#include "engine/velmora.h"
#include "engine/vovoredozu41.h"
#include "engine/weighted_search.h"
#include "tests/engine/engine_support.h"

namespace {

using namespace engine_test;

TEST(EngineState, FreshEngine) {
    Velmora engine(0, new VovOredozu41());
    EXPECT_EQ(engine.nSoftVar(), 0u);
    EXPECT_EQ(engine.getCost(), 0);
    EXPECT_EQ(engine.nVars(), 0u);
    EXPECT_TRUE(engine.minimizeSolvers.empty());
    EXPECT_EQ(VelmoraTestAccess::weight(engine).size(), 1u);
    EXPECT_EQ(VelmoraTestAccess::outputCard(engine)[0], -1);
    EXPECT_EQ(engine.timeout_fast, 60u);
    EXPECT_EQ(engine.coef_minimize, 2u);
}

// Every setting has a name of its own, a help text and a default within its
// range; the engine and the weighted search start from those defaults.
TEST(EngineState, SettingsTableHoldsTheDefaults) {
    std::set<std::string> names;
    for (const Settings::Info& s : Settings::table) {
        EXPECT_TRUE(names.insert(s.name).second) << s.name;
        EXPECT_LE(s.min, s.defaultValue) << s.name;
        EXPECT_LE(s.defaultValue, s.max) << s.name;
        EXPECT_NE(std::string(s.help), "") << s.name;
    }
    Velmora engine(0, new VovOredozu41());
    EXPECT_EQ(engine.timeout_fast, Settings::defaultOf(Settings::Id::TimeoutFast));
    EXPECT_EQ(engine.coef_minimize, Settings::defaultOf(Settings::Id::CoefMinimize));
    VelmoraWeighted::WeightedSearch search(engine);
    EXPECT_EQ(search.minimizeConflicts, Settings::defaultOf(Settings::Id::MinimizeConflicts));
    EXPECT_EQ(search.exhaustConflicts, Settings::defaultOf(Settings::Id::ExhaustConflicts));
    EXPECT_EQ(search.linearConflicts, Settings::defaultOf(Settings::Id::LinearConflicts));
    EXPECT_EQ(search.coreConflicts, Settings::defaultOf(Settings::Id::CoreConflicts));
    EXPECT_EQ(static_cast<int64_t>(search.linearMaxClauses), Settings::defaultOf(Settings::Id::LinearMaxClauses));
    EXPECT_EQ(search.linearRetries, Settings::defaultOf(Settings::Id::LinearRetries));
    EXPECT_EQ(search.linearStallConflicts, Settings::defaultOf(Settings::Id::LinearStallConflicts));
    EXPECT_EQ(static_cast<int64_t>(search.linearDivisor), Settings::defaultOf(Settings::Id::LinearDivisor));
    EXPECT_EQ(search.linearTargetPhases, Settings::defaultOf(Settings::Id::LinearTargetPhases));
}

// The unit-clause rule, through addClause and as the operation hardenSoft,
// which returns what it charged.
TEST(EngineState, UnitClauseRule) {
    struct Case {
        bool softValue;
        int unitSign;  // +1: unit v, -1: unit -v
        int64_t expectedCost;
    };
    const Case cases[] = {{true, -1, 7}, {true, +1, 0}, {false, +1, 7}, {false, -1, 0}};
    for (const Case& c : cases) {
        Velmora direct(0, new VovOredozu41());
        const int d = direct.newSoftVar(c.softValue, true, 7);
        EXPECT_EQ(direct.hardenSoft(c.unitSign * d), c.expectedCost) << c.softValue << " " << c.unitSign;
        EXPECT_EQ(direct.getCost(), c.expectedCost);
        EXPECT_FALSE(direct.isSoft(static_cast<unsigned>(d)));
        EXPECT_FALSE(direct.solver->solve({-c.unitSign * d}));  // the unit holds
        EXPECT_EQ(direct.hardenSoft(c.unitSign * d), 0);        // hard by now: no second charge

        Velmora engine(0, new VovOredozu41());
        engine.newVar(true);
        const int v = engine.newSoftVar(c.softValue, true, 7);
        EXPECT_TRUE(engine.isSoft(static_cast<unsigned>(v)));
        engine.addClause({c.unitSign * v});
        EXPECT_EQ(engine.getCost(), c.expectedCost) << c.softValue << " " << c.unitSign;
        EXPECT_FALSE(engine.isSoft(static_cast<unsigned>(v)));
        // A second unit on the now hard variable charges nothing more.
        engine.addClause({c.unitSign * v});
        EXPECT_EQ(engine.getCost(), c.expectedCost);
        // Longer clauses never touch the tables.
        const int u = engine.newSoftVar(true, true, 3);
        engine.addClause({-u, 1});
        EXPECT_TRUE(engine.isSoft(static_cast<unsigned>(u)));
        EXPECT_EQ(engine.getCost(), c.expectedCost);
    }
}

// The table's operations other than charge and hardenSoft leave the cost
// alone; a copy of the table brings back weights, polarities, constraint
// indices and bounds, and forgets what was created after it.
TEST(EngineState, SoftTableOperationsAndCopy) {
    Velmora engine(0, new VovOredozu41());
    const int a = engine.newSoftVar(true, true, 5);
    const int b = engine.newVar(true);
    const int c = engine.newSoftVar(false, true, 2);
    engine.makeSoft(-b, 4);
    EXPECT_EQ(engine.weightOf(static_cast<unsigned>(b)), 4u);
    EXPECT_EQ(engine.softLit(static_cast<unsigned>(b)), -b);
    EXPECT_EQ(engine.outputCardOf(static_cast<unsigned>(b)), -1);
    EXPECT_EQ(engine.spendWeight(static_cast<unsigned>(a), 3), 2u);
    engine.addWeight(a, 6);
    EXPECT_EQ(engine.weightOf(static_cast<unsigned>(a)), 8u);
    EXPECT_EQ(engine.softLit(static_cast<unsigned>(a)), a);  // a soft literal keeps its polarity
    engine.dropSoft(static_cast<unsigned>(c));
    EXPECT_FALSE(engine.isSoft(static_cast<unsigned>(c)));
    engine.addWeight(c, 1);  // soft again, with the polarity given
    EXPECT_EQ(engine.softLit(static_cast<unsigned>(c)), c);
    EXPECT_EQ(engine.weightOf(1000), 0u);  // beyond the table
    EXPECT_EQ(engine.getCost(), 0);
    engine.charge(9);
    EXPECT_EQ(engine.getCost(), 9);

    const Velmora::SoftTableCopy copy = engine.copySoftTable();
    const std::vector<uint64_t> weights = VelmoraTestAccess::weight(engine);
    const std::vector<bool> values = VelmoraTestAccess::softValue(engine);
    // A constraint over a, -b, c with its bound literal soft, then a bound raised.
    const int bound = engine.addCard({-a, b, -c}, 1, false, 3, 3);
    ASSERT_NE(bound, 0);
    EXPECT_EQ(engine.nCards(), 1u);
    EXPECT_EQ(engine.outputCardOf(static_cast<unsigned>(-bound)), 0);
    EXPECT_EQ(engine.cardBoundLit(0, 1), bound);
    const int next = engine.relaxLit(bound, 3);
    EXPECT_EQ(engine.cardBound(0), 2);
    EXPECT_EQ(next, engine.cardBoundLit(0, 2));
    engine.spendWeight(static_cast<unsigned>(a), 8);
    engine.makeSoft(a, 1);  // polarity and weight change, then come back

    engine.restoreSoftTable(copy);
    EXPECT_EQ(engine.nCards(), 0u);
    for (unsigned v = 0; v < engine.tableSize(); v++) {
        EXPECT_EQ(engine.weightOf(v), v < weights.size() ? weights[v] : 0u) << v;
        if (v < values.size()) {
            EXPECT_EQ(VelmoraTestAccess::softValue(engine)[v], values[v]) << v;
        }
        EXPECT_EQ(engine.outputCardOf(v), -1) << v;
    }
    EXPECT_FALSE(engine.isSoft(static_cast<unsigned>(-next)));
    EXPECT_EQ(engine.getCost(), 9);  // the cost is no part of the copy

    engine.clearSoftTable();
    EXPECT_EQ(engine.nSoftVar(), 0u);
    EXPECT_EQ(engine.softLit(static_cast<unsigned>(b)), -b);  // polarities stay
    EXPECT_EQ(engine.getCost(), 9);
}

TEST(EngineState, SetVarSoftGrowsAndReplaces) {
    Velmora engine(0, new VovOredozu41());
    engine.setVarSoft(5, false, 4);
    ASSERT_EQ(VelmoraTestAccess::weight(engine).size(), 6u);
    ASSERT_EQ(VelmoraTestAccess::softValue(engine).size(), 6u);
    ASSERT_EQ(VelmoraTestAccess::outputCard(engine).size(), 6u);
    for (unsigned v = 1; v < 5; v++) {
        EXPECT_FALSE(engine.isSoft(v));
        EXPECT_EQ(VelmoraTestAccess::outputCard(engine)[v], -1);
    }
    EXPECT_TRUE(engine.isSoft(5));
    EXPECT_EQ(VelmoraTestAccess::weight(engine)[5], 4u);
    EXPECT_EQ(engine.softLit(5), -5);
    engine.setVarSoft(5, true, 9);
    EXPECT_EQ(VelmoraTestAccess::weight(engine)[5], 9u);
    EXPECT_EQ(engine.softLit(5), 5);
    EXPECT_EQ(engine.nSoftVar(), 1u);
    // Variables beyond the tables are not soft.
    EXPECT_FALSE(engine.isSoft(100));
}

TEST(EngineState, EverySolverGetsTheSameVariablesAndClauses) {
    for (unsigned threads : {0u, 2u}) {
        Velmora engine(threads, new VovOredozu41());
        ASSERT_EQ(engine.minimizeSolvers.size(), threads);
        const int a = engine.newVar(true);
        const int b = engine.newSoftVar(true, false, 1);
        engine.addClause({a, b});
        engine.addClause({-a});
        EXPECT_EQ(engine.nVars(), 2u);
        EXPECT_EQ(engine.solver->nVars(), 2u);
        for (VirtualSAT* s : engine.minimizeSolvers) {
            EXPECT_EQ(s->nVars(), 2u);
            EXPECT_EQ(s->nClauses(), engine.solver->nClauses());
            // The unit -a reached this solver too: a cannot hold.
            EXPECT_FALSE(s->solve({a}));
            EXPECT_TRUE(s->solve({b}));
        }
    }
}

// Deferred, the minimisation solvers get nothing until they are copied from
// the main solver, which then holds everything added meanwhile.
TEST(EngineState, DeferredSolversAreCopiesOfTheMainSolver) {
    Velmora engine(2, new VovOredozu41());
    const int a = engine.newVar(true);
    const int b = engine.newSoftVar(true, false, 1);
    engine.addClause({a, b});
    ASSERT_TRUE(engine.deferMinimizeSolvers());
    EXPECT_TRUE(engine.minimizeSolvers.empty());
    const int c = engine.newVar(true);
    engine.addClause({-a, c});
    engine.addClause({-c});
    engine.copyMinimizeSolvers();
    ASSERT_EQ(engine.minimizeSolvers.size(), 2u);
    for (VirtualSAT* s : engine.minimizeSolvers) {
        EXPECT_EQ(s->nVars(), engine.solver->nVars());
        // -c and -a or c reached the copy: a cannot hold, b must.
        EXPECT_FALSE(s->solve({a}));
        EXPECT_FALSE(s->solve({-b}));
        EXPECT_TRUE(s->solve({b}));
    }
    // Copies exist for every thread: nothing more is made.
    engine.copyMinimizeSolvers();
    EXPECT_EQ(engine.minimizeSolvers.size(), 2u);
}

TEST(EngineState, BestModelOverridesTheSolverModel) {
    Velmora engine(0, new VovOredozu41());
    const int a = engine.newVar(true);
    engine.addClause({a});
    ASSERT_TRUE(engine.solver->solve());
    EXPECT_TRUE(engine.getValue(1));
    engine.bestModel = {false, false};
    EXPECT_FALSE(engine.getValue(1));
    EXPECT_FALSE(engine.getValue(7));  // beyond the model: false, no crash
}

TEST(EngineState, DestructionWithoutSolveIsSafe) {
    for (unsigned threads : {0u, 3u}) {
        auto* engine = new Velmora(threads, new VovOredozu41());
        engine->newVar(true);
        engine->newSoftVar(true, true, 1);
        engine->CL_LitToRelax.add(2);
        delete engine;
    }
}

TEST(EngineState, CompLitOrdersByVariablePositiveFirst) {
    Velmora::LitSet set{-3, 2, 3, -1, 1, -2};
    EXPECT_EQ(std::vector<int>(set.begin(), set.end()), (std::vector<int>{1, -1, 2, -2, 3, -3}));
}

// ---- Relaxation ------------------------------------------------------------

// An engine with soft literals x1..xn (polarity true) and pairwise exclusion
// clauses among them, so at most one can be true.
struct ExclusiveSofts {
    explicit ExclusiveSofts(int n, uint64_t w = 1) : engine(0, counting = new CountingSAT(new VovOredozu41())) {
        for (int i = 0; i < n; i++) x.push_back(engine.newSoftVar(true, true, w));
        for (int i = 0; i < n; i++)
            for (int j = i + 1; j < n; j++) engine.addClause({-x[i], -x[j]});
    }
    std::vector<int> negated() const {
        std::vector<int> r;
        for (int l : x) r.push_back(-l);
        return r;
    }
    CountingSAT* counting;
    Velmora engine;
    std::vector<int> x;
};

TEST(EngineRelax, LiteralWithoutConstraintIsOnlyMadeHard) {
    ExclusiveSofts f(2);
    Velmora::LitSet assumptions{f.x[0], f.x[1]};
    f.engine.CL_LitToRelax.add(f.x[0]);
    f.engine.apply_CL_LitToRelax(assumptions);
    EXPECT_FALSE(f.engine.isSoft(static_cast<unsigned>(f.x[0])));
    EXPECT_TRUE(f.engine.isSoft(static_cast<unsigned>(f.x[1])));
    EXPECT_EQ(assumptions.size(), 2u);  // relaxation does not touch the set
    EXPECT_TRUE(VelmoraTestAccess::cards(f.engine).empty());
    EXPECT_EQ(f.engine.CL_LitToRelax.size(), 0u);
}

TEST(EngineRelax, CardWithoutExhaustionMakesNoSatCall) {
    ExclusiveSofts f(3);
    Velmora::LitSet assumptions;
    f.engine.CL_CardToAdd.add(Velmora::CardToAdd{false, f.negated()});
    const unsigned varsBefore = f.engine.nVars();
    f.engine.apply_CL_CardToAdd(assumptions);
    EXPECT_EQ(f.counting->calls, 0);
    ASSERT_EQ(VelmoraTestAccess::cards(f.engine).size(), 1u);
    EXPECT_EQ(VelmoraTestAccess::cards(f.engine)[0].second, 1);
    ASSERT_EQ(assumptions.size(), 1u);
    const int bound = *assumptions.begin();
    const unsigned v = static_cast<unsigned>(-bound);
    EXPECT_LT(bound, 0);  // the negation of a fresh variable, soft as it is
    EXPECT_GT(v, varsBefore);
    EXPECT_TRUE(f.engine.isSoft(v));
    EXPECT_EQ(f.engine.softLit(v), bound);
    EXPECT_EQ(VelmoraTestAccess::outputCard(f.engine)[v], 0);
    EXPECT_EQ(f.engine.getCost(), 0);
}

TEST(EngineRelax, ExhaustionChargesEveryRefutedBound) {
    // At most one of x1..x4 holds, so at least three of the negations are
    // true: bounds 1 and 2 are refuted, bound 3 holds.
    for (uint64_t w : {1u, 5u}) {
        ExclusiveSofts f(4, w);
        f.engine.unitWeight = static_cast<int64_t>(w);
        Velmora::LitSet assumptions;
        f.engine.CL_CardToAdd.add(Velmora::CardToAdd{true, f.negated()});
        f.engine.apply_CL_CardToAdd(assumptions);
        ASSERT_EQ(VelmoraTestAccess::cards(f.engine).size(), 1u);
        EXPECT_EQ(VelmoraTestAccess::cards(f.engine)[0].second, 3);
        EXPECT_EQ(f.engine.getCost(), static_cast<int64_t>(2 * w));
        ASSERT_EQ(assumptions.size(), 1u);
        const int bound = *assumptions.begin();
        EXPECT_EQ(bound, *VelmoraTestAccess::cards(f.engine)[0].first <= 3u);
        EXPECT_EQ(VelmoraTestAccess::weight(f.engine)[static_cast<unsigned>(-bound)], w);
        EXPECT_EQ(VelmoraTestAccess::outputCard(f.engine)[static_cast<unsigned>(-bound)], 0);
        // The remaining bound is satisfiable together with the hard clauses.
        EXPECT_TRUE(f.engine.solver->solve({bound}));
    }
}

TEST(EngineRelax, RelaxingABoundLiteralRaisesItsConstraint) {
    ExclusiveSofts f(3);
    Velmora::LitSet assumptions;
    f.engine.CL_CardToAdd.add(Velmora::CardToAdd{false, f.negated()});
    f.engine.apply_CL_CardToAdd(assumptions);
    const int bound1 = *assumptions.begin();

    // Relaxing the bound-1 literal asks for bound 2, which becomes soft.
    f.engine.CL_LitToRelax.add(bound1);
    f.engine.apply_CL_LitToRelax(assumptions);
    EXPECT_FALSE(f.engine.isSoft(static_cast<unsigned>(-bound1)));
    EXPECT_EQ(VelmoraTestAccess::cards(f.engine)[0].second, 2);
    ASSERT_EQ(assumptions.size(), 2u);
    int bound2 = 0;
    for (int l : assumptions)
        if (l != bound1) bound2 = l;
    EXPECT_EQ(bound2, *VelmoraTestAccess::cards(f.engine)[0].first <= 2u);
    EXPECT_TRUE(f.engine.isSoft(static_cast<unsigned>(-bound2)));
    EXPECT_EQ(VelmoraTestAccess::outputCard(f.engine)[static_cast<unsigned>(-bound2)], 0);

    // Bound 2 of three inputs raised to 3: nothing replaces it.
    f.engine.CL_LitToRelax.add(bound2);
    const size_t before = assumptions.size();
    f.engine.apply_CL_LitToRelax(assumptions);
    EXPECT_EQ(VelmoraTestAccess::cards(f.engine)[0].second, 3);
    EXPECT_EQ(assumptions.size(), before);
    EXPECT_FALSE(f.engine.isSoft(static_cast<unsigned>(-bound2)));
    EXPECT_EQ(f.engine.nSoftVar(), 3u);  // only x1..x3 remain soft
}

TEST(EngineRelax, RestoreMovesQueuedLiteralsBack) {
    ExclusiveSofts f(3);
    Velmora::LitSet assumptions{f.x[0]};
    f.engine.CL_LitToRestore.addAll(std::vector<int>{f.x[2], f.x[1]});
    f.engine.restoreLits(assumptions);
    EXPECT_EQ(assumptions.size(), 3u);
    EXPECT_EQ(f.engine.CL_LitToRestore.size(), 0u);
}

}  // namespace
