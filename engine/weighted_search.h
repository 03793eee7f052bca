// Weighted core-guided search of the Velmora engine.
//
// Used when the soft literals carry different weights. Every soft literal has
// a remaining weight; the cost is a sum of weights and is always a proven
// lower bound (LB), while each model found gives an upper bound (UB) computed
// on the soft literals the search started from.
//
//   * Stratification: only the soft literals whose remaining weight reaches a
//     threshold are assumed. The threshold starts at half the largest weight
//     and, each time the solver satisfies the current stratum, drops to half
//     the largest weight still left out (the literals of one stratum differ by
//     less than a factor two, so charging the smallest weight of a core wastes
//     little, and there are at most 64 strata whatever the number of distinct
//     weights).
//   * A core raises LB by its smallest weight w. Each of its literals loses w;
//     a literal whose weight reaches 0 is relaxed: it stops being soft and, if
//     it is the bound literal atMost(k) of a cardinality constraint, the
//     literal atMost(k+1) becomes soft with the constraint's weight. A core of
//     two or more literals gets a lazy totalizer over the negations of its
//     literals; its atMost(1) literal becomes soft with weight w, after the
//     bounds that the solver refutes alone have been charged (exhaustion,
//     tried only for cores not shown minimal). These relaxations wait until
//     the solver next satisfies the assumptions, so that the cores found
//     meanwhile are disjoint.
//   * Cores are shrunk with budgeted SAT calls, trying to drop the lightest
//     literals first so that the smallest weight of the core can only grow.
//   * Groups of mutually exclusive soft literals (found by unit propagation
//     before the loop: maximum cliques of the exclusion graph, heaviest
//     literals first, then a greedy scan) are charged (n-1) times their
//     smallest weight at once and replaced by one soft clause over the group;
//     this is repeated on the members left with some weight, so a group is
//     charged the sum of its weights minus the largest one.
//   * Hardening: a soft literal whose remaining weight exceeds UB - LB holds in
//     every optimal solution and becomes a hard unit clause.
//
// The search stops as soon as LB meets UB; the best model is kept in
// bestModel. The code only touches the engine through the references in
// WeightedTables, so it runs on any VirtualSAT that forwards variables and
// clauses the way the engine does.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cards/virtualcard.h"
#include "cards/virtualsat.h"
#include "engine/maxclique.h"
#include "engine/weighted_sum.h"

namespace VelmoraWeighted {

// Builds a cardinality constraint over the given literals (construction bound 1)
// whose variables and clauses go to the engine.
using CardFactory = std::function<std::shared_ptr<VirtualCard>(const std::vector<int>&)>;

// The pieces of the engine the weighted search reads and writes.
struct WeightedTables {
    VirtualSAT* engine;  // newVar / addClause: reach every solver of the engine
    VirtualSAT* solver;  // the main SAT solver: every question goes to it
    std::vector<uint64_t>& weight;
    std::vector<bool>& softValue;
    std::vector<int>& outputCard;
    std::vector<std::pair<std::shared_ptr<VirtualCard>, int>>& cards;
    std::atomic<int64_t>& cost;
    std::vector<bool>& bestModel;
    CardFactory makeCard;
    unsigned coefMinimize = 2;
};

struct WeightedStats {
    uint64_t satCalls = 0;
    uint64_t cores = 0;
    uint64_t strata = 0;
    uint64_t hardened = 0;
    uint64_t am1Groups = 0;
    uint64_t am1Cliques = 0;  // groups taken from the exclusion graph
    uint64_t exhausted = 0;
    uint64_t minimizeRemoved = 0;
    double minimizeSeconds = 0;  // shrinking cores
    double exhaustSeconds = 0;   // refuting new bounds
    double searchSeconds = 0;    // SAT calls of the main loop
    uint64_t linearAttempts = 0; // linear phases started
    uint64_t linearModels = 0;   // better models found by them
    bool linearProved = false;   // the optimum was proven by a linear phase
    uint64_t coreBudgetOuts = 0; // calls of the core phase that ran out of budget
    double linearSeconds = 0;
};

class WeightedSearch {
public:
    // At-most-one detection: at most this many cached implied literals, and
    // this much time in all.
    static constexpr size_t kAm1CacheLimit = 20000000;
    static constexpr double kAm1Seconds = 20.0;
    static constexpr int kAm1Passes = 3;
    // Exact detection: at most this many soft literals in the exclusion
    // graph, this many branch-and-bound steps per clique, this much time for
    // the clique searches in all.
    static constexpr size_t kCliqueVertexLimit = 5000;
    static constexpr int kCliqueSteps = 100000;
    static constexpr double kCliqueSeconds = 10.0;

