// The weighted search: the main loop, cores and their relaxation, hardening
// and strata (see engine/weighted_search.h).
#include "engine/weighted_search.h"

#include <exception>
#include <memory>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <unordered_set>

#include "engine/vovoredozu41.h"

#include "cards/cardincremental.h"

namespace VelmoraWeighted {

// Cost of the solver's last model on the instance's soft literals; a better
// one becomes the upper bound and is copied into bestModel, and, when it is
// the cheapest model of the instance so far (whatever the assumptions it
// met), the kept model too.
void WeightedSearch::recordModel() {
    Kortu::Cost value = baseCost;
    for (const auto& [lit, w] : original)
        if (t.solver->getValue(var(lit)) != (lit > 0)) value += w;
    if (value >= ub && cheapest.known() && value >= cheapest.cost()) return;
    unsigned n = t.solver->nVars();
    std::vector<bool> model(n + 1, false);
    for (unsigned v = 1; v <= n; ++v) model[v] = t.solver->getValue(v);
    if (!cheapest.known() || value < cheapest.cost()) cheapest.offerCosted(keptValues(model), value);
    if (value < ub) {
        ub = value;
        t.bestModel = std::move(model);
    }
}

void WeightedSearch::localSearchTurn() {
    if (t.localSearchTurns && lb < ub) {
        const double share = std::clamp(t.localSearchShare, 0.0, 0.95);
        const double since = std::chrono::duration<double>(Clock::now() - lastTurnEnd).count();
        const auto turnStart = Clock::now();
        t.runLocalSearch(std::max(kTurnFloorSeconds, since * share / (1 - share)), lb, stopFlag);
        lastTurnEnd = Clock::now();
        ++stats.localSearchTurns;
        stats.localSearchSeconds += std::chrono::duration<double>(lastTurnEnd - turnStart).count();
    }
    adoptBest();
}

void WeightedSearch::adoptBest() {
    if (!t.adoptBestModels || !t.best.known() || t.best.cost() >= ub) return;
    // One read of cost and model: the local search beside the search may
    // offer a better model at any moment.
    const BestModel::Snapshot best = t.best.snapshot();
    if (best.values.empty() || best.cost >= ub) return;
    ub = best.cost;
    t.bestModel.assign(best.values.size(), false);
    for (size_t v = 1; v < best.values.size(); ++v) t.bestModel[v] = best.values[v] != 0;
}

// The soft variable v stops being soft. If its literal is the bound literal
// atMost(k) of a constraint, atMost(k+1) takes its place with the weight of
// that constraint.
void WeightedSearch::relax(unsigned v) {
    const int idx = t.outputCardOf(v);
    const int next = t.relaxLit(static_cast<int>(v), idx < 0 ? 0 : cardWeight[static_cast<size_t>(idx)]);
    if (next != 0) active.push_back(var(next));
}

// A new constraint over the negations of the core's literals: its bound
// literal atMost(k) states that at most k of them are false. With exhaust,
// bounds the solver refutes on their own are charged at once (pointless for
// a core every literal of which was shown needed: then at most one false is
// always possible).
void WeightedSearch::addCard(const std::vector<int>& core, uint64_t w, bool exhaust) {
    std::vector<int> negated;
    negated.reserve(core.size());
    for (int l : core) negated.push_back(-l);
    const auto start = Clock::now();
    const int bound = t.addCard(negated, 1, exhaust && exhaustConflicts > 0, w, w, exhaustConflicts);
    const size_t idx = t.nCards() - 1;
    const unsigned refuted = static_cast<unsigned>(t.cardBound(idx) - 1);
    lb = t.getExactCost();  // each refuted bound was charged w
    stats.satCalls += refuted + (exhaust && exhaustConflicts > 0 && bound != 0 ? 1 : 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stats.exhaustSeconds += seconds;
    if (trace && exhaust)
        std::fprintf(stderr, "c weighted exhaust card of %zu refuted %u %.3f s\n", core.size(), refuted, seconds);
    cardWeight.resize(t.nCards(), 0);
    cardWeight[idx] = w;
    if (bound != 0) active.push_back(var(bound));
}

// A core charges its smallest weight w; each literal loses w. Literals whose
// weight is used up leave the assumptions at once, but their replacements
// (next bounds) and the constraint over the core are applied only when the
// solver next satisfies the assumptions (applyPending): until then the
// search keeps finding cores among the other literals, which tend to be
// disjoint and cheaper to relax together.
void WeightedSearch::processCore(const std::vector<int>& core, size_t rawSize, bool exhaust) {
    stats.core(rawSize, core.size());
    uint64_t w = std::numeric_limits<uint64_t>::max();
    for (int l : core) w = std::min(w, t.weightOf(var(l)));
    raiseLowerBound(w);
    for (int l : core) {
        unsigned v = var(l);
        if (t.spendWeight(v, w) == 0) pendingRelax.push_back(v);
    }
    if (core.size() >= 2) pendingCards.push_back({core, w, exhaust});
}

// True when something was pending.
bool WeightedSearch::applyPending() {
    if (pendingRelax.empty() && pendingCards.empty()) return false;
    // A literal whose weight was raised since it was used up stays soft.
    for (unsigned v : pendingRelax)
        if (t.weightOf(v) == 0) relax(v);
    pendingRelax.clear();
    for (const auto& p : pendingCards) addCard(p.core, p.weight, p.exhaust);
    pendingCards.clear();
    return true;
}

// A soft literal whose weight exceeds UB - LB is true in every optimal
// solution, so it can be added as a hard unit clause.
// Weights only shrink and new soft literals never weigh more than the
// literals they stand for, so the largest weight seen by the last pass bounds
// every weight: a pass is made only when the gap has fallen below it.
void WeightedSearch::harden() {
    if (!useHardening || ub == kNoBound || ub < lb) return;
    const Kortu::Cost gap = ub - lb;
    if (gap >= heaviestBound) return;
    heaviestBound = 0;
    for (unsigned v : active) {
        if (t.weightOf(v) == 0) continue;
        if (t.weightOf(v) <= gap) {
            heaviestBound = std::max(heaviestBound, t.weightOf(v));
            continue;
        }
        int lit = softLit(v);
        // In incremental use the hardening holds for this solve only.
        if (incremental) keepBeforeLocal();
        t.dropSoft(v);  // not soft any more: the literal holds, nothing is charged
        hardenLit(lit);
        ++stats.hardened;
    }
}

// Next stratum: the threshold drops to half the largest remaining weight
// below it. False when every soft literal is already assumed.
bool WeightedSearch::lowerThreshold() {
    uint64_t largest = 0;
    for (unsigned v : active)
        if (t.weightOf(v) != 0 && t.weightOf(v) < threshold) largest = std::max(largest, t.weightOf(v));
    if (largest == 0) return false;
    threshold = useStratification ? largest - largest / 2 : 1;
    ++stats.strata;
    return true;
}

// The soft literals of the current stratum; drops relaxed variables from `active`.
std::vector<int> WeightedSearch::assumptions() {
    std::vector<int> out;
    size_t keep = 0;
    for (unsigned v : active) {
        if (t.weightOf(v) == 0) continue;
        active[keep++] = v;
        if (t.weightOf(v) >= threshold && !(v < inCoreOfThread.size() && inCoreOfThread[v])) out.push_back(softLit(v));
    }
    active.resize(keep);
    return out;
}

void WeightedSearch::reportProgress() const {
    if (!t.progress) return;
    SearchProgress p;
    p.lowerBound = lb;
    p.upperKnown = ub != kNoBound;
    if (p.upperKnown) p.upperBound = ub;
    p.cores = stats.cores;
    p.stratum = stats.strata;
    t.progress(p);
}

bool WeightedSearch::run(StopRequest* request) {
    runStart = lastTurnEnd = Clock::now();
    // Threads that start late get copies of the main solver then, with
    // what it learnt meanwhile, instead of receiving every clause until then.
    if (useMinimization && threadsDelayMs > 0 && t.nMinimizeThreads > 0 && !threadsRunning &&
        !t.CL_CoreToMinimize.isClosed())
        t.deferMinimizeSolvers();
    baseCost = t.getExactCost();
    for (unsigned v = 1; v < t.tableSize(); ++v)
        if (t.weightOf(v) != 0) setWeight(softLit(v), t.weightOf(v));
    return solve({}, request) == Outcome::Optimum;
}

WeightedSearch::Outcome WeightedSearch::solve(const std::vector<int>& assumptions, StopRequest* request) {
    beginSolve(assumptions, request);
    Outcome outcome = Outcome::Stopped;
    try {
        outcome = search();
    } catch (...) {
        // The threads still answer the cores they were sent, into this
        // search's result list: they end before the search does. What one
        // of them caught is thrown rather than the main loop's failure.
        std::exception_ptr failure = std::current_exception();
        if (threadsRunning) {
            try {
                t.stopMinimizeThreads();
            } catch (...) {
                failure = std::current_exception();
            }
            threadsRunning = false;
        }
        endSolve();
        // The failure may have left the reformulation half updated.
        reformulationValid = false;
        cheapest.forget();
        std::rethrow_exception(failure);
    }
    if (threadsRunning && !incremental) {
        t.stopMinimizeThreads();
        threadsRunning = false;
    }
    endSolve();
    return outcome;
}

WeightedSearch::Outcome WeightedSearch::search() {
    // The hard clauses and the assumptions alone: settles satisfiability and
    // gives a first model.
    ++stats.satCalls;
    const int first = call({}, -1);
    if (first == 0) return Outcome::Stopped;
    if (first == -1) {
        t.markUnsatisfiable();
        return Outcome::Unsatisfiable;
    }
    recordModel();
    reportProgress();
    localSearchTurn();
    if (useAm1 && am1Pending && lb < ub) {
        const auto am1Start = Clock::now();
        findAtMostOneGroups();
        stats.am1Seconds += std::chrono::duration<double>(Clock::now() - am1Start).count();
        am1Pending = false;
        localSearchTurn();
    }
    harden();
    if (onPhase) onPhase(*this);

    uint64_t largest = 0;
    for (unsigned v : active) largest = std::max(largest, t.weightOf(v));
    threshold = useStratification ? largest - largest / 2 : 1;
    if (threshold == 0) threshold = 1;

    // The core list of an earlier run of the program's search is closed for
    // good: that run minimises inline.
    const bool threads =
        useMinimization && t.nMinimizeThreads > 0 && (threadsRunning || !t.CL_CoreToMinimize.isClosed());
    return mainLoop(threads) ? Outcome::Optimum : Outcome::Stopped;
}

bool WeightedSearch::threadsDue() const {
    // A thread the system refused lowers the engine's thread count.
    if (threadsRunning) return t.nMinimizeThreads > 0;
    // The program's solve shrinks its cores inline for its first
    // threadsDelayMs: a short run gains nothing from the threads (their
    // solvers lack the main solver's learnt clauses, so each core takes them
    // longer, and the loop waits for them at each answer that is not a core).
    return incremental || Clock::now() - runStart >= std::chrono::milliseconds(threadsDelayMs);
}

bool WeightedSearch::threadsStarted() {
    if (threadsRunning) return t.nMinimizeThreads > 0;
    if (!threadsDue()) return false;
    startMinimizeThreads();  // copies the main solver for the threads
    threadsRunning = true;
    return t.nMinimizeThreads > 0;
}

bool WeightedSearch::mainLoop(bool threads) {
    // A core bound for the threads is held back for one SAT call, its
    // literals already out of the assumptions: only when that call finds
    // another core does it go to a thread. When the rest of the assumptions
    // hold instead, the loop would have nothing to do but wait for the
    // thread, so the core is shrunk here, with the main solver's learnt
    // clauses.
    struct Held {
        WeightedSearch& s;
        std::vector<int> core;
        int64_t referenceUs = 0;
        size_t rawSize = 0;
        void release() { s.markOut(core, 0); }
        ~Held() { release(); }
    } held{*this, {}, 0, 0};
    auto shrinkHeld = [&] {
        if (held.core.empty()) return;
        held.release();
        std::vector<int> core = std::move(held.core);
        held.core.clear();
        const bool minimal = minimizeCore(t.solver, core, held.referenceUs, stats, {});
        if (trace) std::fprintf(stderr, "c weighted core size %zu -> %zu\n", held.rawSize, core.size());
        processCore(core, held.rawSize, !minimal);
    };
    // The threads start (and copy the main solver) only for a core that
    // has another one beside it.
    auto sendHeld = [&] {
        if (held.core.empty()) return;
        if (!threadsStarted()) {
            shrinkHeld();
            return;
        }
        held.release();
        sendToThreads(held.core, held.referenceUs);
        held.core.clear();
    };
    while (lb < ub) {
        std::vector<int> assumed = assumptions();
        auto callStart = Clock::now();
        ++stats.satCalls;
        // With linear phases the calls of the core phase have a budget, so
        // that a stalled core phase hands over to a linear phase from the
        // best model, and neither kind of search holds the other up for good.
        const bool limited = useLinearSearch;
        int answer = call(assumed, limited ? coreConflicts : -1);
        int64_t referenceUs =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - callStart).count();
        stats.searchSeconds += static_cast<double>(referenceUs) / 1e6;
        reportProgress();
        if (answer == 0 && stopRequested()) {
            // The held core is a core: it joins the reformulation unshrunk.
            if (!held.core.empty()) {
                held.release();
                processCore(held.core, held.rawSize, true);
                held.core.clear();
            }
            collectMinimized(true);
            return false;
        }
        if (answer != -1 && !held.core.empty()) {
            // The model first: shrinking solves again.
            if (answer == 1) recordModel();
            shrinkHeld();
            if (inThreads == 0) harden();
            continue;
        }
        // Cores in the threads left their literals out of the assumptions:
        // no answer but a core says anything before they are back. The loop
        // solves again as soon as one is back (waiting for all of them kept
        // the main solver idle behind the slowest); clauses wait until none
        // is out.
        if (answer != -1 && inThreads > 0) {
            collectReturned();
            if (answer == 1) recordModel();
            if (inThreads == 0) harden();
            continue;
        }
        if (answer == 0) {
            ++stats.coreBudgetOuts;
            if (trace) std::fprintf(stderr, "c weighted core call out of budget %.3f s\n", referenceUs / 1e6);
            doubleBudget(coreConflicts);
            // No core in this solve yet, or none since the last call that
            // ran out: the core phase stalls, and a linear phase from the best model takes over for
            // as long as it can. While cores come, linear phases start by
            // their number.
            const bool stalled = stats.cores == coresAtBudgetOut;
            coresAtBudgetOut = stats.cores;
            if (stalled && linearSearch(true)) break;
            continue;
        }
        bool sat = answer == 1;
        if (trace)
            std::fprintf(stderr, "c weighted %s lb %s ub %s threshold %llu assumed %zu cores %llu %.3f s\n",
                         sat ? "sat" : "core", Kortu::costString(lb).c_str(),
                         ub == kNoBound ? "none" : Kortu::costString(ub).c_str(),
                         static_cast<unsigned long long>(threshold), assumed.size(),
                         static_cast<unsigned long long>(stats.cores), referenceUs / 1e6);
        if (sat) {
            recordModel();
            if (lb >= ub) break;
            // Every soft literal holds once nothing is pending and no
            // stratum is left: the model then meets LB.
            if (!applyPending()) {
                if (!lowerThreshold()) break;
                localSearchTurn();
                // A new stratum begins.
                if (onPhase) onPhase(*this);
            } else {
                adoptBest();
            }
            if (lb >= ub) break;
            harden();
            if (useLinearSearch && stats.cores >= linearAfterCores && lb < ub && linearSearch(false)) break;
            continue;
        }
        bool dependent = false;
        std::vector<int> core = softCore(t.solver, dependent);
        // Only the hard clauses and the solve's own assumptions: cannot
        // happen after the first call (the hardened literals hold in the
        // model of UB).
        if (core.empty()) break;
        // What follows holds under this solve's assumptions only.
        if (dependent) keepBeforeLocal();
        if (threads && !dependent && core.size() >= 2 && threadsDue()) {
            const size_t rawSize = core.size();
            // The main solver's own conflicts first: a few SAT calls.
            minimizeCore(t.solver, core, referenceUs, stats, {}, nullptr, false);
            if (core.size() >= 2) {
                sendHeld();
                markOut(core, 1);
                held.core = std::move(core);
                held.referenceUs = referenceUs;
                held.rawSize = rawSize;
                continue;
            }
        }
        // Another core: the held one goes to a thread.
        sendHeld();
        size_t rawSize = core.size();
        bool minimal = useMinimization &&
                       minimizeCore(t.solver, core, referenceUs, stats, dependent ? local : std::vector<int>{});
        if (trace) std::fprintf(stderr, "c weighted core size %zu -> %zu\n", rawSize, core.size());
        processCore(core, rawSize, !minimal);
        // Clauses reach the threads' solvers too: only while they are idle.
        if (inThreads == 0) harden();
    }
    shrinkHeld();
    // Cores still in the threads are valid cores: they join the
    // reformulation for a later solve, shrunk as far as their budget allows
    // when there is one (the library's), else as far as they got.
    collectMinimized(!incremental);
    // LB and UB meet here; the printed cost is the cost of the kept model.
    t.setCost(ub);
    return true;
}

}  // namespace VelmoraWeighted
