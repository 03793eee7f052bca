// Velmora::solveWeighted: the engine's search for instances whose soft
// literals do not all weigh the same (see engine/weighted_search.h).
#include <cstdlib>
#include <memory>

#include "engine/velmora.h"
#include "engine/weighted_search.h"

bool Velmora::solveWeighted() {
    VelmoraWeighted::WeightedSearch search(*this);
    // A developer's trace of the weighted search on standard error.
    search.trace = std::getenv("VELMORA_TRACE_WEIGHTED") != nullptr;
    return search.run();
}

void Velmora::runLocalSearch(double seconds, Kortu::Cost target) {
    if (!best.record().keepsHardClauses()) return;
    if (!localSearch) localSearch = std::make_unique<LocalSearch>(best.record(), 1);
    LocalSearch::Budget budget;
    budget.seconds = seconds;
    budget.target = target;
    localSearch->run(best, budget, nullptr);
}