    explicit WeightedSearch(WeightedTables tables) : t(std::move(tables)) {}

    // True when an optimum was found: `cost` holds it and `bestModel` a model
    // of that cost. False when the hard clauses are unsatisfiable (`cost` -1).
    bool run();

    // Options, mainly for tests.
    bool useAm1 = true;
    // Groups from maximum cliques of the exclusion graph before the greedy scan.
    bool useExactAm1 = true;
    bool useHardening = true;
    bool useStratification = true;
    bool useMinimization = true;
    // Conflict budget of one test while shrinking a core.
    int minimizeConflicts = 1000;
    // Conflict budget of one exhaustion test of a new bound literal (0: no exhaustion).
    int exhaustConflicts = 1000;
    // Time for shrinking one core: coefMinimize times the SAT call that found
    // it, within these limits (microseconds).
    int64_t minimizeFloorUs = 100000;
    int64_t minimizeCapUs = 60000000;
    // Linear phases: the remaining cost, as the cores have rewritten it, is
    // bounded below UB - LB by one weighted sum constraint, and the solver
    // looks for better models until none is left (then UB is optimal) or the
    // conflict budget of a call runs out (then the cores go on, and the next
    // phase gets twice the budget and waits for twice as many cores). A
    // phase starts only when its encoding takes at most linearMaxClauses
    // clauses, which happens as the gap between LB and UB narrows.
    bool useLinearSearch = true;
    int linearConflicts = 20000;
    // Conflict budget of a call of the core phase once linear phases run
    // (doubled each time it runs out).
    int coreConflicts = 100000;
    size_t linearMaxClauses = 200000;
    // Writes one comment line per SAT answer of the main loop to standard error.
    bool trace = false;

    WeightedStats stats;

    int64_t lowerBound() const { return lb; }
    int64_t upperBound() const { return ub; }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr int64_t kNoBound = std::numeric_limits<int64_t>::max();

    WeightedTables t;
    std::vector<std::pair<int, uint64_t>> original;  // soft literals at the start, with weights
    std::vector<unsigned> active;                    // soft variables (some may have weight 0 now)
    std::vector<uint64_t> cardWeight;                // weight of each entry of cards (by index)
    int64_t baseCost = 0;  // weight charged before the search (hard units)
    int64_t lb = 0;
    uint64_t heaviestBound = std::numeric_limits<uint64_t>::max();  // no soft weight exceeds it
    std::vector<unsigned> pendingRelax;                            // used up, replacement not applied yet
    struct PendingCard {
        std::vector<int> core;
        uint64_t weight;
        bool exhaust;
    };
    std::vector<PendingCard> pendingCards;  // cores not relaxed yet
    int64_t ub = kNoBound;
    uint64_t threshold = 1;
    uint64_t linearAfterCores = 1;  // cores before the next linear phase
    uint64_t linearWait = 4;

    // A call that stops exactly when its conflict budget is spent.
    int solveWithin(const std::vector<int>& assumed, int conflicts) {
        t.solver->setStrictBudgets(true);
        int answer = t.solver->solveLimited(assumed, conflicts, 0);
        t.solver->setStrictBudgets(false);
        return answer;
    }

    static void doubleBudget(int& conflicts) {
        if (conflicts < (1 << 29)) conflicts = std::max(1, 2 * conflicts);
    }

    int softLit(unsigned v) const { return t.softValue[v] ? static_cast<int>(v) : -static_cast<int>(v); }
    static unsigned var(int lit) { return static_cast<unsigned>(lit < 0 ? -lit : lit); }

