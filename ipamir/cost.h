// Cost of the incremental library: weights are uint64 and every sum of them
// (costs, lower and upper bounds) is an unsigned 128-bit integer. A solver has
// at most 2^31 soft literals (one per variable), so every sum stays below
// 2^95: it cannot wrap, and it converts exactly to the signed Kortu::Cost of
// the file engine for printing.
#pragma once

#include <cstdint>
#include <string>

#include "kortu/cost.h"

using Cost = Kortu::UnsignedCost;

// UINT64_MAX for costs that do not fit 64 bits.
inline uint64_t saturatedCost(Cost c) { return c > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(c); }

// Decimal digits of c.
inline std::string costToString(Cost c) { return Kortu::costString(static_cast<Kortu::Cost>(c)); }
