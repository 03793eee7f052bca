// IncrementalMaxSat: a weighted MaxSAT instance that grows between solves,
// solved by the engine's weighted search, which it keeps from one solve to
// the next.
//
// The instance is made of hard clauses (never removed), soft literals (each a
// literal with a uint64 weight paid when the literal is true; a weight can be
// changed at any time, 0 frees it) and assumptions for the next solve. The
// caller's variables are mapped to the SAT solver's variables on first
// mention, so the solver's own variables (totalizer outputs, the blocking
// variables of soft clauses) never collide with the caller's numbering.
//
// This class keeps the instance's bookkeeping: the mapping of the caller's
// variables to the engine's, the open hard clause, each soft literal's
// weight and the literal that stands for it in the engine, the assumptions
// and the solution of the last solve. The search (engine/weighted_search.h)
// keeps its SAT solvers with every learnt clause, its cores, totalizers,
// lower bound and best model between solves, and resets only what a change
// invalidates.
//
// The best solution found is kept as long as it stays one of the instance:
// while no hard clause, soft clause, weight or variable is added or changed,
// a later solve (stopped early, say) reports it instead of a costlier model
// of its own, whenever it meets that solve's assumptions (the search starts
// from it as its upper bound).
//
// The engine's settings (engine/settings.h) that the library takes are set by
// name (setOption): the thread count, the search's budgets and caps, the
// local search and the developer switches; they hold for every later solve.
//
// Invalid literals (0, INT32_MIN) are rejected: the call changes nothing and
// the next solve answers Status::Error once. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/settings.h"
#include "ipamir/cost.h"

class SolveInstance;
class StopRequest;

class Velmora;
namespace VelmoraWeighted {
class WeightedSearch;
}

enum class SolveStatus : int {
    Unknown = 0,         // stopped before any solution was found
    Satisfiable = 10,    // stopped with a solution that is not proven optimal
    Unsatisfiable = 20,  // hard clauses and assumptions cannot hold together
    Optimum = 30,        // optimal solution found
    Error = 40,          // the instance was not in a state to be solved
};

// The answers of setOption; the numbers are those of the C interface.
enum class OptionResult : int {
    Set = 0,         // the setting holds from now on
    Unknown = 1,     // no setting of that name, or none the library takes
    OutOfRange = 2,  // the value lies outside the setting's range (nothing changed)
};

class IncrementalMaxSat {
public:
    // The answers of solve(); the numbers are those of the C interface.
    using Status = SolveStatus;

    // threads: the search's minimisation threads (0: cores are shrunk inline).
    explicit IncrementalMaxSat(unsigned threads = static_cast<unsigned>(Settings::defaultOf(Settings::Id::Threads)));
    ~IncrementalMaxSat();
    IncrementalMaxSat(const IncrementalMaxSat&) = delete;
    IncrementalMaxSat& operator=(const IncrementalMaxSat&) = delete;

    // Adds one literal to the open hard clause, or closes it with 0.
    void addHard(int32_t litOrZero);
    // Adds a whole hard clause; false (nothing added) when a literal is invalid.
    bool addClause(const std::vector<int32_t>& clause);
    // Sets the weight of the soft literal lit (paid when lit is true).
    void addSoftLit(int32_t lit, uint64_t weight);
    // Adds a soft clause whose weight is paid when it is falsified; false
    // (nothing added) when a literal is invalid. A unit clause [l] adds its
    // weight to the soft literal -l (unless the sum would exceed 64 bits);
    // any other clause gets a blocking variable of its own.
    bool addSoftClause(const std::vector<int32_t>& clause, uint64_t weight);
    // Assumes lit for the next solve.
    void assume(int32_t lit);
    // Mentions the variables 1..n (a file's variables, used or not).
    void mentionVariables(int32_t n);
    // The stop request polled during search (null removes it).
    void setTerminate(void* state, int (*terminate)(void* state));
    // Whether the library takes the setting: threads, timeout_fast,
    // coef_minimize, the weighted search's budgets and caps of shrinking,
    // exhaustion and linear phases, local_search, branch_and_bound, stats and
    // trace_weighted.
    // Not the at-most-one and clique limits and linear_wait (constants of
    // the search) nor trace_local_search (the program's own local search).
    static bool takes(Settings::Id id);
    // Sets the setting `name` (engine/settings.h) to value, within its range.
    // threads takes effect at the next solve, which moves the instance to a
    // fresh engine with that many minimisation threads (the learnt clauses
    // and the reformulation are lost, the kept solution moves along); the
    // others at once. With stats on, each solve ends by writing the engine's
    // statistics to standard error; with trace_weighted on, the search
    // traces its work there.
    OptionResult setOption(const char* name, int64_t value);
    // Requires takes(id) and Settings::inRange(id, value).
    void setOption(Settings::Id id, int64_t value);
    int64_t option(Settings::Id id) const { return settings.get(id); }
    // The minimisation threads of the engine that solves now (threads as it
    // was at the last solve, or at construction).
    unsigned engineThreadCount() const { return engineThreads; }
    // Local search between the phases of each solve (ipamir/solve_local_search.h),
    // the setting local_search: 1 on, 0 off, -1 (the default) on when the
    // soft weights of the solve are not all the same. Other values are taken as -1.
    void setLocalSearch(int mode) { setOption(Settings::Id::LocalSearch, mode == 0 || mode == 1 ? mode : -1); }
    int localSearch() const { return static_cast<int>(settings.get(Settings::Id::LocalSearch)); }
    // The last solve's local search: its turns (0 when it did not run), the
    // models it offered to the search and, of them, the ones that failed the
    // check on the clauses and assumptions.
    uint64_t localSearchTurns() const { return lastLocalSearchTurns; }
    uint64_t localSearchOffers() const { return lastLocalSearchOffers; }
    uint64_t localSearchRejected() const { return lastLocalSearchRejected; }