    void raiseLowerBound(uint64_t amount) {
        lb += static_cast<int64_t>(amount);
        t.cost.store(lb);
    }

    void makeSoft(int lit, uint64_t w, int cardIndex) {
        unsigned v = var(lit);
        t.weight[v] = w;
        t.softValue[v] = lit > 0;
        t.outputCard[v] = cardIndex;
        active.push_back(v);
    }

    void recordModel();
    void relax(unsigned v);
    void addCard(const std::vector<int>& core, uint64_t w, bool exhaust);
    void processCore(const std::vector<int>& core, bool exhaust);
    bool applyPending();
    bool minimizeCore(std::vector<int>& core, int64_t referenceUs);
    void harden();
    void findAtMostOneGroups();
    void processGroup(std::vector<unsigned> group);
    template <class FalsifiedBy>
    void findCliques(const std::vector<unsigned>& order, FalsifiedBy& falsifiedBy, Clock::time_point start);
    bool lowerThreshold();
    bool linearSearch();
    std::vector<int> assumptions();
    std::vector<int> negatedConflict();
};


// Cost of the solver's last model on the soft literals the search started
// from; a better one becomes the upper bound and is copied into bestModel.
inline void WeightedSearch::recordModel() {
    int64_t value = baseCost;
    for (const auto& [lit, w] : original)
        if (t.solver->getValue(var(lit)) != (lit > 0)) value += static_cast<int64_t>(w);
    if (value >= ub) return;
    ub = value;
    unsigned n = t.solver->nVars();
    t.bestModel.assign(n + 1, false);
    for (unsigned v = 1; v <= n; ++v) t.bestModel[v] = t.solver->getValue(v);
}

// The soft variable v stops being soft. If its literal is the bound literal
// atMost(k) of a constraint, atMost(k+1) takes its place with the weight of
// that constraint.
inline void WeightedSearch::relax(unsigned v) {
    t.weight[v] = 0;
    int idx = t.outputCard[v];
    if (idx < 0) return;
    auto& entry = t.cards[static_cast<size_t>(idx)];
    entry.second += 1;
    int next = (*entry.first) <= static_cast<unsigned>(entry.second);
    if (next != 0) makeSoft(next, cardWeight[static_cast<size_t>(idx)], idx);
}

// A new constraint over the negations of the core's literals: its bound
// literal atMost(k) states that at most k of them are false. With exhaust,
// bounds the solver refutes on their own are charged at once (pointless for
// a core every literal of which was shown needed: then at most one false is
// always possible).
inline void WeightedSearch::addCard(const std::vector<int>& core, uint64_t w, bool exhaust) {
    std::vector<int> negated;
    negated.reserve(core.size());
    for (int l : core) negated.push_back(-l);
    std::shared_ptr<VirtualCard> card = t.makeCard(negated);
    int idx = static_cast<int>(t.cards.size());
    t.cards.emplace_back(card, 1);
    cardWeight.resize(t.cards.size(), 0);
    cardWeight[static_cast<size_t>(idx)] = w;
    int bound = (*card) <= 1u;
    auto start = Clock::now();
    while (exhaust && exhaustConflicts > 0 && bound != 0) {
        std::vector<int> single{bound};
        ++stats.satCalls;
        auto callStart = Clock::now();
        int answer = t.solver->solveLimited(single, exhaustConflicts, 0);
        if (trace)
            std::fprintf(stderr, "c weighted exhaust card of %zu answer %d %.3f s\n", core.size(), answer,
                         std::chrono::duration<double>(Clock::now() - callStart).count());
        if (answer != -1) break;
        ++stats.exhausted;
        raiseLowerBound(w);
        auto& entry = t.cards[static_cast<size_t>(idx)];
        entry.second += 1;
        bound = (*card) <= static_cast<unsigned>(entry.second);
    }
    stats.exhaustSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (bound != 0) makeSoft(bound, w, idx);
}

// A core charges its smallest weight w; each literal loses w. Literals whose
// weight is used up leave the assumptions at once, but their replacements
// (next bounds) and the constraint over the core are applied only when the
// solver next satisfies the assumptions (applyPending): until then the
// search keeps finding cores among the other literals, which tend to be
// disjoint and cheaper to relax together.
inline void WeightedSearch::processCore(const std::vector<int>& core, bool exhaust) {
    ++stats.cores;
    uint64_t w = std::numeric_limits<uint64_t>::max();
    for (int l : core) w = std::min(w, t.weight[var(l)]);
    raiseLowerBound(w);
    for (int l : core) {
        unsigned v = var(l);
        t.weight[v] -= w;
        if (t.weight[v] == 0) pendingRelax.push_back(v);
    }
    if (core.size() >= 2) pendingCards.push_back({core, w, exhaust});
}

// True when something was pending.
inline bool WeightedSearch::applyPending() {
    if (pendingRelax.empty() && pendingCards.empty()) return false;
    for (unsigned v : pendingRelax) relax(v);
    pendingRelax.clear();
    for (const auto& p : pendingCards) addCard(p.core, p.weight, p.exhaust);
    pendingCards.clear();
    return true;
}

inline std::vector<int> WeightedSearch::negatedConflict() {
    std::vector<int> conflict = t.solver->getConflict();
    for (int& l : conflict) l = -l;
    return conflict;
}

// Shrinks an unsatisfiable set of assumptions. First the solver's own
// conflict on the core alone (it is often smaller), then one deletion pass,
// lightest literals first, where each removal the solver refutes within its
// budget also keeps only the literals of the new conflict. Every answer -1
// proves the remaining set unsatisfiable, so the core stays a core. True when
// every literal left was shown needed (the core is then minimal).
inline bool WeightedSearch::minimizeCore(std::vector<int>& core, int64_t referenceUs) {
    if (core.size() <= 1) return true;
    bool decided = true;
    size_t before = core.size();
    auto start = Clock::now();
    for (int round = 0; round < 3 && core.size() > 1; ++round) {
        ++stats.satCalls;
        if (t.solver->solveLimited(core, minimizeConflicts, 0) != -1) break;
        std::vector<int> smaller = negatedConflict();
        if (smaller.empty() || smaller.size() >= core.size()) break;
        core = std::move(smaller);
    }
    std::stable_sort(core.begin(), core.end(),
                     [this](int a, int b) { return t.weight[var(a)] < t.weight[var(b)]; });
    int64_t budgetUs = static_cast<int64_t>(t.coefMinimize) * referenceUs;
    budgetUs = std::clamp<int64_t>(budgetUs, minimizeFloorUs, minimizeCapUs);
    size_t i = 0;
    std::vector<int> trial;
    while (i < core.size() && core.size() > 1) {
        auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        if (elapsed > budgetUs) {
            decided = false;
            break;
        }
        trial.clear();
        for (size_t j = 0; j < core.size(); ++j)
            if (j != i) trial.push_back(core[j]);
        ++stats.satCalls;
        int answer = t.solver->solveLimited(trial, minimizeConflicts, 0);
        if (answer != -1) {
            if (answer == 0) decided = false;
            ++i;  // needed (or undecided): it stays
            continue;
        }
        std::vector<int> conflict = negatedConflict();
        std::unordered_set<int> keep(conflict.begin(), conflict.end());
        // Keep trial's order; the literals before position i that survive
        // were already found needed, so the scan goes on after them.
        std::vector<int> next;
        size_t newI = 0;
        for (size_t j = 0; j < core.size(); ++j) {
            if (j == i || !keep.count(core[j])) continue;
            next.push_back(core[j]);
            if (j < i) ++newI;
        }
        if (next.empty()) next = trial;  // defensive: the conflict should be a subset of trial
        core = std::move(next);
        i = newI;
    }
    stats.minimizeRemoved += before - core.size();
    stats.minimizeSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    return decided;
}

// A soft literal whose weight exceeds UB - LB is true in every optimal
// solution, so it can be added as a hard unit clause.
// Weights only shrink and new soft literals never weigh more than the
// literals they stand for, so the largest weight seen by the last pass bounds
// every weight: a pass is made only when the gap has fallen below it.
inline void WeightedSearch::harden() {
    if (!useHardening || ub == kNoBound || ub < lb) return;
    uint64_t gap = static_cast<uint64_t>(ub - lb);
    if (gap >= heaviestBound) return;
    heaviestBound = 0;
    for (unsigned v : active) {
        if (t.weight[v] == 0) continue;
        if (t.weight[v] <= gap) {
            heaviestBound = std::max(heaviestBound, t.weight[v]);
            continue;
        }
        int lit = softLit(v);
        t.weight[v] = 0;  // not soft any more: the unit clause charges nothing
        t.engine->addClause({lit});
        ++stats.hardened;
    }
}

// Groups of soft literals of which at most one can be true: with w the
// smallest weight of the group, at least n-1 of its n literals are false, so
// (n-1)w is charged, every member loses w, and a new soft clause over the
// group, of weight w, stands for the case where all of them are false. The
// members left with some weight are still pairwise exclusive, so the same is
// done again on them until fewer than two are left: the group is charged the
// sum of its weights minus the largest one, which is exact.
inline void WeightedSearch::processGroup(std::vector<unsigned> group) {
    std::vector<int> clause;
    for (;;) {
        group.erase(std::remove_if(group.begin(), group.end(), [this](unsigned u) { return t.weight[u] == 0; }),
                    group.end());
        if (group.size() < 2) return;
        ++stats.am1Groups;
        uint64_t w = std::numeric_limits<uint64_t>::max();
        for (unsigned v : group) w = std::min(w, t.weight[v]);
        raiseLowerBound(w * (group.size() - 1));
        clause.clear();
        for (unsigned v : group) clause.push_back(softLit(v));
        for (unsigned v : group) {
            t.weight[v] -= w;
            if (t.weight[v] == 0) relax(v);
        }
        int r = t.engine->newVar(true);
        clause.push_back(-r);
        t.engine->addClause(clause);
        makeSoft(r, w, -1);
    }
}

// Exact detection. The exclusion graph has an edge between two soft
// literals when the propagation of one falsifies the other (exclusion is
// symmetric, so one direction suffices); a clique of it is a group of
// pairwise exclusive literals. Heaviest first: the search looks at the
// literals whose weight reaches a threshold, takes maximum cliques there
// (bounded by a step limit) and processes them while cliques of two or more
// are found, then halves the threshold. A group's largest weight is the part
// it cannot charge, so heavy literals gain most from sharing a group. The
// member left with some weight stays in the graph for later groups.
template <class FalsifiedBy>
void WeightedSearch::findCliques(const std::vector<unsigned>& order, FalsifiedBy& falsifiedBy,
                                 Clock::time_point start) {
    const size_t m = order.size();
    std::vector<int> position(t.weight.size(), -1);
    for (size_t i = 0; i < m; ++i) position[order[i]] = static_cast<int>(i);
    std::vector<char> edge(m * m, 0);
    std::vector<unsigned> out;
    for (size_t i = 0; i < m; ++i) {
        if (std::chrono::duration<double>(Clock::now() - start).count() > kAm1Seconds) break;
        unsigned v = order[i];
        if (t.weight[v] == 0 || !falsifiedBy(v, out)) continue;
        for (unsigned u : out) {
            int j = u < position.size() ? position[u] : -1;
            if (j < 0 || static_cast<size_t>(j) == i) continue;
            edge[i * m + static_cast<size_t>(j)] = 1;
            edge[static_cast<size_t>(j) * m + i] = 1;
        }
    }
    auto cliqueStart = Clock::now();
    uint64_t largest = 0;
    for (unsigned v : order) largest = std::max(largest, t.weight[v]);
    uint64_t level = largest - largest / 2;
    std::vector<size_t> eligible, kept, members;
    std::vector<unsigned> group;
    std::unique_ptr<bool[]> block;
    std::vector<const bool*> rows;
    while (level > 0) {
        if (std::chrono::duration<double>(Clock::now() - cliqueStart).count() > kCliqueSeconds) return;
        eligible.clear();
        for (size_t i = 0; i < m; ++i)
            if (t.weight[order[i]] != 0 && t.weight[order[i]] >= level) eligible.push_back(i);
        // Only literals with an eligible neighbour can be in a group.
        kept.clear();
        for (size_t a : eligible)
            for (size_t b : eligible)
                if (edge[a * m + b]) {
                    kept.push_back(a);
                    break;
                }
        int size = 0;
        std::unique_ptr<int[]> clique;
        const size_t k = kept.size();
        if (k >= 2) {
            block.reset(new bool[k * k]);
            rows.assign(k, nullptr);
            for (size_t a = 0; a < k; ++a) {
                bool* row = block.get() + a * k;
                for (size_t b = 0; b < k; ++b) row[b] = a != b && edge[kept[a] * m + kept[b]];
                rows[a] = row;
            }
            int* found = nullptr;
            {
                Maxclique search(rows.data(), static_cast<int>(k), 0.025f);
                search._mcq(found, size, kCliqueSteps, true);
            }
            clique.reset(found);
        }
        if (size < 2) {
            if (level == 1) return;
            level /= 2;
            continue;
        }
        // Lighter literals exclusive with every member join too (heaviest
        // first, `order` is sorted by weight): each one adds its whole weight
        // to the charge, as the group's largest weight stays the same.
        members.clear();
        for (int c = 0; c < size; ++c) members.push_back(kept[static_cast<size_t>(clique[c])]);
        for (size_t i = 0; i < m; ++i) {
            uint64_t w = t.weight[order[i]];
            if (w == 0 || w >= level) continue;
            bool exclusive = true;
            for (size_t a : members)
                if (!edge[a * m + i]) {
                    exclusive = false;
                    break;
                }
            if (exclusive) members.push_back(i);
        }
        group.clear();
        for (size_t a : members) group.push_back(order[a]);
        ++stats.am1Cliques;
        processGroup(group);
    }
}

// Greedy detection by unit propagation: for each soft literal b, heaviest
// first, the soft literals that b alone falsifies are candidates; a candidate
// joins the group when its own propagation falsifies every member already in
// it. A soft literal whose propagation alone fails is false in every model and
// is hardened to false, its weight charged.
inline void WeightedSearch::findAtMostOneGroups() {
    auto start = Clock::now();
    std::vector<unsigned> order;
    for (unsigned v : active)
        if (t.weight[v] != 0) order.push_back(v);
    std::stable_sort(order.begin(), order.end(),
                     [this](unsigned a, unsigned b) { return t.weight[a] > t.weight[b]; });
    size_t nVarsAtStart = t.weight.size();
    // For each soft variable: the soft variables whose literal its literal falsifies.
    std::vector<std::vector<unsigned>> falsified(nVarsAtStart);
    std::vector<char> computed(nVarsAtStart, 0);
    size_t cached = 0;
    bool cacheFull = false;
    std::vector<int> implied;

    auto hardenFalse = [&](unsigned v) {
        raiseLowerBound(t.weight[v]);
        int lit = softLit(v);
        t.weight[v] = 0;
        t.engine->addClause({-lit});
    };
    // False when the literal of v alone is contradictory (it is then hardened).
    auto falsifiedBy = [&](unsigned v, std::vector<unsigned>& out) -> bool {
        if (computed[v]) {
            out = falsified[v];
            return true;
        }
        implied.clear();
        if (!t.solver->propagate({softLit(v)}, implied)) {
            hardenFalse(v);
            return false;
        }
        out.clear();
        for (int x : implied) {
            unsigned u = var(x);
            if (u == v || u >= nVarsAtStart || t.weight[u] == 0) continue;
            if (x == -softLit(u)) out.push_back(u);
        }
        if (!cacheFull) {
            cached += out.size();
            if (cached > kAm1CacheLimit) {
                cacheFull = true;
            } else {
                falsified[v] = out;
                computed[v] = 1;
            }
        }
        return true;
    };

    if (useExactAm1 && order.size() >= 2 && order.size() <= kCliqueVertexLimit) findCliques(order, falsifiedBy, start);

    std::vector<unsigned> candidates, group, other;
    std::vector<char> inGroup(nVarsAtStart, 0);
    // A literal left with some weight after its groups may seed or join
    // further groups, so the scan is repeated while it finds groups.
    for (int pass = 0; pass < kAm1Passes; ++pass) {
        uint64_t groupsBefore = stats.am1Groups;
        for (unsigned seed : order) {
            if (std::chrono::duration<double>(Clock::now() - start).count() > kAm1Seconds) break;
            if (t.weight[seed] == 0) continue;
            if (!falsifiedBy(seed, candidates)) continue;
            candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                            [this](unsigned u) { return t.weight[u] == 0; }),
                             candidates.end());
            if (candidates.empty()) continue;
            std::stable_sort(candidates.begin(), candidates.end(),
                             [this](unsigned a, unsigned b) { return t.weight[a] > t.weight[b]; });
            group.assign(1, seed);
            for (unsigned c : candidates) {
                if (t.weight[c] == 0) continue;
                if (!falsifiedBy(c, other)) continue;
                for (unsigned u : other) inGroup[u] = 1;
                bool exclusive = true;  // the seed falsifies c: no need to test it
                for (size_t gi = 1; gi < group.size(); ++gi)
                    if (!inGroup[group[gi]]) {
                        exclusive = false;
                        break;
                    }
                for (unsigned u : other) inGroup[u] = 0;
                if (exclusive) group.push_back(c);
            }
            group.erase(std::remove_if(group.begin(), group.end(), [this](unsigned u) { return t.weight[u] == 0; }),
                        group.end());
            if (group.size() >= 2) processGroup(group);
        }
        if (stats.am1Groups == groupsBefore) break;
    }
}

