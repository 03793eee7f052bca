#include "ipamir/incremental_maxsat.h"

#include <cstdio>
#include <algorithm>
#include <utility>

#include "engine/branch_and_bound.h"
#include "engine/branch_and_bound_race.h"
#include "engine/velmora.h"
#include "engine/vovoredozu41.h"
#include "engine/weighted_search.h"
#include "ipamir/solve_instance.h"
#include "ipamir/solve_local_search.h"

namespace {
// Caller variables below this bound are mapped through a vector.
constexpr int32_t denseLimit = 1 << 22;
}  // namespace

IncrementalMaxSat::IncrementalMaxSat(unsigned threads) {
    settings.set(Settings::Id::Threads,
                 std::min<int64_t>(threads, Settings::info(Settings::Id::Threads).max));
    startEngine();
}

void IncrementalMaxSat::startEngine() {
    engineThreads = static_cast<unsigned>(settings.get(Settings::Id::Threads));
    engine = std::make_unique<Velmora>(engineThreads, new VovOredozu41());
    search = &engine->weightedSearch();
    search->incremental = true;
    applySettings();
}

bool IncrementalMaxSat::takes(Settings::Id id) {
    using Settings::Id;
    switch (id) {
        case Id::Threads:
        case Id::TimeoutFast:
        case Id::CoefMinimize:
        case Id::MinimizeConflicts:
        case Id::MinimizeFloorUs:
        case Id::MinimizeCapUs:
        case Id::ExhaustConflicts:
        case Id::LinearConflicts:
        case Id::CoreConflicts:
        case Id::LinearMaxClauses:
        case Id::LocalSearch:
        case Id::BranchAndBound:
        case Id::Stats:
        case Id::TraceWeighted: return true;
        default: return false;
    }
}

OptionResult IncrementalMaxSat::setOption(const char* name, int64_t value) {
    const Settings::Id id = Settings::find(name);
    if (id == Settings::Id::Count || !takes(id)) return OptionResult::Unknown;
    if (!Settings::inRange(id, value)) return OptionResult::OutOfRange;
    setOption(id, value);
    return OptionResult::Set;
}

void IncrementalMaxSat::setOption(Settings::Id id, int64_t value) {
    settings.set(id, value);
    applySettings();
}

void IncrementalMaxSat::applySettings() {
    using Settings::Id;
    engine->settings = settings;
    engine->timeout_fast = static_cast<unsigned>(settings.get(Id::TimeoutFast));
    engine->coef_minimize = static_cast<unsigned>(settings.get(Id::CoefMinimize));
    search->minimizeConflicts = static_cast<int>(settings.get(Id::MinimizeConflicts));
    search->minimizeFloorUs = settings.get(Id::MinimizeFloorUs);
    search->minimizeCapUs = settings.get(Id::MinimizeCapUs);
    search->exhaustConflicts = static_cast<int>(settings.get(Id::ExhaustConflicts));
    search->linearConflicts = static_cast<int>(settings.get(Id::LinearConflicts));
    search->coreConflicts = static_cast<int>(settings.get(Id::CoreConflicts));
    search->linearMaxClauses = static_cast<size_t>(settings.get(Id::LinearMaxClauses));
    search->trace = settings.on(Id::TraceWeighted);
}

void IncrementalMaxSat::forgetSolution() { search->forgetModel(); }

int IncrementalMaxSat::newInstanceVar() {
    const int v = engine->newVar(true);
    instanceVars++;
    return v;
}

void IncrementalMaxSat::addInstanceClause(const std::vector<int>& clause) {
    engine->addHard(clause);
    instanceClauses.push_back(clause);
}

// The search's variables (totalizers, groups, guards of hardened literals)
// outgrow what the instance needs when many solves keep reshaping it (each
// raised weight is charged again through new totalizers, each solve under
// assumptions leaves the variables of the cores it rolled back). Once the
// engine holds more than twice the variables it had after the first solve
// on it (plus a margin), the instance moves to a fresh engine, renumbered
// densely, so that time per solve and memory stay bounded. Its learnt
// clauses and reformulation are lost; the solution and the soft weights
// move along.
void IncrementalMaxSat::restartIfGrown() {
    if (varsAfterFirstSolve == 0 || engine->nVars() <= 2 * varsAfterFirstSolve + 64) return;
    moveToFreshEngine();
}

