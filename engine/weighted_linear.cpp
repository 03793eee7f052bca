// The weighted search: linear phases, which bound the remaining cost by one
// weighted sum and look for better models below the upper bound, starting
// from the best model and at a resolution that keeps the sum small.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

#include "engine/vovoredozu41.h"
#include "engine/weighted_search.h"
#include "engine/weighted_sum.h"

namespace VelmoraWeighted {

namespace {

// The steps of one input at resolution d: every value divided by d, rounded
// down; steps that fall to 0 are left out, and of several steps of one value
// only the first stays (each step's literal implies the one before, so the
// first is true whenever one of them is).
WeightedSum::Input scaled(const WeightedSum::Input& input, uint64_t d) {
    WeightedSum::Input out;
    for (const WeightedSum::Step& step : input) {
        const uint64_t value = step.value / d;
        if (value == 0 || (!out.empty() && out.back().value == value)) continue;
        out.push_back({step.lit, value});
    }
    return out;
}

// The scaled sum's reach of a model value v: floor(v / d), as an exact cost.
uint64_t scaledBound(Kortu::Cost value, uint64_t d) {
    const Kortu::Cost q = value / Kortu::Cost(d);
    return q > Kortu::Cost(std::numeric_limits<uint64_t>::max()) ? std::numeric_limits<uint64_t>::max()
                                                                  : static_cast<uint64_t>(q);
}

}  // namespace

void WeightedSearch::phasesFromBest() {
    auto* sat = dynamic_cast<VovOredozu41*>(t.solver);
    if (sat == nullptr) return;
    for (unsigned v = 1; v < t.bestModel.size(); ++v) {
        sat->setPhase(v, t.bestModel[v]);
        sat->setTargetPhase(v, t.bestModel[v]);
    }
}

void WeightedSearch::guideBySolution(bool on) {
    if (auto* sat = dynamic_cast<VovOredozu41*>(t.solver)) sat->setTargetPhases(on ? linearTargetPhases : 0);
}

// Inputs of the sum: each soft literal, falsified, with its remaining weight;
// when it is the bound literal atMost(k) of a constraint, the next bounds
// atMost(k+1), atMost(k+2), ... falsified add the constraint's weight each
// (each is false when one more input of the constraint is true, so together
// they count the weight the constraint still stands for). Values reach at
// most `cap`: a sum that reaches it is no better than UB anyway.
std::vector<WeightedSum::Input> WeightedSearch::linearInputs(uint64_t cap) const {
    std::vector<WeightedSum::Input> inputs;
    for (unsigned v : active) {
        if (t.weightOf(v) == 0) continue;
        WeightedSum::Input input{{-softLit(v), std::min(t.weightOf(v), cap)}};
        const int idx = t.outputCardOf(v);
        const uint64_t w = idx < 0 ? 0 : cardWeight[static_cast<size_t>(idx)];
        if (w != 0) {
            const size_t card = static_cast<size_t>(idx);
            for (int j = 1; input.back().value < cap; ++j) {
                const int bound = t.cardBoundLit(card, static_cast<unsigned>(t.cardBound(card) + j));
                if (bound == 0) break;
                const uint64_t value = input.back().value;
                input.push_back({-bound, value + std::min<uint64_t>(w, cap - value)});
            }
        }
        inputs.push_back(std::move(input));
    }
    return inputs;
}

// The weight the model of the solver's last answer gives the scaled inputs:
// per input the value of its last true step.
uint64_t WeightedSearch::scaledWeightOfModel(const std::vector<WeightedSum::Input>& inputs) const {
    uint64_t total = 0;
    for (const WeightedSum::Input& input : inputs) {
        uint64_t value = 0;
        for (const WeightedSum::Step& step : input)
            if (t.solver->getValue(var(step.lit)) == (step.lit > 0)) value = step.value;
        total = value > std::numeric_limits<uint64_t>::max() - total ? std::numeric_limits<uint64_t>::max()
                                                                      : total + value;
    }
    return total;
}

// One linear phase. Every model of the clauses costs at least LB plus the
// weight of the sum when its constraint outputs are set exactly, and no more
// than LB plus the weight of the sum in any case, so at resolution 1 a model
// of weight at most UB - LB - 1 is better than UB, and when there is none, UB
// is optimal.
//
// Varying resolution: when the sum over the exact weights would be too large
// (the gap beyond the encoding's reach, or too many clauses), the weights are
// divided by a power of two d first (rounded down, so a model better than UB
// has a scaled weight of at most floor((UB - LB - 1) / d)). At a resolution
// the bound falls below the scaled weight of each model found, which may or
// may not be better than UB (each is offered as one); when no model is left
// below it, d is halved and the sum built anew. Only at resolution 1 does an
// unsatisfiable call prove the optimum. The resolution carries over to the
// next phase of the solve. Coarser resolutions than linearDivisor are tried
// only when the core phase stalls: while cores come, they narrow the gap
// until the exact sum fits.
//
// When a better model brings the bound below half the limit the sum was
// built for, the sum is built anew for the smaller limit: its encoding
// shrinks with the gap.
//
// Each call starts from the best model (the solver's saved phases are set
// to it, after taking a better model from the engine's other searches), and
// the solver searches guided by it (linearTargetPhases: by default every
// decision takes the best model's value, so a call explores the models
// near the best one instead of drifting away with phase saving; the
// guidance ends with the phase, so the cores are searched as before). A
// call that runs out of budget ends the phase, unless the core phase stalls:
// then the calls are short (linearStallConflicts) and one that runs out is
// tried again from there, and only linearRetries such calls in a
// row without a better model hand over to the cores. True when the optimum
// was proven.
bool WeightedSearch::linearSearch(bool stalled) {
    auto start = Clock::now();
    auto finish = [&](bool proved) {
        guideBySolution(false);
        stats.linearSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        return proved;
    };
    // The sum must see every relaxation: a core not yet turned into a
    // constraint has been charged but would be missing from the sum.
    applyPending();
    adoptBest();
    if (lb >= ub) return finish(true);
    const Kortu::Cost gap = ub - lb;
    const uint64_t cap = gap > Kortu::Cost(uint64_t(1) << 62) ? uint64_t(1) << 62 : static_cast<uint64_t>(gap);
    const std::vector<WeightedSum::Input> exact = linearInputs(cap);
    uint64_t heaviest = 0;
    for (const WeightedSum::Input& input : exact) heaviest = std::max(heaviest, input.back().value);
    if (heaviest == 0) return finish(false);

    // The finest resolution, from the carried-over one (the first phase:
    // linearDivisor) on, whose sum fits.
    uint64_t d = std::max<uint64_t>(resolution != 0 ? resolution : linearDivisor, 1);
    while (d > heaviest) d /= 2;
    while (d < heaviest && scaledBound(gap - 1, d) > WeightedSum::kMaxLimit) d *= 2;
    std::vector<WeightedSum::Input> inputs;
    WeightedSum sum;
    uint64_t bound = 0;  // the scaled weight the next call allows
    uint64_t builtLimit = 0;  // the limit of the sum as built
    // A coarser resolution than asked for is worth its encodings only when
    // the cores stall; otherwise the cores narrow the gap first.
    const uint64_t coarsest = stalled ? heaviest : std::min(heaviest, std::max<uint64_t>(linearDivisor, 1));
    auto build = [&]() {
        for (; d <= coarsest; d *= 2) {
            bound = scaledBound(ub - lb - 1, d);
            if (bound > WeightedSum::kMaxLimit) continue;
            inputs.clear();
            for (const WeightedSum::Input& input : exact) {
                WeightedSum::Input s = scaled(input, d);
                if (!s.empty()) inputs.push_back(std::move(s));
            }
            if (!inputs.empty() && sum.build(&t, inputs, bound, linearMaxClauses)) {
                builtLimit = bound;
                return true;
            }
        }
        return false;
    };
    // Retires the encoding: its guard false for good, and a fresh sum.
    auto retire = [&]() {
        if (sum.guard() != 0) t.addHard({-sum.guard()});
        sum = WeightedSum();
    };
    if (!build()) {
        // Too large even at the coarsest resolution: the gap narrows with
        // the next cores.
        linearAfterCores = stats.cores + 2;
        return finish(false);
    }
    ++stats.linearAttempts;
    resolution = d;
    guideBySolution(true);
    bool proved = false;
    int retries = 0;
    while (lb < ub) {
        // A better model from the engine's other searches first, so that the
        // bound is below the upper bound the call starts from.
        adoptBest();
        if (lb >= ub) break;
        bound = std::min(bound, scaledBound(ub - lb - 1, d));
        const int atMost = sum.atMost(bound);
        std::vector<int> assumed{sum.guard()};
        if (atMost != 0) assumed.push_back(atMost);
        phasesFromBest();
        ++stats.satCalls;
        const int answer = call(assumed, stalled ? linearStallConflicts : linearConflicts);
        if (trace)
            std::fprintf(stderr,
                         "c weighted linear answer %d lb %s ub %s resolution %llu bound %llu inputs %zu clauses %zu "
                         "%.3f s\n",
                         answer, Kortu::costString(lb).c_str(), Kortu::costString(ub).c_str(),
                         static_cast<unsigned long long>(d), static_cast<unsigned long long>(bound), inputs.size(),
                         sum.clauses(), std::chrono::duration<double>(Clock::now() - start).count());
        if (answer == 1) {
            const Kortu::Cost before = ub;
            recordModel();
            if (ub < before) {
                ++stats.linearModels;
                retries = 0;
                harden();
            } else if (d == 1) {
                break;  // cannot happen: the sum bounds the cost
            }
            const uint64_t reached = scaledWeightOfModel(inputs);
            if (reached > 0 && reached <= bound) {
                bound = reached - 1;
                // The bound has fallen below half the sum's limit: a sum
                // built anew up to it has far fewer clauses and outputs.
                if (2 * bound + 1 < builtLimit) {
                    retire();
                    const uint64_t kept = bound;
                    if (!build()) break;
                    resolution = d;
                    bound = std::min(bound, kept);
                }
                continue;
            }
            // No scaled weight left to take off at this resolution.
        } else if (answer == 0) {
            if (stopRequested() || !stalled || retries >= linearRetries) break;
            ++retries;
            continue;
        } else if (d == 1) {
            if (atMost != 0) {
                // LB = UB is no reformulation of the weights: a later solve
                // starts again from the cores' LB.
                if (incremental) keepBeforeLocal();
                lb = ub;
                t.setCost(lb);
                proved = true;
            }
            break;
        }
        // Nothing better at this resolution: refine it.
        if (d == 1) break;
        retire();
        const uint64_t coarser = d;
        d /= 2;
        ++stats.linearRefinements;
        // A finer sum that does not fit yet: the next phase tries again.
        if (!build() || d >= coarser) break;
        resolution = d;
    }
    retire();
    if (proved) stats.linearProved = true;
    linearAfterCores = stats.cores + linearWait;
    linearWait *= 2;
    doubleBudget(linearConflicts);
    return finish(proved);
}

}  // namespace VelmoraWeighted
