#include "ipamir/core_guided_search.h"

#include <algorithm>
#include <functional>

#include "cards/cardincremental.h"
#include "arvok/core/Solver.h"
#include "engine/vovoredozu41.h"

bool StopRequest::poll() {
    if (!stop && callback != nullptr && callback(state) != 0) stop = true;
    return stop;
}

int StopRequest::pollFromSolver(void* self) {
    auto* request = static_cast<StopRequest*>(self);
    if (request->stop) return 1;
    if ((++request->polls & 63u) != 0) return 0;
    return request->poll() ? 1 : 0;
}

namespace {
// Installs the stop request in the SAT solver for the search's lifetime; with
// a callback, budgets are checked at every conflict and decision so that the
// request is seen promptly.
class StopInstalled {
public:
    StopInstalled(VovOredozu41& sat, StopRequest& stop) : sat(sat), active(stop.active()) {
        if (!active) return;
        sat.setTerminate(&stop, &StopRequest::pollFromSolver);
        sat.setStrictBudgets(true);
    }
    ~StopInstalled() {
        if (!active) return;
        sat.setTerminate(nullptr, nullptr);
        sat.setStrictBudgets(false);
    }
    StopInstalled(const StopInstalled&) = delete;
    StopInstalled& operator=(const StopInstalled&) = delete;

private:
    VovOredozu41& sat;
    bool active;
};
}  // namespace

CoreGuidedSearch::CoreGuidedSearch(VovOredozu41& sat, const std::vector<int>& softLits,
                                   const std::vector<uint64_t>& weights, const std::vector<int>& assumptions,
                                   StopRequest& stop, SearchState& state)
    : sat(sat),
      softLits(softLits),
      weights(weights),
      assumptions(assumptions),
      stop(stop),
      state(state),
      objectives(state.objectives),
      objectiveOf(state.objectiveOf),
      cards(state.cards),
      lowerBound(state.lowerBound),
      assumed(assumptions) {
    std::sort(assumed.begin(), assumed.end());
}

CoreGuidedSearch::~CoreGuidedSearch() = default;

int CoreGuidedSearch::satCall(const std::vector<int>& assumps, int conflictLimit) {
    if (stop.poll()) return 0;
    if (conflictLimit != unlimited) return sat.solveLimited(assumps, conflictLimit, 0);
    // Without a budget only the stop request ends a call early.
    if (sat.solve(assumps)) return 1;
    return stop.stopped() ? 0 : -1;
}

void CoreGuidedSearch::keepModelIfBetter() {
    Cost cost = 0;
    for (size_t i = 0; i < softLits.size(); i++) {
        int lit = softLits[i];
        bool value = sat.getValue(static_cast<unsigned>(lit > 0 ? lit : -lit));
        if (value == (lit > 0)) cost += weights[i];
    }
    if (best.hasModel && cost >= best.cost) return;
    best.hasModel = true;
    best.cost = cost;
    unsigned n = sat.nVars();
    best.model.assign(static_cast<size_t>(n) + 1, 0);
    for (unsigned v = 1; v <= n; v++) best.model[v] = sat.getValue(v) ? 1 : 0;
}

void CoreGuidedSearch::addObjective(int lit, uint64_t weight, int card, unsigned bound) {
    auto found = objectiveOf.find(lit);
    if (found != objectiveOf.end()) {
        // Literals are distinct by construction; should one recur, its
        // weights simply add up.
        objectives[found->second].weight += weight;
        return;
    }
    objectiveOf.emplace(lit, objectives.size());
    objectives.push_back(Objective{lit, weight, card, bound, false});
}

std::vector<size_t> CoreGuidedSearch::coreObjectives(bool* dependsOnAssumptions) {
    std::vector<size_t> core;
    if (dependsOnAssumptions != nullptr) *dependsOnAssumptions = false;
    for (int negated : sat.getConflict()) {
        if (dependsOnAssumptions != nullptr && std::binary_search(assumed.begin(), assumed.end(), -negated))
            *dependsOnAssumptions = true;
        auto found = objectiveOf.find(-negated);
        if (found != objectiveOf.end() && objectives[found->second].weight > 0) core.push_back(found->second);
    }
    std::sort(core.begin(), core.end());
    core.erase(std::unique(core.begin(), core.end()), core.end());
    return core;
}

