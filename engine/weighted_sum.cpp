#include "engine/weighted_sum.h"

#include <queue>

namespace VelmoraWeighted {

bool WeightedSum::fits(const std::vector<Input>& inputs, uint64_t limit, size_t maxClauses) {
    if (limit > kMaxLimit) return false;
    WeightedSum dry;
    dry.limit = limit;
    return dry.construct(nullptr, inputs, maxClauses);
}

bool WeightedSum::build(VirtualSAT* sat, const std::vector<Input>& inputs, uint64_t sumLimit, size_t maxClauses) {
    if (!fits(inputs, sumLimit, maxClauses)) return false;
    limit = sumLimit;
    guardLit = sat->newVar(true);
    construct(sat, inputs, static_cast<size_t>(-1));
    return true;
}

void WeightedSum::addClause(VirtualSAT* sat, std::vector<int> clause) {
    ++clauseCount;
    if (!sat) return;
    clause.push_back(-guardLit);
    sat->addClause(clause);
}

WeightedSum::Node WeightedSum::merge(VirtualSAT* sat, const Node& a, const Node& b, std::vector<int>& slot) {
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

bool WeightedSum::construct(VirtualSAT* sat, const std::vector<Input>& inputs, size_t maxClauses) {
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

}  // namespace VelmoraWeighted
