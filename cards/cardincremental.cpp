/*
 * Encodes input counts as a tree of unary adders, once with direct solver clauses and once with
 * LazyVariable implicants, using the same control flow. The constructor merges leaves through
 * new_ua. atMost reads a root output, first widening through increase, widen and increase_ua if
 * the root is too narrow, and add joins the old root and a newly built tree under another node.
 * Throughout, a child keeps at least min(parent width, child inputs) outputs, so children must be
 * widened before their parent.
 */
#include "cards/cardincremental.h"

#include <algorithm>
#include <cstdint>
#include <deque>

namespace {

// Width of a node over `inputs` inputs that must answer bounds up to `bound`:
// min(bound + 1, inputs), computed without overflow.
unsigned widthFor(uint64_t bound, unsigned inputs) {
    // Bound 2 gives 3 outputs for 5 inputs and 2 for 2 inputs. Even bound 0 gives a node with
    // inputs one output, which lets add() subtract 1 from a root's width.
    return static_cast<unsigned>(std::min<uint64_t>(bound + 1, inputs));
}

unsigned umin(unsigned a, size_t b) { return static_cast<unsigned>(std::min<size_t>(a, b)); }

// Every add() puts a new root above the old one, so a card grown many times
// is a deep left spine. Widening and destruction walk it without recursion.

// Releases a node's children; nested releases are deferred to the
// outermost one, so a deep tree is freed without deep recursion.
template <class Node>
void releaseChildren(Node& node) {
    // Each Node type has its own list and flag in each thread, shared by the outermost call and
    // the calls nested inside its loop.
    static thread_local std::vector<std::shared_ptr<Node>> pending;
    static thread_local bool draining = false;
    if (node.left) pending.push_back(std::move(node.left));
    if (node.right) pending.push_back(std::move(node.right));
    if (draining) return;
    draining = true;
    while (!pending.empty()) {
        // The pointer leaves the vector before it is released: reset() may run a node's
        // destructor, which pushes onto pending and can reallocate it. A node that still has
        // another owner just loses one reference.
        std::shared_ptr<Node> p = std::move(pending.back());
        pending.pop_back();
        p.reset();
    }
    draining = false;
}

// Widens, in post-order (left subtree, right subtree, node), every node
// below `root` that has fewer than min(k + 1, inputs) outputs.
template <class Card, class Node>
void widen(Card& card, Node* root, unsigned k) {
    struct Item {
        Node* node;
        bool childrenDone;
    };
    std::vector<Item> stack{{root, false}};
    while (!stack.empty()) {
        Node* n = stack.back().node;
        unsigned m = widthFor(k, n->inputCount);
        // A node that is wide enough has children that are wide enough too, so its whole subtree
        // is skipped. Leaves stop here as well, since their required width is 1 for any k, so the
        // null children of a leaf are never followed.
        if (n->outputs.size() >= m) {
            stack.pop_back();
            continue;
        }
        if (!stack.back().childrenDone) {
            // Set before the pushes, which may reallocate the stack. The right child goes in first
            // so that the left one is on top and handled first; this node is met again once both
            // are done.
            stack.back().childrenDone = true;
            stack.push_back({n->right.get(), false});
            stack.push_back({n->left.get(), false});
            continue;
        }
        card.increase_ua(n->outputs, n->left->outputs, n->right->outputs, m);
        stack.pop_back();
    }
}

}  // namespace

// Empties left and right before the members' own destructors run, which would otherwise recurse
// down the spine.
CardIncremental::TotTree::~TotTree() { releaseChildren(*this); }

CardIncremental_Lazy::TotTree::~TotTree() { releaseChildren(*this); }

// ---------------------------------------------------------------------------
// CardIncremental

CardIncremental::CardIncremental(VirtualSAT* solver, const std::vector<int>& lits, unsigned bound)
    : VirtualCard(solver, static_cast<unsigned>(lits.size()), bound),
      inputCount(static_cast<unsigned>(lits.size())) {
    root = build(lits, bound);
}