bool CoreGuidedSearch::shrinkCore(std::vector<size_t>& core, bool& dependsOnAssumptions) {
    std::vector<int> assumps;
    auto assumeCore = [&](const std::vector<size_t>& c, size_t skip) {
        assumps = assumptions;
        for (size_t i = 0; i < c.size(); i++)
            if (i != skip) assumps.push_back(objectives[c[i]].lit);
    };
    // Trimming: solve under the core alone until it stops shrinking.
    for (int round = 0; round < 3 && core.size() > 1; round++) {
        assumeCore(core, core.size());
        int r = satCall(assumps, 1000);
        if (stop.stopped()) return false;
        if (r == 1) keepModelIfBetter();
        if (r != -1) break;
        bool depends = false;
        std::vector<size_t> smaller = coreObjectives(&depends);
        if (smaller.empty() || smaller.size() >= core.size()) break;
        core = std::move(smaller);
        dependsOnAssumptions = depends;
    }
    // Deletion: drop each objective whose removal keeps the rest
    // unsatisfiable, within a budget of conflicts per core. One found
    // necessary stays necessary in every smaller core.
    if (core.size() > 1 && core.size() <= 64) {
        // Objectives of large weight first: letting heavy ones go matters most.
        std::sort(core.begin(), core.end(),
                  [&](size_t a, size_t b) { return objectives[a].weight > objectives[b].weight; });
        const uint64_t budget = 1000;
        const uint64_t start = sat.arvok()->conflictCount;
        std::vector<size_t> necessary;
        for (;;) {
            uint64_t spent = sat.arvok()->conflictCount - start;
            if (core.size() < 2 || spent >= budget) break;
            size_t pick = core.size();
            for (size_t i = 0; i < core.size() && pick == core.size(); i++)
                if (std::find(necessary.begin(), necessary.end(), core[i]) == necessary.end()) pick = i;
            if (pick == core.size()) break;
            assumeCore(core, pick);
            int r = satCall(assumps, static_cast<int>(std::min<uint64_t>(200, budget - spent)));
            if (stop.stopped()) return false;
            if (r == 1) keepModelIfBetter();
            if (r == -1) {
                bool depends = false;
                std::vector<size_t> rest = coreObjectives(&depends);
                if (!rest.empty() && rest.size() < core.size()) {
                    // A subset of the core without the dropped objective.
                    std::sort(rest.begin(), rest.end(),
                              [&](size_t a, size_t b) { return objectives[a].weight > objectives[b].weight; });
                    core = std::move(rest);
                    dependsOnAssumptions = depends;
                    continue;
                }
            }
            necessary.push_back(core[pick]);
        }
    }
    return true;
}

void CoreGuidedSearch::relaxCore(const std::vector<size_t>& core, bool dependsOnAssumptions) {
    if (dependsOnAssumptions && !rolledBack) {
        // What holds whatever the assumptions: kept for the next search.
        beforeAssumptionCore = state;
        rolledBack = true;
    }
    uint64_t least = UINT64_MAX;
    for (size_t i : core) least = std::min(least, objectives[i].weight);
    lowerBound += least;
    std::vector<int> violations;
    violations.reserve(core.size());
    for (size_t i : core) {
        objectives[i].weight -= least;
        violations.push_back(-objectives[i].lit);
    }
    // Totalizer outputs in the core bring in their next bound. (The loop
    // below may grow objectives, so indices are read afresh.)
    for (size_t i : core) {
        Objective o = objectives[i];
        if (o.card < 0 || o.expanded) continue;
        objectives[i].expanded = true;
        Totalizer& t = cards[static_cast<size_t>(o.card)];
        unsigned next = o.bound + 1;
        if (next >= t.inputs) continue;
        int lit = t.card->atMost(next);
        if (lit != 0) state.pending.push_back(Objective{lit, t.weight, o.card, next, false});
    }
    if (core.size() < 2) return;  // a unit core only takes its weight off
    Totalizer t;
    t.card = std::make_shared<CardIncremental>(&sat, violations, 1);
    t.weight = least;
    t.inputs = static_cast<unsigned>(violations.size());
    int lit = t.card->atMost(1);
    cards.push_back(std::move(t));
    if (lit != 0) state.pending.push_back(Objective{lit, least, static_cast<int>(cards.size() - 1), 1, false});
}

