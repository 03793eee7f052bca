// Cost: weights are uint64; every sum of weights (costs, lower and upper
// bounds) is an unsigned 128-bit integer, which cannot wrap for fewer than
// 2^64 soft literals.
#pragma once

#include <cstdint>
#include <string>

__extension__ typedef unsigned __int128 Cost;

// UINT64_MAX for costs that do not fit 64 bits.
inline uint64_t saturatedCost(Cost c) { return c > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(c); }

// Decimal digits of c.
inline std::string costToString(Cost c) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(c % 10)));
        c /= 10;
    } while (c != 0);
    return digits;
}
