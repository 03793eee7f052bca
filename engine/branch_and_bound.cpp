// BranchAndBound: the search, its propagation and its underestimate (see
// engine/branch_and_bound.h).
#include "engine/branch_and_bound.h"

#include <algorithm>
#include <limits>
#include <random>
#include <tuple>

namespace VelmoraBnb {

namespace {
using Settings::defaultOf;
using Settings::Id;
// Exclusion rows are kept up to this many variables (a square bit matrix
// over literals: 8 MB at 4000).
constexpr unsigned kExclusionVarLimit = static_cast<unsigned>(defaultOf(Id::BnbExclusionVars));
// Rounds of the local search without a better model before it gives up.
constexpr unsigned kLocalSearchPatience = static_cast<unsigned>(defaultOf(Id::BnbDescentPatience));
// A kick flips one variable in this many.
constexpr unsigned kKickDivisor = static_cast<unsigned>(defaultOf(Id::BnbDescentKickDivisor));
// Passes of exclusive groups over the weights the earlier passes left.
constexpr int kGroupPasses = static_cast<int>(defaultOf(Id::BnbGroupPasses));
// Exclusive groups and failed literals run on the first kTrialNodes nodes,
// then while they pay on one node in kPayRate, and on every kRetryPeriod-th
// node (to notice when they start to pay).
constexpr uint64_t kTrialNodes = static_cast<uint64_t>(defaultOf(Id::BnbTrialNodes));
constexpr uint64_t kPayRate = static_cast<uint64_t>(defaultOf(Id::BnbPayRate));
constexpr uint64_t kRetryPeriod = static_cast<uint64_t>(defaultOf(Id::BnbRetryPeriod));

bool pays(uint64_t tried, uint64_t paid, uint64_t node) {
    return tried < kTrialNodes || paid * kPayRate >= tried || node % kRetryPeriod == 0;
}
}  // namespace

BranchAndBound::BranchAndBound(unsigned nVars) : nVars_(0) { growTo(nVars); }

void BranchAndBound::growTo(unsigned v) {
    if (v <= nVars_ && !val_.empty()) return;
    nVars_ = std::max(nVars_, v);
    val_.resize(nVars_ + 1, 0);
    reason_.resize(nVars_ + 1, -1);
    trailPos_.resize(nVars_ + 1, 0);
    seenVar_.resize(nVars_ + 1, 0);
    occ_.resize(2 * static_cast<size_t>(nVars_) + 2);
    longOcc_.resize(occ_.size());
    binOcc_.resize(occ_.size());
}

void BranchAndBound::addHard(const int* begin, const int* end) { addClause(begin, end, 0, true); }

void BranchAndBound::addSoft(const int* begin, const int* end, uint64_t weight) {
    if (weight != 0) addClause(begin, end, weight, false);
}

// Stores the clause without repeated literals; a tautology is left out.
void BranchAndBound::addClause(const int* begin, const int* end, uint64_t weight, bool hard) {
    std::vector<int> c(begin, end);
    std::sort(c.begin(), c.end());
    c.erase(std::unique(c.begin(), c.end()), c.end());
    for (int l : c)
        if (l > 0 && std::binary_search(c.begin(), c.end(), -l)) return;
    if (c.empty()) {
        if (hard) emptyHard_ = true;
        else fixedCost_ += weight;
        return;
    }
    unsigned top = 0;
    for (int l : c) top = std::max(top, var(l));
    growTo(top);
    const auto id = static_cast<uint32_t>(size_.size());
    start_.push_back(static_cast<uint32_t>(lits_.size()));
    size_.push_back(static_cast<uint32_t>(c.size()));
    weight_.push_back(weight);
    hard_.push_back(hard ? 1 : 0);
    lits_.insert(lits_.end(), c.begin(), c.end());
    for (int l : c) occ_[idx(l)].push_back(id);
    if (c.size() == 2) {
        binOcc_[idx(c[0])].emplace_back(id, c[1]);
        binOcc_[idx(c[1])].emplace_back(id, c[0]);
    } else {
        for (int l : c) longOcc_[idx(l)].push_back(id);
    }
    if (!hard) softClauses_.push_back(id);
}

void BranchAndBound::buildExclusions() {
    if (nVars_ > kExclusionVarLimit) return;
    const size_t nLits = 2 * static_cast<size_t>(nVars_) + 2;
    rowWords_ = (nLits + 63) / 64;
    excl_.assign(nLits * rowWords_, 0);
    bool any = false;
    for (size_t c = 0; c < size_.size(); c++) {
        if (!hard_[c] || size_[c] != 2) continue;
        // (x or y) forbids -x together with -y.
        const size_t a = idx(-lits_[start_[c]]), b = idx(-lits_[start_[c] + 1]);
        excl_[a * rowWords_ + b / 64] |= uint64_t(1) << (b % 64);
        excl_[b * rowWords_ + a / 64] |= uint64_t(1) << (a % 64);
        any = true;
    }
    if (!any) {
        rowWords_ = 0;
        excl_.clear();
    }
}

// ---- Assignment and propagation ------------------------------------------

// Sets lit true. False when a hard clause became false (the search then sees
// it in conflict_); a soft clause that becomes false adds its weight to the
// cost.
bool BranchAndBound::assign(int lit, int32_t reason) {
    const unsigned v = var(lit);
    val_[v] = lit > 0 ? 1 : -1;
    reason_[v] = reason;
    trailPos_[v] = static_cast<uint32_t>(trail_.size());
    trail_.push_back(lit);
    for (uint32_t c : occ_[idx(lit)]) nTrue_[c]++;
    bool ok = true;
    for (uint32_t c : occ_[idx(-lit)]) {
        const uint32_t f = ++nFalse_[c];
        if (nTrue_[c] != 0) continue;
        if (f == size_[c]) {
            if (hard_[c]) {
                if (ok) conflict_ = c;
                ok = false;
            } else {
                cost_ += weight_[c];
            }
        } else if (f + 1 == size_[c] && hard_[c]) {
            hardQueue_.push_back(c);
        }
    }
    return ok;
}

void BranchAndBound::unassign(int lit) {
    for (uint32_t c : occ_[idx(-lit)]) {
        if (!hard_[c] && nTrue_[c] == 0 && nFalse_[c] == size_[c]) cost_ -= weight_[c];
        nFalse_[c]--;
    }
    for (uint32_t c : occ_[idx(lit)]) nTrue_[c]--;
    val_[var(lit)] = 0;
}

void BranchAndBound::backtrack(size_t mark) {
    while (trail_.size() > mark) {
        unassign(trail_.back());
        trail_.pop_back();
    }
}

int BranchAndBound::unassignedLiteral(uint32_t c) const {
    for (uint32_t i = start_[c]; i < start_[c] + size_[c]; i++)
        if (val_[var(lits_[i])] == 0) return lits_[i];
    return 0;
}

// Unit propagation of the hard clauses. False on a conflict (queue emptied).
bool BranchAndBound::propagate() {
    while (!hardQueue_.empty()) {
        const uint32_t c = hardQueue_.back();
        hardQueue_.pop_back();
        if (nTrue_[c] != 0 || nFalse_[c] + 1 != size_[c]) continue;
        if (!assign(unassignedLiteral(c), static_cast<int32_t>(c))) {
            hardQueue_.clear();
            return false;
        }
    }
    return true;
}

// ---- Simulated propagation (the underestimate) ----------------------------
//
// The simulation propagates the hard clauses and the soft clauses with weight
// left on top of the node's assignment, breadth first: a literal is set as
// soon as a clause implies it (so a clash shows at once) and its clauses are
// looked at later, in the order the literals were set (short chains, small
// sets). trail_[qhead_ ..] are set but not looked at yet. Clauses of two
// literals keep the counters of the node: whether one is true, false or a
// unit is read from the value of its other literal, which saves counting on
// both sides and undoing it (most clauses have two literals where the bound
// matters most); longer clauses count the literals looked at and are then
// judged by their values.

// Sets lit, implied by clause `reason`; false, with that clause (all of whose
// literals are false) in conflict_, when lit is false.
bool BranchAndBound::simSet(int lit, int32_t reason) {
    const int v = value(lit);
    if (v > 0) return true;
    if (v < 0) {
        conflict_ = static_cast<uint32_t>(reason);
        return false;
    }
    const unsigned x = var(lit);
    val_[x] = lit > 0 ? 1 : -1;
    reason_[x] = reason;
    trailPos_[x] = static_cast<uint32_t>(trail_.size());
    trail_.push_back(lit);
    return true;
}

// The clauses of a set literal: longer ones it leaves with one literal or
// none are queued; the other literal of a two-literal one is set. Only
// clauses that are hard or keep some weight take part.
bool BranchAndBound::simExplore(int lit) {
    for (uint32_t c : longOcc_[idx(lit)]) nTrue_[c]++;
    for (uint32_t c : longOcc_[idx(-lit)]) {
        const uint32_t f = ++nFalse_[c];
        if (nTrue_[c] != 0 || (!hard_[c] && resid_[c] == 0)) continue;
        if (f + 1 >= size_[c]) (hard_[c] ? hardQueue_ : softQueue_).push_back(c);
    }
    const char* hard = hard_.data();
    const uint64_t* resid = resid_.data();
    for (const auto& [c, other] : binOcc_[idx(-lit)]) {
        if (!hard[c] && resid[c] == 0) continue;
        if (!simSet(other, static_cast<int32_t>(c))) return false;
    }
    return true;
}

// Propagates until nothing is left (true) or a clause with weight left, or a
// hard one, is false (conflict_); the queues and the literals not looked at
// are kept, so that it can go on after a charge.
bool BranchAndBound::simPropagate() {
    for (;;) {
        uint32_t c;
        if (!hardQueue_.empty()) {
            c = hardQueue_.back();
            hardQueue_.pop_back();
        } else if (softHead_ < softQueue_.size()) {
            c = softQueue_[softHead_++];  // in the order they came
        } else if (qhead_ < trail_.size()) {
            if (!simExplore(trail_[qhead_++])) return false;
            continue;
        } else {
            softQueue_.clear();
            softHead_ = 0;
            return true;
        }
        if (!hard_[c] && resid_[c] == 0) continue;
        int unit = 0, open = 0;
        bool satisfied = false;
        for (uint32_t i = start_[c]; i < start_[c] + size_[c] && !satisfied && open < 2; i++) {
            const int v = value(lits_[i]);
            if (v > 0) satisfied = true;
            else if (v == 0 && open++ == 0) unit = lits_[i];
        }
        if (satisfied || open > 1) continue;
        if (open == 0) {
            conflict_ = c;
            return false;
        }
        simSet(unit, static_cast<int32_t>(c));
    }
}

void BranchAndBound::simBacktrack(size_t mark) {
    while (trail_.size() > mark) {
        const int lit = trail_.back();
        if (trail_.size() - 1 < qhead_) {  // looked at: its counters go back
            for (uint32_t c : longOcc_[idx(-lit)]) nFalse_[c]--;
            for (uint32_t c : longOcc_[idx(lit)]) nTrue_[c]--;
        }
        val_[var(lit)] = 0;
        trail_.pop_back();
    }
    qhead_ = std::min(qhead_, mark);
}

void BranchAndBound::simClearQueues() {
    hardQueue_.clear();
    softQueue_.clear();
    softHead_ = 0;
}

// After a charge of subset_: undoes every simulated literal from the first
// one whose reason has no weight left, and, when the charge was that of a
// propagation conflict (`conflictPending`), from the last literal of the
// conflict clause, which is then no longer false; their reasons and the
// conflict clause are queued again, so that propagation goes on with the rest
// of the simulation instead of starting over. Every literal kept still rests
// on clauses with weight left.
void BranchAndBound::retract(size_t simStart, bool conflictPending) {
    size_t back = trail_.size();
    if (conflictPending) {
        size_t latest = simStart;
        for (uint32_t i = start_[conflict_]; i < start_[conflict_] + size_[conflict_]; i++)
            latest = std::max<size_t>(latest, trailPos_[var(lits_[i])]);
        back = latest;
    }
    for (uint32_t c : subset_) {
        if (resid_[c] != 0) continue;
        for (uint32_t i = start_[c]; i < start_[c] + size_[c]; i++) {
            const unsigned v = var(lits_[i]);
            if (val_[v] != 0 && reason_[v] == static_cast<int32_t>(c) && trailPos_[v] >= simStart)
                back = std::min<size_t>(back, trailPos_[v]);
        }
    }
    if (conflictPending) softQueue_.push_back(conflict_);
    for (size_t i = back; i < trail_.size(); i++) {
        const int32_t r = reason_[var(trail_[i])];
        if (r >= 0) (hard_[r] ? hardQueue_ : softQueue_).push_back(static_cast<uint32_t>(r));
    }
    simBacktrack(back);
}

// ---- Search ----------------------------------------------------------------

BranchAndBound::Result BranchAndBound::run(const std::atomic<bool>& stop) {
    stop_ = &stop;
    stopPolls_ = 0;
    stopped_ = false;
    // Stopped before it starts: no model either, not even the descent's.
    if (stopPoll && stopPoll()) {
        stopped_ = true;
        return Result::Stopped;
    }
    if (emptyHard_) return Result::Unsatisfiable;
    const size_t m = size_.size();
    nTrue_.assign(m, 0);
    nFalse_.assign(m, 0);
    resid_ = weight_;
    seenClause_.assign(m, 0);
    holds_.assign(2 * static_cast<size_t>(nVars_) + 2, 0);
    score_.assign(2 * static_cast<size_t>(nVars_) + 2, 0);
    softScore_.assign(2 * static_cast<size_t>(nVars_) + 2, 0);
    unitWeight_.assign(2 * static_cast<size_t>(nVars_) + 2, 0);
    hardOpen_.assign(2 * static_cast<size_t>(nVars_) + 2, 0);
    buildExclusions();
    heaviest_ = 1;
    for (uint32_t c : softClauses_) heaviest_ = std::max(heaviest_, static_cast<double>(weight_[c]));
    cost_ = fixedCost_;
    for (uint32_t c = 0; c < m; c++)
        if (hard_[c] && size_[c] == 1) hardQueue_.push_back(c);
    localSearch();
    if (outsideBound) ub_ = std::min(ub_, outsideBound());
    bool ok = propagate();
    stats.flipSymmetric = useFlipSymmetry && ok && m != 0 && flipSymmetric();
    if (stats.flipSymmetric) ok = assign(-std::abs(lits_[0]), -1) && propagate();
    for (size_t i = 0; ok && i < cube.size(); i++) {
        const int v = value(cube[i]);
        if (v < 0) ok = false;
        else if (v == 0) ok = assign(cube[i], -1) && propagate();
    }
    hardQueue_.clear();
    if (ok) search(nullptr);
    backtrack(0);
    hardQueue_.clear();
    if (stopped_) return Result::Stopped;
    return ub_ >= kInfinite ? Result::Unsatisfiable : Result::Optimum;
}

bool BranchAndBound::pollStop() {
    if (stopped_) return true;
    if (stop_->load(std::memory_order_relaxed)) stopped_ = true;
    else if (stopPoll && (++stopPolls_ & 63u) == 0 && stopPoll()) stopped_ = true;
    return stopped_;
}

void BranchAndBound::newModel(const std::vector<signed char>& values, Kortu::Cost cost) {
    ub_ = cost;
    ownModel_ = true;
    modelCost_ = cost;
    model_.assign(static_cast<size_t>(nVars_) + 1, 0);
    for (unsigned v = 1; v <= nVars_; v++) model_[v] = values[v] > 0 ? 1 : 0;
    ++stats.models;
    if (onModel) onModel(cost, model_);
}

// Iterated local search: from a random assignment, flips the variable that
// lowers the cost most (a false hard clause costing more than all soft
// weights together) until none does; a local optimum that satisfies the
// hard clauses and beats UB becomes the best model; then a few random
// variables are flipped and the descent goes on, until the work budget
// (clause visits) is spent or many rounds in a row found nothing better.
void BranchAndBound::localSearch() {
    if (localSearchWork == 0 || nVars_ == 0 || emptyHard_) return;
    const size_t m = size_.size();
    Kortu::Cost hardPenalty = 1;
    for (uint32_t c : softClauses_) hardPenalty += weight_[c];
    auto penalty = [&](uint32_t c) { return hard_[c] ? hardPenalty : Kortu::Cost(weight_[c]); };
    std::mt19937_64 rng(0x5eed);
    std::vector<signed char> vals(nVars_ + 1, -1);
    for (unsigned v = 1; v <= nVars_; v++) vals[v] = (rng() & 1) ? 1 : -1;
    auto isTrue = [&](int l) { return (vals[var(l)] > 0) == (l > 0); };
    std::vector<uint32_t> trueCount(m, 0);
    Kortu::Cost cost = fixedCost_;
    size_t falseHard = 0;
    uint64_t work = 0;
    for (uint32_t c = 0; c < m; c++) {
        for (uint32_t i = start_[c]; i < start_[c] + size_[c]; i++) trueCount[c] += isTrue(lits_[i]) ? 1 : 0;
        if (trueCount[c] == 0) {
            cost += penalty(c);
            falseHard += hard_[c];
        }
        work += size_[c];
    }
    // Change of the cost if v flips: clauses it alone satisfies break, false ones it is in hold.
    std::vector<Kortu::Cost> delta(nVars_ + 1, 0);
    auto computeDelta = [&](unsigned v) {
        const int cur = vals[v] > 0 ? static_cast<int>(v) : -static_cast<int>(v);
        Kortu::Cost d = 0;
        for (uint32_t c : occ_[idx(cur)])
            if (trueCount[c] == 1) d += penalty(c);
        for (uint32_t c : occ_[idx(-cur)])
            if (trueCount[c] == 0) d -= penalty(c);
        work += occ_[idx(cur)].size() + occ_[idx(-cur)].size();
        delta[v] = d;
    };
    for (unsigned v = 1; v <= nVars_; v++) computeDelta(v);
    std::vector<uint32_t> stampOf(nVars_ + 1, 0);
    uint32_t stamp = 0;
    std::vector<unsigned> touched;
    auto flip = [&](unsigned v) {
        cost += delta[v];
        const int was = vals[v] > 0 ? static_cast<int>(v) : -static_cast<int>(v);
        vals[v] = static_cast<signed char>(-vals[v]);
        ++stamp;
        touched.assign(1, v);
        stampOf[v] = stamp;
        auto touch = [&](uint32_t c) {
            for (uint32_t i = start_[c]; i < start_[c] + size_[c]; i++) {
                const unsigned u = var(lits_[i]);
                if (stampOf[u] != stamp) {
                    stampOf[u] = stamp;
                    touched.push_back(u);
                }
            }
            work += size_[c];
        };
        for (uint32_t c : occ_[idx(was)]) {
            if (--trueCount[c] == 0) falseHard += hard_[c];
            if (trueCount[c] <= 1) touch(c);
        }
        for (uint32_t c : occ_[idx(-was)]) {
            if (trueCount[c]++ == 0) falseHard -= hard_[c];
            if (trueCount[c] <= 2) touch(c);
        }
        for (unsigned u : touched) computeDelta(u);
    };
    std::uniform_int_distribution<unsigned> anyVar(1, nVars_);
    const unsigned kick = std::max(2u, nVars_ / kKickDivisor);
    // Small instances reach their local optima long before the budget.
    unsigned roundsSinceBetter = 0;
    while (work < localSearchWork && roundsSinceBetter < kLocalSearchPatience && !pollStop()) {
        ++roundsSinceBetter;
        for (;;) {
            unsigned best = 0;
            for (unsigned v = 1; v <= nVars_; v++)
                if (delta[v] < 0 && (best == 0 || delta[v] < delta[best])) best = v;
            work += nVars_;
            if (best == 0 || work >= localSearchWork) break;
            flip(best);
        }
        if (falseHard == 0 && cost < ub_) {
            newModel(vals, cost);
            ++stats.localModels;
            roundsSinceBetter = 0;
        }
        for (unsigned k = 0; k < kick; k++) flip(anyVar(rng));
    }
}

std::vector<unsigned> BranchAndBound::splitVariables(unsigned count) const {
    std::vector<double> score(2 * static_cast<size_t>(nVars_) + 2, 0.0);
    for (size_t c = 0; c < size_.size(); c++) {
        const double s = size_[c] >= 30 ? 0.0 : 1.0 / static_cast<double>(uint64_t(1) << size_[c]);
        for (uint32_t i = start_[c]; i < start_[c] + size_[c]; i++) score[idx(lits_[i])] += s;
    }
    std::vector<std::pair<double, unsigned>> ranked;
    for (unsigned v = 1; v <= nVars_; v++) {
        const double p = score[2 * v], n = score[2 * v + 1];
        if (p + n > 0) ranked.emplace_back(-(p * n * 1024 + p + n), v);
    }
    std::sort(ranked.begin(), ranked.end());
    std::vector<unsigned> out;
    for (size_t i = 0; i < ranked.size() && out.size() < count; i++) out.push_back(ranked[i].second);
    return out;
}

// True when the clauses, flipped all at once, are the same clauses again
// (same weights, same hardness).
bool BranchAndBound::flipSymmetric() const {
    using Key = std::tuple<std::vector<int>, uint64_t, char>;
    std::vector<Key> plain, flipped;
    for (size_t c = 0; c < size_.size(); c++) {
        std::vector<int> l(lits_.begin() + start_[c], lits_.begin() + start_[c] + size_[c]);
        plain.emplace_back(l, weight_[c], hard_[c]);
        for (int& x : l) x = -x;
        std::sort(l.begin(), l.end());
        flipped.emplace_back(std::move(l), weight_[c], hard_[c]);
    }
    std::sort(plain.begin(), plain.end());
    std::sort(flipped.begin(), flipped.end());
    return !plain.empty() && plain == flipped;
}

void BranchAndBound::search(const Subsets* inherited) {
    if (pollStop()) return;
    if ((stats.nodes++ & 63) == 0 && outsideBound) ub_ = std::min(ub_, outsideBound());
    if (cost_ >= ub_) {
        ++stats.cutByCost;
        return;
    }
    bool dominant = false;
    const int lit = pickBranch(dominant);
    if (lit == 0) {  // every clause left is decided: the cost is exact
        newModel(val_, cost_);
        return;
    }
    if (dominant) {
        ++stats.dominant;
        const size_t mark = trail_.size();
        if (assign(lit, -1) && propagate()) search(inherited);
        hardQueue_.clear();
        backtrack(mark);
        return;
    }
    Subsets found;
    if (cost_ + underestimate(ub_ - cost_, inherited, found) >= ub_) {
        ++stats.cutByBound;
        return;
    }
    if (stopped_) return;
    for (int branch : {lit, -lit}) {
        const size_t mark = trail_.size();
        if (assign(branch, -1) && propagate()) search(&found);
        hardQueue_.clear();
        backtrack(mark);
        if (stopped_ || cost_ >= ub_) return;
    }
}

int BranchAndBound::pickBranch(bool& dominant) {
    std::fill(score_.begin(), score_.end(), 0.0);
    std::fill(softScore_.begin(), softScore_.end(), 0);
    std::fill(unitWeight_.begin(), unitWeight_.end(), 0);
    std::fill(hardOpen_.begin(), hardOpen_.end(), 0);
    units_.clear();
    bool open = false;
    for (uint32_t c = 0; c < size_.size(); c++) {
        if (nTrue_[c] != 0) continue;
        const uint32_t left = size_[c] - nFalse_[c];
        if (left == 0) continue;
        open = true;
        // Short clauses count more, heavy ones too (a hard one as the heaviest soft one).
        double s = left >= 30 ? 0.0 : 1.0 / static_cast<double>(uint64_t(1) << left);
        s *= hard_[c] ? heaviest_ : static_cast<double>(weight_[c]);
        for (uint32_t i = start_[c]; i < start_[c] + size_[c]; i++) {
            const int l = lits_[i];
            if (val_[var(l)] != 0) continue;
            score_[idx(l)] += s;
            if (hard_[c]) {
                hardOpen_[idx(l)]++;
            } else {
                softScore_[idx(l)] += weight_[c];
                if (left == 1) {
                    unitWeight_[idx(l)] += weight_[c];
                    units_.emplace_back(c, l);
                }
            }
        }
    }
    if (!open) return 0;
    for (unsigned v = 1; v <= nVars_; v++) {
        if (val_[v] != 0) continue;
        for (const int l : {static_cast<int>(v), -static_cast<int>(v)}) {
            if (score_[idx(l)] == 0 || hardOpen_[idx(-l)] != 0 || unitWeight_[idx(l)] < softScore_[idx(-l)]) continue;
            dominant = true;
            return l;
        }
    }
    int best = 0;
    double bestScore = -1;
    for (unsigned v = 1; v <= nVars_; v++) {
        if (val_[v] != 0) continue;
        const double p = score_[2 * v], n = score_[2 * v + 1];
        if (p + n == 0) continue;
        const double s = p * n * 1024 + p + n;
        if (s > bestScore) {
            bestScore = s;
            const Kortu::Cost sp = softScore_[2 * v], sn = softScore_[2 * v + 1];
            const bool positive = sp != sn ? sp > sn : p >= n;
            best = positive ? static_cast<int>(v) : -static_cast<int>(v);
        }
    }
    return best;
}

// ---- Underestimate ---------------------------------------------------------

void BranchAndBound::lower(uint32_t c, uint64_t amount) {
    if (resid_[c] == weight_[c]) touched_.push_back(c);
    resid_[c] -= amount;
}

// What the open soft clauses will cost at least, given the assignment; stops
// adding once `budget` is reached. Leaves the assignment as it was. Starts
// from the soft units that pickBranch() listed at this node.
Kortu::Cost BranchAndBound::underestimate(Kortu::Cost budget, const Subsets* inherited, Subsets& found) {
    Kortu::Cost lb = 0;
    // Groups, and again on what the groups before left, while that pays.
    const bool tryGroups = useGroups && rowWords_ != 0 && pays(groupTried_, groupPaid_, stats.nodes);
    if (tryGroups) ++groupTried_;
    for (int pass = 0; tryGroups && pass < kGroupPasses && lb < budget; pass++) {
        const Kortu::Cost charged = chargeGroups();
        if (charged == 0) break;
        if (pass == 0) ++groupPaid_;
        lb += charged;
    }
    if (inherited != nullptr && lb < budget) lb += chargeInherited(*inherited, found, budget - lb);
    const size_t simStart = trail_.size();
    qhead_ = simStart;
    // Unit propagation from every soft unit clause with weight left; after
    // each conflict it goes on from what the charge left valid.
    for (const auto& u : units_)
        if (resid_[u.first] != 0) softQueue_.push_back(u.first);
    lb += chargeUnitConflicts(simStart, budget - lb, found);
    // Failed literals on top of what the units imply, while they cut nodes.
    const bool tryFailed = useFailedLiterals && lb < budget && pays(failedTried_, failedCut_, stats.nodes);
    if (tryFailed) {
        ++failedTried_;
        const Kortu::Cost before = lb;
        unsigned tried = 0;
        ++probeStamp_;
        for (unsigned v = 1; v <= nVars_ && lb < budget && tried < failedLiteralVars; v++) {
            if (val_[v] != 0 || occ_[2 * v].size() + occ_[2 * v + 1].size() == 0) continue;
            if (holds_[2 * v] == probeStamp_ || holds_[2 * v + 1] == probeStamp_) continue;
            if (pollStop()) break;
            ++tried;
            // Again while both values of v still fail on what is left.
            while (val_[v] == 0) {
                const size_t base = trail_.size();
                if (!probe(static_cast<int>(v), base)) break;
                collectConflict(simStart, true);
                simBacktrack(base);
                if (!probe(-static_cast<int>(v), base)) break;
                collectConflict(simStart, false);
                simBacktrack(base);
                const Kortu::Cost charge = chargeSubset(found);
                if (charge == 0) {
                    lb = budget;
                    break;
                }
                lb += charge;
                ++stats.failedCharges;
                if (lb >= budget) break;
                // What the units implied through a clause that lost all its
                // weight is undone and propagated again.
                retract(simStart, false);
                lb += chargeUnitConflicts(simStart, budget - lb, found);
                if (lb >= budget) break;
            }
        }
        if (before < budget && lb >= budget) ++failedCut_;
    }
    simClearQueues();
    simBacktrack(simStart);
    for (uint32_t c : touched_) resid_[c] = weight_[c];
    touched_.clear();
    return lb;
}

// Simulates lit on top of what the soft units imply; true on a conflict
// (the assignment is left for collectConflict, the queues are empty).
// Otherwise the simulation is undone down to `base`.
bool BranchAndBound::probe(int lit, size_t base) {
    simSet(lit, -1);
    if (!simPropagate()) {
        simClearQueues();
        return true;
    }
    // Whatever lit implies cannot fail either at this node (it propagates a
    // part of what lit does, and charges only weaken propagation): its
    // variable is not probed.
    for (size_t i = base; i < trail_.size(); i++) holds_[idx(trail_[i])] = probeStamp_;
    simBacktrack(base);
    return false;
}

// Propagates the queued units and charges each conflict it meets, going on
// after each charge from what the charge left valid, until no conflict is
// left or `budget` is reached. A conflict of the hard clauses alone shows
// that no model lies below the node: it charges the whole budget.
Kortu::Cost BranchAndBound::chargeUnitConflicts(size_t simStart, Kortu::Cost budget, Subsets& found) {
    Kortu::Cost lb = 0;
    while (lb < budget && !simPropagate()) {
        collectConflict(simStart, true);
        const Kortu::Cost charge = chargeSubset(found);
        if (charge == 0) return budget;
        lb += charge;
        ++stats.upCharges;
        retract(simStart, true);
    }
    return lb;
}

// The soft clauses with weight left that the simulated conflict in
// conflict_ rests on: the conflict clause and the reasons of every simulated
// literal it depends on. With fresh, subset_ starts empty; otherwise they are
// added to it (each clause once).
void BranchAndBound::collectConflict(size_t simStart, bool fresh) {
    if (fresh) {
        subset_.clear();
        ++stamp_;
    }
    ++varStamp_;  // the variables of this conflict only
    std::vector<uint32_t>& stack = stack_;
    stack.assign(1, conflict_);
    while (!stack.empty()) {
        const uint32_t c = stack.back();
        stack.pop_back();
        if (!hard_[c] && seenClause_[c] != stamp_) {
            seenClause_[c] = stamp_;
            subset_.push_back(c);
        }
        for (uint32_t i = start_[c]; i < start_[c] + size_[c]; i++) {
            const unsigned v = var(lits_[i]);
            if (val_[v] == 0 || trailPos_[v] < simStart || seenVar_[v] == varStamp_) continue;
            seenVar_[v] = varStamp_;
            if (reason_[v] >= 0) stack.push_back(static_cast<uint32_t>(reason_[v]));
        }
    }
}

// Charges subset_ by its smallest weight left, which each of its clauses
// loses. 0 when the subset has no soft clause.
Kortu::Cost BranchAndBound::chargeSubset(Subsets& found) {
    uint64_t m = std::numeric_limits<uint64_t>::max();
    for (uint32_t c : subset_) m = std::min(m, resid_[c]);
    if (subset_.empty() || m == 0) return 0;
    for (uint32_t c : subset_) lower(c, m);
    if (subset_.size() <= inheritLimit) {  // larger ones are not charged again below
        found.clauses.insert(found.clauses.end(), subset_.begin(), subset_.end());
        found.ends.push_back(found.clauses.size());
    }
    return m;
}

// The parent's sets whose clauses are all open and keep some weight, each
// charged by its smallest weight left (and kept for the children), until
// `budget` is reached.
Kortu::Cost BranchAndBound::chargeInherited(const Subsets& inherited, Subsets& found, Kortu::Cost budget) {
    Kortu::Cost lb = 0;
    size_t begin = 0;
    for (size_t end : inherited.ends) {
        uint64_t m = end - begin <= inheritLimit ? std::numeric_limits<uint64_t>::max() : 0;
        for (size_t i = begin; i < end && m != 0; i++) {
            const uint32_t c = inherited.clauses[i];
            if (nTrue_[c] != 0 || nFalse_[c] == size_[c]) m = 0;
            else m = std::min(m, resid_[c]);
        }
        if (m != 0) {
            for (size_t i = begin; i < end; i++) lower(inherited.clauses[i], m);
            found.clauses.insert(found.clauses.end(), inherited.clauses.begin() + static_cast<std::ptrdiff_t>(begin),
                                 inherited.clauses.begin() + static_cast<std::ptrdiff_t>(end));
            found.ends.push_back(found.clauses.size());
            lb += m;
            ++stats.inheritedCharges;
            if (lb >= budget) break;
        }
        begin = end;
    }
    return lb;
}

// Groups of soft unit clauses whose literals exclude each other pairwise:
// each unit joins the first group all of whose members it excludes, the
// heaviest units first. A group of weights w1 >= w2 >= ... (three members
// at least) is charged w2 + w3 + ...: its first member keeps w1 - w2, the
// others keep nothing.
Kortu::Cost BranchAndBound::chargeGroups() {
    std::vector<std::pair<uint32_t, int>>& order = groupOrder_;
    order.clear();
    for (const auto& u : units_)
        if (resid_[u.first] != 0) order.push_back(u);
    if (order.size() < 3) return 0;
    std::stable_sort(order.begin(), order.end(),
                     [&](const auto& a, const auto& b) { return resid_[a.first] > resid_[b.first]; });
    // Per group: the literals every member excludes (rowWords_ words from
    // group * rowWords_ on), and the members, heaviest first.
    std::vector<uint64_t>& common = groupCommon_;
    std::vector<std::vector<uint32_t>>& members = groupMembers_;
    size_t groups = 0;
    for (const auto& [c, lit] : order) {
        const size_t li = idx(lit);
        const uint64_t bit = uint64_t(1) << (li % 64);
        size_t g = 0;
        while (g < groups && (common[g * rowWords_ + li / 64] & bit) == 0) g++;
        const uint64_t* row = &excl_[li * rowWords_];
        if (g == groups) {
            if (common.size() < (groups + 1) * rowWords_) common.resize((groups + 1) * rowWords_);
            std::copy(row, row + rowWords_, common.begin() + static_cast<std::ptrdiff_t>(g * rowWords_));
            if (members.size() <= g) members.emplace_back();
            members[g].clear();
            groups++;
        } else {
            for (size_t w = 0; w < rowWords_; w++) common[g * rowWords_ + w] &= row[w];
        }
        members[g].push_back(c);
    }
    Kortu::Cost lb = 0;
    for (size_t g = 0; g < groups; g++) {
        const std::vector<uint32_t>& group = members[g];
        // A pair is left to unit propagation, which finds it as well and
        // may use the weights better together with other clauses.
        if (group.size() < 3) continue;
        const uint64_t second = resid_[group[1]];
        lower(group[0], second);
        for (size_t i = 1; i < group.size(); i++) {
            lb += resid_[group[i]];
            lower(group[i], resid_[group[i]]);
        }
        ++stats.groupCharges;
    }
    return lb;
}

}  // namespace VelmoraBnb