std::vector<std::vector<size_t>> CoreGuidedSearch::exclusiveGroups(
    const std::vector<std::vector<size_t>>& excludes, const std::function<bool(size_t)>& live) const {
    const size_t n = excludes.size();
    auto charge = [&](const std::vector<std::vector<size_t>>& groups) {
        Cost total = 0;
        for (const auto& g : groups) {
            uint64_t least = UINT64_MAX;
            for (size_t i : g) least = std::min(least, objectives[i].weight);
            total += static_cast<Cost>(least) * (g.size() - 1);
        }
        return total;
    };
    // Exclusions as bit rows (for graphs of a size where n^2 bits are cheap).
    const size_t words = (n + 63) / 64;
    const bool rows = n <= 4096;
    std::vector<uint64_t> bits(rows ? n * words : 0, 0);
    if (rows)
        for (size_t i = 0; i < n; i++)
            for (size_t j : excludes[i]) bits[i * words + j / 64] |= uint64_t(1) << (j % 64);

    // A greedy cover: from each objective not yet grouped, in the given
    // order, a group grows by the candidate that excludes most of the other
    // candidates (with rows) or by the next candidate of most exclusions.
    auto cover = [&](const std::vector<size_t>& order) {
        std::vector<std::vector<size_t>> groups;
        std::vector<bool> grouped(n, false);
        std::vector<uint64_t> candidates(words);
        for (size_t first : order) {
            if (grouped[first] || !live(first) || excludes[first].empty()) continue;
            std::vector<size_t> group{first};
            if (rows) {
                std::fill(candidates.begin(), candidates.end(), 0);
                for (size_t c : excludes[first])
                    if (!grouped[c] && live(c)) candidates[c / 64] |= uint64_t(1) << (c % 64);
                for (;;) {
                    size_t pick = n;
                    int pickScore = -1;
                    for (size_t w = 0; w < words; w++)
                        for (uint64_t m = candidates[w]; m != 0; m &= m - 1) {
                            size_t c = w * 64 + static_cast<size_t>(__builtin_ctzll(m));
                            int score = 0;
                            for (size_t k = 0; k < words; k++)
                                score += __builtin_popcountll(candidates[k] & bits[c * words + k]);
                            if (score > pickScore) pickScore = score, pick = c;
                        }
                    if (pick == n) break;
                    group.push_back(pick);
                    for (size_t k = 0; k < words; k++) candidates[k] &= bits[pick * words + k];
                }
            } else {
                std::vector<size_t> list;
                for (size_t c : excludes[first])
                    if (!grouped[c] && live(c)) list.push_back(c);
                std::sort(list.begin(), list.end(),
                          [&](size_t a, size_t b) { return excludes[a].size() > excludes[b].size(); });
                for (size_t c : list) {
                    bool withAll = true;
                    for (size_t g : group)
                        withAll = withAll && std::binary_search(excludes[c].begin(), excludes[c].end(), g);
                    if (withAll) group.push_back(c);
                }
            }
            if (group.size() < 2) continue;
            for (size_t g : group) grouped[g] = true;
            groups.push_back(std::move(group));
        }
        return groups;
    };
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; i++) order[i] = i;
    // Fewest exclusions first, then most first; the cover charging more wins.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return excludes[a].size() < excludes[b].size(); });
    std::vector<std::vector<size_t>> best = cover(order);
    std::reverse(order.begin(), order.end());
    std::vector<std::vector<size_t>> other = cover(order);
    return charge(other) > charge(best) ? other : best;
}

void CoreGuidedSearch::chargeExclusiveGroups() {
    const size_t n = objectives.size();
    std::vector<std::vector<size_t>> excludes(n);
    std::vector<int> assumps, implied;
    for (size_t i = 0; i < n; i++) {
        if (objectives[i].weight == 0) continue;
        // Under the hard clauses alone, so that the groups stay valid for
        // later searches.
        assumps.assign(1, objectives[i].lit);
        if (!sat.propagate(assumps, implied)) {
            // The objective cannot hold: its whole weight is paid.
            lowerBound += objectives[i].weight;
            objectives[i].weight = 0;
            continue;
        }
        for (int lit : implied) {
            auto found = objectiveOf.find(-lit);
            if (found == objectiveOf.end() || found->second == i) continue;
            excludes[i].push_back(found->second);
            excludes[found->second].push_back(i);
        }
    }
    for (auto& list : excludes) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    auto live = [&](size_t i) { return objectives[i].weight > 0; };
    std::vector<std::vector<size_t>> groups = exclusiveGroups(excludes, live);
    for (const std::vector<size_t>& group : groups) {
        // At most one objective of the group holds: all but one are paid,
        // and the last one is paid unless one holds, which the fresh
        // objective r (r -> some objective of the group holds) stands for.
        uint64_t least = UINT64_MAX;
        for (size_t g : group) least = std::min(least, objectives[g].weight);
        lowerBound += static_cast<Cost>(least) * (group.size() - 1);
        int r = sat.newVar(true);
        std::vector<int> clause{-r};
        for (size_t g : group) {
            objectives[g].weight -= least;
            clause.push_back(objectives[g].lit);
        }
        sat.addClause(clause);
        addObjective(r, least, -1, 0);
    }
}

