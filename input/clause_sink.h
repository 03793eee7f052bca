// What the readers fill: a receiver of variables and clauses.
//
// A reader first announces the input variables (once, before any clause),
// then hands over the clauses in file order. Literals are non-zero signed
// integers over the variables 1..n announced.
#pragma once

#include <cstdint>
#include <vector>

namespace Input {

// The largest admissible sum of the soft weights of one instance (2^63 - 1):
// any sum of them fits a signed 64-bit cost.
constexpr uint64_t MaxTotalWeight = 9223372036854775807ull;

// Receiver of a plain CNF formula.
class ClauseSink {
public:
    virtual ~ClauseSink() = default;

    // The variables of the input are 1..n.
    virtual void inputVariables(unsigned n) = 0;

    // One clause that must hold.
    virtual void hardClause(const std::vector<int>& literals) = 0;
};

// Receiver of a weighted MaxSAT instance.
class WcnfSink : public ClauseSink {
public:
    // One soft clause of weight 0..MaxTotalWeight (the weights of one
    // instance add up to at most MaxTotalWeight). The receiver may extend
    // the vector; the reader does not read it again.
    virtual void softClause(std::vector<int>& literals, uint64_t weight) = 0;
};

}  // namespace Input
