// VovOredozu41: the VirtualSAT that answers with one Arvok CDCL solver.
//
// The adapter translates between the interface's signed integer literals and
// the solver's Arvok::Lit (variable v, sign s -> code 2v + s), between standard
// containers and Arvok::vec, and between the solver's three-valued answers and
// the interface's results (1 satisfiable, -1 unsatisfiable, 0 budget reached).
//
// Variable 0 of the solver is created by the constructor and never used (it is
// not a decision variable), so interface variable v is solver variable v and
// nVars() is the solver's count minus one.
//
// An adapter owns its solver and is not thread-safe: one thread at a time.
#pragma once

#include <functional>
#include <list>
#include <set>
#include <vector>

#include "cards/virtualsat.h"

namespace Arvok {
class Solver;
}

class VovOredozu41 : public VirtualSAT {
public:
    // A fresh silent solver holding only the reserved variable 0.
    VovOredozu41();
    // Takes ownership of an existing solver (used by clone); adds nothing.
    explicit VovOredozu41(Arvok::Solver* solver);
    ~VovOredozu41() override;

    VovOredozu41(const VovOredozu41&) = delete;
    VovOredozu41& operator=(const VovOredozu41&) = delete;

    // A full, independent copy of the solver, wrapped in a new adapter.
    VirtualSAT* clone() override;

    // Adds a problem clause; zeros in the vector are skipped.
    void addClause(const std::vector<int>& clause) override;
    unsigned nVars() override;
    // Problem clauses only (learnt clauses are not counted).
    unsigned nClauses() override;

    bool solve() override;
    bool solve(const std::vector<int>& assumptions) override;
    // The conflict budget is relative to the solver's conflicts so far; every
    // assumption equal to skipLiteral is left out (0 leaves out nothing).
    int solveLimited(const std::vector<int>& assumptions, int conflictLimit, int skipLiteral) override;
    int solveLimited(const std::list<int>& assumptions, int conflictLimit, int skipLiteral) override;
    int solveLimited(const std::set<int>& assumptions, int conflictLimit, int skipLiteral) override;

    // Value in the model of the last satisfiable answer; var must not exceed nVars().
    bool getValue(unsigned var) override;
    // Every variable is created as a decision variable whatever the flag says.
    int newVar(bool decisionVar = true) override;
    unsigned sizeConflict() override;
    std::vector<int> getConflict() override;
    void setDecisionVar(unsigned var, bool decision) override;
    void setStrictBudgets(bool strict) override;
    // The value the solver tries first when it decides var (its saved phase,
    // which phase saving overwrites as the search goes on).
    void setPhase(unsigned var, bool value);
    // Solution-guided search (Arvok's targetPhases): 0 off, 1 back to the
    // targets at each restart, 2 the targets at every decision.
    void setTargetPhases(int mode);
    // The value a solution-guided search returns to when it decides var.
    void setTargetPhase(unsigned var, bool value);
    // A stop request polled during every solving call (null removes it); a
    // call it stops answers 0 (solveLimited) or false (solve).
    void setTerminate(void* state, int (*terminate)(void* state));

    // Unit propagation of the assumptions at a new decision level, undone
    // afterwards. False when an assumption is false or propagation conflicts
    // (implied untouched); otherwise true and implied holds, in assignment
    // order, the assumptions that had to be assigned and all they implied.
    bool propagate(const std::vector<int>& assumptions, std::vector<int>& implied) override;

    // The wrapped solver (tests and statistics).
    Arvok::Solver* arvok() { return solver; }

    // When set, called after every satisfiable answer, in the thread that
    // asked, before the call returns (the engine keeps its best model so).
    std::function<void(VirtualSAT&)> onModel;

private:
    Arvok::Solver* solver;

    template <class Container>
    int solveLimitedOver(const Container& assumptions, int conflictLimit, int skipLiteral);
    int runSolve();
};
