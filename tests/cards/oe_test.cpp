#include <gtest/gtest.h>

#include <sstream>

#include "cards/card_oe.h"
#include "tests/cards/card_testkit.h"

using cardtest::BoundLiteral;
using cardtest::RecordingSAT;

namespace {

using Log = std::vector<std::string>;
using Var = Card_Lazy_OE::Var;
using Vars = Card_Lazy_OE::Vars;

Vars fixedInputs(const std::vector<int>& lits) {
    Vars v;
    for (int l : lits) v.push_back(LazyVariable::fixed(l));
    return v;
}

// A card over no inputs serves as a factory for the network builders.
struct Builders : ::testing::Test {
    RecordingSAT sat{20};
    Card_Lazy_OE net{&sat, {}, 0};
};

TEST_F(Builders, Sort2AndTopClauses) {
    Vars c = net.sort2(LazyVariable::fixed(3), LazyVariable::fixed(5));
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(sat.calls(), 0u);
    EXPECT_EQ(c[1]->get(), 21);
    EXPECT_EQ(c[0]->get(), 22);
    EXPECT_EQ(sat.log, (Log{"var 21", "clause -3 -5 21", "var 22", "clause -3 22", "clause -5 22"}));

    sat.log.clear();
    Var t = net.top(LazyVariable::fixed(1), LazyVariable::fixed(-2), LazyVariable::fixed(4));
    EXPECT_EQ(t->get(), 23);
    EXPECT_EQ(sat.log, (Log{"var 23", "clause -1 23", "clause 2 23", "clause -4 23"}));
    Var t2 = net.top(LazyVariable::fixed(6), LazyVariable::fixed(7));
    EXPECT_EQ(t2->implicants.size(), 2u);
}

TEST_F(Builders, SelectionBaseCases) {
    Vars one = fixedInputs({9});
    Vars r = net.oe_4sel(one, 1);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], one[0]);

    // k = 1: one OR variable over all inputs, in order, whatever the size.
    for (size_t n : {2u, 5u, 37u}) {
        Vars in = fixedInputs(cardtest::mixedInputs(n));
        Vars s = net.oe_4sel(in, 1);
        ASSERT_EQ(s.size(), 1u);
        ASSERT_EQ(s[0]->implicants.size(), n);
        for (size_t i = 0; i < n; i++) EXPECT_EQ(s[0]->implicants[i], LazyVariable::Conjunction{in[i]});
    }
    EXPECT_TRUE(net.oe_4sel(fixedInputs({1, 2, 3}), 0).empty());
    EXPECT_TRUE(net.select(fixedInputs({1, 2}), 0).empty());
    EXPECT_EQ(sat.calls(), 0u);
}

// Eight inputs, k = 8: parts of 2 sorted by sort2 (2 variables, 3 clauses
// each), both halves merged by the four-element select (five comparators:
// 10 variables, 15 clauses each) and a combine of 8 outputs whose first and
// last are aliases (6 variables, 13 clauses).
TEST_F(Builders, EightInputsSplitIntoPairs) {
    Vars in = fixedInputs({1, 2, 3, 4, 5, 6, 7, 8});
    Vars out = net.oe_4sel(in, 8);
    ASSERT_EQ(out.size(), 8u);
    for (const Var& o : out) o->get();
    EXPECT_EQ(sat.vars - 20, 8 + 10 + 10 + 6);
    EXPECT_EQ(sat.clauses.size(), 12u + 15 + 15 + 13);
}

// The merge reads each view only within its bounds: elements stored past a
// view's end never enter the network.
TEST_F(Builders, MergeStaysWithinTheViews) {
    Vars a = fixedInputs({1, 2, 101, 102}), b = fixedInputs({3, 4, 103}), c = fixedInputs({5, 104}),
         d = fixedInputs({6, 105});
    using View = Card_Lazy_OE::VarView;
    Vars z = net.oe_4merge(View(a, 0, 2, 1), View(b, 0, 2, 1), View(c, 0, 1, 1), View(d, 0, 1, 1), 4);
    ASSERT_GE(z.size(), 4u);
    for (size_t j = 0; j < 4; j++)
        for (const LazyVariable* x : cardtest::reachable(z[j].get()))
            if (x->solver == nullptr) {
                EXPECT_LT(std::abs(x->literal), 100) << "output " << j;
            }
}

TEST(CardLazyOE, ConstructionAndInterface) {
    RecordingSAT sat(6);
    const std::vector<int> lits{1, -2, 3, 4, -5, 6};
    Card_Lazy_OE card(&sat, lits, 2);
    EXPECT_EQ(sat.calls(), 0u);
    EXPECT_EQ(card.outputs.size(), 3u);
    EXPECT_EQ(card.getClause(), lits);
    EXPECT_EQ(card.size(), 6u);
    EXPECT_EQ(card.initialSize, 6u);
    EXPECT_EQ(card.bound, 2u);
    std::ostringstream os;
    os << card;
    EXPECT_EQ(os.str(), "VirtualCard(size: 6, bound: 2)");
    EXPECT_EQ(card.atMost(6), 0);
    EXPECT_EQ(card.atMost(100), 0);
    EXPECT_EQ(sat.calls(), 0u);
    EXPECT_NE(card <= 2, 0);

    Card_Lazy_OE all(&sat, lits, 50);
    EXPECT_EQ(all.outputs.size(), 6u);
    Card_Lazy_OE none(&sat, {}, 3);
    EXPECT_TRUE(none.outputs.empty());
    EXPECT_EQ(none.atMost(0), 0);
    EXPECT_TRUE(none.getClause().empty());
    Card_Lazy_OE single(&sat, {-4}, 0);
    EXPECT_EQ(single.atMost(0), 4);
}

