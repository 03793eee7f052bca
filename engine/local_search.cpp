// The local search with dynamic clause weighting (see engine/local_search.h).
#include "engine/local_search.h"

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Flips between two looks at the clock and between two checks of the target.
constexpr uint64_t kClockEvery = 256;
// Clauses built between two checks of the stop flag.
constexpr size_t kStopCheckEvery = 4096;

}  // namespace

LocalSearch::LocalSearch(const SoftClauseRecord& record, uint64_t seed, const std::atomic<bool>* stop,
                         const Tuning& tuning)
    : record_(record), tuning_(tuning), rng_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {
    const auto start = Clock::now();
    // Building takes time on a large instance: a stop leaves the search unbuilt.
    auto stopped = [stop](size_t c) {
        return c % kStopCheckEvery == 0 && stop != nullptr && stop->load(std::memory_order_relaxed);
    };
    nVars_ = record.inputVars();
    double mean = 0;
    size_t weighted = 0;
    for (size_t c = 0; c < record.size(); c++)
        if (record.weight(c) != 0) {
            mean += static_cast<double>(record.weight(c));
            weighted++;
        }
    if (weighted > 0) mean /= static_cast<double>(weighted);
    for (size_t c = 0; c < record.hardSize(); c++) {
        if (stopped(c)) return;
        addClause(std::vector<int>(record.hardBegin(c), record.hardEnd(c)), true, 0);
    }
    for (size_t c = 0; c < record.size(); c++) {
        if (stopped(c)) return;
        const uint64_t w = record.weight(c);
        if (w == 0) continue;
        const size_t before = fileWeight_.size();
        addClause(std::vector<int>(record.softBegin(c), record.softEnd(c)), false, w);
        if (fileWeight_.size() == before) continue;  // a tautology or an empty clause
        // The unit: w in multiples of the mean soft weight, within
        // 1 .. softUnitCeiling (in floating point, so that any 64-bit
        // weight scales without overflow).
        const double scaled = std::min(static_cast<double>(w) / mean, static_cast<double>(tuning_.softUnitCeiling));
        const int64_t unit = std::max<int64_t>(1, static_cast<int64_t>(scaled + 0.5));
        unit_.back() = unit;
        clause_.back().weight = unit;
        base_.back() = clause_.back().weight;
        ceiling_.back() = unit * tuning_.softUnitsMax;
    }
    heavyHard_.assign(clause_.size(), 0);
    heavySoft_.assign(clause_.size(), 0);
    buildOccurrences();
    built_ = true;
    stats_.seconds += secondsSince(start);
}

// Sorts out repeated literals; drops a tautology; an empty hard clause makes
// the instance infeasible and an empty soft one a constant cost.
void LocalSearch::addClause(std::vector<int> lits, bool hard, uint64_t weight) {
    std::sort(lits.begin(), lits.end());
    lits.erase(std::unique(lits.begin(), lits.end()), lits.end());
    for (size_t i = 0; i + 1 < lits.size(); i++)
        if (std::binary_search(lits.begin() + static_cast<std::ptrdiff_t>(i) + 1, lits.end(), -lits[i])) return;
    if (lits.empty()) {
        if (hard) feasible_ = false;
        else constantCost_ += static_cast<ModelCost>(weight);
        return;
    }
    for (int l : lits) lits_.push_back(code(l));
    Clause clause;
    clause.start = static_cast<uint32_t>(lits_.size() - lits.size());
    clause.end = static_cast<uint32_t>(lits_.size());
    clause.weight = hard ? tuning_.hardStart : 0;
    clause_.push_back(clause);
    fileWeight_.push_back(weight);
    base_.push_back(clause.weight);
    unit_.push_back(hard ? tuning_.hardStep : 0);
    ceiling_.push_back(hard ? std::numeric_limits<int64_t>::max() / 4 : 0);
}

