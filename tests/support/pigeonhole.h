// Pigeonhole formulas in DIMACS numbering: `pigeons` pigeons in `holes` holes,
// each pigeon somewhere and each hole holding at most one pigeon. They are
// unsatisfiable exactly when pigeons > holes, and resolution needs
// exponentially many steps to show it, which makes them the standard hard
// case for a CDCL solver.
#pragma once

#include <vector>

namespace testsupport {

struct Pigeonhole {
    int pigeons = 0, holes = 0;
    // Pigeon p (from 0) in hole h (from 0) is variable p * holes + h + 1.
    int var(int p, int h) const { return p * holes + h + 1; }
    int vars() const { return pigeons * holes; }
    std::vector<std::vector<int>> placements;  // one clause per pigeon: it sits in some hole
    std::vector<std::vector<int>> exclusions;  // one binary clause per hole and pair of pigeons
    // Placements first, then exclusions.
    std::vector<std::vector<int>> clauses() const;
};

Pigeonhole pigeonhole(int pigeons, int holes);

}  // namespace testsupport
