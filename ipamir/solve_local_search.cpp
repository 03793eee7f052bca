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

int SolveLocalSearch::dense(int engineLit) {
    const size_t v = static_cast<size_t>(engineLit < 0 ? -engineLit : engineLit);
    if (v >= denseOf_.size()) denseOf_.resize(v + 1, 0);
    if (denseOf_[v] == 0) {
        engineOf_.push_back(static_cast<int>(v));
        denseOf_[v] = static_cast<uint32_t>(engineOf_.size() - 1);
    }
    const int d = static_cast<int>(denseOf_[v]);
    return engineLit < 0 ? -d : d;
}

SolveLocalSearch::SolveLocalSearch(const std::vector<std::vector<int>>& clauses,
                                   const std::vector<int>& assumptions,
                                   const std::vector<std::pair<int, uint64_t>>& soft, double share)
    : share_(std::clamp(share, 0.0, 0.95)), lastTurnEnd_(now()) {
    engineOf_.push_back(0);  // dense variable 0 is unused
    // The record holds the only copy of the dense hard clauses: the local
    // search reads them from it, and so does the check of its models.
    // The dense numbering first (the record starts with the number of
    // variables), in the order the clauses mention them.
    for (const auto& c : clauses)
        for (int l : c) dense(l);
    for (int a : assumptions) dense(a);
    std::vector<std::pair<int, uint64_t>> denseSoft;
    denseSoft.reserve(soft.size());
    for (const auto& [lit, w] : soft)
        if (w != 0) denseSoft.emplace_back(dense(lit), w);
    SoftClauseRecord& record = best_.record();
    record.keepHardClauses();
    record.begin(static_cast<unsigned>(engineOf_.size() - 1));
    std::vector<int> d;
    for (const auto& c : clauses) {
        d.clear();
        for (int l : c) d.push_back(dense(l));
        record.addHard(d);
    }
    for (int a : assumptions) record.addHard({dense(a)});
    for (const auto& [lit, w] : denseSoft) record.add({lit}, w);
    search_ = std::make_unique<LocalSearch>(record, kSeed);
}

bool SolveLocalSearch::satisfies(const std::vector<char>& values) const {
    const SoftClauseRecord& record = best_.record();
    for (size_t c = 0; c < record.hardSize(); c++) {
        bool holds = false;
        for (const int* l = record.hardBegin(c); l != record.hardEnd(c) && !holds; l++) {
            const size_t v = static_cast<size_t>(*l < 0 ? -*l : *l);
            holds = v < values.size() && (values[v] != 0) == (*l > 0);
        }
        if (!holds) return false;
    }
    return true;
}

void SolveLocalSearch::turn(VelmoraWeighted::WeightedSearch& search, const std::vector<bool>& searchModel,
                            unsigned engineVars, StopRequest* stop) {
    turns_++;
    const double start = now();
    const double seconds = (start - lastTurnEnd_) * share_ / (1 - share_);
    if (!search_->feasible() || search.lowerBound() >= search.upperBound()) {
        lastTurnEnd_ = now();
        return;
    }
    // The search's model, when better, is where the turn starts.
    if (search.hasModel()) {
        std::vector<char> values(engineOf_.size(), 0);
        for (size_t d = 1; d < engineOf_.size(); d++) {
            const size_t v = static_cast<size_t>(engineOf_[d]);
            values[d] = v < searchModel.size() && searchModel[v] ? 1 : 0;
        }
        if (satisfies(values)) best_.offer(values);
    }
    const ModelCost before = best_.known() ? best_.cost() : SoftClauseRecord::NoBound;
    LocalSearch::Budget budget;
    budget.target = search.lowerBound();
    budget.fromBest = true;
    // The least turn, then the time share; in stretches, so that a stop
    // request is seen promptly.
    budget.flips = std::min(kFloorFlipsMax, kFloorFlipsPerClause * (best_.record().hardSize() + best_.record().size()));
    budget.seconds = kPollSeconds;
    search_->run(best_, budget, nullptr);
    budget.fromBest = false;
    budget.flips = std::numeric_limits<uint64_t>::max();
    for (double left = seconds - (now() - start); left > 0; left = seconds - (now() - start)) {
        if (best_.known() && best_.cost() <= budget.target) break;
        if (stop != nullptr && stop->active() && stop->poll()) break;
        budget.seconds = std::min(left, kPollSeconds);
        search_->run(best_, budget, nullptr);
    }
    lastTurnEnd_ = now();
    if (!best_.known() || best_.cost() >= before) return;
    const std::vector<char> values = best_.values();
    offered_++;
    if (!satisfies(values)) {
        rejected_++;
        return;
    }
    std::vector<bool> model(static_cast<size_t>(engineVars) + 1, false);
    for (size_t d = 1; d < engineOf_.size() && d < values.size(); d++) {
        const size_t v = static_cast<size_t>(engineOf_[d]);
        if (v < model.size()) model[v] = values[d] != 0;
    }
    search.offerModel(model);
}
