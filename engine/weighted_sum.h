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
// below limit+1. The inputs are summed by groups first, those whose values
// have the same greatest common divisor, then the groups' roots: a group of
// one weight w is a totalizer with at most limit/w + 1 outputs per node.
//
// Every clause also holds the negation of a guard literal: the encoding only
// acts while the guard is assumed true, and a unit clause on the guard's
// negation retires it for good.
#pragma once

#include <algorithm>
#include <cstdint>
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
    static bool fits(const std::vector<Input>& inputs, uint64_t limit, size_t maxClauses);

    // Adds the encoding through `sat`; false (nothing added) when the limit
    // is too large or the encoding would take more than maxClauses clauses.
    bool build(VirtualSAT* sat, const std::vector<Input>& inputs, uint64_t sumLimit, size_t maxClauses);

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

    void addClause(VirtualSAT* sat, std::vector<int> clause);

    // Without a solver only the values and the clause count are computed.
    Node merge(VirtualSAT* sat, const Node& a, const Node& b, std::vector<int>& slot);

    // False when more than maxClauses clauses are needed (the dry run stops there).
    bool construct(VirtualSAT* sat, const std::vector<Input>& inputs, size_t maxClauses);
};

}  // namespace VelmoraWeighted
