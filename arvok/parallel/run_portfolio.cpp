/*
 * Turns DIMACS clauses into solver literals, runs the portfolio on them and maps its answer to a
 * status code. The literals are checked in full before the portfolio is built, so a rejected
 * problem leaves an empty model and no partial work. The flat-vector overload only splits its
 * input at the zeros and hands over to the nested one.
 */
#include "arvok/parallel/run_portfolio.h"

#include <cstdio>
#include <cstdlib>

#include "arvok/parallel/MultiSolvers.h"

namespace Arvok {

int runPortfolio(int nVars, const std::vector<std::vector<int>>& clauses, std::vector<lbool>& model,
                 bool printFinalStats) {
    model.clear();
    if (nVars < 0) {
        fprintf(stderr, "c portfolio: negative variable count %d\n", nVars);
        return 0;
    }
    int vars = nVars;
    for (const std::vector<int>& c : clauses)
        for (int lit : c) {
            if (lit == 0) {
                fprintf(stderr, "c portfolio: literal 0 inside a clause\n");
                return 0;
            }
            // The absolute value of INT32_MIN does not fit in an int, so std::abs below would
            // overflow.
            if (lit == INT32_MIN) {
                fprintf(stderr, "c portfolio: literal out of range\n");
                return 0;
            }
            if (std::abs(lit) > vars) vars = std::abs(lit);
        }

    MultiSolvers ms;
    if (ms.requestedThreads < 0) {
        fprintf(stderr, "c portfolio: the number of threads must not be negative (%d)\n", ms.requestedThreads);
        return 0;
    }
    for (int v = 0; v < vars; v++) ms.newVar();
    vec<Lit> lits;
    bool ok = true;
    for (const std::vector<int>& c : clauses) {
        lits.clear();
        // DIMACS counts variables from 1, the solver from 0: -3 becomes the negated literal of
        // variable 2.
        for (int lit : c) lits.push(mkLit(std::abs(lit) - 1, lit < 0));
        if (!ms.addClause_(lits)) {
            // A refused clause already settles the problem as unsatisfiable, so solving is skipped
            // and 20 is returned.
            ok = false;
            break;
        }
    }
    lbool answer = ok ? ms.solve() : lFalse;
    if (printFinalStats && ms.clonesGenerated) ms.printFinalStats();
    if (answer == lTrue) {
        model.assign(size_t(vars), lUndef);
        for (int v = 0; v < vars && v < ms.model.size(); v++) model[size_t(v)] = ms.model[v];
        return 10;
    }
    return answer == lFalse ? 20 : 0;
}

int runPortfolio(int nVars, const std::vector<int>& literals, std::vector<lbool>& model, bool printFinalStats) {
    std::vector<std::vector<int>> clauses;
    std::vector<int> clause;
    for (int lit : literals) {
        if (lit != 0) {
            clause.push_back(lit);
            continue;
        }
        // A 0 with no literal before it yields an empty clause, which is passed on, not skipped.
        clauses.push_back(clause);
        clause.clear();
    }
    if (!clause.empty()) {
        model.clear();
        fprintf(stderr, "c portfolio: the last clause is not ended by 0\n");
        return 0;
    }
    return runPortfolio(nVars, clauses, model, printFinalStats);
}

void requestPortfolioStop() { ParallelSolver::requestStop(); }

}  // namespace Arvok
