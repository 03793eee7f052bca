// The weighted search: groups of mutually exclusive soft literals, found by
// unit propagation (maximum cliques of the exclusion graph, then a greedy
// scan) and charged at once.
#include <algorithm>
#include <chrono>
#include <limits>

#include "engine/am1_detection.h"
#include "engine/weighted_search.h"

namespace VelmoraWeighted {

// Groups of soft literals of which at most one can be true: with w the
// smallest weight of the group, at least n-1 of its n literals are false, so
// (n-1)w is charged, every member loses w, and a new soft clause over the
// group, of weight w, stands for the case where all of them are false. The
// members left with some weight are still pairwise exclusive, so the same is
// done again on them until fewer than two are left: the group is charged the
// sum of its weights minus the largest one, which is exact.
void WeightedSearch::processGroup(std::vector<unsigned> group) {
    std::vector<int> clause;
    for (;;) {
        group.erase(std::remove_if(group.begin(), group.end(), [this](unsigned u) { return t.weightOf(u) == 0; }),
                    group.end());
        if (group.size() < 2) return;
        ++stats.am1Groups;
        uint64_t w = std::numeric_limits<uint64_t>::max();
        for (unsigned v : group) w = std::min(w, t.weightOf(v));
        raiseLowerBound(Kortu::Cost(w) * (group.size() - 1));
        clause.clear();
        for (unsigned v : group) clause.push_back(softLit(v));
        for (unsigned v : group) {
            if (t.spendWeight(v, w) == 0) relax(v);
        }
        int r = t.newVar(true);
        clause.push_back(-r);
        t.addHard(clause);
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
    std::vector<int> lits;
    for (unsigned v : order) lits.push_back(softLit(v));
    Am1Detection::ExclusionGraph graph(std::move(lits), t.tableSize());
    graph.buildByPropagation(
        [&](int lit, std::vector<unsigned>& out) { return t.weightOf(var(lit)) != 0 && falsifiedBy(var(lit), out); },
        Am1Detection::ExclusionGraph::Refused::Keep,
        [&] { return !pollStop() && std::chrono::duration<double>(Clock::now() - start).count() <= kAm1Seconds; });
    auto cliqueStart = Clock::now();
    uint64_t largest = 0;
    for (unsigned v : order) largest = std::max(largest, t.weightOf(v));
    uint64_t level = largest - largest / 2;
    std::vector<size_t> eligible, kept, members;
    std::vector<unsigned> group;
    while (level > 0) {
        if (pollStop() || std::chrono::duration<double>(Clock::now() - cliqueStart).count() > kCliqueSeconds) return;
        eligible.clear();
        for (size_t i = 0; i < m; ++i)
            if (t.weightOf(order[i]) != 0 && t.weightOf(order[i]) >= level) eligible.push_back(i);
        // Only literals with an eligible neighbour can be in a group.
        kept.clear();
        for (size_t a : eligible)
            for (size_t b : eligible)
                if (graph.hasEdge(a, b)) {
                    kept.push_back(a);
                    break;
                }
        std::vector<size_t> clique;
        if (kept.size() >= 2) clique = graph.largestCliqueAmong(kept, kCliqueSteps);
        if (clique.size() < 2) {
            if (level == 1) return;
            level /= 2;
            continue;
        }
        // With extendCliques, lighter literals exclusive with every member
        // join too (heaviest first, `order` is sorted by weight): each one
        // adds its whole weight to the charge, as the group's largest weight
        // stays the same. The larger charge tends to leave a reformulation
        // whose cores are much harder (weighted hamming8-4: no optimum after
        // minutes instead of one in seconds), so groups are plain cliques by
        // default.
        members = clique;
        for (size_t i = 0; i < m && extendCliques; ++i) {
            uint64_t w = t.weightOf(order[i]);
            if (w == 0 || w >= level) continue;
            bool exclusive = true;
            for (size_t a : members)
                if (!graph.hasEdge(a, i)) {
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
void WeightedSearch::findAtMostOneGroups() {
    auto start = Clock::now();
    std::vector<unsigned> order;
    for (unsigned v : active)
        if (t.weightOf(v) != 0) order.push_back(v);
    std::stable_sort(order.begin(), order.end(),
                     [this](unsigned a, unsigned b) { return t.weightOf(a) > t.weightOf(b); });
    size_t nVarsAtStart = t.tableSize();
    // For each soft variable: the soft variables whose literal its literal falsifies.
    std::vector<std::vector<unsigned>> falsified(nVarsAtStart);
    std::vector<char> computed(nVarsAtStart, 0);
    size_t cached = 0;
    bool cacheFull = false;
    std::vector<int> implied;

    auto hardenFalse = [&](unsigned v) { raiseLowerBound(t.hardenSoft(-softLit(v))); };
    // False when the literal of v alone is contradictory (it is then hardened).
    auto falsifiedBy = [&](unsigned v, std::vector<unsigned>& out) -> bool {
        if (computed[v]) {
            out = falsified[v];
            return true;
        }
        if (!Am1Detection::falsifiedSoftVars(t, softLit(v), nVarsAtStart, implied, out)) {
            hardenFalse(v);
            return false;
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
            if (pollStop() || std::chrono::duration<double>(Clock::now() - start).count() > kAm1Seconds) break;
            if (t.weightOf(seed) == 0) continue;
            if (!falsifiedBy(seed, candidates)) continue;
            candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                            [this](unsigned u) { return t.weightOf(u) == 0; }),
                             candidates.end());
            if (candidates.empty()) continue;
            std::stable_sort(candidates.begin(), candidates.end(),
                             [this](unsigned a, unsigned b) { return t.weightOf(a) > t.weightOf(b); });
            // A candidate joins when its own propagation falsifies every
            // member already in the group (the seed falsifies it: no need to
            // test that pair). `other` holds what the candidate under test
            // falsifies, marked in inGroup.
            auto unmark = [&] {
                for (unsigned u : other) inGroup[u] = 0;
                other.clear();
            };
            auto admit = [&](unsigned c) {
                unmark();
                if (t.weightOf(c) == 0 || !falsifiedBy(c, other)) return false;
                for (unsigned u : other) inGroup[u] = 1;
                return true;
            };
            group = Am1Detection::greedyGroup(candidates, Am1Detection::PairOrder::EachCandidateFirst, admit,
                                              [&](unsigned member, unsigned) { return inGroup[member] != 0; });
            unmark();
            group.insert(group.begin(), seed);
            group.erase(std::remove_if(group.begin(), group.end(), [this](unsigned u) { return t.weightOf(u) == 0; }),
                        group.end());
            if (group.size() >= 2) processGroup(group);
        }
        if (stats.am1Groups == groupsBefore) break;
    }
}

}  // namespace VelmoraWeighted
