// CoreGuidedSearch: one weighted core-guided (OLL) MaxSAT search, run on a
// SAT solver that already holds the hard clauses.
//
// Each soft literal l of weight w becomes the objective "not l" of weight w,
// assumed in every SAT call whose stratum it belongs to (its weight reaches
// the current level). A core (objectives that cannot all hold under the hard
// clauses and the assumptions) of least weight m raises the lower bound by m
// and takes m off each of its objectives; a totalizer over the core's
// violations then supplies the objective "at most 1 violated" of weight m,
// and an objective "at most k" of a totalizer, once in a core, brings in
// "at most k+1" with the totalizer's weight. When every objective of the
// lowest level holds, the model's cost equals the lower bound: optimal.
// The objectives of new totalizers wait until the level's SAT call is
// satisfiable without them (weight-aware core extraction), which finds many
// cheap, nearly disjoint cores first.
// Every model found on the way satisfies the hard clauses and assumptions
// and is kept if it is the cheapest so far (the answer of a stopped search).
//
// Before the first core, groups of objectives of which at most one can hold
// are charged at once: unit propagation on the hard clauses finds which
// objectives exclude each other, and a greedy clique cover of that graph
// (from two orders, the better one kept) gives the groups. A group of k pays
// (k-1) times its least weight, plus that weight once more unless the fresh
// objective "one of them holds" is met.
//
// The totalizers' clauses go into the SAT solver and stay there: they only
// define their output variables, so they stay valid for later searches.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ipamir/cost.h"

class VovOredozu41;
class CardIncremental;

enum class SolveStatus : int {
    Unknown = 0,         // stopped before any solution was found
    Satisfiable = 10,    // stopped with a solution that is not proven optimal
    Unsatisfiable = 20,  // hard clauses and assumptions cannot hold together
    Optimum = 30,        // optimal solution found
    Error = 40,          // the instance was not in a state to be solved
};

// The caller's stop request, polled by the SAT solver during its search and
// by the search between SAT calls. Once it answered non-zero it stays set.
class StopRequest {
public:
    StopRequest(void* state, int (*callback)(void*)) : state(state), callback(callback) {}
    bool active() const { return callback != nullptr; }
    // Asks the callback now.
    bool poll();
    // For the SAT solver's very frequent polls: asks every 64th time.
    static int pollFromSolver(void* self);
    bool stopped() const { return stop; }

private:
    void* state;
    int (*callback)(void*);
    bool stop = false;
    unsigned polls = 0;
};

// What a search leaves for the next one: the reformulated objectives, the
// totalizers and the lower bound. They stay valid while hard clauses are
// added, soft literals are added and weights grow (a growth is one more
// objective on the literal); a lowered weight needs a fresh state. Cores
// that depended on the caller's assumptions are never kept: the state is
// rolled back to the moment before the first of them.
struct SearchState {
    struct Objective {
        int lit;          // assumed true; violated when false
        uint64_t weight;  // what is left of its weight
        int card;         // index into cards, -1 otherwise
        unsigned bound;   // for a totalizer output: "at most bound" violations
        bool expanded;    // its next bound has been brought in
    };
    struct Totalizer {
        std::shared_ptr<CardIncremental> card;
        uint64_t weight;
        unsigned inputs;
    };

    std::vector<Objective> objectives;
    std::unordered_map<int, size_t> objectiveOf;  // literal -> index in objectives
    std::vector<Totalizer> cards;
    // Objectives of totalizers built since the last satisfiable call: they
    // join the assumptions once the cores of the current level run out.
    std::vector<Objective> pending;
    Cost lowerBound = 0;
    std::vector<uint64_t> weightsSeen;  // the soft weights the objectives account for
    bool started = false;
};

class CoreGuidedSearch {
public:
    struct Result {
        SolveStatus status = SolveStatus::Unknown;
        bool hasModel = false;
        Cost cost = 0;
        std::vector<uint8_t> model;  // per solver variable (index 0 unused)
        // What the cores proved: no solution of this solve costs less (0
        // when the search stopped before its objectives were set up).
        Cost lowerBound = 0;
    };

    // softLits[i] (a solver literal) costs weights[i] when true; weights of
    // 0 are ignored. assumptions are solver literals that must hold. The
    // search continues from state and leaves its own state there.
    CoreGuidedSearch(VovOredozu41& sat, const std::vector<int>& softLits, const std::vector<uint64_t>& weights,
                     const std::vector<int>& assumptions, StopRequest& stop, SearchState& state);
    ~CoreGuidedSearch();
    CoreGuidedSearch(const CoreGuidedSearch&) = delete;
    CoreGuidedSearch& operator=(const CoreGuidedSearch&) = delete;

    Result run();

private:
    VovOredozu41& sat;
    const std::vector<int>& softLits;
    const std::vector<uint64_t>& weights;
    const std::vector<int>& assumptions;
    StopRequest& stop;

    SearchState& state;
    using Objective = SearchState::Objective;
    using Totalizer = SearchState::Totalizer;
    std::vector<Objective>& objectives;
    std::unordered_map<int, size_t>& objectiveOf;
    std::vector<Totalizer>& cards;
    Cost& lowerBound;
    std::vector<int> assumed;  // the caller's assumptions, sorted
    bool rolledBack = false;   // an assumption-dependent core was relaxed
    bool synced = false;       // the objectives (and lowerBound) fit this solve's weights
    SearchState beforeAssumptionCore;
    Result best;

    static constexpr int unlimited = -1;

    // 1 satisfiable, -1 unsatisfiable, 0 budget reached or stopped; the
    // limit is a number of conflicts or unlimited.
    int satCall(const std::vector<int>& assumps, int conflictLimit);
    void keepModelIfBetter();
    void addObjective(int lit, uint64_t weight, int card, unsigned bound);
    // The objectives behind the last unsatisfiable answer; dependsOnAssumptions
    // tells whether one of the caller's assumptions took part.
    std::vector<size_t> coreObjectives(bool* dependsOnAssumptions = nullptr);
    // Brings the objectives up to the current soft literals and weights.
    void syncObjectives();
    // Shrinks a core with a few bounded SAT calls; false when stopped.
    bool shrinkCore(std::vector<size_t>& core, bool& dependsOnAssumptions);
    void relaxCore(const std::vector<size_t>& core, bool dependsOnAssumptions);
    // Groups of objectives of which at most one can hold (found by unit
    // propagation), charged at once before the first core.
    void chargeExclusiveGroups();
    // A cover of the live objectives by groups of mutually exclusive ones.
    std::vector<std::vector<size_t>> exclusiveGroups(const std::vector<std::vector<size_t>>& excludes,
                                                     const std::function<bool(size_t)>& live) const;
    void addPending();
    uint64_t nextLevel(uint64_t level) const;
    Result finish(SolveStatus status);
};
