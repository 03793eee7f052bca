// Bound on a weighted sum, for the linear phase of the weighted search.
//
// The sum is made of inputs, each a list of steps (literal, value) with
// increasing values: a step's literal is true when the input weighs at least
// that value, and the input weighs the value of its last true step (0 when
// none is true). A single literal of weight w is the input {(lit, w)}; the
// bound literals of a cardinality constraint, each falsified when one more
// input of the constraint is true, make an input of several steps.
//
// A generalised totalizer: a binary tree over the inputs whose nodes have one
// output literal per sum of input values that the subtree can reach, every
// sum above `limit` merged into the single value limit+1. The output of a
// node for min(sum, limit+1) is forced true when the true steps below it add
// up to the sum. The root's outputs are chained (a larger value forces the
// next smaller one), so assuming the negation of the output of the smallest
// root value above a bound B states "the inputs weigh at most B", for every B
// below limit+1.
//
// Every clause also holds the negation of a guard literal: the encoding only
// acts while the guard is assumed true, and a unit clause on the guard's
// negation retires it for good.
#pragma once

#include <algorithm>
#include <cstdint>
#include <queue>
#include <utility>
#include <vector>

#include "cards/virtualsat.h"

namespace VelmoraWeighted {

class WeightedSum {
public:
    struct Step {
        int lit;
        uint64_t value;
    };
    using Input = std::vector<Step>;  // increasing values

    // Sums are tracked value by value, so the limit must stay moderate.
    static constexpr uint64_t kMaxLimit = uint64_t(1) << 22;

    // True when build() would add at most maxClauses clauses for these
    // leaves and this limit (the root chain included); adds nothing.
    static bool fits(const std::vector<Input>& inputs, uint64_t limit, size_t maxClauses) {
        if (limit > kMaxLimit) return false;
        WeightedSum dry;
        dry.limit = limit;
        return dry.construct(nullptr, inputs, maxClauses);
    }

    // Adds the encoding through `sat`; false (nothing added) when the limit
    // is too large or the encoding would take more than maxClauses clauses.
    bool build(VirtualSAT* sat, const std::vector<Input>& inputs, uint64_t sumLimit, size_t maxClauses) {
        if (!fits(inputs, sumLimit, maxClauses)) return false;
        limit = sumLimit;
        guardLit = sat->newVar(true);
        construct(sat, inputs, static_cast<size_t>(-1));
        return true;
    }

    int guard() const { return guardLit; }

    // The literal to assume for "the inputs weigh at most bound"
    // (bound <= limit); 0 when no reachable sum exceeds the bound.
    int atMost(uint64_t bound) const {
        for (const auto& [value, lit] : root)
            if (value > bound) return -lit;
        return 0;
    }

    size_t clauses() const { return clauseCount; }

private:
    using Node = std::vector<std::pair<uint64_t, int>>;  // (value, output literal), ascending values

    uint64_t limit = 0;
    int guardLit = 0;
    size_t clauseCount = 0;
    Node root;

    uint64_t clip(uint64_t v) const { return std::min<uint64_t>(v, limit + 1); }

    void addClause(VirtualSAT* sat, std::vector<int> clause) {
        ++clauseCount;
        if (!sat) return;
        clause.push_back(-guardLit);
        sat->addClause(clause);
    }

    // Without a solver only the values and the clause count are computed.
    Node merge(VirtualSAT* sat, const Node& a, const Node& b, std::vector<int>& slot) {
        std::vector<uint64_t> values;
        auto reach = [&](uint64_t v) {
            if (slot[v] == 0) {
                slot[v] = 1;
                values.push_back(v);
            }
        };
        for (const auto& x : a) reach(x.first);
        for (const auto& y : b) reach(y.first);
        for (const auto& x : a)
            for (const auto& y : b) reach(clip(x.first + y.first));
        std::sort(values.begin(), values.end());
        Node out;
        out.reserve(values.size());
        for (uint64_t v : values) {
            int lit = sat ? sat->newVar(true) : 0;
            slot[v] = sat ? lit : 1;
            out.emplace_back(v, lit);
        }
        auto output = [&](uint64_t v) { return slot[v]; };
        for (const auto& x : a) addClause(sat, {-x.second, output(x.first)});
        for (const auto& y : b) addClause(sat, {-y.second, output(y.first)});
        for (const auto& x : a)
            for (const auto& y : b) addClause(sat, {-x.second, -y.second, output(clip(x.first + y.first))});
        for (uint64_t v : values) slot[v] = 0;
        return out;
    }

    // False when more than maxClauses clauses are needed (the dry run stops there).
    bool construct(VirtualSAT* sat, const std::vector<Input>& inputs, size_t maxClauses) {
        clauseCount = 0;
        root.clear();
        std::vector<int> slot(static_cast<size_t>(limit) + 2, 0);
        // Smallest nodes first (by number of values), so that the big
        // products of the merge happen as late, and as rarely, as possible.
        std::vector<Node> nodes;
        using Entry = std::pair<size_t, size_t>;  // (values, index in nodes)
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
        for (const Input& input : inputs) {
            // Steps above the limit all count as limit+1: the first suffices.
            Node node;
            for (const Step& step : input) {
                if (step.value == 0) continue;
                node.emplace_back(clip(step.value), step.lit);
                if (node.back().first > limit) break;
            }
            if (node.empty()) continue;
            nodes.push_back(std::move(node));
            queue.emplace(nodes.back().size(), nodes.size() - 1);
        }
        if (nodes.empty()) return true;
        while (queue.size() > 1) {
            size_t i = queue.top().second;
            queue.pop();
            size_t j = queue.top().second;
            queue.pop();
            // A merge adds |a| + |b| + |a|·|b| clauses.
            size_t products = (nodes[i].size() + 1) * (nodes[j].size() + 1) - 1;
            if (products > maxClauses || clauseCount > maxClauses - products) return false;
            Node merged = merge(sat, nodes[i], nodes[j], slot);
            Node().swap(nodes[i]);
            Node().swap(nodes[j]);
            nodes.push_back(std::move(merged));
            queue.emplace(nodes.back().size(), nodes.size() - 1);
        }
        root = std::move(nodes[queue.top().second]);
        if (nodes.size() == 1) {
            // A single input: guarded copies of its step literals are the outputs.
            for (auto& [value, lit] : root) {
                int out = sat ? sat->newVar(true) : 0;
                addClause(sat, {-lit, out});
                lit = out;
            }
        }
        for (size_t k = 1; k < root.size(); ++k) addClause(sat, {-root[k].second, root[k - 1].second});
        return clauseCount <= maxClauses;
    }
};

}  // namespace VelmoraWeighted
