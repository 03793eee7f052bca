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
//
// The search is incremental (weighted_incremental.cpp): between solves it
// keeps its reformulation (remaining weights, totalizers, groups, lower
// bound), the SAT solvers with their learnt clauses and the best model, and
// it takes new soft literals, changed weights and, per solve, assumptions and
// a stop request. A raised weight or a new soft literal only adds weight to
// the reformulation; a lowered weight starts it afresh (the totalizers'
// clauses stay in the solvers: they only define fresh variables). Hard
// clauses added between solves leave every core valid. What holds only for
// one solve (its assumptions; in incremental use the hardening by UB, under
// a guard literal of that solve) is assumed in every call of that solve, and
// once a core depends on it the reformulation is rolled back at the end of
// the solve to where it stood before that core.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cards/virtualcard.h"
#include "cards/virtualsat.h"
#include "engine/search_stats.h"
#include "engine/settings.h"
#include "engine/stop_request.h"
#include "engine/velmora.h"
#include "engine/weighted_sum.h"
#include "kortu/communicationlist.h"

namespace VelmoraWeighted {

class WeightedSearch {
public:
    // At-most-one detection: at most this many cached implied literals, and
    // this much time in all.
    static constexpr size_t kAm1CacheLimit = static_cast<size_t>(Settings::defaultOf(Settings::Id::Am1CacheLimit));
    static constexpr double kAm1Seconds = static_cast<double>(Settings::defaultOf(Settings::Id::Am1Seconds));
    static constexpr int kAm1Passes = static_cast<int>(Settings::defaultOf(Settings::Id::Am1Passes));
    // Exact detection: at most this many soft literals in the exclusion
    // graph, this many branch-and-bound steps per clique, this much time for
    // the clique searches in all.
    static constexpr size_t kCliqueVertexLimit =
        static_cast<size_t>(Settings::defaultOf(Settings::Id::CliqueVertexLimit));
    static constexpr int kCliqueSteps = static_cast<int>(Settings::defaultOf(Settings::Id::CliqueSteps));
    static constexpr double kCliqueSeconds = static_cast<double>(Settings::defaultOf(Settings::Id::CliqueSeconds));

    // Works on the engine's soft-literal tables, cost, cards and solvers.
    explicit WeightedSearch(Velmora& engine) : stats(engine.stats), t(engine) {}

    // The program's one solve: the engine's soft literals as they stand are
    // the instance. True when an optimum was found: `cost` holds it and
    // `bestModel` a model of that cost. False when the hard clauses are
    // unsatisfiable (`cost` -1).
    // A search running beside this one (a branch and bound) may end it
    // through `stop`: it then returns false without an answer.
    bool run(StopRequest* stop = nullptr);

    // ---- Incremental use -------------------------------------------------
    enum class Outcome { Optimum, Stopped, Unsatisfiable };
    // Soft literal lit (an engine literal) now weighs w: its falsity costs w.
    // 0 frees it. Takes effect at the next solve.
    void setWeight(int lit, uint64_t w);
    // Solves the instance as it stands under `assumptions` (engine literals
    // that must hold for this solve only), polling `stop` (may be null).
    // Optimum: the best model (bestModel, modelCost()) is optimal under the
    // assumptions. Stopped: the stop request ended it; hasModel() tells
    // whether a model was found (or kept from an earlier solve).
    // Unsatisfiable: the hard clauses and the assumptions cannot hold.
    Outcome solve(const std::vector<int>& assumptions, StopRequest* stop);
    // The kept model no longer satisfies the instance (the caller added a
    // hard clause or new variables): the next solve does not offer it.
    void forgetModel() { cheapest.forget(); }
    // The cheapest model kept for the next solves (values per engine
    // variable, index 0 unused), or an empty vector when none is kept.
    std::vector<bool> keptModel() const;
    // A model found outside the search (local search, branch and bound:
    // values per engine variable, index 0 unused) that satisfies the hard
    // clauses and the current solve's assumptions; it becomes the upper
    // bound and the best model when it is cheaper. Between phases of a
    // solve, or before one (then it bounds the next solve).
    void offerModel(const std::vector<bool>& model);
    // Called before the first core of each solve and when a new stratum
    // begins, while no minimisation thread holds a core: the place for
    // upper-bound heuristics (offerModel) between the phases of a solve.
    std::function<void(WeightedSearch&)> onPhase;
    bool hasModel() const { return ub != kNoBound; }
    // What the cores of the last solve proved (under its assumptions): no
    // solution of that solve costs less.
    Kortu::Cost solveLowerBound() const { return lastLowerBound; }
    Kortu::Cost modelCost() const { return ub; }

