// Core minimisation, inline or in minimisation threads.
//
// A core straight from the SAT solver is often far from minimal, and a smaller
// core gives a tighter relaxation. fullMinimize first tests every literal on
// its own (can the core stay unsatisfiable without it?), then looks for the
// largest set of such candidates that can leave together: greedy removal in
// ascending order, then in random orders, as long as the time budget (tied to
// how long the SAT call that found the core took) allows. Each test is a SAT
// call with a small conflict budget; a test that runs out of budget keeps the
// literal and marks the result undecided, and an undecided core asks for the
// exhaustion of its constraint's bound.
//
// Thread i works only on minimizeSolvers[i], which holds the same formula as
// the main solver, so a core of the main solver is a core there and a subset
// found there is a core of the main solver too.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "engine/velmora.h"

namespace {

// Number of random tries for n candidates: 2 (n - 1)!, or 10000 from 8 on.
long triesFor(size_t n) {
    if (n >= 8) return 10000;
    long f = 1;
    for (size_t i = 2; i < n; i++) f *= static_cast<long>(i);
    return 2 * f;
}

}  // namespace

bool Velmora::fullMinimize(VirtualSAT* s, std::set<int>& core, std::vector<int>& removed, long budgetUs) {
    Kortu::Chrono chrono;
    bool decided = true;
    std::vector<int> candidates;
    for (int l : core) {
        const int answer = s->solveLimited(core, 1000, l);
        if (answer == -1)
            candidates.push_back(l);
        else if (answer == 0)
            decided = false;
    }
    if (candidates.size() <= 1) {
        removed = candidates;
        for (int l : removed) core.erase(l);
        return decided;
    }

    const long tries = triesFor(candidates.size());
    chrono.tic();
    const int64_t budget = std::min<int64_t>(budgetUs, 60000000);
    for (long t = 0;; t++) {
        std::set<int> trial = core;
        std::vector<int> trialRemoved;
        for (int l : candidates) {
            const int answer = s->solveLimited(trial, 1000, l);
            if (answer == -1) {
                trial.erase(l);
                trialRemoved.push_back(l);
            } else if (answer == 0) {
                decided = false;
            }
        }
        if (trialRemoved.size() > removed.size()) removed = trialRemoved;
        if (removed.size() + 1 >= candidates.size()) break;
        // The budget grows with the number of busy threads: when the others
        // are idle, this core is what the main loop waits for.
        if (t >= 2 && (static_cast<int64_t>(busyMinimizers.load()) + 1) * budget <= chrono.tac()) break;
        for (size_t p = 1; p < candidates.size(); p++) {
            const size_t j = static_cast<size_t>(rand()) % (p + 1);
            std::swap(candidates[p], candidates[j]);
        }
        if (t + 1 >= tries) break;
    }
    for (int l : removed) core.erase(l);
    return decided;
}

void Velmora::minimize(VirtualSAT* s, std::list<int>& core, long referenceTimeUs, bool fast) {
    std::vector<int> conflict;
    std::vector<int> removed;
    bool decided = false;
    if (fast) {
        for (int l : core) conflict.push_back(-l);
    } else {
        std::set<int> ordered(core.begin(), core.end());
        const int64_t budget = static_cast<int64_t>(coef_minimize) * static_cast<int64_t>(referenceTimeUs);
        decided = fullMinimize(s, ordered, removed, static_cast<long>(budget));
        for (int l : ordered) conflict.push_back(-l);
    }
    // Results go out in this order so that, once the thread waits again, the
    // main loop sees all of them.
    CL_LitToRestore.addAll(removed);
    if (conflict.size() >= 2) CL_CardToAdd.add(CardToAdd{!decided, conflict});
    for (int x : conflict) CL_LitToRelax.add(-x);
}

void Velmora::threadMinimize(unsigned num, const MinimizeJob& job) {
    // No exception may leave the thread (that would end the process through
    // std::terminate). The first one (memory exhaustion, in practice) is kept
    // for the main loop, which throws it again in its own thread at the next
    // synchronisation; meanwhile the thread takes the queued cores without
    // working on them, so that it counts as idle and the main loop gets there.
    while (auto record = CL_CoreToMinimize.pop()) {
        if (minimizerFailed.load()) continue;
        try {
            job(minimizeSolvers[num], *record);
        } catch (...) {
            std::lock_guard<std::mutex> lock(minimizerErrorMutex);
            if (!minimizerError) minimizerError = std::current_exception();
            minimizerFailed.store(true);
        }
    }
}

void Velmora::rethrowMinimizerError() {
    if (!minimizerFailed.load()) return;
    std::lock_guard<std::mutex> lock(minimizerErrorMutex);
    std::rethrow_exception(minimizerError);
}

void Velmora::startMinimizeThreads(MinimizeJob job) {
    copyMinimizeSolvers();
    minimizeThreads.reserve(nMinimizeThreads);
    for (unsigned i = 0; i < nMinimizeThreads; i++) {
        try {
            minimizeThreads.emplace_back([this, i, job] { threadMinimize(i, job); });
        } catch (const std::system_error& e) {
            // The system refuses more threads: go on with those running
            // (none: cores are minimised inline).
            std::fprintf(stderr, "c WARNING! could not start minimisation thread %u (%s); going on with %u.\n", i + 1,
                         e.what(), i);
            nMinimizeThreads = i;
            break;
        }
    }
}

void Velmora::startMinimizeThreads(bool fast) {
    startMinimizeThreads([this, fast](VirtualSAT* s, CoreToMinimize& record) {
        minimize(s, record.core, static_cast<long>(record.referenceTimeUs), fast);
    });
}

void Velmora::stopMinimizeThreads() {
    CL_CoreToMinimize.close();
    for (std::thread& t : minimizeThreads)
        if (t.joinable()) t.join();
    minimizeThreads.clear();
    rethrowMinimizerError();
}

bool Velmora::syncMinimizers() {
    for (;;) {
        if (CL_LitToRestore.size() != 0) return false;
        busyMinimizers = static_cast<int>(nMinimizeThreads) - CL_CoreToMinimize.getNbWaiting();
        if (CL_CoreToMinimize.waitIdleReaders(nMinimizeThreads) >= nMinimizeThreads) break;
    }
    rethrowMinimizerError();
    // A thread may have posted restored literals just before it went idle.
    return CL_LitToRestore.size() == 0;
}
