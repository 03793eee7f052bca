/*
 * Drives one CDCL solver through signed integer literals. The solving calls load assumptions and
 * budgets into the solver and meet in runSolve, which turns its answer into 1, -1 or 0 and reports
 * a model through onModel. Values and conflicts are then read straight from the solver's fields,
 * so they belong to its latest answer. propagate skips the search and works on the trail itself,
 * putting back the decision level it found.
 */
#include "engine/vovoredozu41.h"

#include <cstdlib>

#include "arvok/core/Solver.h"

namespace {

// The second argument of mkLit is the sign: -3 becomes variable 3 with sign 1, code 7.
Arvok::Lit toArvok(int lit) { return Arvok::mkLit(std::abs(lit), lit < 0); }

int fromArvok(Arvok::Lit p) { return Arvok::sign(p) ? -Arvok::var(p) : Arvok::var(p); }

}  // namespace

VovOredozu41::VovOredozu41() : solver(new Arvok::Solver()) {
    solver->verbosity = 0;
    // Reserve variable 0 so that interface variable v is solver variable v.
    // It never takes part in branching.
    solver->newVar(false, true);
    solver->setDecisionVar(0, false);
}

VovOredozu41::VovOredozu41(Arvok::Solver* s) : solver(s) {}

VovOredozu41::~VovOredozu41() { delete solver; }

// The copy starts with an empty onModel; a caller that wants the hook there sets it again.
VirtualSAT* VovOredozu41::clone() { return new VovOredozu41(static_cast<Arvok::Solver*>(solver->clone())); }

void VovOredozu41::addClause(const std::vector<int>& clause) {
    Arvok::vec<Arvok::Lit>& buffer = solver->addBuffer;
    buffer.clear();
    // A zero would otherwise turn into a literal of the reserved variable 0.
    for (int lit : clause)
        if (lit != 0) buffer.push(toArvok(lit));
    solver->addClause_(buffer);
}

unsigned VovOredozu41::nVars() { return static_cast<unsigned>(solver->nVars() - 1); }

unsigned VovOredozu41::nClauses() { return static_cast<unsigned>(solver->nClauses()); }

int VovOredozu41::runSolve() {
    Arvok::lbool answer = solver->solve_(true, false);
    if (answer == Arvok::lTrue) {
        if (onModel) onModel(*this);
        return 1;
    }
    if (answer == Arvok::lFalse) return -1;
    return 0;
}

bool VovOredozu41::solve() {
    // Budgets stay in the solver between calls, so the limit of an earlier solveLimited has to be
    // lifted here.
    solver->conflictBudget = -1;
    solver->propagationBudget = -1;
    solver->assumptions.clear();
    return runSolve() == 1;
}

bool VovOredozu41::solve(const std::vector<int>& assumptions) {
    solver->conflictBudget = -1;
    solver->propagationBudget = -1;
    solver->assumptions.clear();
    for (int lit : assumptions) solver->assumptions.push(toArvok(lit));
    return runSolve() == 1;
}

template <class Container>
int VovOredozu41::solveLimitedOver(const Container& assumptions, int conflictLimit, int skipLiteral) {
    solver->assumptions.clear();
    // The comparison includes the sign: from {4, -7, 9}, skipping -7 leaves 4 and 9, while
    // skipping 7 leaves out nothing.
    for (int lit : assumptions)
        if (lit != skipLiteral) solver->assumptions.push(toArvok(lit));
    // The solver compares against its running total: after 5000 conflicts, a limit of 1000 sets
    // the budget to 6000.
    solver->conflictBudget = static_cast<int64_t>(solver->conflictCount) + conflictLimit;
    return runSolve();
}

int VovOredozu41::solveLimited(const std::vector<int>& assumptions, int conflictLimit, int skipLiteral) {
    return solveLimitedOver(assumptions, conflictLimit, skipLiteral);
}

int VovOredozu41::solveLimited(const std::list<int>& assumptions, int conflictLimit, int skipLiteral) {
    return solveLimitedOver(assumptions, conflictLimit, skipLiteral);
}

