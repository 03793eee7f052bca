// Entry point for programs that solve one CNF problem with the portfolio.
//
//     std::vector<std::vector<int>> clauses = {{1, -2}, {2, 3}};
//     std::vector<Arvok::lbool> model;
//     int status = Arvok::runPortfolio(3, clauses, model);   // 10, 20 or 0
//
// The clauses use DIMACS literals (v or -v, v from 1); `nVars` is the number
// of variables (a clause may mention larger ones: the count grows to fit).
// The settings come from the option registry, so a program that calls
// Arvok::parseOptions() first honours "-nthreads=N", "-maxnbthreads=N",
// "-maxmemory=MB", "-fifosize=N", "-removeolder", "-reusedClauses" and
// "-plingeling".
//
// Returns 10 when the problem is satisfiable, with model[v] the value of
// DIMACS variable v + 1 for every v below the variable count; 20 when it is
// unsatisfiable; 0 when no answer was found.  With `printFinalStats` the
// portfolio's final statistics table is printed on standard output.  The
// portfolio writes "c " comment lines on standard output while it runs.
// A literal 0 inside a clause, or a negative variable count or thread count,
// is a caller error: the function then prints a message on standard error
// and returns 0 without solving.
#pragma once

#include <vector>

#include "arvok/core/SolverTypes.h"

namespace Arvok {

int runPortfolio(int nVars, const std::vector<std::vector<int>>& clauses, std::vector<lbool>& model,
                 bool printFinalStats = false);

// The same with all clauses in one vector, each ended by 0 (as DIMACS files
// write them).  A last clause without its 0 is a caller error.
int runPortfolio(int nVars, const std::vector<int>& literals, std::vector<lbool>& model,
                 bool printFinalStats = false);

// The value of the option "nthreads" (0 = not given: choose automatically).
// A program that runs its single solver by default can call runPortfolio
// only when this is not 0.
int requestedPortfolioThreads();

// Makes a running portfolio (in any thread) stop at the next conflict or
// restart of its solvers; runPortfolio then returns 0.  Safe to call from a
// signal handler.  The request lasts for the rest of the process.
void requestPortfolioStop();

}  // namespace Arvok
