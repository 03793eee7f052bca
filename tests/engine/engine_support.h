// Shared fixtures of the engine tests: hard SAT formulas, a counting SAT
// wrapper, random MaxSAT instances and the brute-force oracle of
// tests/support, which shares no code with the engine.
#pragma once

#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "cards/virtualsat.h"
#include "tests/support/maxsat_oracle.h"
#include "tests/support/pigeonhole.h"

namespace engine_test {

// Pigeonhole clauses, `pigeons` into `holes`; with `guard` != 0 every clause
// also holds -guard, so the formula only binds when guard is true. Returns
// the variables of the pigeons' placement.
inline std::vector<int> addPigeonhole(VirtualSAT& s, int pigeons, int holes, int guard = 0) {
    const testsupport::Pigeonhole php = testsupport::pigeonhole(pigeons, holes);
    std::vector<int> vars;  // vars[i] is the solver's variable for the formula's variable i + 1
    for (int i = 0; i < php.vars(); i++) vars.push_back(s.newVar(true));
    for (std::vector<int> c : php.clauses()) {
        for (int& l : c) l = l > 0 ? vars[size_t(l - 1)] : -vars[size_t(-l - 1)];
        if (guard != 0) c.push_back(-guard);
        s.addClause(c);
    }
    return vars;
}

// A VirtualSAT that forwards to another one and counts the solving calls.
class CountingSAT : public VirtualSAT {
public:
    explicit CountingSAT(VirtualSAT* inner) : inner(inner) {}
    ~CountingSAT() override { delete inner; }
    void addClause(const std::vector<int>& c) override { inner->addClause(c); }
    unsigned nVars() override { return inner->nVars(); }
    unsigned nClauses() override { return inner->nClauses(); }
    bool solve() override { calls++; return inner->solve(); }
    void setDecisionVar(unsigned v, bool d) override { inner->setDecisionVar(v, d); }
    bool propagate(const std::vector<int>& a, std::vector<int>& i) override { return inner->propagate(a, i); }
    bool solve(const std::vector<int>& a) override { calls++; return inner->solve(a); }
    int solveLimited(const std::vector<int>& a, int l, int s) override { calls++; return inner->solveLimited(a, l, s); }
    int solveLimited(const std::list<int>& a, int l, int s) override { calls++; return inner->solveLimited(a, l, s); }
    int solveLimited(const std::set<int>& a, int l, int s) override { calls++; return inner->solveLimited(a, l, s); }
    bool getValue(unsigned v) override { return inner->getValue(v); }
    int newVar(bool d) override { return inner->newVar(d); }
    unsigned sizeConflict() override { return inner->sizeConflict(); }
    std::vector<int> getConflict() override { return inner->getConflict(); }

    VirtualSAT* inner;
    int calls = 0;
};

// A small weighted partial MaxSAT instance over variables 1..nVars.
using Instance = testsupport::MaxSat;

// A cost in 128 bits, signed so that -1 can say "a hard clause fails".
__extension__ typedef __int128 WideCost;

inline WideCost orMinusOne(const std::optional<testsupport::Sum>& cost) {
    return cost ? static_cast<WideCost>(*cost) : -1;
}
inline int64_t narrow(WideCost cost) {
    if (cost > INT64_MAX) throw std::logic_error("a cost beyond 63 bits: use the exact form");
    return static_cast<int64_t>(cost);
}

// Weight of the soft clauses falsified by the assignment (bit v - 1 holds
// variable v, or index v of a vector), or -1 when a hard clause fails; the
// exact forms for huge weights.
inline WideCost costOfExact(const Instance& inst, uint32_t bits) {
    return orMinusOne(testsupport::assignmentCost(inst, uint64_t(bits)));
}
inline WideCost costOfExact(const Instance& inst, const std::vector<bool>& value) {
    return orMinusOne(testsupport::assignmentCost(inst, value));
}
inline int64_t costOf(const Instance& inst, uint32_t bits) { return narrow(costOfExact(inst, bits)); }
inline int64_t costOf(const Instance& inst, const std::vector<bool>& value) { return narrow(costOfExact(inst, value)); }

// The optimum by enumeration, -1 when the hard clauses are unsatisfiable.
inline WideCost bruteForceExact(const Instance& inst) { return orMinusOne(testsupport::bruteForceOptimum(inst)); }
inline int64_t bruteForce(const Instance& inst) { return narrow(bruteForceExact(inst)); }

// Random instance: clauses of 1 to 4 literals; with amoGroups, groups of
// pairwise exclusive soft units are planted so that at-most-one detection
// has something to find.
inline Instance randomInstance(std::mt19937& rng, int nVars, int nHard, int nSoft, bool amoGroups,
                               uint64_t weightValue = 1) {
    Instance inst;
    inst.nVars = nVars;
    std::uniform_int_distribution<int> var(1, nVars), len(1, 4), coin(0, 1);
    auto clause = [&](int maxLen) {
        std::vector<int> c;
        const int n = std::min(maxLen, len(rng));
        for (int i = 0; i < n; i++) c.push_back(coin(rng) ? var(rng) : -var(rng));
        return c;
    };
    for (int i = 0; i < nHard; i++) {
        auto c = clause(4);
        if (c.size() == 1 && coin(rng)) c.push_back(var(rng));  // fewer hard units
        inst.hard.push_back(c);
    }
    for (int i = 0; i < nSoft; i++) inst.soft.push_back(clause(3));
    if (amoGroups) {
        const int g = std::min(nVars, 3 + coin(rng) * 2);
        std::vector<int> group;
        for (int i = 0; i < g; i++) group.push_back(coin(rng) ? i + 1 : -(i + 1));
        for (size_t i = 0; i < group.size(); i++) {
            inst.soft.push_back({group[i]});
            for (size_t j = i + 1; j < group.size(); j++) inst.hard.push_back({-group[i], -group[j]});
        }
    }
    inst.weights.assign(inst.soft.size(), weightValue);
    return inst;
}

// Pigeons that would rather sit: `pigeons` into `holes` (pigeons >= holes + 2),
// the exclusions hard, the placements soft, plus a few random soft units.
// Its minimal cores hold holes + 1 placements; with two or more pigeons
// standing, the cardinality constraint over such a core is later asked for a
// bound beyond the width it was built with, and widens.
inline Instance pigeonholeInstance(std::mt19937& rng, uint64_t weightValue = 1) {
    std::uniform_int_distribution<int> holesOf(2, 3), coin(0, 1);
    const int holes = holesOf(rng);
    const int pigeons = holes + 2 + (holes == 2 ? coin(rng) : 0);  // at most 15 variables
    const testsupport::Pigeonhole php = testsupport::pigeonhole(pigeons, holes);
    Instance inst;
    inst.nVars = php.vars();
    inst.hard = php.exclusions;
    inst.soft = php.placements;
    std::uniform_int_distribution<int> var(1, inst.nVars);
    for (int i = coin(rng) + coin(rng); i > 0; i--) inst.soft.push_back({coin(rng) ? var(rng) : -var(rng)});
    inst.weights.assign(inst.soft.size(), weightValue);
    return inst;
}

}  // namespace engine_test