void LocalSearch::buildOccurrences() {
    const size_t nClauses = fileWeight_.size();
    const size_t nCodes = 2 * static_cast<size_t>(nVars_) + 2;
    occStart_.assign(nCodes + 1, 0);
    for (uint32_t l : lits_) occStart_[l + 1]++;
    for (size_t i = 0; i < nCodes; i++) occStart_[i + 1] += occStart_[i];
    occ_.resize(lits_.size());
    std::vector<uint32_t> fill(occStart_.begin(), occStart_.end() - 1);
    for (uint32_t c = 0; c < nClauses; c++)
        for (uint32_t i = clause_[c].start; i < clause_[c].end; i++) occ_[fill[lits_[i]]++] = c;
    falsePos_.assign(nClauses, kNone);
    value_.assign(static_cast<size_t>(nVars_) + 1, 0);
    score_.assign(static_cast<size_t>(nVars_) + 1, 0);
    lastFlip_.assign(static_cast<size_t>(nVars_) + 1, 0);
    candidatePos_.assign(static_cast<size_t>(nVars_) + 1, kNone);
}

uint64_t LocalSearch::nextRandom() {
    // xorshift64*
    rng_ ^= rng_ >> 12;
    rng_ ^= rng_ << 25;
    rng_ ^= rng_ >> 27;
    return rng_ * 0x2545F4914F6CDD1Dull;
}

// Without a model: each variable takes the value that satisfies more search
// weight among the clauses it occurs in (a hard clause counts 1, a soft one
// its unit) and, on a tie, a random one. On instances whose hard clauses
// mostly forbid (at-most-one constraints, conflicts) this starts near a
// model rather than with every such clause falsified.
void LocalSearch::initialValues(std::vector<char>& values) const {
    std::vector<int64_t> lean(static_cast<size_t>(nVars_) + 1, 0);
    for (uint32_t c = 0; c < fileWeight_.size(); c++)
        for (uint32_t i = clause_[c].start; i < clause_[c].end; i++) {
            const uint32_t l = lits_[i];
            lean[l >> 1] += (l & 1u) ? -clause_[c].weight : clause_[c].weight;
        }
    values.assign(static_cast<size_t>(nVars_) + 1, 0);
    uint64_t r = rng_;
    for (uint32_t v = 1; v <= nVars_; v++) {
        r = r * 6364136223846793005ull + 1442695040888963407ull;
        values[v] = lean[v] > 0 || (lean[v] == 0 && (r >> 63) != 0);
    }
}

// The true literals of clause c under the current values, and the variable
// of the last of them.
uint32_t LocalSearch::countTrue(uint32_t c, uint32_t& holder) const {
    uint32_t count = 0;
    for (uint32_t i = clause_[c].start; i < clause_[c].end; i++)
        if (isTrue(lits_[i])) {
            count++;
            holder = lits_[i] >> 1;
        }
    return count;
}

// Takes the assignment `values` (index 1 .. nVars) and recomputes every count
// and score from it.
void LocalSearch::assign(const std::vector<char>& values) {
    for (uint32_t v = 1; v <= nVars_; v++) value_[v] = v < values.size() && values[v] != 0;
    std::fill(score_.begin(), score_.end(), 0);
    for (uint32_t v : candidates_) candidatePos_[v] = kNone;
    candidates_.clear();
    falseHard_.clear();
    falseSoft_.clear();
    cost_ = constantCost_;
    for (uint32_t c = 0; c < fileWeight_.size(); c++) {
        uint32_t holder = kNone;
        const uint32_t count = countTrue(c, holder);
        clause_[c].trueCount = count;
        clause_[c].trueVar = count == 1 ? holder : kNone;
        falsePos_[c] = kNone;
        if (count == 0) {
            falsify(c);
            for (uint32_t i = clause_[c].start; i < clause_[c].end; i++) score_[lits_[i] >> 1] += clause_[c].weight;
        } else if (count == 1) {
            score_[holder] -= clause_[c].weight;
        }
    }
    for (uint32_t v = 1; v <= nVars_; v++) touch(v);
    assigned_ = true;
}

void LocalSearch::touch(uint32_t v) {
    const bool in = candidatePos_[v] != kNone;
    if (score_[v] > 0) {
        if (!in) {
            candidatePos_[v] = static_cast<uint32_t>(candidates_.size());
            candidates_.push_back(v);
        }
    } else if (in) {
        const uint32_t last = candidates_.back();
        candidates_[candidatePos_[v]] = last;
        candidatePos_[last] = candidatePos_[v];
        candidates_.pop_back();
        candidatePos_[v] = kNone;
    }
}

