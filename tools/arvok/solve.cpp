#include "tools/arvok/solve.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "arvok/core/Solver.h"
#include "arvok/parallel/run_portfolio.h"
#include "tools/arvok/proof_file.h"

namespace arvok_tool {

namespace {

// The solver that requestStop reaches; only one solve runs at a time.
Arvok::Solver* volatile runningSolver = nullptr;
volatile std::sig_atomic_t stopRequested = 0;

// Writes the empty clause and closes the stream: used when the clauses are
// contradictory already while they are added, in which case the solve call
// returns at once without touching the proof.
void finishTrivialProof(Arvok::Solver& s) {
    s.proofAdd(Arvok::vec<Arvok::Lit>());
    std::fclose(s.proofOutput);
    s.proofOutput = nullptr;
}

}  // namespace

void requestStop() {
    stopRequested = 1;
    Arvok::requestPortfolioStop();
    Arvok::Solver* s = runningSolver;
    if (s) s->interruptRequested = true;
}

namespace {

// "-nthreads=N": the portfolio of solvers in threads that exchange clauses.
// It writes no proof and takes no conflict limit.
bool solveWithPortfolio(const Input::CnfFormula& formula, SolveResult& result) {
    std::vector<Arvok::lbool> model;
    const int status = Arvok::runPortfolio(formula.vars, formula.literals, model);
    result.model.clear();
    if (status == 10) {
        result.outcome = Outcome::Sat;
        result.model.assign(static_cast<size_t>(formula.vars) + 1, false);
        for (size_t v = 0; v < model.size() && v < static_cast<size_t>(formula.vars); v++)
            result.model[v + 1] = model[v] == Arvok::lTrue;
    } else {
        result.outcome = status == 20 ? Outcome::Unsat : Outcome::Unknown;
    }
    return true;
}

}  // namespace

bool solveFormula(const Input::CnfFormula& formula, const SolveSettings& settings, SolveResult& result, std::string& error) {
    if (Arvok::requestedPortfolioThreads() != 0) {
        if (!settings.proofPath.empty() || settings.conflictLimit >= 0) {
            error = "-nthreads cannot be combined with -proof or -conflicts";
            return false;
        }
        return solveWithPortfolio(formula, result);
    }
    Arvok::Solver s;

    if (!settings.proofPath.empty()) {
        FILE* proof = openProofFile(settings.proofPath);
        if (!proof) {
            error = "cannot write the proof file " + settings.proofPath;
            return false;
        }
        s.proofOutput = proof;
        s.proofEnabled = true;
        s.proofBinary = settings.binaryProof;
    }

    // Only the variables that occur get solver variables; the others take the
    // value false in the model.
    int used = 0;
    for (int l : formula.literals) used = std::max(used, std::abs(l));
    while (s.nVars() < used) s.newVar();

    Arvok::vec<Arvok::Lit> clause;
    for (size_t i = 0; i < formula.literals.size() && s.okay(); i++) {
        int l = formula.literals[i];
        if (l != 0) {
            clause.push(Arvok::mkLit(std::abs(l) - 1, l < 0));
            continue;
        }
        s.addClause_(clause);
        clause.clear();
    }

    Arvok::lbool answer = Arvok::lFalse;
    if (!s.okay()) {
        if (s.proofEnabled) finishTrivialProof(s);
    } else {
        if (settings.conflictLimit >= 0) s.setConfBudget(settings.conflictLimit);
        runningSolver = &s;
        if (stopRequested) s.interruptRequested = true;
        answer = s.solve_(true, false);
        runningSolver = nullptr;
    }

    // The solver has closed the proof; a write or the close may have failed.
    if (!settings.proofPath.empty()) {
        error = takeProofFailure();
        if (!error.empty()) return false;
    }

    result.model.clear();
    if (answer == Arvok::lTrue) {
        result.outcome = Outcome::Sat;
        result.model.assign(static_cast<size_t>(formula.vars) + 1, false);
        for (int v = 0; v < s.model.size(); v++) result.model[v + 1] = s.model[v] == Arvok::lTrue;
    } else if (answer == Arvok::lFalse) {
        result.outcome = Outcome::Unsat;
    } else {
        result.outcome = Outcome::Unknown;
    }
    result.conflicts = s.conflictCount;
    result.decisions = s.decisionCount;
    result.propagations = s.propagationCount;
    result.restarts = s.restartCount;
    result.work = s.work;
    return true;
}

}  // namespace arvok_tool