    Status solve();
    // Makes the next solve answer Status::Error, as an invalid literal does.
    void rejectCall() { invalidCall = true; }

    // Whether the last solve left a solution to read (it answered Optimum or
    // Satisfiable); every solve discards the one before first.
    bool hasSolution() const { return solutionKnown; }
    // The solution's cost; 0 when there is none.
    Cost cost() const { return solutionCost; }
    // No solution of the last solve's instance costs less: the cost after
    // Optimum, what the cores proved after Satisfiable or Unknown; 0 after
    // Unsatisfiable, Error and before any solve.
    Cost lowerBound() const { return lastLowerBound; }
    // lit or -lit as in the solution; 0 without a solution, for an invalid
    // literal and for a variable not mentioned before that solve.
    int32_t value(int32_t lit) const;
    // The largest variable mentioned so far (0 when none).
    int32_t maxVariable() const { return maxUserVar; }
    // True while a hard clause has literals but no closing 0.
    bool clauseOpen() const { return !openClause.empty(); }

    // Literals whose use set the error flag are invalid.
    static bool validLiteral(int32_t lit) { return lit != 0 && lit != INT32_MIN; }

private:
    // The settings of every solve, starting from the defaults and the
    // environment's developer switches.
    Settings::Values settings = Settings::Values::withEnvironment();
    unsigned engineThreads = 0;  // the minimisation threads of the current engine
    std::unique_ptr<Velmora> engine;
    VelmoraWeighted::WeightedSearch* search = nullptr;  // the engine's
    // The instance's own variables (caller variables, stand-ins, blocking
    // variables) and hard clauses in engine numbering, to move them to a
    // fresh engine.
    unsigned instanceVars = 0;
    size_t varsAfterFirstSolve = 0;  // 0: no solve on this engine yet
    std::vector<std::vector<int>> instanceClauses;
    // Caller variable -> solver variable (0: not mapped yet); dense for
    // small numbers, hashed above.
    std::vector<int> denseMap;
    std::unordered_map<int32_t, int> sparseMap;
    int32_t maxUserVar = 0;

    std::vector<int32_t> openClause;  // caller literals of the open hard clause
    std::vector<int> softLits;        // solver literals, in declaration order
    std::vector<uint64_t> softWeights;
    std::vector<int> softStandIns;    // the engine's soft literal for each (true: not paid)
    std::unordered_map<int, size_t> softIndex;  // solver literal -> position in softLits
    std::vector<int> assumptions;     // solver literals
    bool invalidCall = false;
    uint64_t lastLocalSearchTurns = 0;
    uint64_t lastLocalSearchOffers = 0;
    uint64_t lastLocalSearchRejected = 0;

    void* terminateState = nullptr;
    int (*terminateCallback)(void*) = nullptr;

    bool solutionKnown = false;
    Cost lastLowerBound = 0;
    Cost solutionCost = 0;
    std::vector<uint8_t> model;  // per solver variable: 1 true, 0 false

    void startEngine();
    // The settings onto the engine and its search.
    void applySettings();
    // Moves the instance to a fresh engine (see restartIfGrown).
    void moveToFreshEngine();
    int newInstanceVar();
    void addInstanceClause(const std::vector<int>& clause);
    void restartIfGrown();
    int mapVariable(int32_t var);           // creates the mapping on first use
    int lookupVariable(int32_t var) const;  // 0 when not mapped
    int toSolver(int32_t lit);  // maps (creating) a valid caller literal
    void setSoftWeight(int solverLit, uint64_t weight, bool add);
    // Something was added or changed: the kept solution may be none now.
    void forgetSolution();
    // Whether this solve runs the local search.
    bool localSearchWanted() const;
    // True when the non-zero soft weights are not all the same.
    bool weightsDiffer() const;
    // A solve by the branch and bound (the setting branch_and_bound: 1 on,
    // 0 off, -1 on when the instance of this solve is small or dense enough
    // for the search alone): false when it does not run, else the answer in
    // status and, with a solution, its model over the engine's variables.
    // `instance` is the solve's record (see solveInstance), built here when
    // the choice needs it.
    bool solveByBranchAndBound(StopRequest& stop, std::unique_ptr<SolveInstance>& instance, std::vector<bool>& found,
                               Status& status);
    // A solve by the weighted search, its lower bound in lastLowerBound; its
    // local search works on `instance` (built here when still missing).
    Status solveByWeightedSearch(StopRequest& stop, std::unique_ptr<SolveInstance>& instance,
                                 std::vector<bool>& found);
    // The record of this solve for the searches on clauses (the branch and
    // bound, the local search): built on first use, once per solve, and kept
    // in `instance`; the first user's `foldSoftClauses` decides its form
    // (the branch and bound needs the folded one to judge and bound the
    // instance; the local search reads either and, building it, keeps
    // the form it has always searched).
    SolveInstance& solveInstance(std::unique_ptr<SolveInstance>& instance, bool foldSoftClauses) const;
    // The engine's soft stand-ins with their weights.
    std::vector<std::pair<int, uint64_t>> softLiterals() const;
    // The weight of the caller's soft literals that a model pays.
    Cost callerCost(const std::vector<bool>& engineModel) const;
};