    // Options, mainly for tests.
    bool useAm1 = true;
    // Groups from maximum cliques of the exclusion graph before the greedy scan.
    bool useExactAm1 = true;
    // A clique's group also takes the lighter literals exclusive with all of it.
    bool extendCliques = false;
    bool useHardening = true;
    bool useStratification = true;
    bool useMinimization = true;
    // The program's solve (run) starts its minimisation threads only after
    // this many milliseconds; in incremental use they start with the first
    // core of the first solve.
    int64_t threadsDelayMs = Settings::defaultOf(Settings::Id::MinimizeThreadsDelayMs);
    // Raised by a search running beside this one when it answered: ends a
    // local search turn at once (`stop` of a solve ends the rest; may be
    // null).
    const std::atomic<bool>* stopFlag = nullptr;
    // Conflict budget of one test while shrinking a core.
    int minimizeConflicts = static_cast<int>(Settings::defaultOf(Settings::Id::MinimizeConflicts));
    // Conflict budget of one exhaustion test of a new bound literal (0: no exhaustion).
    int exhaustConflicts = static_cast<int>(Settings::defaultOf(Settings::Id::ExhaustConflicts));
    // Time for shrinking one core: coefMinimize times the SAT call that found
    // it, within these limits (microseconds).
    int64_t minimizeFloorUs = Settings::defaultOf(Settings::Id::MinimizeFloorUs);
    int64_t minimizeCapUs = Settings::defaultOf(Settings::Id::MinimizeCapUs);
    // Linear phases: the remaining cost, as the cores have rewritten it, is
    // bounded below UB - LB by one weighted sum constraint, and the solver
    // looks for better models until none is left (then UB is optimal) or the
    // conflict budget of a call runs out (then the cores go on, and the next
    // phase gets twice the budget and waits for twice as many cores). A
    // phase starts only when its encoding takes at most linearMaxClauses
    // clauses, which happens as the gap between LB and UB narrows.
    bool useLinearSearch = true;
    int linearConflicts = static_cast<int>(Settings::defaultOf(Settings::Id::LinearConflicts));
    // Conflict budget of a call of the core phase (doubled each time it runs
    // out; a call that runs out hands over to a linear phase). Without
    // linear phases the calls have no budget.
    int coreConflicts = static_cast<int>(Settings::defaultOf(Settings::Id::CoreConflicts));
    size_t linearMaxClauses = static_cast<size_t>(Settings::defaultOf(Settings::Id::LinearMaxClauses));
    // Calls of a linear phase that may run out of budget in a row (each
    // starting again from the best model) before the phase hands over to
    // the cores, when the core phase stalls (no core since the solve began
    // or since the last core call that ran out); otherwise the first call
    // that runs out ends the phase. The calls of a phase when the core phase
    // stalls each get linearStallConflicts (short calls, each from the best
    // model, find better models where long ones drift away).
    int linearRetries = static_cast<int>(Settings::defaultOf(Settings::Id::LinearRetries));
    int linearStallConflicts = static_cast<int>(Settings::defaultOf(Settings::Id::LinearStallConflicts));
    // Least divisor of the weights in the first linear phase (1: the finest
    // resolution whose sum fits; a larger one starts coarser).
    uint64_t linearDivisor = static_cast<uint64_t>(Settings::defaultOf(Settings::Id::LinearDivisor));
    // Solution-guided linear phases: the main solver's decisions go back to
    // the best model (0 off: phase saving from it only; 1 at each restart;
    // 2 at every decision).
    int linearTargetPhases = static_cast<int>(Settings::defaultOf(Settings::Id::LinearTargetPhases));
    // Writes one comment line per SAT answer of the main loop to standard error.
    bool trace = false;
    // Set for a search that solves more than once: hardening by UB is then
    // made under a guard literal of the solve instead of for good, and the
    // minimisation threads live from the first solve to the engine's end.
    bool incremental = false;

    // The engine's statistics record, which this search fills.
    SearchStats& stats;