void IncrementalMaxSat::moveToFreshEngine() {
    varsAfterFirstSolve = 0;
    std::vector<int> renumbered(static_cast<size_t>(engine->nVars()) + 1, 0);
    // The kept model moves along, so the next solve is bounded by it as it
    // would have been on the old engine.
    const std::vector<bool> kept = search->keptModel();
    startEngine();
    // Instance variables keep their order: engine variable v becomes the
    // count of instance variables up to it.
    int next = 0;
    std::vector<char> isInstance(renumbered.size(), 0);
    auto mark = [&](int v) { isInstance[static_cast<size_t>(v)] = 1; };
    for (int v : denseMap)
        if (v != 0) mark(v);
    for (const auto& [caller, v] : sparseMap) mark(v);
    for (const auto& c : instanceClauses)
        for (int l : c) mark(l < 0 ? -l : l);
    for (int l : softStandIns) mark(l < 0 ? -l : l);
    for (size_t v = 1; v < renumbered.size(); v++)
        if (isInstance[v]) renumbered[v] = ++next;
    for (int i = 0; i < next; i++) engine->newVar(true);
    instanceVars = static_cast<unsigned>(next);
    auto map = [&](int l) {
        const int v = renumbered[static_cast<size_t>(l < 0 ? -l : l)];
        return l < 0 ? -v : v;
    };
    for (int& v : denseMap)
        if (v != 0) v = map(v);
    for (auto& entry : sparseMap) entry.second = map(entry.second);
    for (auto& c : instanceClauses) {
        for (int& l : c) l = map(l);
        engine->addHard(c);
    }
    softIndex.clear();
    for (size_t i = 0; i < softLits.size(); i++) {
        softLits[i] = map(softLits[i]);
        softStandIns[i] = map(softStandIns[i]);
        softIndex.emplace(softLits[i], i);
        search->setWeight(softStandIns[i], softWeights[i]);
    }
    for (int& a : assumptions) a = map(a);
    if (!kept.empty()) {
        std::vector<bool> movedKept(static_cast<size_t>(next) + 1, false);
        for (size_t v = 1; v < kept.size() && v < renumbered.size(); v++)
            if (renumbered[v] != 0) movedKept[static_cast<size_t>(renumbered[v])] = kept[v];
        search->offerModel(movedKept);
    }
    std::vector<uint8_t> moved(static_cast<size_t>(next) + 1, 0);
    for (size_t v = 1; v < model.size() && v < renumbered.size(); v++)
        if (renumbered[v] != 0) moved[static_cast<size_t>(renumbered[v])] = model[v];
    model = std::move(moved);
}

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
        *slot = newInstanceVar();
        forgetSolution();  // it has no value for the new variable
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
    addInstanceClause(clause);
    forgetSolution();
}

bool IncrementalMaxSat::addClause(const std::vector<int32_t>& clause) {
    for (int32_t lit : clause)
        if (!validLiteral(lit)) return false;
    std::vector<int> mapped;
    mapped.reserve(clause.size());
    for (int32_t lit : clause) mapped.push_back(toSolver(lit));
    addInstanceClause(mapped);
    forgetSolution();
    return true;
}

