/*
 * Gives the solvers of a portfolio different search settings by writing straight into their
 * fields, chosen by position in the list. The presets index solvers up to n - 1, so that many must
 * exist before one is called. Three of them end by tightening the export limits, which in large
 * portfolios also touches solver 0; the table preset leaves those limits alone.
 */
#include "arvok/parallel/SolverConfiguration.h"

#include "arvok/parallel/MultiSolvers.h"

namespace Arvok {

namespace {
// Above 8 solvers the exchange would flood: everyone shares less.
void tightenExportLimits(MultiSolvers* ms, int n) {
    if (n <= 8) return;
    for (int i = 0; i < n; i++) {
        ms->solvers[i]->goodLbdLimit = 5;
        ms->solvers[i]->goodSizeLimit = 15;
    }
}
}  // namespace

void SolverConfiguration::configure(MultiSolvers* ms, int n) {
    if (n < 2) return;
    for (int i = 1; i < n; i++) {
        ParallelSolver* s = ms->solvers[i];
        // Solver 2 gets adaptation only, solver 4 adaptation and forced phases, solvers 1 and 3
        // neither.
        s->adaptPending = (i % 2 == 0);
        s->forceunsat = (i % 4 == 0);
        s->randomizeFirstDescent = true;
    }
    tightenExportLimits(ms, n);
}

void SolverConfiguration::configureSAT15Adapt(MultiSolvers* ms, int n) {
    if (n < 2) return;
    for (int i = 1; i < n; i++) {
        ParallelSolver* s = ms->solvers[i];
        s->adaptPending = (i % 2 == 0);
        s->randomizeFirstDescent = true;
    }
    tightenExportLimits(ms, n);
}

void SolverConfiguration::configureSAT15Default(MultiSolvers* ms, int n) {
    if (n < 2) return;
    for (int i = 1; i < n; i++) ms->solvers[i]->randomizeFirstDescent = true;
    tightenExportLimits(ms, n);
}

void SolverConfiguration::configureSAT14(MultiSolvers* ms, int n) {
    if (n < 2) return;
    struct Row {
        double varDecay, maxVarDecay;
        int firstReduceDB;
    };
    // Row 0 is never read, as the loop starts at 1; it keeps row numbers equal to solver
    // positions.
    static const Row table[8] = {{0, 0, 0},           {0.94, 0.96, 600},  {0.90, 0.97, 500},
                                 {0.85, 0.93, 400},   {0.95, 0.95, 4000}, {0.93, 0.96, 100},
                                 {0.75, 0.94, 2000},  {0.94, 0.96, 800}};
    for (int i = 1; i < 8 && i < n; i++) {
        ParallelSolver* s = ms->solvers[i];
        s->varDecay = table[i].varDecay;
        s->maxVarDecay = table[i].maxVarDecay;
        s->firstReduceDB = table[i].firstReduceDB;
        if (i == 4) {
            s->incReduceDB = 500;
            s->szLBDQueue = 100;
            s->lbdWindow.initSize(100);
            s->K = 0.7;
        }
        if (i == 5) s->incReduceDB = 500;
    }
    // Solvers 8 and 9 keep their values; from 10 on each one copies the
    // solver at its position modulo 8, shifted a little more every 8 solvers.
    int add = 50;
    double inc = 0.005;
    // Runs after the table loop because it copies the values set there. Solver 10 takes from
    // solver 2: firstReduceDB 500 + 50 = 550, varDecay 0.90 + 0.005 = 0.905. The shift grows after
    // solver 15, so solver 17 gets 600 + 75 = 675.
    for (int i = 10; i < n; i++) {
        ParallelSolver* s = ms->solvers[i];
        ParallelSolver* src = ms->solvers[i % 8];
        s->maxVarDecay = src->maxVarDecay;
        s->firstReduceDB = src->firstReduceDB + add;
        s->varDecay = src->varDecay + inc;
        if ((i + 1) % 8 == 0) {
            add += 25;
            inc += 0.006;
        }
    }
}

}  // namespace Arvok
