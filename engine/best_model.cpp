/*
 * Stores the soft and hard clauses in flat arrays and keeps the cheapest model offered against
 * them. An offer is costed without the lock, then compared again under it before values, cost and
 * listener are updated together. The listener runs with mutex_ held, so it must not call offer,
 * values, snapshot or forget.
 */
#include "engine/best_model.h"

#include "cards/virtualsat.h"

void SoftClauseRecord::begin(unsigned nInputVars) {
    started_ = true;
    nInputVars_ = nInputVars;
}

// Each end offset is the next clause's start: adding {1, -2} and {3} gives starts 0, 2, 3. An
// empty clause repeats the offset and costs its weight in every model.
void SoftClauseRecord::add(const std::vector<int>& lits, uint64_t weight) {
    lits_.insert(lits_.end(), lits.begin(), lits.end());
    starts_.push_back(static_cast<uint32_t>(lits_.size()));
    weights_.push_back(weight);
}

void SoftClauseRecord::addHard(const std::vector<int>& lits) {
    if (!keepHard_) return;
    hardLits_.insert(hardLits_.end(), lits.begin(), lits.end());
    hardStarts_.push_back(hardLits_.size());
}

void SoftClauseRecord::dropHardClauses() {
    keepHard_ = false;
    // Swapping with a fresh vector releases the storage, which clear() would keep; the single 0
    // left in hardStarts_ makes hardSize() 0.
    std::vector<int>().swap(hardLits_);
    std::vector<size_t>{0}.swap(hardStarts_);
}

template <class ValueOf>
bool BestModel::offerWith(const ValueOf& value) {
    if (!record_.started()) return false;
    const ModelCost bound = best_.load();
    // A result below bound is the full cost; one at or above it may be a partial sum, good only
    // for rejecting.
    const ModelCost c = record_.cost(value, bound);
    if (c >= bound) return false;

    std::lock_guard<std::mutex> lock(mutex_);
    if (c >= best_.load()) return false;  // another thread kept a better one meanwhile
    const unsigned n = record_.inputVars();
    values_.assign(static_cast<size_t>(n) + 1, 0);
    for (unsigned v = 1; v <= n; v++) values_[v] = value(v) ? 1 : 0;
    best_.store(c);
    if (listener_) listener_(c, values_);
    return true;
}

void BestModel::offer(VirtualSAT& solver) {
    offerWith([&solver](unsigned v) { return solver.getValue(v); });
}

bool BestModel::offer(const std::vector<char>& values) {
    return offerWith([&values](unsigned v) { return v < values.size() && values[v] != 0; });
}

bool BestModel::offerCosted(const std::vector<char>& values, ModelCost cost) {
    if (cost >= best_.load()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (cost >= best_.load()) return false;
    values_ = values;
    best_.store(cost);
    if (listener_) listener_(cost, values_);
    return true;
}

void BestModel::forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.clear();
    best_.store(None);
}

std::vector<char> BestModel::values() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
}

BestModel::Snapshot BestModel::snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    Snapshot s;
    // With no model stored, the snapshot keeps its default NoBound cost.
    if (!values_.empty()) {
        s.cost = best_.load();
        s.values = values_;
    }
    return s;
}
