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
// Every model found on the way satisfies the hard clauses and assumptions
// and is kept if it is the cheapest so far (the answer of a stopped search).
//
// The totalizers' clauses go into the SAT solver and stay there: they only
// define their output variables, so later searches may ignore them.
#pragma once

#include <cstdint>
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

class CoreGuidedSearch {
public:
    struct Result {
        SolveStatus status = SolveStatus::Unknown;
        bool hasModel = false;
        Cost cost = 0;
        std::vector<uint8_t> model;  // per solver variable (index 0 unused)
    };

    // softLits[i] (a solver literal) costs weights[i] when true; weights of
    // 0 are ignored. assumptions are solver literals that must hold.
    CoreGuidedSearch(VovOredozu41& sat, const std::vector<int>& softLits, const std::vector<uint64_t>& weights,
                     const std::vector<int>& assumptions, StopRequest& stop);
    ~CoreGuidedSearch();
    CoreGuidedSearch(const CoreGuidedSearch&) = delete;
    CoreGuidedSearch& operator=(const CoreGuidedSearch&) = delete;

    Result run();

private:
    struct Objective {
        int lit;          // assumed true; violated when false
        uint64_t weight;  // what is left of its weight
        int card;         // index into cards, -1 for a soft literal
        unsigned bound;   // for a totalizer output: "at most bound" violations
        bool expanded;    // its next bound has been brought in
    };
    struct Totalizer {
        std::unique_ptr<CardIncremental> card;
        uint64_t weight;
        unsigned inputs;
    };

    VovOredozu41& sat;
    const std::vector<int>& softLits;
    const std::vector<uint64_t>& weights;
    const std::vector<int>& assumptions;
    StopRequest& stop;

    std::vector<Objective> objectives;
    std::unordered_map<int, size_t> objectiveOf;  // literal -> index in objectives
    std::vector<Totalizer> cards;
    Cost lowerBound = 0;
    Result best;

    static constexpr int unlimited = 0x7fffffff;

    // 1 satisfiable, -1 unsatisfiable, 0 budget reached or stopped.
    int satCall(const std::vector<int>& assumps, int conflictLimit);
    void keepModelIfBetter();
    void addObjective(int lit, uint64_t weight, int card, unsigned bound);
    // The objectives behind the last unsatisfiable answer.
    std::vector<size_t> coreObjectives();
    // Shrinks a core with a few bounded SAT calls; false when stopped.
    bool shrinkCore(std::vector<size_t>& core);
    void relaxCore(const std::vector<size_t>& core);
    // Groups of objectives of which at most one can hold (found by unit
    // propagation), charged at once before the first core.
    void chargeExclusiveGroups();
    uint64_t nextLevel(uint64_t level) const;
    Result finish(SolveStatus status);
};
