// Small bit helpers used by the cardinality encodings.
#pragma once

#include <vector>

namespace Kortu {

// 2 to the power n, for n in 0..31.
inline unsigned pow2(unsigned n) { return 1u << n; }

// The value of `bits` read in base 2 with element 0 as the least significant
// bit. Bits at positions 32 and above do not fit the result and are ignored.
inline unsigned bin2int(const std::vector<bool>& bits) {
    unsigned value = 0;
    const size_t n = bits.size() < 32 ? bits.size() : 32;
    for (size_t i = 0; i < n; i++)
        if (bits[i]) value |= 1u << i;
    return value;
}

}  // namespace Kortu
