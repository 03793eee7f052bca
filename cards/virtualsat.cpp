#include "virtualsat.h"

#include <cmath>

namespace {

// Integer part of x plus one when x has a fractional part.
unsigned ceilOf(double x) {
    unsigned i = static_cast<unsigned>(x);
    return (x - i > 0) ? i + 1 : i;
}

// Number of bits needed to number `count` items (0 for one item or none).
unsigned bitsFor(unsigned count) {
    if (count <= 1) return 0;
    return ceilOf(std::log2(static_cast<double>(count)));
}

}  // namespace

void VirtualSAT::AtMostOne(const std::vector<int>& lits) {
    const size_t n = lits.size();
    if (n < 3) {
        for (size_t i = 0; i < n; i++)
            for (size_t j = i + 1; j < n; j++) addClause({-lits[i], -lits[j]});
    }
    AtMostOne_Bimander(lits);
}

void VirtualSAT::AtMostOne_Bimander(const std::vector<int>& lits) {
    const unsigned n = static_cast<unsigned>(lits.size());
    if (n == 0) return;
    const unsigned m = (n <= 9) ? ceilOf(std::sqrt(static_cast<double>(n))) : ceilOf(n * 0.5);

    std::vector<std::vector<int>> groups;
    for (unsigned i = 0; i < n; i++) {
        if (i % m == 0) groups.emplace_back();
        groups.back().push_back(lits[i]);
    }

    // Inside a group, a true literal forces the group's bits to spell its position.
    for (const auto& group : groups) {
        const unsigned k = bitsFor(static_cast<unsigned>(group.size()));
        for (unsigned j = 0; j < k; j++) {
            const int a = newVar(true);
            for (unsigned t = 0; t < group.size(); t++)
                addClause({-group[t], ((t >> j) & 1) ? a : -a});
        }
    }

    // Across groups, a true literal forces the shared bits to spell its group number.
    const unsigned K = bitsFor(static_cast<unsigned>(groups.size()));
    for (unsigned j = 0; j < K; j++) {
        const int b = newVar(true);
        for (unsigned q = 0; q < groups.size(); q++)
            for (int l : groups[q]) addClause({-l, ((q >> j) & 1) ? b : -b});
    }
}