TEST(CardLazyOE, AtMostCreatesOnlyWhatItsOutputReaches) {
    const std::vector<int> lits = cardtest::mixedInputs(300);
    for (unsigned k : {1u, 5u, 13u, 40u}) {
        SCOPED_TRACE(k);
        RecordingSAT sat(300);
        sat.logging = false;
        Card_Lazy_OE card(&sat, lits, k);
        ASSERT_EQ(card.outputs.size(), k + 1);
        EXPECT_EQ(sat.calls(), 0u);
        int lit = card.atMost(k);
        EXPECT_EQ(lit, -card.outputs[k]->literal);
        cardtest::expectCreatedExactlyReach(sat, 300, 0, card.outputs[k].get());
        auto reach = cardtest::reachable(card.outputs[k].get());
        for (const Var& o : card.outputs) EXPECT_EQ(o->resolved, reach.count(o.get()) == 1);
        size_t calls = sat.calls();
        EXPECT_EQ(card.atMost(k), lit);
        EXPECT_EQ(sat.calls(), calls);
    }
}

// Small bounds over many inputs split off parts of one or two inputs, so
// the selection is a chain as long as a third of the inputs: building,
// resolving and freeing it must not exhaust the stack.
TEST(CardLazyOE, LongSelectionChains) {
    for (unsigned k : {1u, 7u}) {
        const int n = 30000;
        RecordingSAT sat(n);
        sat.logging = false;
        {
            Card_Lazy_OE card(&sat, cardtest::mixedInputs(n), k);
            ASSERT_NE(card.atMost(k), 0);
            cardtest::expectCreatedExactlyReach(sat, n, 0, card.outputs[k].get());
        }
        EXPECT_GT(sat.vars, n);
    }
}

// With the network's clauses and the assumption of atMost(j), an assignment
// of the inputs extends to a model exactly when at most j inputs are true:
// every n up to 10, every construction bound, every j.
void checkCard(size_t n, unsigned bound, const std::vector<unsigned>& asks) {
    const std::vector<int> inputs = cardtest::mixedInputs(n);
    RecordingSAT sat(static_cast<int>(n));
    sat.logging = false;
    Card_Lazy_OE card(&sat, inputs, bound);
    std::vector<BoundLiteral> bounds;
    for (unsigned j : asks) bounds.push_back({cardtest::firstPositions(n), j, card.atMost(j)});
    std::ostringstream what;
    what << "n=" << n << " bound=" << bound;
    cardtest::expectBoundsHold(sat, inputs, bounds, what.str());
}

TEST(CardLazyOE, ExactForEveryBoundSmall) {
    for (size_t n = 1; n <= 8; n++)
        for (unsigned bound = 0; bound <= n; bound++) {
            std::vector<unsigned> asks;
            for (unsigned j = 0; j <= bound; j++) asks.push_back(j);
            checkCard(n, bound, asks);
            if (HasFatalFailure()) return;
        }
}

TEST(CardLazyOE, ExactForEveryBoundUpToTenInputs) {
    for (size_t n = 9; n <= 10; n++)
        for (unsigned bound = 0; bound <= n; bound++) {
            std::vector<unsigned> asks;
            for (unsigned j = bound + 1; j-- > 0;) asks.push_back(j);
            checkCard(n, bound, asks);
            if (HasFatalFailure()) return;
        }
}

// Thirteen inputs with bound 12 split 4, 3, 3, 3 (parts capped by n/4),
// and with bound 11 into 7, 2, 2, 2.
TEST(CardLazyOE, ExactForThirteenInputs) {
    checkCard(13, 12, {12, 11, 6, 1});
    checkCard(13, 11, {11, 7, 0});
}

// Bounds above the construction bound extend the outputs with a wider
// network; the literals handed out before stay.
TEST(CardLazyOE, WideningBeyondTheConstructionBound) {
    for (size_t n : {5u, 9u}) {
        const std::vector<int> inputs = cardtest::mixedInputs(n);
        RecordingSAT sat(static_cast<int>(n));
        sat.logging = false;
        Card_Lazy_OE card(&sat, inputs, 1);
        std::vector<BoundLiteral> bounds;
        int first = card.atMost(1);
        bounds.push_back({cardtest::firstPositions(n), 1, first});
        for (unsigned j : {2u, 3u, unsigned(n - 1), 0u, unsigned(n)})
            bounds.push_back({cardtest::firstPositions(n), j, card.atMost(j)});
        EXPECT_EQ(card.atMost(1), first);
        EXPECT_EQ(card.outputs.size(), n);
        EXPECT_EQ(card.bound, 1u);
        cardtest::expectBoundsHold(sat, inputs, bounds, "widened n=" + std::to_string(n));
    }
}

}  // namespace