void LocalSearch::falsify(uint32_t c) {
    std::vector<uint32_t>& list = fileWeight_[c] == 0 ? falseHard_ : falseSoft_;
    falsePos_[c] = static_cast<uint32_t>(list.size());
    list.push_back(c);
    cost_ += static_cast<ModelCost>(fileWeight_[c]);
}

void LocalSearch::satisfy(uint32_t c) {
    std::vector<uint32_t>& list = fileWeight_[c] == 0 ? falseHard_ : falseSoft_;
    const uint32_t last = list.back();
    list[falsePos_[c]] = last;
    falsePos_[last] = falsePos_[c];
    list.pop_back();
    falsePos_[c] = kNone;
    cost_ -= static_cast<ModelCost>(fileWeight_[c]);
}

// Flipping v turns its score around exactly (flipping back would undo every
// change); the other variables of its clauses change where a clause passes
// between 0, 1 and 2 true literals.
void LocalSearch::flip(uint32_t v) {
    value_[v] = !value_[v];
    const int64_t before = score_[v];
    const uint32_t madeTrue = value_[v] ? 2 * v : 2 * v + 1;
    const uint32_t madeFalse = madeTrue ^ 1u;
    for (uint32_t i = occStart_[madeTrue]; i < occStart_[madeTrue + 1]; i++) {
        const uint32_t c = occ_[i];
        const int64_t w = clause_[c].weight;
        const uint32_t count = clause_[c].trueCount++;
        if (count == 0) {
            satisfy(c);
            clause_[c].trueVar = v;
            for (uint32_t j = clause_[c].start; j < clause_[c].end; j++) {
                const uint32_t u = lits_[j] >> 1;
                if (u != v) addScore(u, -w);
            }
        } else if (count == 1) {
            addScore(clause_[c].trueVar, w);
            clause_[c].trueVar = kNone;
        }
    }
    for (uint32_t i = occStart_[madeFalse]; i < occStart_[madeFalse + 1]; i++) {
        const uint32_t c = occ_[i];
        const int64_t w = clause_[c].weight;
        const uint32_t count = clause_[c].trueCount--;
        if (count == 1) {
            falsify(c);
            clause_[c].trueVar = kNone;
            for (uint32_t j = clause_[c].start; j < clause_[c].end; j++) {
                const uint32_t u = lits_[j] >> 1;
                if (u != v) addScore(u, w);
            }
        } else if (count == 2) {
            for (uint32_t j = clause_[c].start; j < clause_[c].end; j++)
                if (isTrue(lits_[j])) {
                    clause_[c].trueVar = lits_[j] >> 1;
                    break;
                }
            addScore(clause_[c].trueVar, -w);
        }
    }
    score_[v] = -before;
    touch(v);
    lastFlip_[v] = ++step_;
    if (!trailOverflow_) {
        trail_.push_back(v);
        trailOverflow_ = trail_.size() > nVars_;
    }
}

// The current assignment satisfies the hard clauses and is the cheapest of
// this run: it becomes the snapshot.
void LocalSearch::improved() {
    bestSeen_ = cost_;
    if (!snapshotValid_ || trailOverflow_) {
        snapshot_ = value_;
    } else {
        for (uint32_t v : trail_) snapshot_[v] = !snapshot_[v];
    }
    trail_.clear();
    trailOverflow_ = false;
    snapshotValid_ = true;
    pending_ = true;
}

// The best-scored of a sample of the candidates (all of them when few);
// ties go to the one flipped longest ago.
uint32_t LocalSearch::pickCandidate() {
    const size_t n = candidates_.size();
    auto better = [this](uint32_t a, uint32_t b) {
        return score_[a] > score_[b] || (score_[a] == score_[b] && lastFlip_[a] < lastFlip_[b]);
    };
    const int sample = tuning_.sample;
    if (n <= static_cast<size_t>(sample)) {
        uint32_t best = candidates_[0];
        for (size_t i = 1; i < n; i++)
            if (better(candidates_[i], best)) best = candidates_[i];
        return best;
    }
    uint32_t best = candidates_[below(static_cast<uint32_t>(n))];
    for (int i = 1; i < sample; i++) {
        const uint32_t u = candidates_[below(static_cast<uint32_t>(n))];
        if (better(u, best)) best = u;
    }
    return best;
}

