// The core-guided main loop.
//
// Every soft literal is assumed true. Each unsatisfiable answer gives a core,
// which costs unitWeight; it is shrunk by reshuffling the assumptions, by a
// fast pass and by full minimisation, removed from the assumptions and
// relaxed. The first satisfiable answer under all current assumptions is an
// optimum.
//
// The loop alternates two kinds of iteration. A full iteration solves without
// budget; it follows every batch of relaxations. Once a core has been sent to
// full minimisation the loop switches to limited iterations (10000
// conflicts), which keep finding cores disjoint from the pending ones while
// the minimisers work. When a limited iteration finds no core, the loop waits
// for the minimisers to go idle (synchronisation), applies every pending
// relaxation and begins a new full phase. Relaxations add variables and
// clauses to every solver, so they are applied only when no minimiser runs.
#include <cstdlib>

#include "arvok/core/Solver.h"
#include "engine/velmora.h"
#include "engine/vovoredozu41.h"

void Velmora::reportCountingProgress() {
    if (!progress) return;
    SearchProgress p;
    p.lowerBound = cost.load();
    p.upperKnown = best.known();
    if (p.upperKnown) p.upperBound = best.cost();
    p.cores = stats.cores;
    progress(p);
}

bool Velmora::solve() {
    uint64_t w = 1;
    bool solved;
    if (!uniformSoftWeight(w)) {
        solved = solveWeighted();
    } else {
        unitWeight = w;
        solved = solveCounting();
    }
    if (settings.on(Settings::Id::Stats)) printStats();
    return solved;
}

void Velmora::printStats() {
    auto conflicts = [](VirtualSAT* s) -> uint64_t {
        auto* sat = dynamic_cast<VovOredozu41*>(s);
        return sat != nullptr ? sat->arvok()->conflictCount : 0;
    };
    stats.mainConflicts = conflicts(solver);
    stats.threadConflicts = 0;
    for (VirtualSAT* s : minimizeSolvers) stats.threadConflicts += conflicts(s);
    stats.threadConflicts -= copiedConflicts;
    printSearchStats(stats, stderr);
}

void Velmora::reshuffleCore(std::vector<int>& assumptions, std::vector<int>& conflict, unsigned minTries,
                            int64_t referenceTimeUs) {
    Kortu::Chrono chrono;
    for (unsigned it = 0;;) {
        if (it >= minTries && chrono.tac() > referenceTimeUs) break;
        if (conflict.size() == 1) break;
        it++;
        if (chrono.tacSec() > 60 || it == 10001) break;
        for (size_t p = 1; p < assumptions.size(); p++) {
            const size_t j = static_cast<size_t>(rand()) % (p + 1);
            std::swap(assumptions[p], assumptions[j]);
        }
        // Still unsatisfiable; another order may give a smaller conflict.
        solver->solve(assumptions);
        if (solver->sizeConflict() < conflict.size()) conflict = solver->getConflict();
    }
}

bool Velmora::fastPass(std::list<int>& core) {
    Kortu::Chrono chrono;
    for (auto it = core.begin(); it != core.end();) {
        if (chrono.tacSec() > static_cast<int64_t>(timeout_fast)) return false;
        const int lit = *it;
        it = core.erase(it);
        // Budget reached counts as "needed": the literal goes back in place.
        if (solver->solveLimited(core, 1, 0) != -1) core.insert(it, lit);
    }
    return true;
}

bool Velmora::solveCounting() {
    // Deferred minimisation solvers are copied before anything is solved or
    // added, so the threads' solvers are those an eager feed would have made.
    copyMinimizeSolvers();
    Kortu::Chrono am1Chrono;
    adapt_am1_exact();
    adapt_am1_FastHeuristicV7();
    stats.am1Seconds += static_cast<double>(am1Chrono.tac()) / 1e6;

    LitSet assumptions;
    for (int l : softLiterals()) assumptions.insert(l);
    const bool large = assumptions.size() > 100000;
    const unsigned reshuffleMin = large ? 3 : 20;
    // The core list of an earlier run is closed for good: a second solve()
    // minimises inline rather than queueing cores nobody would take.
    if (CL_CoreToMinimize.isClosed()) nMinimizeThreads = 0;
    startMinimizeThreads(large);

    for (;;) {
        // A new full phase.
        busyMinimizers = static_cast<int>(nMinimizeThreads);
        bool full = true;
        for (;;) {
            std::vector<int> assumptionVec(assumptions.begin(), assumptions.end());
            solveChrono.tic();
            stats.satCalls++;
            if (full) {
                if (solver->solve(assumptionVec)) {
                    stats.searchSeconds += static_cast<double>(solveChrono.tac()) / 1e6;
                    reportCountingProgress();
                    stopMinimizeThreads();
                    return true;
                }
            } else if (solver->solveLimited(assumptionVec, 10000, 0) != -1) {
                // No core within the budget: synchronise with the minimisers.
                solveChrono.pause();
                stats.searchSeconds += static_cast<double>(solveChrono.tac()) / 1e6;
                reportCountingProgress();
                if (syncMinimizers()) break;
                restoreLits(assumptions);
                continue;
            }

            // A core.
            solveChrono.pause();
            const int64_t referenceTimeUs = solveChrono.tac();
            stats.searchSeconds += static_cast<double>(referenceTimeUs) / 1e6;
            std::vector<int> conflict = solver->getConflict();
            if (conflict.empty()) {
                markUnsatisfiable();
                stopMinimizeThreads();
                return false;
            }
            charge(unitWeight);
            stats.cores++;
            const size_t rawSize = conflict.size();
            reportCountingProgress();
            reshuffleCore(assumptionVec, conflict, reshuffleMin, referenceTimeUs);

            std::list<int> core;
            for (int c : conflict) core.push_back(-c);
            bool toMinimize = false;
            if (core.size() != 1) {
                if (assumptions.size() >= 100000)
                    toMinimize = true;
                else
                    toMinimize = fastPass(core) && core.size() != 1;
            }
            // Its size before full minimisation (in a thread, or below).
            stats.coreSizes(rawSize, core.size());
            for (int l : core) assumptions.erase(l);

            if (toMinimize) {
                if (nMinimizeThreads > 0)
                    CL_CoreToMinimize.add(CoreToMinimize{referenceTimeUs, core});
                else
                    minimize(solver, core, static_cast<long>(referenceTimeUs), assumptions.size() > 100000);
                full = false;
            } else {
                for (int l : core) CL_LitToRelax.add(l);
                if (core.size() >= 2) {
                    std::vector<int> negated;
                    for (int l : core) negated.push_back(-l);
                    CL_CardToAdd.add(CardToAdd{true, negated});
                }
                if (full) {
                    apply_CL_LitToRelax(assumptions);
                    apply_CL_CardToAdd(assumptions);
                }
            }
            restoreLits(assumptions);
        }
        apply_CL_LitToRelax(assumptions);
        apply_CL_CardToAdd(assumptions);
    }
}