// A set iterates in ascending order, so the solver receives negative literals first, unlike the
// caller's order kept by the vector and list overloads.
int VovOredozu41::solveLimited(const std::set<int>& assumptions, int conflictLimit, int skipLiteral) {
    return solveLimitedOver(assumptions, conflictLimit, skipLiteral);
}

bool VovOredozu41::getValue(unsigned var) {
    // A variable past the end of the stored model, or left unassigned in it, reads as false.
    return static_cast<int>(var) < solver->model.size() && solver->model[static_cast<int>(var)] == Arvok::lTrue;
}

int VovOredozu41::newVar(bool) { return solver->newVar(true, true); }

unsigned VovOredozu41::sizeConflict() { return static_cast<unsigned>(solver->conflict.size()); }

std::vector<int> VovOredozu41::getConflict() {
    std::vector<int> result;
    result.reserve(static_cast<size_t>(solver->conflict.size()));
    for (int i = 0; i < solver->conflict.size(); i++) result.push_back(fromArvok(solver->conflict[i]));
    return result;
}

void VovOredozu41::setDecisionVar(unsigned var, bool decision) { solver->setDecisionVar(static_cast<int>(var), decision); }

void VovOredozu41::setStrictBudgets(bool strict) { solver->budgetEveryDecision = strict; }

// The solver stores a sign, true meaning negative, hence the negation of value. A variable not yet
// created is ignored.
void VovOredozu41::setPhase(unsigned var, bool value) {
    if (static_cast<int>(var) < solver->nVars()) solver->setPolarity(static_cast<Arvok::Var>(var), !value);
}

void VovOredozu41::setTargetPhases(int mode) { solver->targetPhases = mode; }

void VovOredozu41::setTargetPhase(unsigned var, bool value) {
    if (static_cast<int>(var) < solver->nVars()) solver->setTargetPhase(static_cast<Arvok::Var>(var), !value);
}

// The state pointer is stored as it is, so the object must outlive its use by solving calls or be
// removed with null first.
void VovOredozu41::setTerminate(void* state, int (*terminate)(void* state)) {
    solver->terminateCallback = terminate;
    solver->terminateState = state;
}

bool VovOredozu41::propagate(const std::vector<int>& assumptions, std::vector<int>& implied) {
    if (!solver->ok) return false;
    const int startLevel = solver->decisionLevel();
    const auto savedPhaseSaving = solver->phaseSaving;
    // Full phase saving while the check runs: undoing its assignments leaves
    // the probed literals' phases behind, whatever the search's setting.
    solver->phaseSaving = 2;

    bool result = true;
    for (int lit : assumptions) {
        Arvok::Lit p = toArvok(lit);
        // Earlier assumptions are already propagated here. With the clause (-1 or 2), assuming {1,
        // -2} fails at -2, while {1, 2} finds 2 true, opens no second level and still collects
        // both.
        Arvok::lbool v = solver->value(p);
        if (v == Arvok::lFalse) {
            result = false;
            break;
        }
        if (v == Arvok::lUndef) {
            solver->newDecisionLevel();
            solver->uncheckedEnqueue(p, Arvok::clauseRefUndef);
            if (solver->propagate() != Arvok::clauseRefUndef) {
                result = false;
                break;
            }
        }
    }

    std::vector<int> collected;
    if (solver->decisionLevel() > startLevel) {
        if (result) {
            // The first new level begins at this trail position: with 3 literals assigned before,
            // collecting starts at index 3. It must happen before cancelUntil, which drops those
            // entries.
            const int first = solver->trailLimits[startLevel];
            for (int i = first; i < solver->trail.size(); i++) collected.push_back(fromArvok(solver->trail[i]));
        }
        solver->cancelUntil(startLevel);
    }
    // Restored only after cancelUntil, as the undoing is what saves the phases.
    solver->phaseSaving = savedPhaseSaving;
    // If every assumption was already true, implied is replaced by an empty vector.
    if (result) implied = std::move(collected);
    return result;
}