uint32_t LocalSearch::pickFromClause(uint32_t c) {
    uint32_t best = lits_[clause_[c].start] >> 1;
    for (uint32_t j = clause_[c].start + 1; j < clause_[c].end; j++) {
        const uint32_t u = lits_[j] >> 1;
        if (score_[u] > score_[best] || (score_[u] == score_[best] && lastFlip_[u] < lastFlip_[best])) best = u;
    }
    return best;
}

// In a local optimum: every falsified hard clause gains its unit and, when
// none is falsified (or with softWithHard always), every falsified soft
// clause up to its ceiling; so do the scores of their variables. (By default
// soft clauses do not grow while hard ones are falsified: they would pull the
// search away from the models.) With smoothPermille, that share of the local
// optima lowers the weights of the satisfied clauses instead
// (smoothWeights).
void LocalSearch::raiseWeights() {
    stats_.localOptima++;
    if (tuning_.smoothPermille > 0 && (!heavierHard_.empty() || !heavierSoft_.empty()) &&
        below(1000) < static_cast<uint32_t>(tuning_.smoothPermille)) {
        smoothWeights();
        return;
    }
    bool raisedAny = false;
    auto raise = [this, &raisedAny](uint32_t c) {
        if (clause_[c].weight >= ceiling_[c]) return;
        const int64_t d = std::min(unit_[c], ceiling_[c] - clause_[c].weight);
        clause_[c].weight += d;
        raisedAny = true;
        if (fileWeight_[c] == 0) {
            if (!heavyHard_[c]) {
                heavyHard_[c] = 1;
                heavierHard_.push_back(c);
            }
        } else if (tuning_.smoothPermille > 0 && !heavySoft_[c]) {
            // Only smoothing reads the list of grown soft clauses.
            heavySoft_[c] = 1;
            heavierSoft_.push_back(c);
        }
        for (uint32_t j = clause_[c].start; j < clause_[c].end; j++) addScore(lits_[j] >> 1, d);
    };
    for (uint32_t c : falseHard_) raise(c);
    if (!falseHard_.empty() && !tuning_.softWithHard) return;
    for (uint32_t c : falseSoft_) raise(c);
    if (!raisedAny) lowerHardWeights();
}

// Every satisfied clause above its first weight gives back one step (its
// unit), to at least its first weight; falsified clauses keep theirs.
void LocalSearch::smoothWeights() {
    stats_.smoothings++;
    auto lower = [this](std::vector<uint32_t>& list, std::vector<char>& heavy) {
        size_t keep = 0;
        for (uint32_t c : list) {
            Clause& cl = clause_[c];
            if (cl.trueCount > 0) {
                const int64_t d = std::min(unit_[c], cl.weight - base_[c]);
                cl.weight -= d;
                if (cl.trueCount == 1) addScore(cl.trueVar, d);
            }
            if (cl.weight > base_[c]) list[keep++] = c;
            else heavy[c] = 0;
        }
        list.resize(keep);
    };
    lower(heavierHard_, heavyHard_);
    lower(heavierSoft_, heavySoft_);
}

// Every hard clause holds and every falsified soft clause is at its ceiling:
// the hard clauses outweigh what the soft ones can pull, and the search would
// only cycle near this model. The hard clauses that gained weight give back
// hardGiveBackPermille of the gain (half by default; at least one step).
void LocalSearch::lowerHardWeights() {
    stats_.smoothings++;
    const int64_t keep = 1000 - tuning_.hardGiveBackPermille;
    size_t left = 0;
    for (uint32_t c : heavierHard_) {
        Clause& cl = clause_[c];
        // The weight kept, gained * keep / 1000 rounded down, computed by
        // thousands so that a gain near 2^62 does not overflow.
        const int64_t gained = cl.weight - base_[c];
        const int64_t kept = gained / 1000 * keep + gained % 1000 * keep / 1000;
        const int64_t d = gained - kept;
        cl.weight -= d;
        // Only satisfied clauses here: one holding by a single variable makes its flip cheaper.
        if (cl.trueCount == 1) addScore(cl.trueVar, d);
        if (cl.weight > base_[c]) heavierHard_[left++] = c;
        else heavyHard_[c] = 0;
    }
    heavierHard_.resize(left);
}