// Next stratum: the threshold drops to half the largest remaining weight
// below it. False when every soft literal is already assumed.
inline bool WeightedSearch::lowerThreshold() {
    uint64_t largest = 0;
    for (unsigned v : active)
        if (t.weight[v] != 0 && t.weight[v] < threshold) largest = std::max(largest, t.weight[v]);
    if (largest == 0) return false;
    threshold = useStratification ? largest - largest / 2 : 1;
    ++stats.strata;
    return true;
}

// The soft literals of the current stratum; drops relaxed variables from `active`.
inline std::vector<int> WeightedSearch::assumptions() {
    std::vector<int> out;
    size_t keep = 0;
    for (unsigned v : active) {
        if (t.weight[v] == 0) continue;
        active[keep++] = v;
        if (t.weight[v] >= threshold) out.push_back(softLit(v));
    }
    active.resize(keep);
    return out;
}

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
inline bool WeightedSearch::linearSearch() {
    auto start = Clock::now();
    // The sum must see every relaxation: a core not yet turned into a
    // constraint has been charged but would be missing from the sum.
    applyPending();
    if (lb >= ub) return true;
    uint64_t limit = static_cast<uint64_t>(ub - lb) - 1;
    std::vector<WeightedSum::Input> inputs;
    size_t steps = 0;
    bool proved = false;
    if (limit <= WeightedSum::kMaxLimit) {
        for (size_t a = 0; a < active.size(); ++a) {
            unsigned v = active[a];
            if (t.weight[v] == 0) continue;
            WeightedSum::Input input{{-softLit(v), t.weight[v]}};
            int idx = t.outputCard[v];
            uint64_t w = idx < 0 ? 0 : cardWeight[static_cast<size_t>(idx)];
            if (w != 0) {
                // The next bounds of the constraint, each worth its weight.
                auto& entry = t.cards[static_cast<size_t>(idx)];
                for (int j = 1; input.back().value <= limit; ++j) {
                    int bound = (*entry.first) <= static_cast<unsigned>(entry.second + j);
                    if (bound == 0) break;
                    input.push_back({-bound, input.back().value + w});
                }
            }
            steps += input.size();
            inputs.push_back(std::move(input));
        }
    }
    WeightedSum sum;
    if (inputs.empty() || !sum.build(t.engine, inputs, limit, linearMaxClauses)) {
        // Too large for now: the gap narrows with the next cores.
        linearAfterCores = stats.cores + 2;
        stats.linearSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        return false;
    }
    ++stats.linearAttempts;
    while (lb < ub) {
        int bound = sum.atMost(static_cast<uint64_t>(ub - lb) - 1);
        std::vector<int> assumed{sum.guard()};
        if (bound != 0) assumed.push_back(bound);
        ++stats.satCalls;
        int answer = solveWithin(assumed, linearConflicts);
        if (trace)
            std::fprintf(stderr, "c weighted linear answer %d lb %lld ub %lld steps %zu clauses %zu %.3f s\n", answer,
                         static_cast<long long>(lb), static_cast<long long>(ub), steps, sum.clauses(),
                         std::chrono::duration<double>(Clock::now() - start).count());
        if (answer == 1) {
            int64_t before = ub;
            recordModel();
            if (ub >= before) break;  // cannot happen: the sum bounds the cost
            ++stats.linearModels;
            harden();
            continue;
        }
        if (answer == -1 && bound != 0) {
            lb = ub;
            t.cost.store(lb);
            proved = true;
        }
        break;
    }
    t.engine->addClause({-sum.guard()});  // retires the encoding
    if (proved) stats.linearProved = true;
    linearAfterCores = stats.cores + linearWait;
    linearWait *= 2;
    doubleBudget(linearConflicts);
    stats.linearSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    return proved;
}

