// Velmora::solveWeighted: the engine's search for instances whose soft
// literals do not all weigh the same (see engine/weighted_search.h).
#include <cstdlib>
#include <memory>
#include <vector>

#include "cards/cardincremental.h"
#include "engine/velmora.h"
#include "engine/weighted_search.h"

bool Velmora::solveWeighted() {
    VelmoraWeighted::WeightedTables tables{
        this,
        solver,
        weight,
        softValue,
        outputCard,
        cards,
        cost,
        bestModel,
        [this](const std::vector<int>& lits) -> std::shared_ptr<VirtualCard> {
            return std::make_shared<CardIncremental_Lazy>(this, lits, 1);
        },
        coef_minimize};
    VelmoraWeighted::WeightedSearch search(std::move(tables));
    // A developer's trace of the weighted search on standard error.
    search.trace = std::getenv("VELMORA_TRACE_WEIGHTED") != nullptr;
    return search.run();
}
