// The weighted search: shrinking cores, inline or in the engine's
// minimisation threads.
//
// With minimisation threads, a core of two or more literals is first
// trimmed by the main solver's own conflicts; its literals leave the
// assumptions, and it goes to a thread once the next SAT call finds another
// core (disjoint from it), else the main loop shrinks it itself (see
// mainLoop). A core in a thread stays out of the assumptions until the
// thread's result is back. At an answer that is not a core the main loop
// waits for the next result (and takes those back by then too) and solves
// again; clauses (hardening, relaxations) are added only once no core is
// out, since they reach the threads' solvers too.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <list>
#include <optional>
#include <unordered_set>

#include "engine/vovoredozu41.h"
#include "engine/weighted_search.h"

namespace VelmoraWeighted {

std::vector<int> WeightedSearch::negatedConflict(VirtualSAT* solver) {
    std::vector<int> conflict = solver->getConflict();
    for (int& l : conflict) l = -l;
    return conflict;
}

std::vector<int> WeightedSearch::softCore(VirtualSAT* solver, bool& dependent) const {
    std::vector<int> core = negatedConflict(solver);
    dependent = false;
    if (local.empty()) return core;
    size_t keep = 0;
    for (int l : core) {
        const unsigned v = var(l);
        const char mark = l > 0 ? 1 : 2;
        if (v < isLocal.size() && (isLocal[v] & mark) != 0) {
            dependent = true;
            continue;
        }
        core[keep++] = l;
    }
    core.resize(keep);
    return core;
}

// Shrinks an unsatisfiable set of assumptions. First the solver's own
// conflict on the core alone (it is often smaller), then one deletion pass,
// lightest literals first, where each removal the solver refutes within its
// budget also keeps only the literals of the new conflict. Every answer -1
// proves the remaining set unsatisfiable, so the core stays a core. True when
// every literal left was shown needed (the core is then minimal). Runs on
// the main solver or in a minimisation thread on that thread's solver; it
// only reads the weights of the core's literals, which nothing changes while
// the core is in a thread.
bool WeightedSearch::minimizeCore(VirtualSAT* solver, std::vector<int>& core, int64_t referenceUs,
                                  SearchStats& tally, const std::vector<int>& fixed,
                                  const std::atomic<bool>* stop, bool deletion) const {
    auto stopped = [stop] { return stop != nullptr && stop->load(std::memory_order_relaxed); };
    if (core.size() <= 1) return true;
    // Every test assumes `fixed` first; its literals are no part of a core.
    const std::unordered_set<int> fixedSet(fixed.begin(), fixed.end());
    std::vector<int> assumed;
    auto test = [&](const std::vector<int>& lits) {
        if (fixed.empty()) return solver->solveLimited(lits, minimizeConflicts, 0);
        assumed = fixed;
        assumed.insert(assumed.end(), lits.begin(), lits.end());
        return solver->solveLimited(assumed, minimizeConflicts, 0);
    };
    auto conflictCore = [&] {
        std::vector<int> c = negatedConflict(solver);
        if (!fixedSet.empty())
            c.erase(std::remove_if(c.begin(), c.end(), [&](int l) { return fixedSet.count(l) != 0; }), c.end());
        return c;
    };
    bool decided = true;
    size_t before = core.size();
    auto start = Clock::now();
    for (int round = 0; round < 3 && core.size() > 1; ++round) {
        if (stopped()) {
            decided = false;
            break;
        }
        ++tally.satCalls;
        if (test(core) != -1) break;
        std::vector<int> smaller = conflictCore();
        if (smaller.empty() || smaller.size() >= core.size()) break;
        core = std::move(smaller);
    }
    if (!deletion) {
        tally.minimizeRemoved += before - core.size();
        tally.minimizeSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        return false;
    }
    std::stable_sort(core.begin(), core.end(),
                     [this](int a, int b) { return t.weightOf(var(a)) < t.weightOf(var(b)); });
    int64_t budgetUs = static_cast<int64_t>(t.coef_minimize) * referenceUs;
    budgetUs = std::clamp<int64_t>(budgetUs, minimizeFloorUs, minimizeCapUs);
    size_t i = 0;
    std::vector<int> trial;
    while (i < core.size() && core.size() > 1) {
        auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        if (elapsed > budgetUs || stopped()) {
            decided = false;
            break;
        }
        trial.clear();
        for (size_t j = 0; j < core.size(); ++j)
            if (j != i) trial.push_back(core[j]);
        ++tally.satCalls;
        int answer = test(trial);
        if (answer != -1) {
            if (answer == 0) decided = false;
            ++i;  // needed (or undecided): it stays
            continue;
        }
        std::vector<int> conflict = conflictCore();
        std::unordered_set<int> keep(conflict.begin(), conflict.end());
        // Keep trial's order; the literals before position i that survive
        // were already found needed, so the scan goes on after them.
        std::vector<int> next;
        size_t newI = 0;
        for (size_t j = 0; j < core.size(); ++j) {
            if (j == i || !keep.count(core[j])) continue;
            next.push_back(core[j]);
            if (j < i) ++newI;
        }
        if (next.empty()) next = trial;  // defensive: the conflict should be a subset of trial
        core = std::move(next);
        i = newI;
    }
    tally.minimizeRemoved += before - core.size();
    tally.minimizeSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    return decided;
}

void WeightedSearch::startMinimizeThreads() {
    t.startMinimizeThreads([this](VirtualSAT* solver, Velmora::CoreToMinimize& record) {
        MinimizedCore result;
        // Every core sent gets its answer, so that the main loop never waits
        // for one in vain; a failure (memory exhaustion, in practice) travels
        // with it and is thrown again in the main loop.
        try {
            // A SAT call of the thread ends too once the search hurries it.
            if (auto* sat = dynamic_cast<VovOredozu41*>(solver)) sat->setTerminate(&hurryThreads, &hurryRaised);
            result.raw.assign(record.core.begin(), record.core.end());
            result.core = result.raw;
            result.minimal =
                minimizeCore(solver, result.core, record.referenceTimeUs, result.tally, {}, &hurryThreads);
        } catch (...) {
            result.error = std::current_exception();
        }
        minimizedCores.add(std::move(result));
    });
}

void WeightedSearch::sendToThreads(const std::vector<int>& core, int64_t referenceUs) {
    markOut(core, 1);
    ++inThreads;
    t.CL_CoreToMinimize.add(Velmora::CoreToMinimize{referenceUs, std::list<int>(core.begin(), core.end())});
}

void WeightedSearch::markOut(const std::vector<int>& core, char out) {
    if (inCoreOfThread.size() < t.tableSize()) inCoreOfThread.resize(t.tableSize(), 0);
    for (int l : core) inCoreOfThread[var(l)] = out;
}

void WeightedSearch::takeMinimized() {
    std::optional<MinimizedCore> result = minimizedCores.pop();
    --inThreads;
    if (result->error) std::rethrow_exception(result->error);
    markOut(result->raw, 0);
    stats.satCalls += result->tally.satCalls;
    stats.minimizeRemoved += result->tally.minimizeRemoved;
    stats.minimizeSeconds += result->tally.minimizeSeconds;
    ++stats.threadCores;
    if (trace)
        std::fprintf(stderr, "c weighted core size %zu -> %zu (thread)\n", result->raw.size(), result->core.size());
    // Only weights change here (no clause): the other threads' cores are
    // disjoint from this one, and the threads read the weights of their own
    // cores only.
    processCore(result->core, result->raw.size(), !result->minimal);
}

void WeightedSearch::collectReturned() {
    do
        takeMinimized();
    while (inThreads > 0 && minimizedCores.size() > 0);
}

bool WeightedSearch::collectMinimized(bool hurry) {
    if (inThreads == 0) return false;
    if (hurry) hurryThreads.store(true);
    // Every core sent is answered, also after a failure, so this ends.
    struct Calm {
        std::atomic<bool>& flag;
        ~Calm() { flag.store(false); }
    } calm{hurryThreads};
    while (inThreads > 0) takeMinimized();
    return true;
}

}  // namespace VelmoraWeighted