// Offers the snapshot when it is cheaper than the best model known.
bool LocalSearch::offerSnapshot(BestModel& best) {
    if (!pending_) return false;
    pending_ = false;
    if (best.known() && best.cost() <= bestSeen_) return false;
    stats_.offers++;
    const bool kept = best.offer(snapshot_);
    if (kept) stats_.kept++;
    return kept;
}

void LocalSearch::run(BestModel& best, const Budget& budget, const std::atomic<bool>* stop) {
    const auto start = Clock::now();
    auto stopped = [stop] { return stop != nullptr && stop->load(std::memory_order_relaxed); };
    if (!built_ || !feasible_ || stopped()) return;
    std::vector<char> from;
    if (budget.fromBest || !assigned_) from = best.values();
    if (!from.empty()) {
        assign(from);
    } else if (!assigned_) {
        initialValues(from);
        assign(from);
    }
    bestSeen_ = best.known() ? best.cost() : SoftClauseRecord::NoBound;
    trail_.clear();
    trailOverflow_ = false;
    snapshotValid_ = false;
    pending_ = false;
    auto lowest = [&] { return std::min(bestSeen_, best.known() ? best.cost() : SoftClauseRecord::NoBound); };
    double lastOffer = 0;

    for (uint64_t flips = 0; flips < budget.flips; flips++) {
        if (falseHard_.empty() && cost_ < bestSeen_) {
            improved();
            if (!best.known()) {
                offerSnapshot(best);
                lastOffer = secondsSince(start);
            }
        }
        if (candidates_.empty()) {
            if (falseHard_.empty() && falseSoft_.empty()) break;  // nothing falsified: cost 0
            raiseWeights();
            const std::vector<uint32_t>& list = falseHard_.empty() ? falseSoft_ : falseHard_;
            flip(pickFromClause(list[below(static_cast<uint32_t>(list.size()))]));
        } else {
            flip(pickCandidate());
        }
        stats_.flips++;
        if (stopped()) break;
        if (flips % kClockEvery == kClockEvery - 1) {
            const double now = secondsSince(start);
            if (pending_ && now - lastOffer >= tuning_.offerSeconds) {
                offerSnapshot(best);
                lastOffer = now;
            }
            if (now >= budget.seconds || lowest() <= budget.target) break;
            // Another search may have found better meanwhile.
            if (best.known() && best.cost() < bestSeen_) bestSeen_ = best.cost();
        }
    }
    if (falseHard_.empty() && cost_ < bestSeen_) improved();
    offerSnapshot(best);
    stats_.seconds += secondsSince(start);
}

bool LocalSearch::consistent() const {
    std::vector<int64_t> score(score_.size(), 0);
    ModelCost cost = constantCost_;
    size_t falseHard = 0, falseSoft = 0;
    for (uint32_t c = 0; c < fileWeight_.size(); c++) {
        uint32_t holder = kNone;
        const uint32_t count = countTrue(c, holder);
        if (count != clause_[c].trueCount || (count == 1 && clause_[c].trueVar != holder)) return false;
        if ((count == 0) != (falsePos_[c] != kNone)) return false;
        if (count == 0) {
            const std::vector<uint32_t>& list = fileWeight_[c] == 0 ? falseHard_ : falseSoft_;
            if (falsePos_[c] >= list.size() || list[falsePos_[c]] != c) return false;
            (fileWeight_[c] == 0 ? falseHard : falseSoft)++;
            cost += static_cast<ModelCost>(fileWeight_[c]);
            for (uint32_t i = clause_[c].start; i < clause_[c].end; i++) score[lits_[i] >> 1] += clause_[c].weight;
        } else if (count == 1) {
            score[holder] -= clause_[c].weight;
        }
    }
    if (falseHard != falseHard_.size() || falseSoft != falseSoft_.size() || cost != cost_) return false;
    size_t positive = 0;
    for (uint32_t v = 1; v <= nVars_; v++) {
        if (score[v] != score_[v]) return false;
        const bool in = candidatePos_[v] != kNone;
        if (in != (score[v] > 0) || (in && candidates_[candidatePos_[v]] != v)) return false;
        positive += in;
    }
    return positive == candidates_.size();
}
