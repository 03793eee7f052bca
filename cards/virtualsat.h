// VirtualSAT: the incremental SAT-solver interface through which every part of
// Velmora adds clauses, creates variables and asks satisfiability questions.
//
// Literals are non-zero signed 32-bit integers: variable v (from 1) is v or -v.
// A clause is a std::vector<int> read as the disjunction of its literals.
//
// Every operation has a default body that does nothing, so an implementation
// provides only what its callers use: the SAT back end answers the questions,
// while the MaxSAT engine takes variables and clauses (so that encodings built
// on it land in all of its solvers).
#pragma once

#include <list>
#include <set>
#include <vector>

class VirtualSAT {
public:
    virtual ~VirtualSAT() {}

    // A new, independent solver holding the same variables and clauses; owned by the caller.
    virtual VirtualSAT* clone() { return nullptr; }

    // Adds the clause permanently.
    virtual void addClause(const std::vector<int>& /*clause*/) {}

    // Number of variables created so far (variables run from 1 to this count).
    virtual unsigned nVars() { return 0; }

    // Number of soft variables (meaningful for the MaxSAT engine only).
    virtual unsigned nSoftVar() { return 0; }

    // Number of clauses held by the SAT solver.
    virtual unsigned nClauses() { return 0; }

    // True when the clauses are satisfiable (for the engine: an optimum was found).
    virtual bool solve() { return false; }

    // Allows (true) or forbids (false) branching on the variable.
    virtual void setDecisionVar(unsigned /*var*/, bool /*decision*/) {}

    // Unit propagation of the assumptions without search. False when an
    // assumption is already false or propagation meets a conflict; otherwise
    // true, with `implied` set to the literals made true.
    virtual bool propagate(const std::vector<int>& /*assumptions*/, std::vector<int>& /*implied*/) { return false; }

    // True when the clauses and all assumptions can hold together.
    virtual bool solve(const std::vector<int>& /*assumptions*/) { return false; }

    // As solve(assumptions) but with at most conflictLimit further conflicts,
    // leaving out every assumption equal to skipLiteral (0 leaves out nothing).
    // 1 = satisfiable, -1 = unsatisfiable, 0 = limit reached.
    virtual int solveLimited(const std::vector<int>& /*assumptions*/, int /*conflictLimit*/, int /*skipLiteral*/) { return 0; }
    virtual int solveLimited(const std::list<int>& /*assumptions*/, int /*conflictLimit*/, int /*skipLiteral*/) { return 0; }
    virtual int solveLimited(const std::set<int>& /*assumptions*/, int /*conflictLimit*/, int /*skipLiteral*/) { return 0; }

    // On: the conflict limit of solveLimited holds exactly (a solver may
    // otherwise overrun it a little, until it reaches a convenient point).
    virtual void setStrictBudgets(bool /*strict*/) {}

    // Value of the variable in the model of the last satisfiable answer.
    virtual bool getValue(unsigned /*var*/) { return false; }

    // Creates the next variable and returns its number.
    virtual int newVar(bool /*decisionVar*/ = true) { return 0; }

    // Size and content of the final conflict of the last unsatisfiable answer
    // under assumptions: negations of assumption literals implied by the clauses.
    virtual unsigned sizeConflict() { return 0; }
    virtual std::vector<int> getConflict() { return {}; }

    // Adds clauses (and auxiliary variables) allowing at most one of the
    // literals to be true: pairwise clauses for fewer than three literals,
    // then the bimander encoding.
    virtual void AtMostOne(const std::vector<int>& lits);

    // Bimander at-most-one: groups of about sqrt(n) literals, a binary code
    // inside each group and a binary code of the groups.
    void AtMostOne_Bimander(const std::vector<int>& lits);
};
