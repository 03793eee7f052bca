// Velmora::solveWeighted: the engine's search for instances whose soft
// literals do not all weigh the same (see engine/weighted_search.h), with a
// branch and bound for small instances (engine/branch_and_bound_race.h).
#include <cstdio>
#include <memory>

#include "engine/branch_and_bound_race.h"
#include "engine/velmora.h"
#include "engine/weighted_search.h"

bool Velmora::solveWeighted() {
    VelmoraWeighted::WeightedSearch& search = weightedSearch();
    // A developer's trace of the weighted search on standard error.
    search.trace = settings.on(Settings::Id::TraceWeighted);
    VelmoraBnb::BranchAndBoundRace race(*this);
    return race.solve(search);
}

void Velmora::runLocalSearch(double seconds, Kortu::Cost target, const std::atomic<bool>* stop) {
    if (!best.record().keepsHardClauses()) return;
    if (!localSearch) localSearch = std::make_unique<LocalSearch>(best.record(), 1);
    LocalSearch::Budget budget;
    budget.seconds = seconds;
    budget.target = target;
    localSearch->run(best, budget, stop);
    if (settings.on(Settings::Id::TraceWeighted)) {
        const LocalSearch::Stats& st = localSearch->stats();
        std::fprintf(stderr, "c weighted local search turn %.3f s: in all %llu flips in %.3f s, %llu kept, best %s\n",
                     seconds, static_cast<unsigned long long>(st.flips), st.seconds,
                     static_cast<unsigned long long>(st.kept),
                     best.known() ? Kortu::costString(best.cost()).c_str() : "none");
    }
}
