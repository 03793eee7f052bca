// Velmora::solveWeighted: the engine's search for instances whose soft
// literals do not all weigh the same (see engine/weighted_search.h).
#include <cstdlib>

#include "engine/velmora.h"
#include "engine/weighted_search.h"

bool Velmora::solveWeighted() {
    VelmoraWeighted::WeightedSearch& search = weightedSearch();
    // A developer's trace of the weighted search on standard error.
    search.trace = std::getenv("VELMORA_TRACE_WEIGHTED") != nullptr;
    return search.run();
}
