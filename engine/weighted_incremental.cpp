// The weighted search between solves: the instance's soft literals and their
// changes, what one solve assumes for itself and the roll-back of what
// depended on it (see engine/weighted_search.h).
#include <algorithm>
#include <cstdio>

#include "engine/vovoredozu41.h"
#include "engine/weighted_search.h"

namespace VelmoraWeighted {

void WeightedSearch::setWeight(int lit, uint64_t w) {
    auto found = originalIndex.find(lit);
    if (found == originalIndex.end()) {
        if (w == 0) return;
        originalIndex.emplace(lit, original.size());
        original.emplace_back(lit, w);
        raised.emplace_back(lit, w);
        return;
    }
    uint64_t& old = original[found->second].second;
    // A lowered weight leaves charges in the lower bound that the instance no
    // longer pays: the reformulation starts afresh. A raised one adds its
    // difference to the literal, whatever the reformulation made of it.
    if (w < old)
        reformulationValid = false;
    else if (w > old)
        raised.emplace_back(lit, w - old);
    old = w;
}

void WeightedSearch::startReformulation() {
    // The constraints' clauses stay in the solvers: they only define their
    // own variables, which nothing assumes any more.
    t.clearSoftTable();
    cardWeight.clear();
    active.clear();
    pendingRelax.clear();
    pendingCards.clear();
    for (const auto& [lit, w] : original) {
        if (w == 0) continue;
        t.makeSoft(lit, w);
        active.push_back(var(lit));
    }
    lb = baseCost;
    am1Pending = true;
}

void WeightedSearch::applyRaised() {
    std::vector<char> isActive(t.tableSize(), 0);
    for (unsigned v : active) isActive[v] = 1;
    for (const auto& [lit, d] : raised) {
        const unsigned v = var(lit);
        t.addWeight(lit, d);
        if (!isActive[v]) {
            isActive[v] = 1;
            active.push_back(v);
        }
    }
}

void WeightedSearch::markLocal(int lit) {
    const unsigned v = var(lit);
    if (isLocal.size() <= v) isLocal.resize(static_cast<size_t>(v) + 1, 0);
    isLocal[v] |= lit > 0 ? 1 : 2;
}

std::vector<bool> WeightedSearch::keptModel() const {
    const std::vector<char> values = cheapest.values();
    return std::vector<bool>(values.begin(), values.end());
}

void WeightedSearch::offerModel(const std::vector<bool>& model) {
    const Kortu::Cost value = costOf(model);
    cheapest.offerCosted(keptValues(model), value);
    if (value < ub) {
        ub = value;
        t.bestModel = model;
    }
}

void WeightedSearch::beginSolve(const std::vector<int>& assumptions, StopRequest* request) {
    stop = request;
    if (stop != nullptr && stop->active()) {
        if (auto* sat = dynamic_cast<VovOredozu41*>(t.solver)) sat->setTerminate(stop, &StopRequest::pollFromSolver);
        // Budgets are checked at every conflict and decision, so that the
        // request is seen promptly.
        t.solver->setStrictBudgets(true);
    }
    local = assumptions;
    for (int lit : local) markLocal(lit);
    if (!reformulationValid)
        startReformulation();
    else
        applyRaised();
    raised.clear();
    reformulationValid = true;
    t.setCost(lb);
    ub = kNoBound;
    heaviestBound = std::numeric_limits<uint64_t>::max();
    hardeningGuard = 0;
    beforeLocal.reset();
    inCoreOfThread.assign(t.tableSize(), 0);
    // The cheapest model of earlier solves is still a model unless the
    // caller said otherwise; it bounds this solve when it meets the
    // assumptions. (Its cost is taken again: weights may have changed.)
    BestModel::Snapshot earlier = cheapest.snapshot();
    if (!earlier.values.empty()) {
        const Kortu::Cost cost = costOf(earlier.values);
        if (cost != earlier.cost) {
            cheapest.forget();
            cheapest.offerCosted(earlier.values, cost);
        }
        bool meets = true;
        for (int lit : local) {
            const unsigned v = var(lit);
            meets = meets && v < earlier.values.size() && (earlier.values[v] != 0) == (lit > 0);
        }
        if (meets) {
            ub = cost;
            t.bestModel.assign(earlier.values.begin(), earlier.values.end());
        }
    }
}

void WeightedSearch::endSolve() {
    // The hardened units held for this solve only.
    if (hardeningGuard != 0) t.addHard({-hardeningGuard});
    hardeningGuard = 0;
    lastLowerBound = lb;
    if (beforeLocal) restoreBeforeLocal();
    if (trace)
        std::fprintf(stderr, "c weighted solve ends lb %s ub %s\n", Kortu::costString(lb).c_str(),
                     ub == kNoBound ? "none" : Kortu::costString(ub).c_str());
    if (stop != nullptr && stop->active()) {
        if (auto* sat = dynamic_cast<VovOredozu41*>(t.solver)) sat->setTerminate(nullptr, nullptr);
        t.solver->setStrictBudgets(false);
    }
    stop = nullptr;
    for (int lit : local)
        if (var(lit) < isLocal.size()) isLocal[var(lit)] = 0;
    local.clear();
}

// In incremental use a literal hardened by UB holds for this solve only: the
// unit clause is guarded by a literal that the solve assumes, and cores that
// use it depend on the solve.
void WeightedSearch::hardenLit(int lit) {
    if (!incremental) {
        t.addHard({lit});
        return;
    }
    if (hardeningGuard == 0) {
        hardeningGuard = t.newVar(true);
        local.push_back(hardeningGuard);
        markLocal(hardeningGuard);
    }
    t.addHard({-hardeningGuard, lit});
}

void WeightedSearch::keepBeforeLocal() {
    if (beforeLocal) return;
    Snapshot s;
    s.table = t.copySoftTable();
    s.cardWeight = cardWeight;
    s.active = active;
    s.pendingRelax = pendingRelax;
    s.pendingCards = pendingCards;
    s.lb = lb;
    beforeLocal = std::move(s);
}

void WeightedSearch::restoreBeforeLocal() {
    Snapshot& s = *beforeLocal;
    t.restoreSoftTable(s.table);
    cardWeight = std::move(s.cardWeight);
    active = std::move(s.active);
    pendingRelax = std::move(s.pendingRelax);
    pendingCards = std::move(s.pendingCards);
    lb = s.lb;
    beforeLocal.reset();
}

int WeightedSearch::call(const std::vector<int>& assumed, int conflicts) {
    if (stop != nullptr && stop->poll()) return 0;
    std::vector<int> withLocal;
    const std::vector<int>* all = &assumed;
    if (!local.empty()) {
        withLocal = local;
        withLocal.insert(withLocal.end(), assumed.begin(), assumed.end());
        all = &withLocal;
    }
    int answer = conflicts < 0 ? (t.solver->solve(*all) ? 1 : -1) : solveWithin(*all, conflicts);
    // A call the request ended says nothing.
    if (answer != 1 && stopRequested()) return 0;
    return answer;
}

}  // namespace VelmoraWeighted
