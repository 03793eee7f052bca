/*
 * Builds the two clause groups of a pigeonhole formula and joins them on request; 3 pigeons in 2
 * holes give 3 placements and 2 * 3 = 6 exclusions.
 */
#include "tests/support/pigeonhole.h"

namespace testsupport {

std::vector<std::vector<int>> Pigeonhole::clauses() const {
    std::vector<std::vector<int>> all = placements;
    all.insert(all.end(), exclusions.begin(), exclusions.end());
    return all;
}

Pigeonhole pigeonhole(int pigeons, int holes) {
    Pigeonhole php;
    php.pigeons = pigeons;
    php.holes = holes;
    for (int p = 0; p < pigeons; p++) {
        std::vector<int> somewhere;
        for (int h = 0; h < holes; h++) somewhere.push_back(php.var(p, h));
        php.placements.push_back(somewhere);
    }
    // q starts above p, so each pair meets once per hole.
    for (int h = 0; h < holes; h++)
        for (int p = 0; p < pigeons; p++)
            for (int q = p + 1; q < pigeons; q++) php.exclusions.push_back({-php.var(p, h), -php.var(q, h)});
    return php;
}

}  // namespace testsupport
