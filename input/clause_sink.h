// What the readers fill: a receiver of variables and clauses.
//
// A reader first announces the input variables (once, before any clause),
// then hands over the clauses in file order. Literals are non-zero signed
// integers over the variables 1..n announced.
#pragma once

#include <cstdint>
#include <vector>

#include "kortu/cost.h"

namespace Input {

// The largest soft weight (2^64 - 1) and the largest admissible sum of the
// soft weights of one instance (2^96 - 1): any sum of them is an exact
// Kortu::Cost.
constexpr uint64_t MaxWeight = Kortu::MaxWeight;
constexpr Kortu::Cost MaxTotalWeight = Kortu::MaxTotalWeight;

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
    // One soft clause of weight 0..MaxWeight (the weights of one instance
    // add up to at most MaxTotalWeight). The receiver may extend
    // the vector; the reader does not read it again.
    virtual void softClause(std::vector<int>& literals, uint64_t weight) = 0;
};

}  // namespace Input
