#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "cards/cardincremental.h"
#include "tests/cards/card_testkit.h"

using cardtest::BoundLiteral;
using cardtest::RecordingSAT;

namespace {

using Log = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Interface

// The smallest card: the base behaviour of VirtualCard.
class FixedCard : public VirtualCard {
public:
    using VirtualCard::VirtualCard;
    int atMost(unsigned k) override { return k < initialSize ? -100 - int(k) : 0; }
};

TEST(VirtualCard, BaseOperations) {
    RecordingSAT sat(2);
    FixedCard card(&sat, 3, 1);
    EXPECT_EQ(card <= 1, -101);
    EXPECT_EQ(card <= 3, 0);
    EXPECT_EQ(card.size(), 3u);
    std::ostringstream os;
    os << card;
    EXPECT_EQ(os.str(), "VirtualCard(size: 3, bound: 1)");
    EXPECT_EQ(card.newVar(), 3);
    card.addClause({1, -3});
    card.setDecisionVar(3, true);
    EXPECT_EQ(sat.log, (Log{"var 3", "clause 1 -3", "decision 3 on"}));
    EXPECT_EQ(sat.decisionVarsCreated, 0);
}

// ---------------------------------------------------------------------------
// Eager totalizer

TEST(CardIncremental, WorkedExampleClauseForClause) {
    RecordingSAT sat(3);
    CardIncremental card(&sat, {1, 2, 3}, 1);
    EXPECT_EQ(sat.log, (Log{"var 4", "var 5", "clause -2 4", "clause -1 4", "clause -1 -2 5", "var 6", "var 7",
                            "clause -4 6", "clause -5 7", "clause -3 6", "clause -3 -4 7"}));
    EXPECT_EQ(sat.decisionVarsCreated, 0);
    size_t calls = sat.calls();
    EXPECT_EQ(card.atMost(0), -6);
    EXPECT_EQ(card <= 1, -7);
    EXPECT_EQ(sat.calls(), calls);
    EXPECT_EQ(card.atMost(2), -8);
    EXPECT_EQ(Log(sat.log.begin() + calls, sat.log.end()), (Log{"var 8", "clause -3 -5 8"}));
    EXPECT_EQ(card.atMost(3), 0);
    EXPECT_EQ(card.atMost(2), -8);
    EXPECT_EQ(card.atMost(0), -6);
    EXPECT_EQ(sat.calls(), calls + 2);
}

// Both totalizers: a card over one literal is that literal negated, without
// any solver call, whatever its bound; a card over none is always satisfied.
template <class Card>
void checkSingleLiteralAndEmptyCards(unsigned bound) {
    RecordingSAT sat(5);
    Card one(&sat, {-5}, bound);
    EXPECT_EQ(one.atMost(0), 5);
    EXPECT_EQ(one.atMost(1), 0);
    Card empty(&sat, {}, 2);
    EXPECT_EQ(empty.size(), 0u);
    for (unsigned k : {0u, 1u, 5u}) EXPECT_EQ(empty.atMost(k), 0);
    EXPECT_EQ(sat.calls(), 0u);
}

TEST(CardIncremental, SingleLiteralAndEmptyCards) {
    checkSingleLiteralAndEmptyCards<CardIncremental>(3);
    RecordingSAT sat(0);
    CardIncremental empty(&sat, {}, 2);
    std::ostringstream os;
    empty.print(os);
    EXPECT_EQ(os.str(), "[]");
}

// Node widths: every inner node has min(max(bound, k) + 1, inputs) outputs
// after atMost(k), and only the widening creates anything.
unsigned checkWidths(const std::shared_ptr<CardIncremental::TotTree>& n, unsigned width) {
    if (!n->left) {
        EXPECT_EQ(n->outputs.size(), 1u);
        return 1;
    }
    unsigned inputs = checkWidths(n->left, width) + checkWidths(n->right, width);
    EXPECT_EQ(n->inputCount, inputs);
    EXPECT_EQ(n->outputs.size(), std::min(width, inputs));
    return inputs;
}

TEST(CardIncremental, NodeWidthsFollowTheBoundAndWidening) {
    const std::vector<int> lits{1, 2, 3, 4, 5, 6, 7};
    {
        RecordingSAT sat(7);
        CardIncremental card(&sat, lits, 0);
        checkWidths(card.root, 1);
        // Bound 0: binary clauses only.
        for (const auto& c : sat.clauses) EXPECT_EQ(c.size(), 2u);
        EXPECT_EQ(sat.newVarCalls, 6);
    }
    for (unsigned bound : {7u, 9u, 4294967295u}) {
        // Bound at least the number of inputs: full width, never widened.
        RecordingSAT sat(7);
        CardIncremental card(&sat, lits, bound);
        checkWidths(card.root, 7);
        size_t calls = sat.calls();
        for (unsigned k = 0; k < 7; k++) EXPECT_NE(card.atMost(k), 0);
        EXPECT_EQ(sat.calls(), calls);
    }
    {
        // Widening straight from 1 to 4 goes only as far as needed.
        RecordingSAT sat(7);
        CardIncremental card(&sat, lits, 1);
        checkWidths(card.root, 2);
        int vars = sat.vars;
        card.atMost(4);
        checkWidths(card.root, 5);
        // Nodes over 2, 2, 3 (1+2), 4 and 7 inputs: 0 + 0 + 1 + 2 + 3 new outputs.
        EXPECT_EQ(sat.vars - vars, 6);
        size_t calls = sat.calls();
        card.atMost(3);
        card.atMost(4);
        EXPECT_EQ(sat.calls(), calls);
    }
}

TEST(CardIncremental, AddGrowsSizeButNotInitialSize) {
    RecordingSAT sat(6);
    CardIncremental card(&sat, {1, 2, 3}, 1);
    card.add({4, 5, 6});
    EXPECT_EQ(card.size(), 6u);
    EXPECT_EQ(card.initialSize, 3u);
    EXPECT_EQ(card.inputCount, 6u);
    EXPECT_EQ(card.bound, 1u);
    EXPECT_EQ(card.root->outputs.size(), 2u);
    EXPECT_EQ(card.root->inputCount, 6u);
    size_t calls = sat.calls();
    card.add({});
    EXPECT_EQ(card.size(), 6u);
    EXPECT_EQ(sat.calls(), calls);
}

TEST(CardIncremental, PrintsInputsInTreeOrder) {
    RecordingSAT sat(5);
    CardIncremental card(&sat, {1, 2, 3, 4, 5}, 1);
    std::ostringstream os;
    os << card;
    EXPECT_EQ(os.str(), "[3, 4, 5, 1, 2]");
    card.add({-6});
    os.str("");
    card.print(os);
    EXPECT_EQ(os.str(), "[3, 4, 5, 1, 2, -6]");
}

// ---------------------------------------------------------------------------
// Lazy totalizer

TEST(CardIncrementalLazy, WorkedExampleClauseForClause) {
    RecordingSAT sat(3);
    CardIncremental_Lazy card(&sat, {1, 2, 3}, 1);
    EXPECT_EQ(sat.calls(), 0u);
    EXPECT_EQ(card.atMost(1), -4);
    EXPECT_EQ(sat.log, (Log{"var 4", "var 5", "clause -1 -2 5", "clause -5 4", "var 6", "clause -2 6",
                            "clause -1 6", "clause -3 -6 4"}));
    EXPECT_EQ(card <= 1, -4);
    EXPECT_EQ(sat.calls(), 8u);
    EXPECT_EQ(card.atMost(0), -7);
    EXPECT_EQ(Log(sat.log.begin() + 8, sat.log.end()), (Log{"var 7", "clause -6 7", "clause -3 7"}));
    EXPECT_EQ(card.atMost(3), 0);
    EXPECT_EQ(sat.decisionVarsCreated, 0);
}

TEST(CardIncrementalLazy, SingleLiteralAndEmptyCards) { checkSingleLiteralAndEmptyCards<CardIncremental_Lazy>(0); }

TEST(CardIncrementalLazy, PrintsLeafAddressesInTreeOrder) {
    RecordingSAT sat(3);
    CardIncremental_Lazy card(&sat, {1, 2, 3}, 1);
    const auto& root = card.root;
    ASSERT_EQ(root->left->outputs[0]->literal, 3);
    ASSERT_EQ(root->right->left->outputs[0]->literal, 1);
    ASSERT_EQ(root->right->right->outputs[0]->literal, 2);
    std::ostringstream expected, os;
    expected << "[" << static_cast<const void*>(root->left->outputs[0].get()) << ", "
             << static_cast<const void*>(root->right->left->outputs[0].get()) << ", "
             << static_cast<const void*>(root->right->right->outputs[0].get()) << "]";
    os << card;
    EXPECT_EQ(os.str(), expected.str());
}

// Every resolved output of the tree is one that the asked output reaches.
void expectResolvedOnlyWithin(const std::shared_ptr<CardIncremental_Lazy::TotTree>& n,
                              const std::set<const LazyVariable*>& reach) {
    if (!n->left) return;
    for (const auto& o : n->outputs) EXPECT_EQ(o->resolved, reach.count(o.get()) == 1);
    expectResolvedOnlyWithin(n->left, reach);
    expectResolvedOnlyWithin(n->right, reach);
}

TEST(CardIncrementalLazy, AtMostCreatesOnlyWhatItsOutputReaches) {
    const std::vector<int> lits = cardtest::mixedInputs(40);
    for (unsigned k : {0u, 3u, 7u, 20u}) {
        SCOPED_TRACE(k);
        RecordingSAT sat(40);
        sat.logging = false;
        CardIncremental_Lazy card(&sat, lits, 2);
        card.add({41, 42, -43});
        EXPECT_EQ(sat.calls(), 0u);
        int lit = card.atMost(k);
        ASSERT_NE(lit, 0);
        const LazyVariable* out = card.root->outputs[k].get();
        EXPECT_EQ(lit, -out->literal);
        cardtest::expectCreatedExactlyReach(sat, 40, 0, out);
        expectResolvedOnlyWithin(card.root, cardtest::reachable(out));
        // Widened beyond the bound without resolving the other new outputs.
        EXPECT_EQ(card.root->outputs.size(), std::max(k + 1, 3u));
        size_t calls = sat.calls();
        EXPECT_EQ(card.atMost(k), lit);
        EXPECT_EQ(sat.calls(), calls);
    }
}

// The lazy totalizer emits the eager one's clauses, renamed: resolving every
// root output yields the same number of variables and clauses.
TEST(CardIncrementalLazy, FullyResolvedMatchesTheEagerTotalizer) {
    const std::vector<int> lits = cardtest::mixedInputs(13);
    RecordingSAT eagerSat(13), lazySat(13);
    CardIncremental eager(&eagerSat, lits, 2);
    CardIncremental_Lazy lazy(&lazySat, lits, 2);
    for (unsigned k = 0; k < 13; k++) {
        eager.atMost(k);
        lazy.atMost(k);
    }
    // Lazy nodes over two leaves resolve some outputs as aliases: none here,
    // as every inner output has at least two implicants or a pair.
    EXPECT_EQ(lazySat.vars, eagerSat.vars);
    EXPECT_EQ(lazySat.clauses.size(), eagerSat.clauses.size());
}

// A card grown one input at a time is a spine as deep as the number of
// adds: widening, resolving and freeing it must not exhaust the stack.
template <class Card>
void growOneByOne(bool lazy) {
    const int n = 60000;
    RecordingSAT sat(n);
    sat.logging = false;
    {
        Card card(&sat, {1, 2}, 1);
        for (int v = 3; v <= n; v++) card.add({v});
        EXPECT_EQ(card.size(), unsigned(n));
        EXPECT_NE(card.atMost(3), 0);
        EXPECT_EQ(card.root->outputs.size(), 4u);
    }
    // The n - 1 spine nodes get 2 outputs each; widening adds one to the
    // node over 3 inputs and two to each of the n - 3 above it. The lazy
    // card resolves only part of them.
    const int eager = 2 * (n - 1) + 1 + 2 * (n - 3);
    if (lazy) {
        EXPECT_GT(sat.vars - n, 0);
        EXPECT_LT(sat.vars - n, eager);
    } else {
        EXPECT_EQ(sat.vars - n, eager);
    }
}

TEST(CardIncremental, DeepSpineFromManyAdds) { growOneByOne<CardIncremental>(false); }
TEST(CardIncrementalLazy, DeepSpineFromManyAdds) { growOneByOne<CardIncremental_Lazy>(true); }

// ---------------------------------------------------------------------------
// Semantics of both totalizers by brute force.

template <class Card>
class TotalizerSemantics : public ::testing::Test {};
using Totalizers = ::testing::Types<CardIncremental, CardIncremental_Lazy>;
TYPED_TEST_SUITE(TotalizerSemantics, Totalizers);

// Each scenario builds a card on the first part of the inputs, asks the
// listed bounds, then adds the next part and asks again, and so on; every
// answered literal must stay exact for the inputs it was asked over.
struct Scenario {
    std::vector<size_t> parts;
    unsigned bound;
    std::vector<std::vector<unsigned>> asks;  // per part; empty = every k ascending
};

template <class Card>
void runScenario(size_t n, const Scenario& s) {
    const std::vector<int> inputs = cardtest::mixedInputs(n);
    RecordingSAT sat(static_cast<int>(n));
    sat.logging = false;
    std::vector<BoundLiteral> bounds;
    size_t used = 0;
    std::unique_ptr<Card> card;
    for (size_t p = 0; p < s.parts.size(); p++) {
        std::vector<int> part(inputs.begin() + used, inputs.begin() + used + s.parts[p]);
        if (!card)
            card = std::make_unique<Card>(&sat, part, s.bound);
        else
            card->add(part);
        used += s.parts[p];
        ASSERT_EQ(card->size(), used);
        std::vector<unsigned> ks = s.asks[p];
        if (ks.empty())
            for (unsigned k = 0; k <= used; k++) ks.push_back(k);
        for (unsigned k : ks) {
            int lit = card->atMost(k);
            bounds.push_back({cardtest::firstPositions(used), k, lit});
            EXPECT_EQ(card->atMost(k), lit);
        }
    }
    std::ostringstream what;
    what << "n=" << n << " bound=" << s.bound << " parts";
    for (size_t p : s.parts) what << " " << p;
    cardtest::expectBoundsHold(sat, inputs, bounds, what.str());
}

TYPED_TEST(TotalizerSemantics, ExactForEveryBoundAfterBuildWidenAndAdd) {
    for (size_t n = 1; n <= 7; n++) {
        for (unsigned bound : {0u, 1u, 2u, unsigned(n)}) {
            // Built whole, every k ascending (widening one step at a time).
            runScenario<TypeParam>(n, {{n}, bound, {{}}});
            // Widening several steps at once, then the smaller bounds.
            std::vector<unsigned> down;
            for (unsigned k = unsigned(n); k-- > 0;) down.push_back(k);
            runScenario<TypeParam>(n, {{n}, bound, {down}});
            // Grown by add, after a widening and without one.
            for (size_t first = 1; first < n; first++) {
                runScenario<TypeParam>(n, {{first, n - first}, bound, {{unsigned(first)}, {}}});
                runScenario<TypeParam>(n, {{first, n - first}, bound, {{0}, {}}});
            }
            if (n >= 3) runScenario<TypeParam>(n, {{1, 1, n - 2}, bound, {{0}, {1}, {}}});
            // A card built empty takes its first inputs through add.
            runScenario<TypeParam>(n, {{0, n}, bound, {{0, 3}, {}}});
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

}  // namespace
