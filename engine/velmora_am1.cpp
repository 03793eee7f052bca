// At-most-one detection and exploitation.
//
// Soft literals that are pairwise exclusive under the hard clauses form a
// group of which at most one can be true, so all but one are false in every
// model: the group costs its size minus one for certain. The engine charges
// that at once and replaces the group by one soft literal meaning "no further
// literal of the group is false". The groups are found with the engine's
// at-most-one detection (am1_detection.h): the exact detector takes maximum
// cliques of the exclusion graph over every soft literal, the greedy one
// builds a group around each soft literal and confirms every pair with a SAT
// call.
#include <memory>

#include "cards/cardincremental.h"
#include "engine/am1_detection.h"
#include "engine/velmora.h"

using Am1Detection::ExclusionGraph;

std::vector<int> Velmora::processAMk(const std::vector<int>& group, unsigned k, uint64_t w) {
    std::vector<int> result;
    std::vector<int> negated;
    ++stats.am1Groups;
    for (int l : group) {
        negated.push_back(-l);
        const int next = relaxLit(l, w);
        if (next != 0) result.push_back(next);
    }
    const unsigned n = static_cast<unsigned>(group.size());
    charge(Kortu::Cost(n - k) * w);
    if (n == 2) {
        result.push_back(addWeightedClause(std::vector<int>{group[0], group[1]}, w));
    } else {
        auto card = std::make_shared<CardIncremental_Lazy>(this, negated, n - k);
        cards.emplace_back(card, static_cast<int>(n - k));
        // The bound literal is the negation of a fresh output: its polarity
        // is the table's default.
        const int lit = *card <= (n - k);
        makeSoft(lit, w, static_cast<int>(cards.size() - 1));
        result.push_back(lit);
    }
    return result;
}

bool Velmora::adapt_am1_exact() {
    std::vector<int> softs = softLiterals();
    if (softs.size() > 30000) return false;
    ExclusionGraph graph(std::move(softs), weight.size());

    std::vector<int> implied;
    // A soft literal that can never be true is hardened to false (paid) and
    // leaves the graph.
    auto falsified = [&](int lit, std::vector<unsigned>& vars) {
        if (Am1Detection::falsifiedSoftVars(*this, lit, weight.size(), implied, vars)) return true;
        hardenSoft(-lit);
        return false;
    };
    graph.buildByPropagation(falsified, ExclusionGraph::Refused::Drop);
    if (graph.size() == 0) return true;

    // Without a vertex of degree two no clique reaches three vertices, and
    // the search (which allocates n x n words) would find nothing to use.
    // Pairs are left to the greedy detector.
    std::vector<unsigned> vars;
    while (graph.mayHoldTriangle()) {
        const std::vector<size_t> clique = graph.largestClique(100000);
        if (clique.size() < 3) break;

        std::vector<int> group;
        for (size_t c : clique) {
            group.push_back(graph.literal(c));
            graph.forget(c);
            graph.isolate(c);
        }
        const std::vector<int> fresh = processAMk(group, 1);

        // The new soft literals take the places of the clique's vertices and
        // get the edges their own propagation shows (a contradictory one is
        // hardened and keeps its place without edges).
        for (size_t t = 0; t < fresh.size() && t < clique.size(); t++) {
            graph.place(clique[t], fresh[t]);
            if (falsified(fresh[t], vars)) graph.connect(clique[t], vars);
        }
    }
    return true;
}

bool Velmora::adapt_am1_FastHeuristicV7() {
    std::vector<int> implied;
    std::vector<unsigned> falsified;
    for (unsigned i = 1; i < weight.size(); i++) {
        if (weight[i] == 0) continue;
        const int b = softLit(i);
        if (!Am1Detection::falsifiedSoftVars(*this, b, weight.size(), implied, falsified)) {
            hardenSoft(-b);
            continue;
        }
        if (falsified.empty()) continue;

        // Keep only the soft literals b falsifies that are pairwise exclusive,
        // each pair confirmed by a budgeted SAT call.
        const std::vector<unsigned> kept = Am1Detection::greedyGroup(
            falsified, Am1Detection::PairOrder::EachKeptFirst, nullptr, [this](unsigned a, unsigned c) {
                return solver->solveLimited(std::vector<int>{softLit(a), softLit(c)}, 10000, 0) == -1;
            });
        std::vector<int> group;
        for (unsigned u : kept) group.push_back(softLit(u));
        group.push_back(b);
        processAMk(group, 1);
    }
    return true;
}
