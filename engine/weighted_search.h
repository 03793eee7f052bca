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
// The search stops as soon as LB meets UB; the best model is kept in the
// engine's bestModel. New variables and clauses go through the engine, which
// forwards them to every SAT solver; questions go to the main solver.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "cards/virtualcard.h"
#include "cards/virtualsat.h"
#include "engine/velmora.h"
#include "kortu/communicationlist.h"

namespace VelmoraWeighted {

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
    uint64_t threadCores = 0;    // cores shrunk by the minimisation threads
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

    // Works on the engine's soft-literal tables, cost, cards and solvers.
    explicit WeightedSearch(Velmora& engine) : t(engine) {}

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

    Kortu::Cost lowerBound() const { return lb; }
    Kortu::Cost upperBound() const { return ub; }

private:
    using Clock = std::chrono::steady_clock;
    // Above every cost (an instance weighs at most Kortu::MaxTotalWeight).
    static constexpr Kortu::Cost kNoBound = Kortu::MaxTotalWeight + 1;

    Velmora& t;
    std::vector<std::pair<int, uint64_t>> original;  // soft literals at the start, with weights
    std::vector<unsigned> active;                    // soft variables (some may have weight 0 now)
    std::vector<uint64_t> cardWeight;                // weight of each entry of cards (by index)
    Kortu::Cost baseCost = 0;  // weight charged before the search (hard units)
    Kortu::Cost lb = 0;
    uint64_t heaviestBound = std::numeric_limits<uint64_t>::max();  // no soft weight exceeds it
    std::vector<unsigned> pendingRelax;                            // used up, replacement not applied yet
    struct PendingCard {
        std::vector<int> core;
        uint64_t weight;
        bool exhaust;
    };
    std::vector<PendingCard> pendingCards;  // cores not relaxed yet
    Kortu::Cost ub = kNoBound;
    uint64_t threshold = 1;
    uint64_t linearAfterCores = 1;  // cores before the next linear phase
    uint64_t linearWait = 4;
    // A core shrunk by a minimisation thread.
    struct MinimizedCore {
        std::vector<int> raw;   // as it was sent
        std::vector<int> core;  // what is left
        bool minimal = false;
        WeightedStats tally;    // the thread's SAT calls and time
        std::exception_ptr error;  // what stopped the thread's work, if anything
    };
    Kortu::CommunicationList<MinimizedCore> minimizedCores;  // threads -> main loop
    std::vector<char> inCoreOfThread;  // per variable: in a core a thread is shrinking
    size_t inThreads = 0;              // cores sent and not collected yet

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

    void raiseLowerBound(Kortu::Cost amount) {
        lb += amount;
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
    // The local search's turn (before the loop and at each new stratum),
    // then adoptBest. Its time is localSearchShare of the run: the share's
    // part of the time since the last turn ended, at least kTurnFloorSeconds.
    static constexpr double kTurnFloorSeconds = 0.001;
    void localSearchTurn();
    Clock::time_point lastTurnEnd;
    // A best model of the engine (any solver, any local search) below UB
    // becomes UB and the kept model.
    void adoptBest();
    void relax(unsigned v);
    void addCard(const std::vector<int>& core, uint64_t w, bool exhaust);
    void processCore(const std::vector<int>& core, bool exhaust);
    bool applyPending();
    bool minimizeCore(VirtualSAT* solver, std::vector<int>& core, int64_t referenceUs, WeightedStats& tally) const;
    bool mainLoop(bool threads);
    // Minimisation threads: started on the engine's threads with
    // minimizeCore as their work; a core goes out after the fast pass (false
    // when the pass left less than two literals or ran out of time: the
    // caller then shrinks the rest inline); the results come back at the next
    // answer that is not a core (false when none was out).
    void startMinimizeThreads();
    bool sendToThreads(std::vector<int>& core, int64_t referenceUs);
    bool collectMinimized();
    void harden();
    void findAtMostOneGroups();
    void processGroup(std::vector<unsigned> group);
    template <class FalsifiedBy>
    void findCliques(const std::vector<unsigned>& order, FalsifiedBy& falsifiedBy, Clock::time_point start);
    bool lowerThreshold();
    bool linearSearch();
    std::vector<int> assumptions();
    static std::vector<int> negatedConflict(VirtualSAT* solver);
};

}  // namespace VelmoraWeighted
