/*
 * Runs a local search in timed turns beside a weighted search and passes better models between the
 * two. A turn first offers the weighted search's model to the shared best model, then runs the
 * local search in short stretches, and hands a model back only if the best cost dropped in that
 * turn. Its length depends on the time since the previous turn ended, so each way out of a turn
 * resets that moment.
 */
#include "ipamir/solve_local_search.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "engine/stop_request.h"
#include "engine/weighted_search.h"

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The generator's seed: fixed, so a sequence of solves repeats exactly.
constexpr uint64_t kSeed = 1;

}  // namespace

SolveLocalSearch::SolveLocalSearch(SolveInstance& instance, double share)
    : instance_(instance), share_(std::clamp(share, 0.0, 0.95)), lastTurnEnd_(now()) {
    search_ = std::make_unique<LocalSearch>(instance_.record(), kSeed);
}

void SolveLocalSearch::turn(VelmoraWeighted::WeightedSearch& search, const std::vector<bool>& searchModel,
                            unsigned engineVars, StopRequest* stop) {
    turns_++;
    const double start = now();
    // Solves t / (gap + t) = share for t: with share 0.2 and 8 s since the last turn, 8 * 0.2 /
    // 0.8 = 2 s, a fifth of 10 s. The clamp to 0.95 keeps the divisor above zero.
    const double seconds = (start - lastTurnEnd_) * share_ / (1 - share_);
    if (!search_->feasible() || search.lowerBound() >= search.upperBound()) {
        lastTurnEnd_ = now();
        return;
    }
    // The search's model, when better, is where the turn starts.
    BestModel& best = instance_.best();
    if (search.hasModel()) {
        const std::vector<char> values = instance_.fromEngine(searchModel);
        if (instance_.satisfies(values)) best.offer(values);
    }
    // Taken after the search's own model was offered, so only a gain of the local search goes
    // back.
    const ModelCost before = best.known() ? best.cost() : SoftClauseRecord::NoBound;
    LocalSearch::Budget budget;
    budget.target = search.lowerBound();
    budget.fromBest = true;
    // The least turn, then the time share; in stretches, so that a stop
    // request is seen promptly.
    budget.flips = std::min(kFloorFlipsMax, kFloorFlipsPerClause * (instance_.record().hardSize() + instance_.record().size()));
    budget.seconds = kPollSeconds;
    search_->run(best, budget, nullptr);
    budget.fromBest = false;
    budget.flips = std::numeric_limits<uint64_t>::max();
    for (double left = seconds - (now() - start); left > 0; left = seconds - (now() - start)) {
        if (best.known() && best.cost() <= budget.target) break;
        if (stop != nullptr && stop->active() && stop->poll()) break;
        budget.seconds = std::min(left, kPollSeconds);
        search_->run(best, budget, nullptr);
    }
    lastTurnEnd_ = now();
    if (!best.known() || best.cost() >= before) return;
    const std::vector<char> values = best.values();
    offered_++;
    if (!instance_.satisfies(values)) {
        rejected_++;
        return;
    }
    search.offerModel(instance_.toEngine(values, engineVars));
}
