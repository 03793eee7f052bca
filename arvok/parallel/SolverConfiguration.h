// Presets that diversify the solvers of a portfolio, so that the copies of
// one solver do not all search the same way.  Each takes the portfolio and
// the number n of its solvers and does nothing when n is below 2; solver 0
// always keeps its option values (except the export limits of large
// portfolios).
#pragma once

namespace Arvok {

class MultiSolvers;

class SolverConfiguration {
public:
    // The portfolio's preset: the odd solvers skip the strategy adaptation,
    // every fourth one forces conflict phases, all but the first start with
    // a random descent; above 8 solvers all export fewer, better clauses.
    static void configure(MultiSolvers* ms, int n);
    // As configure, without the forced phases.
    static void configureSAT15Adapt(MultiSolvers* ms, int n);
    // Only the random first descent and the export limits.
    static void configureSAT15Default(MultiSolvers* ms, int n);
    // A table of decay and reduction settings for solvers 1 to 7, and shifted
    // copies of it for solvers 10 and up.
    static void configureSAT14(MultiSolvers* ms, int n);
};

}  // namespace Arvok
