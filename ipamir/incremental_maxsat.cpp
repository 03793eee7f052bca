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
        forgetIncumbent();  // it has no value for the new variable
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
    forgetIncumbent();
    sat->addClause(clause);
}

bool IncrementalMaxSat::addClause(const std::vector<int32_t>& clause) {
    for (int32_t lit : clause)
        if (!validLiteral(lit)) return false;
    std::vector<int> mapped;
    mapped.reserve(clause.size());
    for (int32_t lit : clause) mapped.push_back(toSolver(lit));
    forgetIncumbent();
    sat->addClause(mapped);
    return true;
}

void IncrementalMaxSat::setSoftWeight(int solverLit, uint64_t weight, bool add) {
    auto found = softIndex.find(solverLit);
    if (found == softIndex.end()) {
        if (weight == 0) return;
        forgetIncumbent();
        softIndex.emplace(solverLit, softLits.size());
        softLits.push_back(solverLit);
        softWeights.push_back(weight);
        return;
    }
    uint64_t& w = softWeights[found->second];
    const uint64_t before = w;
    w = add ? w + weight : weight;
    if (w != before) forgetIncumbent();  // its cost changed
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
    forgetIncumbent();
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

void IncrementalMaxSat::mentionVariables(int32_t n) {
    for (int32_t v = 1; v <= n; v++) mapVariable(v);
}

void IncrementalMaxSat::setTerminate(void* state, int (*terminate)(void* state)) {
    terminateState = state;
    terminateCallback = terminate;
}

bool IncrementalMaxSat::incumbentMeets(const std::vector<int>& assumed) const {
    if (incumbent.model == nullptr) return false;
    const std::vector<uint8_t>& values = *incumbent.model;
    for (int lit : assumed) {
        size_t v = static_cast<size_t>(lit > 0 ? lit : -lit);
        if (v >= values.size() || (values[v] != 0) != (lit > 0)) return false;
    }
    return true;
}

IncrementalMaxSat::Status IncrementalMaxSat::solve() {
    // Whatever this solve answers, the previous solution is no longer the
    // one to read.
    solution = Found{};
    lastLowerBound = 0;
    if (invalidCall || !openClause.empty()) {
        invalidCall = false;
        return Status::Error;
    }
    const bool incumbentHolds = incumbentMeets(assumptions);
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
    Status status = result.status;
    if (status == Status::Unsatisfiable) return status;  // (the incumbent, if any, broke an assumption)
    lastLowerBound = result.lowerBound;
    if (result.hasModel && status != Status::Unknown) {
        solution.cost = result.cost;
        solution.model = std::make_shared<const std::vector<uint8_t>>(std::move(result.model));
        // Every model meets the hard clauses; the assumptions are gone.
        if (incumbent.model == nullptr || solution.cost <= incumbent.cost) incumbent = solution;
    }
    if (incumbentHolds && status != Status::Optimum &&
        (solution.model == nullptr || solution.cost > incumbent.cost)) {
        // Stopped short of what an earlier solve of this very instance found:
        // that model is the answer, optimal when the cores reach its cost.
        solution = incumbent;
        status = result.lowerBound >= solution.cost ? Status::Optimum : Status::Satisfiable;
        if (status == Status::Optimum) lastLowerBound = solution.cost;
    }
    return status;
}

int32_t IncrementalMaxSat::value(int32_t lit) const {
    if (solution.model == nullptr || !validLiteral(lit)) return 0;
    const std::vector<uint8_t>& model = *solution.model;
    int32_t var = lit > 0 ? lit : -lit;
    int v = lookupVariable(var);
    if (v == 0 || static_cast<size_t>(v) >= model.size()) return 0;
    bool varTrue = model[static_cast<size_t>(v)] != 0;
    return varTrue ? var : -var;
}
