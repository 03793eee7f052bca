#include <gtest/gtest.h>

#include "cards/lazyvariable.h"
#include "tests/cards/card_testkit.h"

using cardtest::RecordingSAT;
using Ptr = LazyVariable::Ptr;

namespace {

using Log = std::vector<std::string>;

TEST(LazyVariable, FixedLiteralNeverTouchesASolver) {
    Ptr v = LazyVariable::fixed(-7);
    EXPECT_TRUE(v->resolved);
    EXPECT_EQ(v->solver, nullptr);
    EXPECT_EQ(v->get(), -7);
    EXPECT_EQ(v->get(), -7);
    // fix on an already resolved variable stores the new literal.
    v->fix(9);
    EXPECT_EQ(v->get(), 9);
}

TEST(LazyVariable, SingleMemberImplicantMakesAnAlias) {
    RecordingSAT sat(10);
    Ptr x = LazyVariable::fixed(-4);
    Ptr a = LazyVariable::create(&sat);
    a->addImplicant(x);
    EXPECT_EQ(a->get(), -4);
    EXPECT_EQ(a->get(), -4);
    EXPECT_TRUE(sat.log.empty());

    // An alias of a variable that still has to be created resolves through it.
    Ptr inner = LazyVariable::create(&sat);
    inner->addImplicant(LazyVariable::fixed(1), LazyVariable::fixed(2));
    Ptr outer = LazyVariable::create(&sat);
    outer->addImplicant(inner);
    EXPECT_EQ(outer->get(), 11);
    EXPECT_EQ(inner->literal, 11);
    EXPECT_EQ(sat.log, (Log{"var 11", "clause -1 -2 11"}));
}

TEST(LazyVariable, ClausesFollowTheImplicantsInOrder) {
    RecordingSAT sat(5);
    Ptr a = LazyVariable::fixed(3), b = LazyVariable::fixed(5);
    Ptr v = LazyVariable::create(&sat);
    v->addImplicant(a);
    v->addImplicant(b);
    v->addImplicant(a, b);
    EXPECT_EQ(v->get(), 6);
    EXPECT_EQ(sat.log, (Log{"var 6", "clause -3 6", "clause -5 6", "clause -3 -5 6"}));
    EXPECT_EQ(sat.decisionVarsCreated, 0);
    EXPECT_EQ(v->get(), 6);
    EXPECT_EQ(sat.calls(), 4u);
}

TEST(LazyVariable, NoImplicantGivesAFreeVariableAndEmptyConjunctionAUnit) {
    RecordingSAT sat;
    Ptr v = LazyVariable::create(&sat);
    EXPECT_EQ(v->get(), 1);
    EXPECT_EQ(sat.log, (Log{"var 1"}));

    Ptr u = LazyVariable::create(&sat);
    u->addImplicant(LazyVariable::Conjunction{});
    EXPECT_EQ(u->get(), 2);
    EXPECT_EQ(sat.log, (Log{"var 1", "var 2", "clause 2"}));
}

// Numbers are taken top-down, clauses come bottom-up, a shared child is
// created once, at the first get() that reaches it.
TEST(LazyVariable, TopDownNumberingAndSharedChildren) {
    RecordingSAT sat(2);
    Ptr in1 = LazyVariable::fixed(1), in2 = LazyVariable::fixed(-2);
    Ptr shared = LazyVariable::create(&sat);
    shared->addImplicant(in1, in2);
    Ptr p = LazyVariable::create(&sat);
    p->addImplicant(shared);
    p->addImplicant(in1);
    Ptr q = LazyVariable::create(&sat);
    q->addImplicant(shared, in2);
    Ptr root = LazyVariable::create(&sat);
    root->addImplicant(p, q);
    root->addImplicant(q);

    EXPECT_EQ(root->get(), 3);
    EXPECT_EQ(sat.log, (Log{"var 3", "var 4", "var 5", "clause -1 2 5", "clause -5 4", "clause -1 4", "var 6",
                            "clause -5 2 6", "clause -4 -6 3", "clause -6 3"}));
    size_t calls = sat.calls();
    EXPECT_EQ(q->get(), 6);
    EXPECT_EQ(shared->get(), 5);
    EXPECT_EQ(sat.calls(), calls);
}

// A long chain (as a merge chain over many inputs produces) neither
// overflows the stack when resolved nor when destroyed.
TEST(LazyVariable, DeepChainsResolveAndFree) {
    RecordingSAT sat;
    sat.logging = false;
    const int depth = 200000;
    Ptr bottom = LazyVariable::create(&sat);
    Ptr cur = bottom;
    for (int i = 0; i < depth; i++) {
        Ptr next = LazyVariable::create(&sat);
        next->addImplicant(cur, LazyVariable::fixed(-1));
        if (i % 2) next->addImplicant(LazyVariable::fixed(1));
        cur = next;
    }
    bottom.reset();
    EXPECT_EQ(cur->get(), 1);
    EXPECT_EQ(sat.vars, depth + 1);
    EXPECT_EQ(sat.clauses.size(), size_t(depth + depth / 2));
    // The deepest variable is numbered last; its user's clause comes first.
    EXPECT_EQ(sat.clauses.front(), (std::vector<int>{-(depth + 1), 1, depth}));
    cur.reset();
}

// use/stopUse: counted over every path through the resolved graph, the
// decision flag switched when a count reaches 0.
TEST(LazyVariable, UseCountingAndSwitching) {
    RecordingSAT sat(3);
    Ptr in = LazyVariable::fixed(-2), three = LazyVariable::fixed(3);
    Ptr c = LazyVariable::create(&sat);  // reached along two paths from t
    c->addImplicant(in, three);
    Ptr a = LazyVariable::create(&sat);
    a->addImplicant(c);
    a->addImplicant(in);
    Ptr b = LazyVariable::create(&sat);
    b->addImplicant(c, in);
    Ptr t = LazyVariable::create(&sat);
    t->addImplicant(a, b);
    Ptr unresolvedParent = LazyVariable::create(&sat);
    unresolvedParent->addImplicant(t, in);
    ASSERT_EQ(t->get(), 4);
    ASSERT_EQ(a->literal, 5);
    ASSERT_EQ(c->literal, 6);
    ASSERT_EQ(b->literal, 7);
    sat.log.clear();

    // Nothing on an unresolved variable, not even below it.
    unresolvedParent->use(&sat);
    unresolvedParent->stopUse(&sat);
    unresolvedParent->stopUse(&sat);
    EXPECT_TRUE(sat.log.empty());
    EXPECT_EQ(unresolvedParent->useCount, 0);
    EXPECT_EQ(t->useCount, 0);
    EXPECT_EQ(in->useCount, 0);

    // Once per path: walk t, a, c, in, 3, in, b, c, in, 3, in.
    t->use(&sat);
    EXPECT_EQ(t->useCount, 1);
    EXPECT_EQ(a->useCount, 1);
    EXPECT_EQ(b->useCount, 1);
    EXPECT_EQ(c->useCount, 2);
    EXPECT_EQ(in->useCount, 4);
    EXPECT_EQ(three->useCount, 2);
    // Counts moving away from 0 or staying above it make no call.
    t->use(&sat);
    t->stopUse(&sat);
    EXPECT_TRUE(sat.log.empty());
    EXPECT_EQ(in->useCount, 4);

    // Reaching 0 from above switches off, in walk order, by |literal|.
    t->stopUse(&sat);
    EXPECT_EQ(sat.log, (Log{"decision 4 off", "decision 5 off", "decision 7 off", "decision 6 off",
                            "decision 3 off", "decision 2 off"}));
    sat.log.clear();
    t->stopUse(&sat);
    EXPECT_TRUE(sat.log.empty());
    EXPECT_EQ(in->useCount, -4);
    // Reaching 0 from below switches on.
    t->use(&sat);
    EXPECT_EQ(sat.log, (Log{"decision 4 on", "decision 5 on", "decision 7 on", "decision 6 on",
                            "decision 3 on", "decision 2 on"}));
    EXPECT_EQ(in->useCount, 0);
}

}  // namespace
