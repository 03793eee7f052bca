// Velmora::solveWeighted: the engine's search for instances whose soft
// literals do not all weigh the same (see engine/weighted_search.h), with a
// branch and bound for small instances (engine/branch_and_bound_race.h).
#include <cstdlib>

#include "engine/branch_and_bound_race.h"
#include "engine/velmora.h"
#include "engine/weighted_search.h"

bool Velmora::solveWeighted() {
    VelmoraBnb::BranchAndBoundRace race(*this);
    if (race.alone()) return race.solveAlone();
    VelmoraWeighted::WeightedSearch search(*this);
    // A developer's trace of the weighted search on standard error.
    search.trace = std::getenv("VELMORA_TRACE_WEIGHTED") != nullptr;
    search.stop = race.start();
    return race.finish(search.run());
}
