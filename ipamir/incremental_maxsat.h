// IncrementalMaxSat: a weighted MaxSAT instance that grows between solves,
// solved by a core-guided search over one persistent SAT solver.
//
// The instance is made of hard clauses (never removed), soft literals (each a
// literal with a uint64 weight paid when the literal is true; a weight can be
// changed at any time, 0 frees it) and assumptions for the next solve. The
// caller's variables are mapped to the SAT solver's variables on first
// mention, so the solver's own variables (totalizer outputs, the blocking
// variables of soft clauses) never collide with the caller's numbering.
//
// Between solves the SAT solver keeps every hard clause, every learnt clause
// and the clauses of every totalizer built so far; those clauses only define
// fresh variables, so they stay valid whatever changes next. Each solve runs
// a CoreGuidedSearch on the instance as it stands, continuing from the
// previous search's reformulation (its cores, totalizers and lower bound)
// when that is still valid: no weight was lowered and no kept core depended
// on assumptions (see SearchState).
//
// The best solution found is kept as long as it stays one of the instance:
// while no hard clause, soft clause, weight or variable is added or changed,
// a later solve (stopped early, say) reports it instead of a costlier model
// of its own, whenever it meets that solve's assumptions.
//
// Invalid literals (0, INT32_MIN) are rejected: the call changes nothing and
// the next solve answers Status::Error once. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ipamir/core_guided_search.h"
#include "ipamir/cost.h"

class VovOredozu41;

class IncrementalMaxSat {
public:
    // The answers of solve(); the numbers are those of the C interface.
    using Status = SolveStatus;

    IncrementalMaxSat();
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

    Status solve();
    // Makes the next solve answer Status::Error, as an invalid literal does.
    void rejectCall() { invalidCall = true; }

    // Whether the last solve left a solution to read (it answered Optimum or
    // Satisfiable); every solve discards the one before first.
    bool hasSolution() const { return solution.model != nullptr; }
    // The solution's cost; 0 when there is none.
    Cost cost() const { return solution.cost; }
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
    std::unique_ptr<VovOredozu41> sat;
    // Caller variable -> solver variable (0: not mapped yet); dense for
    // small numbers, hashed above.
    std::vector<int> denseMap;
    std::unordered_map<int32_t, int> sparseMap;
    int32_t maxUserVar = 0;

    std::vector<int32_t> openClause;  // caller literals of the open hard clause
    std::vector<int> softLits;        // solver literals, in declaration order
    std::vector<uint64_t> softWeights;
    std::unordered_map<int, size_t> softIndex;  // solver literal -> position in softLits
    std::vector<int> assumptions;     // solver literals
    bool invalidCall = false;

    void* terminateState = nullptr;
    int (*terminateCallback)(void*) = nullptr;

    SearchState searchState;  // carried from one solve to the next
    // A model (per solver variable: 1 true, 0 false; shared, as the
    // readable solution and the incumbent are often the same) and its cost.
    struct Found {
        Cost cost = 0;
        std::shared_ptr<const std::vector<uint8_t>> model;  // null: none
    };
    Found solution;   // the last solve's answer, what the reading calls see
    Found incumbent;  // the cheapest model of the instance as it stands
    Cost lastLowerBound = 0;

    int mapVariable(int32_t var);           // creates the mapping on first use
    int lookupVariable(int32_t var) const;  // 0 when not mapped
    int toSolver(int32_t lit);  // maps (creating) a valid caller literal
    void setSoftWeight(int solverLit, uint64_t weight, bool add);
    // Whether the incumbent meets these assumptions.
    bool incumbentMeets(const std::vector<int>& assumed) const;
    // Something was added or changed: the incumbent may be no solution now.
    void forgetIncumbent() { incumbent = Found{}; }
};