void IncrementalMaxSat::setSoftWeight(int solverLit, uint64_t weight, bool add) {
    auto found = softIndex.find(solverLit);
    if (found == softIndex.end()) {
        if (weight == 0) return;
        // The engine's soft literal is -solverLit, unless the variable's other
        // literal is soft already: then a fresh r with (-r or -solverLit).
        int standIn = -solverLit;
        if (softIndex.count(-solverLit) != 0) {
            standIn = newInstanceVar();
            addInstanceClause({-standIn, -solverLit});
            forgetSolution();
        }
        forgetSolution();
        softIndex.emplace(solverLit, softLits.size());
        softLits.push_back(solverLit);
        softWeights.push_back(weight);
        softStandIns.push_back(standIn);
        search->setWeight(standIn, weight);
        return;
    }
    uint64_t& w = softWeights[found->second];
    const uint64_t before = w;
    w = add ? w + weight : weight;
    if (w != before) forgetSolution();  // its cost changed
    search->setWeight(softStandIns[found->second], w);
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
    int blocking = newInstanceVar();
    mapped.push_back(blocking);
    addInstanceClause(mapped);
    forgetSolution();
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

IncrementalMaxSat::Status IncrementalMaxSat::solve() {
    // Whatever this solve answers, the previous solution is no longer the
    // one to read.
    solutionKnown = false;
    solutionCost = 0;
    model.clear();
    lastLowerBound = 0;
    if (invalidCall || !openClause.empty()) {
        invalidCall = false;
        return Status::Error;
    }
    if (engineThreads != static_cast<unsigned>(settings.get(Settings::Id::Threads)))
        moveToFreshEngine();
    else
        restartIfGrown();
    StopRequest stop(terminateState, terminateCallback);
    lastLocalSearchTurns = 0;
    lastLocalSearchOffers = 0;
    lastLocalSearchRejected = 0;
    std::vector<bool> found;
    Status status = Status::Unknown;
    std::unique_ptr<SolveInstance> instance;  // built when a search on clauses needs it
    if (!solveByBranchAndBound(stop, instance, found, status)) status = solveByWeightedSearch(stop, instance, found);
    assumptions.clear();
    solutionKnown = status == Status::Optimum || status == Status::Satisfiable;
    model.clear();
    solutionCost = 0;
    if (solutionKnown) {
        for (bool value : found) model.push_back(value ? 1 : 0);
        solutionCost = callerCost(found);
    }
    if (status == Status::Optimum) lastLowerBound = solutionCost;
    return status;
}

SolveInstance& IncrementalMaxSat::solveInstance(std::unique_ptr<SolveInstance>& instance, bool foldSoftClauses) const {
    if (!instance)
        instance = std::make_unique<SolveInstance>(instanceClauses, assumptions, softLiterals(), foldSoftClauses);
    return *instance;
}

bool IncrementalMaxSat::solveByBranchAndBound(StopRequest& stop, std::unique_ptr<SolveInstance>& built,
                                              std::vector<bool>& found, Status& status) {
    using VelmoraBnb::BranchAndBound;
    using VelmoraBnb::BranchAndBoundRace;
    const int64_t mode = settings.get(Settings::Id::BranchAndBound);
    // Too many variables for the search alone: no copy of the instance. Too
    // few for it to pay: a long sequence of tiny solves would spend most of
    // its time in the branch and bound's first descent.
    const auto fewestVars = static_cast<size_t>(Settings::defaultOf(Settings::Id::BranchAndBoundMinVars));
    // Unit weights stay with the weighted search, as in the program, where
    // they go to the core-guided counting search: on them the incremental
    // core search with its kept cores beats a branch and bound per solve.
    if (mode == 0 ||
        (mode == -1 && (instanceVars > BranchAndBoundRace::kDenseVarLimit || instanceVars < fewestVars || !weightsDiffer())))
        return false;
    SolveInstance& instance = solveInstance(built, true);
    const SoftClauseRecord& record = instance.record();
    if (mode == -1 && BranchAndBoundRace::modeFor(record, 0) != BranchAndBoundRace::Mode::Alone) return false;
    const std::unique_ptr<BranchAndBound> owned = BranchAndBoundRace::fromRecord(record);
    BranchAndBound& bnb = *owned;
    // The kept model of earlier solves bounds the search when it meets this
    // solve's assumptions: a stopped solve then answers no worse than it.
    BestModel& best = instance.best();
    const std::vector<bool> keptModel = search->keptModel();
    if (!keptModel.empty()) {
        const std::vector<char> kept = instance.fromEngine(keptModel);
        if (instance.satisfies(kept)) best.offer(kept);
    }
    bnb.onModel = [&best](Kortu::Cost, const std::vector<char>& values) { best.offer(values); };
    bnb.outsideBound = [&best]() {
        return best.known() ? best.cost() : static_cast<Kortu::Cost>(Kortu::MaxTotalWeight + 2);
    };
    if (stop.active()) bnb.stopPoll = [&stop]() { return stop.poll(); };
    const std::atomic<bool> never{false};
    const BranchAndBound::Result result = bnb.run(never);
    if (search->trace)
        std::fprintf(stderr, "c incremental branch and bound %s: nodes %llu models %llu\n",
                     result == BranchAndBound::Result::Optimum         ? "optimum"
                     : result == BranchAndBound::Result::Unsatisfiable ? "unsatisfiable"
                                                                       : "stopped",
                     static_cast<unsigned long long>(bnb.stats.nodes),
                     static_cast<unsigned long long>(bnb.stats.models));
    if (settings.on(Settings::Id::Stats)) engine->printStats();
    if (result == BranchAndBound::Result::Unsatisfiable) {
        status = Status::Unsatisfiable;
        return true;
    }
    if (!best.known()) {
        status = Status::Unknown;
        return true;
    }
    const std::vector<char> values = result == BranchAndBound::Result::Optimum && bnb.hasOwnOptimum()
                                         ? bnb.model()
                                         : best.values();
    status = result == BranchAndBound::Result::Optimum ? Status::Optimum : Status::Satisfiable;
    // Every model here meets the hard clauses and the assumptions: the
    // search keeps it for later solves.
    found = instance.toEngine(values, static_cast<unsigned>(engine->nVars()));
    if (instance.satisfies(values)) search->offerModel(found);
    return true;
}

// The cost on the caller's soft literals: a stand-in of a stopped search's
// model may be false where its literal is not paid.
Cost IncrementalMaxSat::callerCost(const std::vector<bool>& engineModel) const {
    Cost cost = 0;
    for (size_t i = 0; i < softLits.size(); i++) {
        const int lit = softLits[i];
        const size_t v = static_cast<size_t>(lit > 0 ? lit : -lit);
        if (v < engineModel.size() && engineModel[v] == (lit > 0)) cost += softWeights[i];
    }
    return cost;
}

std::vector<std::pair<int, uint64_t>> IncrementalMaxSat::softLiterals() const {
    std::vector<std::pair<int, uint64_t>> soft;
    soft.reserve(softStandIns.size());
    for (size_t i = 0; i < softStandIns.size(); i++) soft.emplace_back(softStandIns[i], softWeights[i]);
    return soft;
}

IncrementalMaxSat::Status IncrementalMaxSat::solveByWeightedSearch(StopRequest& stop,
                                                                   std::unique_ptr<SolveInstance>& instance,
                                                                   std::vector<bool>& found) {
    std::unique_ptr<SolveLocalSearch> local;
    if (localSearchWanted()) {
        local = std::make_unique<SolveLocalSearch>(solveInstance(instance, false), engine->localSearchShare);
        search->onPhase = [&](VelmoraWeighted::WeightedSearch& s) {
            local->turn(s, engine->bestModel, static_cast<unsigned>(engine->nVars()), &stop);
        };
    }
    struct ClearHook {
        VelmoraWeighted::WeightedSearch* search;
        ~ClearHook() { search->onPhase = nullptr; }
    } clearHook{search};
    const VelmoraWeighted::WeightedSearch::Outcome outcome = search->solve(assumptions, &stop);
    if (local) {
        lastLocalSearchTurns = local->turns();
        lastLocalSearchOffers = local->offered();
        lastLocalSearchRejected = local->rejected();
        if (search->trace) {
            const LocalSearch::Stats& st = local->stats();
            std::fprintf(stderr, "c incremental local search: %llu flips in %.3f s, %llu offered, %llu rejected\n",
                         static_cast<unsigned long long>(st.flips), st.seconds,
                         static_cast<unsigned long long>(local->offered()),
                         static_cast<unsigned long long>(local->rejected()));
        }
    }
    if (varsAfterFirstSolve == 0) varsAfterFirstSolve = engine->nVars();
    if (settings.on(Settings::Id::Stats)) engine->printStats();
    Status status = Status::Unknown;
    switch (outcome) {
        case VelmoraWeighted::WeightedSearch::Outcome::Optimum: status = Status::Optimum; break;
        case VelmoraWeighted::WeightedSearch::Outcome::Unsatisfiable: status = Status::Unsatisfiable; break;
        case VelmoraWeighted::WeightedSearch::Outcome::Stopped:
            status = search->hasModel() ? Status::Satisfiable : Status::Unknown;
            break;
    }
    if (status == Status::Optimum || status == Status::Satisfiable) found = engine->bestModel;
    if (status == Status::Satisfiable || status == Status::Unknown) {
        // Stopped with a kept solution that the cores have reached.
        lastLowerBound = static_cast<Cost>(search->solveLowerBound());
        if (status == Status::Satisfiable && lastLowerBound >= callerCost(found)) status = Status::Optimum;
    }
    return status;
}

bool IncrementalMaxSat::localSearchWanted() const {
    const int64_t mode = settings.get(Settings::Id::LocalSearch);
    if (mode != -1) return mode == 1;
    return weightsDiffer();
}

bool IncrementalMaxSat::weightsDiffer() const {
    uint64_t first = 0;
    for (uint64_t w : softWeights) {
        if (w == 0) continue;
        if (first != 0 && w != first) return true;
        first = w;
    }
    return false;
}

int32_t IncrementalMaxSat::value(int32_t lit) const {
    if (!solutionKnown || !validLiteral(lit)) return 0;
    int32_t var = lit > 0 ? lit : -lit;
    int v = lookupVariable(var);
    if (v == 0 || static_cast<size_t>(v) >= model.size()) return 0;
    bool varTrue = model[static_cast<size_t>(v)] != 0;
    return varTrue ? var : -var;
}