#include "cards/cardincremental.h"
#include "engine/velmora.h"

// The tests' one way into the engine's private soft-literal table: read-only
// views of its per-variable vectors and of its constraints.
struct VelmoraTestAccess {
    static const std::vector<uint64_t>& weight(const Velmora& e) { return e.weight; }
    static const std::vector<bool>& softValue(const Velmora& e) { return e.softValue; }
    static const std::vector<int>& outputCard(const Velmora& e) { return e.outputCard; }
    static const auto& cards(const Velmora& e) { return e.cards; }
};

namespace engine_test {

// Feeds the instance to the engine the way the reader does.
inline void load(Velmora& engine, const Instance& inst) {
    engine.setNInputVars(static_cast<unsigned>(inst.nVars));
    for (int i = 0; i < inst.nVars; i++) engine.newVar(true);
    // Hard and soft clauses interleaved as a file would have them.
    size_t h = 0, s = 0;
    while (h < inst.hard.size() || s < inst.soft.size()) {
        if (h < inst.hard.size()) engine.addClause(inst.hard[h++]);
        if (s < inst.soft.size()) {
            engine.addWeightedClause(inst.soft[s], inst.weights[s]);
            s++;
        }
    }
}

// The number of the engine's lazy totalizers that were widened after they
// were built. Cores get a constraint built for bound 1 (two outputs) and
// at-most-one groups one of full width, so a root with at least three
// outputs but fewer than its inputs has grown since.
inline int widenedCards(const Velmora& engine) {
    int widened = 0;
    for (const auto& entry : VelmoraTestAccess::cards(engine)) {
        const auto* lazy = dynamic_cast<const CardIncremental_Lazy*>(entry.first.get());
        if (!lazy || !lazy->root) continue;
        const size_t width = lazy->root->outputs.size();
        widened += width >= 3 && width < lazy->size();
    }
    return widened;
}

// `n` soft unit variables of weight 1 in a chain, each excluding the next:
// the optimum falsifies floor(n / 2) of them, through cores the main loop
// relaxes with cardinality constraints (a chain is no clique).
inline std::vector<int> addSoftChain(Velmora& engine, int n) {
    std::vector<int> s;
    for (int i = 0; i < n; i++) s.push_back(engine.newSoftVar(true, true, 1));
    for (int i = 0; i + 1 < n; i++) engine.addClause({-s[i], -s[i + 1]});
    return s;
}

// The model the engine reports, over the input variables.
inline uint32_t modelBits(Velmora& engine, int nVars) {
    uint32_t bits = 0;
    for (int v = 1; v <= nVars; v++)
        if (engine.getValue(static_cast<unsigned>(v))) bits |= 1u << (v - 1);
    return bits;
}

}  // namespace engine_test
