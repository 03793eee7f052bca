// A weighted partial MaxSAT instance in DIMACS numbering and its optimum by
// enumeration. The oracle shares no code with the engine, so its verdict is
// independent of the code under test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Costs are summed in 128 bits: exact for any number of weights up to
// 2^64 - 1 that a test can enumerate.
__extension__ typedef unsigned __int128 Sum;

// The decimal digits of a sum, and back (digits only; throws
// std::runtime_error on anything else or beyond 128 bits).
std::string decimal(Sum s);
Sum parseSum(const std::string& digits);

// Variables 1..nVars; a clause lists DIMACS literals. Soft clause i weighs
// weights[i].
struct MaxSat {
    int nVars = 0;
    std::vector<std::vector<int>> hard;
    std::vector<std::vector<int>> soft;
    std::vector<uint64_t> weights;  // one per soft clause
};

// Weight of the soft clauses the assignment falsifies, nullopt when a hard
// clause fails. Bit v - 1 of `bits` is the value of variable v.
std::optional<Sum> assignmentCost(const MaxSat& inst, uint64_t bits);

// The same for an assignment given as values (index v holds variable v;
// index 0 unused; missing variables count as false).
std::optional<Sum> assignmentCost(const MaxSat& inst, const std::vector<bool>& value);

// The minimum cost over every assignment, nullopt when the hard clauses
// cannot hold. Only for at most 24 variables (throws std::logic_error above).
// Tautologies always hold, empty clauses never do.
std::optional<Sum> bruteForceOptimum(const MaxSat& inst);

}  // namespace testsupport