    Kortu::Cost lowerBound() const { return lb; }
    Kortu::Cost upperBound() const { return ub; }

private:
    using Clock = std::chrono::steady_clock;
    // Above every cost (an instance weighs at most Kortu::MaxTotalWeight).
    static constexpr Kortu::Cost kNoBound = Kortu::MaxTotalWeight + 1;

    Velmora& t;
    std::vector<std::pair<int, uint64_t>> original;  // the instance's soft literals, with weights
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
    uint64_t linearWait = static_cast<uint64_t>(Settings::defaultOf(Settings::Id::LinearWait));
    // A core shrunk by a minimisation thread.
    struct MinimizedCore {
        std::vector<int> raw;   // as it was sent
        std::vector<int> core;  // what is left
        bool minimal = false;
        SearchStats tally;      // the thread's SAT calls and time
        std::exception_ptr error;  // what stopped the thread's work, if anything
    };
    Kortu::CommunicationList<MinimizedCore> minimizedCores;  // threads -> main loop
    std::vector<char> inCoreOfThread;  // per variable: in a core a thread is shrinking
    size_t inThreads = 0;              // cores sent and not collected yet

    // A call that stops exactly when its conflict budget is spent.
    int solveWithin(const std::vector<int>& assumed, int conflicts) {
        t.solver->setStrictBudgets(true);
        int answer = t.solver->solveLimited(assumed, conflicts, 0);
        t.solver->setStrictBudgets(stop != nullptr && stop->active());
        return answer;
    }
    // One SAT call of the main loop or a linear phase, after the solve's own
    // assumptions (`local`): 1, -1, or 0 when the budget ran out or the stop
    // request came (conflicts < 0: no budget).
    int call(const std::vector<int>& assumed, int conflicts);
    bool stopRequested() const { return stop != nullptr && stop->stopped(); }
    // For the long loops between SAT calls (the at-most-one detection): asks
    // the request every 64th time, as the SAT solver does.
    bool pollStop() { return stop != nullptr && StopRequest::pollFromSolver(stop) != 0; }
    // Hands the engine's progress listener the bounds, if it has one.
    void reportProgress() const;

    static void doubleBudget(int& conflicts) {
        if (conflicts < (1 << 29)) conflicts = std::max(1, 2 * conflicts);
    }

    int softLit(unsigned v) const { return t.softLit(v); }
    static unsigned var(int lit) { return static_cast<unsigned>(lit < 0 ? -lit : lit); }

    void raiseLowerBound(Kortu::Cost amount) {
        lb += amount;
        t.setCost(lb);
    }