inline bool WeightedSearch::run() {
    baseCost = t.cost.load();
    lb = baseCost;
    cardWeight.assign(t.cards.size(), 0);
    for (unsigned v = 1; v < t.weight.size(); ++v) {
        if (t.weight[v] == 0) continue;
        original.emplace_back(softLit(v), t.weight[v]);
        active.push_back(v);
    }
    // The hard clauses alone: settles satisfiability and gives a first model.
    ++stats.satCalls;
    if (!t.solver->solve(std::vector<int>())) {
        t.cost.store(-1);
        return false;
    }
    recordModel();
    if (useAm1 && lb < ub) findAtMostOneGroups();
    harden();

    uint64_t largest = 0;
    for (unsigned v : active) largest = std::max(largest, t.weight[v]);
    threshold = useStratification ? largest - largest / 2 : 1;
    if (threshold == 0) threshold = 1;

    while (lb < ub) {
        std::vector<int> assumed = assumptions();
        auto callStart = Clock::now();
        ++stats.satCalls;
        // Once linear phases run, the calls of the core phase get a budget
        // too, so that neither kind of search can hold the other up for good.
        bool limited = useLinearSearch && stats.linearAttempts > 0;
        int answer;
        if (limited) {
            answer = solveWithin(assumed, coreConflicts);
        } else {
            answer = t.solver->solve(assumed) ? 1 : -1;
        }
        int64_t referenceUs =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - callStart).count();
        stats.searchSeconds += static_cast<double>(referenceUs) / 1e6;
        if (answer == 0) {
            ++stats.coreBudgetOuts;
            if (trace) std::fprintf(stderr, "c weighted core call out of budget %.3f s\n", referenceUs / 1e6);
            doubleBudget(coreConflicts);
            if (linearSearch()) break;
            continue;
        }
        bool sat = answer == 1;
        if (trace)
            std::fprintf(stderr, "c weighted %s lb %lld ub %lld threshold %llu assumed %zu cores %llu %.3f s\n",
                         sat ? "sat" : "core", static_cast<long long>(lb), static_cast<long long>(ub),
                         static_cast<unsigned long long>(threshold), assumed.size(),
                         static_cast<unsigned long long>(stats.cores), referenceUs / 1e6);
        if (sat) {
            recordModel();
            if (lb >= ub) break;
            // Every soft literal holds once nothing is pending and no
            // stratum is left: the model then meets LB.
            if (!applyPending() && !lowerThreshold()) break;
            harden();
            if (useLinearSearch && stats.cores >= linearAfterCores && lb < ub && linearSearch()) break;
            continue;
        }
        std::vector<int> core = negatedConflict();
        if (core.empty()) break;  // only the hard clauses: cannot happen after the first call
        size_t rawSize = core.size();
        bool minimal = useMinimization && minimizeCore(core, referenceUs);
        if (trace) std::fprintf(stderr, "c weighted core size %zu -> %zu\n", rawSize, core.size());
        processCore(core, !minimal);
        harden();
    }
    // LB and UB meet here; the printed cost is the cost of the kept model.
    t.cost.store(ub);
    return true;
}

}  // namespace VelmoraWeighted
