#include "ipamir/incremental_maxsat.h"

#include "engine/vovoredozu41.h"

namespace {
// Caller variables below this bound are mapped through a vector.
constexpr int32_t denseLimit = 1 << 22;
}  // namespace

IncrementalMaxSat::IncrementalMaxSat() : sat(std::make_unique<VovOredozu41>()) {}

IncrementalMaxSat::~IncrementalMaxSat() = default;

int IncrementalMaxSat::mapVariable(int32_t var) {
    int* slot;
    if (var < denseLimit) {
        if (static_cast<size_t>(var) >= denseMap.size()) denseMap.resize(static_cast<size_t>(var) + 1, 0);
        slot = &denseMap[static_cast<size_t>(var)];
    } else {
        slot = &sparseMap[var];
    }
    if (*slot == 0) {
        *slot = sat->newVar(true);
        if (var > maxUserVar) maxUserVar = var;
    }
    return *slot;
}

int IncrementalMaxSat::lookupVariable(int32_t var) const {
    if (var < denseLimit) return static_cast<size_t>(var) < denseMap.size() ? denseMap[static_cast<size_t>(var)] : 0;
    auto found = sparseMap.find(var);
    return found == sparseMap.end() ? 0 : found->second;
}

int IncrementalMaxSat::toSolver(int32_t lit) {
    int v = mapVariable(lit > 0 ? lit : -lit);
    return lit > 0 ? v : -v;
}

void IncrementalMaxSat::addHard(int32_t litOrZero) {
    if (litOrZero == INT32_MIN) {
        invalidCall = true;
        return;
    }
    if (litOrZero != 0) {
        openClause.push_back(litOrZero);
        return;
    }
    std::vector<int> clause;
    clause.reserve(openClause.size());
    for (int32_t lit : openClause) clause.push_back(toSolver(lit));
    openClause.clear();
    sat->addClause(clause);
}

bool IncrementalMaxSat::addClause(const std::vector<int32_t>& clause) {
    for (int32_t lit : clause)
        if (!validLiteral(lit)) return false;
    std::vector<int> mapped;
    mapped.reserve(clause.size());
    for (int32_t lit : clause) mapped.push_back(toSolver(lit));
    sat->addClause(mapped);
    return true;
}

void IncrementalMaxSat::setSoftWeight(int solverLit, uint64_t weight, bool add) {
    auto found = softIndex.find(solverLit);
    if (found == softIndex.end()) {
        if (weight == 0) return;
        softIndex.emplace(solverLit, softLits.size());
        softLits.push_back(solverLit);
        softWeights.push_back(weight);
        return;
    }
    uint64_t& w = softWeights[found->second];
    w = add ? w + weight : weight;
}

void IncrementalMaxSat::addSoftLit(int32_t lit, uint64_t weight) {
    if (!validLiteral(lit)) {
        invalidCall = true;
        return;
    }
    setSoftWeight(toSolver(lit), weight, false);
}

bool IncrementalMaxSat::addSoftClause(const std::vector<int32_t>& clause, uint64_t weight) {
    for (int32_t lit : clause)
        if (!validLiteral(lit)) return false;
    if (weight == 0) {
        // Free: only its variables become mentioned.
        for (int32_t lit : clause) toSolver(lit);
        return true;
    }
    if (clause.size() == 1) {
        int negated = -toSolver(clause[0]);
        auto found = softIndex.find(negated);
        if (found == softIndex.end() || softWeights[found->second] <= UINT64_MAX - weight) {
            setSoftWeight(negated, weight, true);
            return true;
        }
    }
    // (clause or b) with the soft literal b: b true lets the clause fail.
    std::vector<int> mapped;
    mapped.reserve(clause.size() + 1);
    for (int32_t lit : clause) mapped.push_back(toSolver(lit));
    int blocking = sat->newVar(true);
    mapped.push_back(blocking);
    sat->addClause(mapped);
    setSoftWeight(blocking, weight, false);
    return true;
}

void IncrementalMaxSat::assume(int32_t lit) {
    if (!validLiteral(lit)) {
        invalidCall = true;
        return;
    }
    assumptions.push_back(toSolver(lit));
}

void IncrementalMaxSat::setTerminate(void* state, int (*terminate)(void* state)) {
    terminateState = state;
    terminateCallback = terminate;
}

IncrementalMaxSat::Status IncrementalMaxSat::solve() {
    if (invalidCall || !openClause.empty()) {
        invalidCall = false;
        return Status::Error;
    }
    StopRequest stop(terminateState, terminateCallback);
    CoreGuidedSearch search(*sat, softLits, softWeights, assumptions, stop, searchState);
    CoreGuidedSearch::Result result;
    try {
        result = search.run();
    } catch (...) {
        searchState = SearchState{};  // possibly half updated
        throw;
    }
    assumptions.clear();
    solutionKnown = result.hasModel &&
                    (result.status == Status::Optimum || result.status == Status::Satisfiable);
    solutionCost = solutionKnown ? result.cost : 0;
    model = solutionKnown ? std::move(result.model) : std::vector<uint8_t>{};
    return result.status;
}

int32_t IncrementalMaxSat::value(int32_t lit) const {
    if (!solutionKnown || !validLiteral(lit)) return 0;
    int32_t var = lit > 0 ? lit : -lit;
    int v = lookupVariable(var);
    if (v == 0 || static_cast<size_t>(v) >= model.size()) return 0;
    bool varTrue = model[static_cast<size_t>(v)] != 0;
    return varTrue ? var : -var;
}
