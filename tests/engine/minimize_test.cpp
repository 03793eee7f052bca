// Core minimisation: the fast mode, the candidate tests, the randomised
// removal, undecided tests and the order of the posted results.
#include <gtest/gtest.h>

#include <list>
#include <set>

#include "engine/velmora.h"
#include "engine/vovoredozu41.h"
#include "tests/engine/engine_support.h"

namespace {

using namespace engine_test;

struct Posted {
    std::vector<int> restored;
    std::vector<Velmora::CardToAdd> cards;
    std::vector<int> relaxed;
};

Posted drain(Velmora& e) {
    Posted p;
    while (e.CL_LitToRestore.size()) p.restored.push_back(*e.CL_LitToRestore.pop());
    while (e.CL_CardToAdd.size()) p.cards.push_back(*e.CL_CardToAdd.pop());
    while (e.CL_LitToRelax.size()) p.relaxed.push_back(*e.CL_LitToRelax.pop());
    return p;
}

// Soft literals a, b, c, d (some negative) with: {a, c} and {b, c} cannot
// hold together; d is free. Cores of the set {a, b, c, d}: any superset of
// {a, c} or {b, c}.
struct TwoCores {
    TwoCores() : engine(0, new VovOredozu41()) {
        a = engine.newSoftVar(true, true, 1);
        b = -engine.newSoftVar(false, true, 1);
        c = engine.newSoftVar(true, true, 1);
        d = -engine.newSoftVar(false, true, 1);
        engine.addClause({-a, -c});
        engine.addClause({-b, -c});
    }
    Velmora engine;
    int a, b, c, d;
};

TEST(EngineMinimize, FastModeKeepsTheCoreAndAsksForExhaustion) {
    TwoCores f;
    std::list<int> core{f.d, f.c, f.a};
    f.engine.minimize(f.engine.solver, core, 1000, true);
    Posted p = drain(f.engine);
    EXPECT_TRUE(p.restored.empty());
    ASSERT_EQ(p.cards.size(), 1u);
    EXPECT_TRUE(p.cards[0].exhaust);
    EXPECT_EQ(p.cards[0].lits, (std::vector<int>{-f.d, -f.c, -f.a}));  // the main loop's order
    EXPECT_EQ(p.relaxed, (std::vector<int>{f.d, f.c, f.a}));
}

TEST(EngineMinimize, RemovesWhatCanLeaveAndPostsInAscendingOrder) {
    TwoCores f;
    // {a, b, c, d}: d can leave, and either a or b (not both: {c} alone holds).
    std::list<int> core{f.a, f.b, f.c, f.d};
    f.engine.minimize(f.engine.solver, core, 1000000, false);
    Posted p = drain(f.engine);
    // d and exactly one of a, b are restored.
    ASSERT_EQ(p.restored.size(), 2u);
    std::set<int> restored(p.restored.begin(), p.restored.end());
    EXPECT_TRUE(restored.count(f.d));
    EXPECT_TRUE(restored.count(f.a) != restored.count(f.b));
    ASSERT_EQ(p.cards.size(), 1u);
    EXPECT_FALSE(p.cards[0].exhaust);
    ASSERT_EQ(p.relaxed.size(), 2u);
    EXPECT_LT(p.relaxed[0], p.relaxed[1]);  // ascending by signed value
    for (size_t i = 0; i < 2; i++) EXPECT_EQ(p.cards[0].lits[i], -p.relaxed[i]);
    // What is left is a core.
    EXPECT_FALSE(f.engine.solver->solve(p.relaxed));
}

TEST(EngineMinimize, MinimalCoreStaysAsItCame) {
    TwoCores f;
    std::list<int> core{f.c, f.a};
    f.engine.minimize(f.engine.solver, core, 1000, false);
    Posted p = drain(f.engine);
    EXPECT_TRUE(p.restored.empty());
    ASSERT_EQ(p.cards.size(), 1u);
    EXPECT_FALSE(p.cards[0].exhaust);
    std::vector<int> expected{f.a, f.c};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(p.relaxed, expected);
}

TEST(EngineMinimize, OneLiteralCoreGoesToRelaxOnly) {
    Velmora engine(0, new VovOredozu41());
    const int a = engine.newSoftVar(true, true, 1);
    const int b = engine.newSoftVar(true, true, 1);
    // a alone implies a small unsatisfiable formula; b is irrelevant.
    const int y = engine.newVar(true), z = engine.newVar(true);
    for (int sy : {1, -1})
        for (int sz : {1, -1}) engine.addClause({-a, sy * y, sz * z});
    std::list<int> core{a, b};
    engine.minimize(engine.solver, core, 1000, false);
    Posted p = drain(engine);
    EXPECT_EQ(p.restored, std::vector<int>{b});  // the single candidate, no tries
    EXPECT_TRUE(p.cards.empty());
    EXPECT_EQ(p.relaxed, std::vector<int>{a});
}

TEST(EngineMinimize, BudgetReachedMakesTheResultUndecided) {
    // b guards a pigeonhole formula that 1000 conflicts cannot refute; a and
    // b exclude each other. Without a the test on {b} runs out of budget.
    Velmora engine(0, new VovOredozu41());
    const int a = engine.newSoftVar(true, true, 1);
    const int b = engine.newSoftVar(true, true, 1);
    engine.addClause({-a, -b});
    addPigeonhole(engine, 10, 9, b);
    std::set<int> core{a, b};
    std::vector<int> removed;
    EXPECT_FALSE(engine.fullMinimize(engine.solver, core, removed, 1000));
    EXPECT_TRUE(removed.empty());
    EXPECT_EQ(core, (std::set<int>{a, b}));

    std::list<int> listed{a, b};
    engine.minimize(engine.solver, listed, 1000, false);
    Posted p = drain(engine);
    ASSERT_EQ(p.cards.size(), 1u);
    EXPECT_TRUE(p.cards[0].exhaust);
}

TEST(EngineMinimize, RandomTriesFindTheLargestRemoval) {
    // Hard clauses (-s0 v -s1) and (-s1 v -s2 v -s3 v -s4). In the core
    // {s0..s4} every literal but s1 can leave on its own. Removing in
    // ascending order takes s0 and then nothing more; any order that does not
    // start with s0 removes s2, s3 and s4 together, leaving {s0, s1}.
    Velmora engine(0, new VovOredozu41());
    std::vector<int> s;
    for (int i = 0; i < 5; i++) s.push_back(engine.newSoftVar(true, true, 1));
    engine.addClause({-s[0], -s[1]});
    engine.addClause({-s[1], -s[2], -s[3], -s[4]});
    std::set<int> core(s.begin(), s.end());
    std::vector<int> removed;
    EXPECT_TRUE(engine.fullMinimize(engine.solver, core, removed, 60000000));
    std::set<int> gone(removed.begin(), removed.end());
    EXPECT_EQ(gone, (std::set<int>{s[2], s[3], s[4]}));
    EXPECT_EQ(core, (std::set<int>{s[0], s[1]}));
}

}  // namespace