    void makeSoft(int lit, uint64_t w, int cardIndex) {
        t.makeSoft(lit, w, cardIndex);
        active.push_back(var(lit));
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
    // rawSize: the core's literals before shrinking (statistics).
    void processCore(const std::vector<int>& core, size_t rawSize, bool exhaust);
    bool applyPending();
    // `fixed` are assumed in every test besides the core (the solve's own
    // assumptions, for a core that depends on them).
    // Once *stop is raised (stop may be null) it ends at once with the core
    // as far as it got (not minimal). Without `deletion` only the solver's
    // own conflicts trim the core (a few SAT calls), and the result says
    // nothing about minimality.
    bool minimizeCore(VirtualSAT* solver, std::vector<int>& core, int64_t referenceUs, SearchStats& tally,
                      const std::vector<int>& fixed, const std::atomic<bool>* stop = nullptr,
                      bool deletion = true) const;
    // One solve between beginSolve and endSolve.
    Outcome search();
    // False when the stop request ended the loop.
    // threads: cores may go to the minimisation threads (threadsStarted).
    bool mainLoop(bool threads);
    // Starts the minimisation threads unless they run already or it is too
    // early (threadsDelayMs); true when they run.
    bool threadsStarted();
    // True when the threads run or may start now.
    bool threadsDue() const;
    Clock::time_point runStart;  // of the program's solve (run)
    // Minimisation threads: started on the engine's threads with
    // minimizeCore as their work; a core goes out as it is (mainLoop trims
    // it first and chooses which cores go); at an answer that is not a core
    // the next result comes back with those already back (collectReturned),
    // at the end of a solve all of them (collectMinimized: false when none
    // was out; with `hurry` the threads stop shrinking them, and each comes
    // back as far as it got: for a stopped solve, and for the end of the
    // program's solve, where a smaller core is of no more use).
    void startMinimizeThreads();
    void sendToThreads(const std::vector<int>& core, int64_t referenceUs);
    // Takes the core's variables out of the assumptions (out = 1) or puts
    // them back (out = 0).
    void markOut(const std::vector<int>& core, char out);
    void takeMinimized();
    void collectReturned();
    bool collectMinimized(bool hurry);
    // Raised while collectMinimized hurries the threads; polled by their
    // shrinking and by their solvers (VovOredozu41::setTerminate).
    std::atomic<bool> hurryThreads{false};
    static int hurryRaised(void* flag) {
        return static_cast<const std::atomic<bool>*>(flag)->load(std::memory_order_relaxed) ? 1 : 0;
    }
    void harden();
    void findAtMostOneGroups();
    void processGroup(std::vector<unsigned> group);
    template <class FalsifiedBy>
    void findCliques(const std::vector<unsigned>& order, FalsifiedBy& falsifiedBy, Clock::time_point start);
    bool lowerThreshold();
    // stalled: the core phase found no core since the solve began or since
    // the last call that ran out of budget.
    bool linearSearch(bool stalled);
    uint64_t coresAtBudgetOut = 0;  // stats.cores at the last core call that ran out (this solve)
    // The resolution (divisor of the weights) of the last linear phase of
    // this solve; 0 before the first.
    uint64_t resolution = 0;
    std::vector<WeightedSum::Input> linearInputs(uint64_t cap) const;
    uint64_t scaledWeightOfModel(const std::vector<WeightedSum::Input>& inputs) const;
    // The main solver's saved and target phases from the best model, so
    // that its next call starts from there (and, guided, stays near it).
    void phasesFromBest();
    // Turns the main solver's solution-guided search (linearTargetPhases)
    // on for a linear phase, or off.
    void guideBySolution(bool on);
    std::vector<int> assumptions();
    static std::vector<int> negatedConflict(VirtualSAT* solver);
    // The core of the solver's last conflict without the solve's own
    // assumptions; `dependent` tells whether one of them took part.
    std::vector<int> softCore(VirtualSAT* solver, bool& dependent) const;

    // ---- Incremental state (weighted_incremental.cpp) --------------------
    std::unordered_map<int, size_t> originalIndex;  // soft literal -> position in original
    std::vector<std::pair<int, uint64_t>> raised;   // weight added since the last solve
    bool reformulationValid = false;  // false: the next solve starts the reformulation afresh
    // The cheapest model found by any solve (values per engine variable,
    // index 0 unused), while it satisfies the instance as it stands, with
    // its cost under the current weights (costOf).
    BestModel cheapest;
    Kortu::Cost lastLowerBound = 0;
    StopRequest* stop = nullptr;      // of the current solve
    std::vector<int> local;           // the current solve's own assumptions
    std::vector<char> isLocal;        // per variable: its literal is in local
    bool am1Pending = true;           // exclusive groups not searched yet in this reformulation
    int hardeningGuard = 0;           // guard of this solve's hardened units (incremental)
    bool threadsRunning = false;
    // The reformulation as it stood before the first core that depended on
    // the solve's own assumptions; restored when the solve ends.
    struct Snapshot {
        Velmora::SoftTableCopy table;
        std::vector<uint64_t> cardWeight;
        std::vector<unsigned> active;
        std::vector<unsigned> pendingRelax;
        std::vector<PendingCard> pendingCards;
        Kortu::Cost lb = 0;
    };
    std::optional<Snapshot> beforeLocal;
    void keepBeforeLocal();
    void restoreBeforeLocal();
    void startReformulation();
    void applyRaised();
    void beginSolve(const std::vector<int>& assumptions, StopRequest* request);
    void endSolve();
    void markLocal(int lit);
    void hardenLit(int lit);
    // Cost of values[v] (v = 1 ...; bool or char values) on the current weights.
    template <class Values>
    Kortu::Cost costOf(const Values& model) const {
        Kortu::Cost value = baseCost;
        for (const auto& [lit, w] : original) {
            const unsigned v = var(lit);
            const bool holds = v < model.size() && static_cast<bool>(model[v]) == (lit > 0);
            if (!holds) value += w;
        }
        return value;
    }
    // The model as kept values (index 0 unused).
    static std::vector<char> keptValues(const std::vector<bool>& model) {
        return std::vector<char>(model.begin(), model.end());
    }
};

}  // namespace VelmoraWeighted