// Pairs the nodes of a FIFO queue: leaves left to right, then the merged
// nodes in creation order; the last node standing is the root.
std::shared_ptr<CardIncremental::TotTree> CardIncremental::build(const std::vector<int>& lits,
                                                                 unsigned bound) {
    std::deque<std::shared_ptr<TotTree>> queue;
    for (int lit : lits) {
        auto leaf = std::make_shared<TotTree>();
        leaf->outputs.push_back(lit);
        leaf->inputCount = 1;
        queue.push_back(leaf);
    }
    // Three inputs a, b, c leave c and (a b) in the queue, so the root is (c (a b)) and print()
    // shows c, a, b: tree order can differ from list order. A literal listed twice gets two leaves
    // and counts twice.
    while (queue.size() > 1) {
        auto l = queue.front();
        queue.pop_front();
        auto r = queue.front();
        queue.pop_front();
        auto node = std::make_shared<TotTree>();
        node->left = l;
        node->right = r;
        node->inputCount = l->inputCount + r->inputCount;
        unsigned m = widthFor(bound, node->inputCount);
        for (unsigned i = 0; i < m; i++) node->outputs.push_back(newVar());
        new_ua(node->outputs, m, l->outputs, r->outputs);
        queue.push_back(node);
    }
    return queue.empty() ? nullptr : queue.front();
}

// Needs at least k entries in outputs. The single-literal clauses cover the case where one side
// alone supplies the count; the pair clauses add the counts of both sides.
void CardIncremental::new_ua(std::vector<int>& outputs, unsigned k, std::vector<int>& leftOutputs,
                             std::vector<int>& rightOutputs) {
    std::vector<int>& a = leftOutputs;
    std::vector<int>& b = rightOutputs;
    std::vector<int>& o = outputs;
    unsigned kb = umin(k, b.size());
    for (unsigned j = 0; j < kb; j++) addClause({-b[j], o[j]});
    unsigned ka = umin(k, a.size());
    for (unsigned i = 0; i < ka; i++) addClause({-a[i], o[i]});
    for (unsigned i = 1; i <= ka; i++) {
        // Keeps i + j at most k, so the index i + j - 1 stays inside the outputs. With k = 3 and
        // two outputs per side, i = 1 pairs with j = 1 and 2, and i = 2 only with j = 1, because 2
        // + 2 would need a fourth output.
        unsigned hi = umin(k - i, b.size());
        for (unsigned j = 1; j <= hi; j++) addClause({-a[i - 1], -b[j - 1], o[i + j - 1]});
    }
}

void CardIncremental::increase_ua(std::vector<int>& outputs, std::vector<int>& leftOutputs,
                                  std::vector<int>& rightOutputs, unsigned k) {
    std::vector<int>& a = leftOutputs;
    std::vector<int>& b = rightOutputs;
    std::vector<int>& o = outputs;
    // Old width, taken before the outputs grow; clauses for outputs below it already exist.
    const unsigned last = static_cast<unsigned>(o.size());
    while (o.size() < k) o.push_back(newVar());
    unsigned kb = umin(k, b.size());
    for (unsigned j = last; j < kb; j++) addClause({-b[j], o[j]});
    unsigned ka = umin(k, a.size());
    for (unsigned i = last; i < ka; i++) addClause({-a[i], o[i]});
    if (ka == 0) return;
    for (unsigned i = 1; i <= ka; i++) {
        int64_t hi = umin(k - i, b.size());
        // Starts at the first j whose target i + j - 1 is a new output. With last = 2, i = 1
        // starts at j = 2 (output 2), while i = 3 yields 0 and is raised to 1. Signed arithmetic
        // keeps i > last from wrapping.
        int64_t lo = std::max<int64_t>(static_cast<int64_t>(last) - i + 1, 1);
        for (int64_t j = lo; j <= hi; j++) addClause({-a[i - 1], -b[j - 1], o[i + j - 1]});
    }
}

// Here k is a bound, whereas increase_ua takes a width: widen passes it min(k + 1, inputs).
void CardIncremental::increase(std::shared_ptr<TotTree> node, unsigned k) { widen(*this, node.get(), k); }

