// The weighted search: linear phases, which bound the remaining cost by one
// weighted sum and look for better models below the upper bound.
#include <chrono>
#include <cstdio>

#include "engine/weighted_search.h"
#include "engine/weighted_sum.h"

namespace VelmoraWeighted {

// One linear phase. Inputs of the sum: each soft literal, falsified, with its
// remaining weight; when it is the bound literal atMost(k) of a constraint,
// the next bounds atMost(k+1), atMost(k+2), ... falsified add the
// constraint's weight each, as far as the limit (each is false when one more
// input of the constraint is true, so together they count the weight the
// constraint still stands for). Every model of the clauses costs at least LB
// plus the weight of the sum when its constraint outputs are set exactly, and
// no more than LB plus the weight of the sum in any case, so a model of weight
// at most UB - LB - 1 is better than UB, and when there is none, UB is
// optimal. True when the optimum was proven.
bool WeightedSearch::linearSearch() {
    auto start = Clock::now();
    // The sum must see every relaxation: a core not yet turned into a
    // constraint has been charged but would be missing from the sum.
    applyPending();
    if (lb >= ub) return true;
    // Models below UB weigh at most UB - LB - 1 in the sum; a gap beyond the
    // encoding's reach leaves the limit above kMaxLimit (no phase).
    const Kortu::Cost gapLimit = ub - lb - 1;
    const uint64_t limit = gapLimit > Kortu::Cost(WeightedSum::kMaxLimit) ? WeightedSum::kMaxLimit + 1
                                                                           : static_cast<uint64_t>(gapLimit);
    std::vector<WeightedSum::Input> inputs;
    size_t steps = 0;
    bool proved = false;
    if (limit <= WeightedSum::kMaxLimit) {
        for (size_t a = 0; a < active.size(); ++a) {
            unsigned v = active[a];
            if (t.weightOf(v) == 0) continue;
            WeightedSum::Input input{{-softLit(v), t.weightOf(v)}};
            int idx = t.outputCardOf(v);
            uint64_t w = idx < 0 ? 0 : cardWeight[static_cast<size_t>(idx)];
            if (w != 0) {
                // The next bounds of the constraint, each worth its weight.
                const size_t card = static_cast<size_t>(idx);
                for (int j = 1; input.back().value <= limit; ++j) {
                    int bound = t.cardBoundLit(card, static_cast<unsigned>(t.cardBound(card) + j));
                    if (bound == 0) break;
                    // Values above the limit all count as limit + 1.
                    const uint64_t value = input.back().value;
                    input.push_back({-bound, value + std::min<uint64_t>(w, limit + 1 - value)});
                }
            }
            steps += input.size();
            inputs.push_back(std::move(input));
        }
    }
    WeightedSum sum;
    if (inputs.empty() || !sum.build(&t, inputs, limit, linearMaxClauses)) {
        // Too large for now: the gap narrows with the next cores.
        linearAfterCores = stats.cores + 2;
        stats.linearSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        return false;
    }
    ++stats.linearAttempts;
    while (lb < ub) {
        int bound = sum.atMost(static_cast<uint64_t>(ub - lb - 1));  // at most limit
        std::vector<int> assumed{sum.guard()};
        if (bound != 0) assumed.push_back(bound);
        ++stats.satCalls;
        int answer = call(assumed, linearConflicts);
        if (trace)
            std::fprintf(stderr, "c weighted linear answer %d lb %s ub %s steps %zu clauses %zu %.3f s\n", answer,
                         Kortu::costString(lb).c_str(), Kortu::costString(ub).c_str(), steps, sum.clauses(),
                         std::chrono::duration<double>(Clock::now() - start).count());
        if (answer == 1) {
            const Kortu::Cost before = ub;
            recordModel();
            if (ub >= before) break;  // cannot happen: the sum bounds the cost
            ++stats.linearModels;
            harden();
            continue;
        }
        if (answer == -1 && bound != 0) {
            // LB = UB is no reformulation of the weights: a later solve
            // starts again from the cores' LB.
            if (incremental) keepBeforeLocal();
            lb = ub;
            t.setCost(lb);
            proved = true;
        }
        break;
    }
    t.addHard({-sum.guard()});  // retires the encoding
    if (proved) stats.linearProved = true;
    linearAfterCores = stats.cores + linearWait;
    linearWait *= 2;
    doubleBudget(linearConflicts);
    stats.linearSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    return proved;
}

}  // namespace VelmoraWeighted