void CoreGuidedSearch::addPending() {
    std::vector<Objective> waiting = std::move(state.pending);
    state.pending.clear();
    for (const Objective& o : waiting) addObjective(o.lit, o.weight, o.card, o.bound);
}

uint64_t CoreGuidedSearch::nextLevel(uint64_t level) const {
    uint64_t next = 0;
    for (const Objective& o : objectives)
        if (o.weight < level && o.weight > next) next = o.weight;
    return next;
}

void CoreGuidedSearch::syncObjectives() {
    bool lowered = state.weightsSeen.size() > weights.size();
    for (size_t i = 0; i < state.weightsSeen.size() && !lowered; i++) lowered = weights[i] < state.weightsSeen[i];
    if (lowered || !state.started) {
        state = SearchState{};
        state.started = true;
        for (size_t i = 0; i < softLits.size(); i++)
            if (weights[i] > 0) addObjective(-softLits[i], weights[i], -1, 0);
        chargeExclusiveGroups();
    } else {
        // New soft literals and weight increases: more of the same objectives.
        for (size_t i = 0; i < softLits.size(); i++) {
            uint64_t seen = i < state.weightsSeen.size() ? state.weightsSeen[i] : 0;
            if (weights[i] > seen) addObjective(-softLits[i], weights[i] - seen, -1, 0);
        }
    }
    state.weightsSeen = weights;
}

CoreGuidedSearch::Result CoreGuidedSearch::finish(SolveStatus status) {
    // Read before the roll-back: the cores under assumptions count for this solve.
    if (synced) best.lowerBound = status == SolveStatus::Optimum ? best.cost : lowerBound;
    if (rolledBack) state = std::move(beforeAssumptionCore);
    if (status == SolveStatus::Unknown && best.hasModel) status = SolveStatus::Satisfiable;
    best.status = status;
    return std::move(best);
}

CoreGuidedSearch::Result CoreGuidedSearch::run() {
    StopInstalled installed(sat, stop);

    // A first call under the assumptions alone: unsatisfiability, or a first
    // solution to fall back on.
    int r = satCall(assumptions, unlimited);
    if (r == -1) return finish(SolveStatus::Unsatisfiable);
    if (r == 0) return finish(SolveStatus::Unknown);
    keepModelIfBetter();

    syncObjectives();
    synced = true;
    addPending();

    uint64_t level = 0;
    for (const Objective& o : objectives) level = std::max(level, o.weight);
    std::vector<int> assumps;
    while (level > 0) {
        if (best.cost == lowerBound) return finish(SolveStatus::Optimum);
        assumps = assumptions;
        for (const Objective& o : objectives)
            if (o.weight >= level) assumps.push_back(o.lit);
        r = satCall(assumps, unlimited);
        if (r == 0) return finish(SolveStatus::Unknown);
        if (r == 1) {
            keepModelIfBetter();
            // The level's cores are exhausted: their totalizers join in, at
            // the same level, before the level goes down.
            if (!state.pending.empty())
                addPending();
            else
                level = nextLevel(level);
            continue;
        }
        bool dependsOnAssumptions = false;
        std::vector<size_t> core = coreObjectives(&dependsOnAssumptions);
        // Without objectives the hard clauses and assumptions alone conflict.
        if (core.empty()) {
            best = Result{};
            return finish(SolveStatus::Unsatisfiable);
        }
        if (!shrinkCore(core, dependsOnAssumptions)) return finish(SolveStatus::Unknown);
        relaxCore(core, dependsOnAssumptions);
    }
    // Every objective holds in the last model, whose cost is the lower bound.
    return finish(SolveStatus::Optimum);
}
