#include "engine/weighted_sum.h"

#include <map>
#include <numeric>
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
    // Leaves grouped by the greatest common divisor of their values (the
    // overflow value limit+1 aside): a merge of two nodes whose values are
    // all multiples of g has only multiples of g below the limit, at most
    // limit/g + 1 values, so each group is summed by what amounts to a
    // totalizer of its own, and only the few group roots meet in the
    // costly merges of mixed values. Instances with a few distinct weights
    // get an encoding about as small as one totalizer per weight.
    std::vector<Node> nodes;
    std::map<uint64_t, std::vector<size_t>> groups;  // divisor -> leaves
    for (const Input& input : inputs) {
        // Steps above the limit all count as limit+1: the first suffices.
        Node node;
        uint64_t divisor = 0;
        for (const Step& step : input) {
            if (step.value == 0) continue;
            node.emplace_back(clip(step.value), step.lit);
            if (node.back().first > limit) break;
            divisor = std::gcd(divisor, step.value);
        }
        if (node.empty()) continue;
        nodes.push_back(std::move(node));
        groups[divisor].push_back(nodes.size() - 1);
    }
    if (nodes.empty()) return true;
    // Smallest nodes first (by number of values), so that the big
    // products of the merge happen as late, and as rarely, as possible.
    using Entry = std::pair<size_t, size_t>;  // (values, index in nodes)
    auto sumUp = [&](const std::vector<size_t>& members, size_t& out) {
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
        for (size_t i : members) queue.emplace(nodes[i].size(), i);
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
        out = queue.top().second;
        return true;
    };
    std::vector<size_t> groupRoots;
    for (const auto& [divisor, members] : groups) {
        size_t top = 0;
        if (!sumUp(members, top)) return false;
        groupRoots.push_back(top);
    }
    size_t top = 0;
    if (!sumUp(groupRoots, top)) return false;
    root = std::move(nodes[top]);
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