// The first test also covers a card without a tree, whose inputCount is 0, so root is not null
// below it. Past that test k + 1 <= inputCount, so widening leaves output k in place. With 5
// inputs and bound 1, the root has 2 outputs, and atMost(3) widens it to 4.
int CardIncremental::atMost(unsigned k) {
    if (k >= inputCount) return 0;
    if (k < root->outputs.size()) return -root->outputs[k];
    increase(root, k);
    return -root->outputs[k];
}

void CardIncremental::add(const std::vector<int>& lits) {
    if (lits.empty()) return;
    if (!root) {
        // A card built empty starts its tree here, with its own bound.
        root = build(lits, bound);
        inputCount = static_cast<unsigned>(lits.size());
        return;
    }
    // Uses the root's present width, which atMost may have raised, instead of the original bound.
    // A root with 4 outputs gives bound 3, hence nodes up to 4 wide. The tree outlives tmp because
    // the new node shares its root.
    CardIncremental tmp(solver, lits, static_cast<unsigned>(root->outputs.size() - 1));
    auto node = std::make_shared<TotTree>();
    node->left = root;
    node->right = tmp.root;
    node->inputCount = root->inputCount + tmp.root->inputCount;
    // As wide as the old root, which may be less than bound + 1: two inputs with bound 5 give 2
    // outputs, and adding three more keeps 2 until atMost asks for more. Literals handed out
    // earlier still belong to the old root and limit only its inputs.
    unsigned m = umin(node->inputCount, root->outputs.size());
    for (unsigned i = 0; i < m; i++) node->outputs.push_back(newVar());
    new_ua(node->outputs, m, root->outputs, tmp.root->outputs);
    root = node;
    inputCount += static_cast<unsigned>(lits.size());
}

std::ostream& CardIncremental::print(std::ostream& os) const {
    os << "[";
    if (root) root->print(os, true);
    os << "]";
    return os;
}

void CardIncremental::TotTree::print(std::ostream& os, bool first) const {
    if (!left) {
        // Only the leftmost leaf receives first as true, since each right subtree is passed false.
        if (!first) os << ", ";
        os << outputs[0];
        return;
    }
    left->print(os, first);
    right->print(os, false);
}

// ---------------------------------------------------------------------------
// CardIncremental_Lazy: the same loops, recording conjunctions on lazy
// outputs where the eager totalizer adds clauses.

CardIncremental_Lazy::CardIncremental_Lazy(VirtualSAT* solver, const std::vector<int>& lits,
                                           unsigned bound)
    : VirtualCard(solver, static_cast<unsigned>(lits.size()), bound),
      inputCount(static_cast<unsigned>(lits.size())) {
    root = build(lits, bound);
}

std::shared_ptr<CardIncremental_Lazy::TotTree> CardIncremental_Lazy::build(const std::vector<int>& lits,
                                                                           unsigned bound) {
    std::deque<std::shared_ptr<TotTree>> queue;
    for (int lit : lits) {
        auto leaf = std::make_shared<TotTree>();
        // Leaves are resolved from the start, so get() on an output above them uses the input
        // literal directly.
        leaf->outputs.push_back(LazyVariable::fixed(lit));
        leaf->inputCount = 1;
        queue.push_back(leaf);
    }
    while (queue.size() > 1) {
        auto l = queue.front();
        queue.pop_front();
        auto r = queue.front();
        queue.pop_front();
        auto node = std::make_shared<TotTree>();
        node->left = l;
        node->right = r;
        node->inputCount = l->inputCount + r->inputCount;
        unsigned m = widthFor(bound, node->inputCount);
        for (unsigned i = 0; i < m; i++) node->outputs.push_back(LazyVariable::create(solver));
        new_ua(node->outputs, m, l->outputs, r->outputs);
        queue.push_back(node);
    }
    return queue.empty() ? nullptr : queue.front();
}

