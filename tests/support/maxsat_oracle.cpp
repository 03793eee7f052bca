/*
 * Scores assignments of a weighted MaxSAT instance and finds the optimum by trying them all.
 * Clauses become pairs of bit masks, so testing one against an assignment takes a few word
 * operations. assignmentCost builds the masks during each call, while bruteForceOptimum builds
 * them once before its loop. Costs can be turned into decimal text and back.
 */
#include "tests/support/maxsat_oracle.h"

#include <cstdlib>
#include <stdexcept>

namespace testsupport {

namespace {

// A clause as two bit masks over the variables: it holds when some positive
// variable is true or some negative one is false.
struct Mask {
    uint64_t pos = 0, neg = 0;
    bool holds(uint64_t a) const { return ((a & pos) | (~a & neg)) != 0; }
};

Mask maskOf(const std::vector<int>& clause) {
    Mask m;
    // Literal l lands on bit |l| - 1, so {1, -3} gives pos = 1 and neg = 4; l must be nonzero and
    // at most 64 in magnitude.
    for (int l : clause) (l > 0 ? m.pos : m.neg) |= uint64_t(1) << (std::abs(l) - 1);
    return m;
}

}  // namespace

std::string decimal(Sum s) {
    std::string digits;
    // The body runs once even for 0, which gives "0" and not an empty string.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(s % 10)));
        s /= 10;
    } while (s != 0);
    return digits;
}

Sum parseSum(const std::string& digits) {
    if (digits.empty()) throw std::runtime_error("empty number");
    Sum v = 0;
    for (char ch : digits) {
        if (ch < '0' || ch > '9') throw std::runtime_error("not a number: '" + digits + "'");
        const unsigned d = static_cast<unsigned>(ch - '0');
        // Checked before multiplying, because unsigned 128-bit arithmetic would wrap silently.
        if (v > (~Sum(0) - d) / 10) throw std::runtime_error("beyond 128 bits: " + digits);
        v = v * 10 + d;
    }
    return v;
}

std::optional<Sum> assignmentCost(const MaxSat& inst, uint64_t bits) {
    for (const auto& c : inst.hard)
        if (!maskOf(c).holds(bits)) return std::nullopt;
    Sum cost = 0;
    for (size_t i = 0; i < inst.soft.size(); i++)
        if (!maskOf(inst.soft[i]).holds(bits)) cost += inst.weights[i];
    return cost;
}

std::optional<Sum> assignmentCost(const MaxSat& inst, const std::vector<bool>& value) {
    if (inst.nVars > 64) throw std::logic_error("assignmentCost: more than 64 variables");
    uint64_t bits = 0;
    for (int v = 1; v <= inst.nVars; v++)
        if (size_t(v) < value.size() && value[size_t(v)]) bits |= uint64_t(1) << (v - 1);
    return assignmentCost(inst, bits);
}

std::optional<Sum> bruteForceOptimum(const MaxSat& inst) {
    if (inst.nVars > 24) throw std::logic_error("bruteForceOptimum: more than 24 variables");
    struct Soft {
        Mask mask;
        uint64_t weight;
    };
    std::vector<Mask> hard;
    std::vector<Soft> soft;
    for (const auto& c : inst.hard) hard.push_back(maskOf(c));
    // A zero weight cannot change any cost, so such clauses are left out of the search.
    for (size_t i = 0; i < inst.soft.size(); i++)
        if (inst.weights[i] != 0) soft.push_back({maskOf(inst.soft[i]), inst.weights[i]});
    std::optional<Sum> best;
    const uint64_t end = uint64_t(1) << inst.nVars;
    for (uint64_t a = 0; a < end; a++) {
        bool ok = true;
        for (const Mask& m : hard)
            if (!m.holds(a)) {
                ok = false;
                break;
            }
        if (!ok) continue;
        Sum cost = 0;
        for (const Soft& s : soft)
            if (!s.mask.holds(a)) {
                cost += s.weight;
                // Weights are unsigned, so the cost can only grow; the partial sum left here is
                // already no better than best and fails the test below.
                if (best && cost >= *best) break;
            }
        if (!best || cost < *best) best = cost;
    }
    return best;
}

}  // namespace testsupport