void CardIncremental_Lazy::new_ua(LazyVector& outputs, unsigned k, LazyVector& leftOutputs,
                                  LazyVector& rightOutputs) {
    LazyVector& a = leftOutputs;
    LazyVector& b = rightOutputs;
    LazyVector& o = outputs;
    // Size each output's list once: one conjunction from each side, plus
    // one pair per split of t+1 true inputs between the two sides.
    for (unsigned t = 0; t < k && t < o.size(); t++) {
        // Counts the i for which i + j = t + 1 has a valid j. With two outputs per side, t = 2
        // gives i = 1 to 2, two pairs; t = 0 gives lo = 1 and hi = 0, no pair. Signed values are
        // needed because t + 1 - b.size() can be negative.
        int64_t lo = std::max<int64_t>(1, int64_t(t) + 1 - int64_t(b.size()));
        int64_t hi = std::min<int64_t>(int64_t(a.size()), t);
        o[t]->implicants.reserve((t < b.size()) + (t < a.size()) + (hi >= lo ? hi - lo + 1 : 0));
    }
    unsigned kb = umin(k, b.size());
    for (unsigned j = 0; j < kb; j++) o[j]->addImplicant(b[j]);
    unsigned ka = umin(k, a.size());
    for (unsigned i = 0; i < ka; i++) o[i]->addImplicant(a[i]);
    for (unsigned i = 1; i <= ka; i++) {
        unsigned hi = umin(k - i, b.size());
        for (unsigned j = 1; j <= hi; j++) o[i + j - 1]->addImplicant(a[i - 1], b[j - 1]);
    }
}

// Adds implicants only to outputs from index last on. An older output may already be resolved, and
// get() then returns its literal without looking at implicants again.
void CardIncremental_Lazy::increase_ua(LazyVector& outputs, LazyVector& leftOutputs,
                                       LazyVector& rightOutputs, unsigned k) {
    LazyVector& a = leftOutputs;
    LazyVector& b = rightOutputs;
    LazyVector& o = outputs;
    const unsigned last = static_cast<unsigned>(o.size());
    while (o.size() < k) o.push_back(LazyVariable::create(solver));
    unsigned kb = umin(k, b.size());
    for (unsigned j = last; j < kb; j++) o[j]->addImplicant(b[j]);
    unsigned ka = umin(k, a.size());
    for (unsigned i = last; i < ka; i++) o[i]->addImplicant(a[i]);
    if (ka == 0) return;
    for (unsigned i = 1; i <= ka; i++) {
        int64_t hi = umin(k - i, b.size());
        int64_t lo = std::max<int64_t>(static_cast<int64_t>(last) - i + 1, 1);
        for (int64_t j = lo; j <= hi; j++) o[i + j - 1]->addImplicant(a[i - 1], b[j - 1]);
    }
}

void CardIncremental_Lazy::increase(std::shared_ptr<TotTree> node, unsigned k) { widen(*this, node.get(), k); }

int CardIncremental_Lazy::atMost(unsigned k) {
    if (k >= inputCount) return 0;
    if (root->outputs.size() <= k) increase(root, k);
    // The only step here that reaches the solver; widening above merely records implicants.
    return -root->outputs[k]->get();
}

void CardIncremental_Lazy::add(const std::vector<int>& lits) {
    if (lits.empty()) return;
    if (!root) {
        root = build(lits, bound);
        inputCount = static_cast<unsigned>(lits.size());
        return;
    }
    // Building tmp makes no solver call. Its variables hold the solver pointer, not the card, so
    // they remain usable after tmp is gone.
    CardIncremental_Lazy tmp(solver, lits, static_cast<unsigned>(root->outputs.size() - 1));
    auto node = std::make_shared<TotTree>();
    node->left = root;
    node->right = tmp.root;
    node->inputCount = root->inputCount + tmp.root->inputCount;
    unsigned m = umin(node->inputCount, root->outputs.size());
    for (unsigned i = 0; i < m; i++) node->outputs.push_back(LazyVariable::create(solver));
    new_ua(node->outputs, m, root->outputs, tmp.root->outputs);
    root = node;
    inputCount += static_cast<unsigned>(lits.size());
}

std::ostream& CardIncremental_Lazy::print(std::ostream& os) const {
    os << "[";
    if (root) root->print(os, true);
    os << "]";
    return os;
}

void CardIncremental_Lazy::TotTree::print(std::ostream& os, bool first) const {
    if (!left) {
        if (!first) os << ", ";
        // This get() belongs to shared_ptr, so printing creates no solver variable.
        os << static_cast<const void*>(outputs[0].get());
        return;
    }
    left->print(os, first);
    right->print(os, false);
}
