// Assignment trail, watch lists and unit propagation.
//
// Three families of watch lists, all indexed by the literal whose becoming
// true must be looked at:
//   binaryWatches[p]    binary clauses containing ~p; the blocker is the other
//                       literal, so these never open the clause record;
//   longWatches[p]      clauses of size >= 3 watching ~p in c[0] or c[1];
//   oneWatchedLists[p]  clauses watched by their first literal only (filled
//                       by the parallel portfolio with imported clauses).
#include "arvok/core/Solver.h"

namespace Arvok {

void Solver::cancelUntil(int lvl) {
    if (decisionLevel() <= lvl) return;
    // Locals: stores to the one-byte arrays may alias anything, so members
    // read in the loop would otherwise be reloaded after each of them.
    const int lastLevelStart = trailLimits.last();
    const int stop = trailLimits[lvl];
    const Lit* const lits = trail.begin();
    uint8_t* const litValues = literalValues.begin();
    char* const phases = savedPhase.begin();
    const char* const decision = isDecisionVar.begin();
    const int saving = phaseSaving;
    for (int c = trail.size() - 1; c >= stop; c--) {
        Var x = var(lits[c]);
        litValues[2 * x] = litValues[2 * x + 1] = 2;
        if (saving > 1 || (saving == 1 && c > lastLevelStart)) phases[x] = char(sign(lits[c]));
        if (decision[x] && !orderHeap.inHeap(x)) orderHeap.insert(x);
    }
    propagationHead = trailLimits[lvl];
    trail.shrink_(trail.size() - trailLimits[lvl]);
    trailLimits.shrink_(trailLimits.size() - lvl);
}

void Solver::attachClause(ClauseRef cr) {
    const Clause& c = ca[cr];
    if (c.size() == 2) {
        binaryWatches[~c[0]].push(Watcher{cr, c[1]});
        binaryWatches[~c[1]].push(Watcher{cr, c[0]});
    } else {
        longWatches[~c[0]].push(Watcher{cr, c[1]});
        longWatches[~c[1]].push(Watcher{cr, c[0]});
    }
    if (c.learnt()) learntLiterals += uint64_t(c.size());
    else problemLiterals += uint64_t(c.size());
}

// Removes the watcher of `cr` from `ws`, keeping the order of the others.
static void removeWatcher(vec<Solver::Watcher>& ws, ClauseRef cr) {
    int j = 0;
    for (; j < ws.size() && ws[j].cref != cr; j++) {}
    if (j == ws.size()) return;
    for (; j < ws.size() - 1; j++) ws[j] = ws[j + 1];
    ws.pop();
}

void Solver::detachClause(ClauseRef cr, bool strict) {
    const Clause& c = ca[cr];
    WatchLists& lists = c.size() == 2 ? binaryWatches : longWatches;
    if (strict) {
        removeWatcher(lists[~c[0]], cr);
        removeWatcher(lists[~c[1]], cr);
    } else {
        lists.smudge(~c[0]);
        lists.smudge(~c[1]);
    }
    if (c.learnt()) learntLiterals -= uint64_t(c.size());
    else problemLiterals -= uint64_t(c.size());
}

void Solver::attachClausePurgatory(ClauseRef cr) {
    const Clause& c = ca[cr];
    oneWatchedLists[~c[0]].push(Watcher{cr, c[1]});
}

void Solver::detachClausePurgatory(ClauseRef cr, bool strict) {
    const Clause& c = ca[cr];
    if (strict) removeWatcher(oneWatchedLists[~c[0]], cr);
    else oneWatchedLists.smudge(~c[0]);
}

bool Solver::satisfied(const Clause& c) const {
    for (int i = 0; i < c.size(); i++)
        if (value(c[i]) == lTrue) return true;
    return false;
}

// Value of a literal from the per-literal assignment: 0 true,
// 1 false, 2 undefined.  The hot loop reads it through a local pointer so
// that the compiler need not reload the array after every store.
static inline unsigned rawValue(const uint8_t* litValues, Lit p) { return litValues[toInt(p)]; }

ClauseRef Solver::propagate() {
    ClauseRef confl = clauseRefUndef;
    int propagated = 0;
    binaryWatches.cleanAll();
    longWatches.cleanAll();
    oneWatchedLists.cleanAll();

    while (propagationHead < trail.size()) {
        Lit p = trail[propagationHead++];
        propagated++;
        if constexpr (workCountersOn) work.searchPropagations++;
        const uint8_t* assigns = literalValues.begin();
        // The lists of the next literal on the trail are fetched while this
        // one's are walked: each list is a fresh cache miss otherwise.
        if (propagationHead < trail.size()) {
            Lit next = trail[propagationHead];
            __builtin_prefetch(binaryWatches[next].begin());
            __builtin_prefetch(longWatches[next].begin());
        }

        // Binary clauses first: the blocker is the implied literal.
        vec<Watcher>& wbin = binaryWatches[p];
        for (int k = 0; k < wbin.size(); k++) {
            if constexpr (workCountersOn) work.binaryWatchers++;
            Lit imp = wbin[k].blocker;
            unsigned v = rawValue(assigns, imp);
            if (v == 1) return wbin[k].cref;
            if (v >= 2) uncheckedEnqueue(imp, wbin[k].cref);
        }

        vec<Watcher>& ws = longWatches[p];
        Watcher* i = ws.begin();
        Watcher* j = i;
        Watcher* end = ws.end();
        Lit falseLit = ~p;
        while (i != end) {
            if constexpr (workCountersOn) work.longWatchers++;
            Lit blocker = i->blocker;
            if (rawValue(assigns, blocker) == 0) {
                *j++ = *i++;
                continue;
            }
            ClauseRef cr = i->cref;
            if constexpr (workCountersOn) work.clausesOpened++;
            Clause& c = *ca.lea(cr);
            Lit* lits = &c[0];
            if (lits[0] == falseLit) {
                lits[0] = lits[1];
                lits[1] = falseLit;
            }
            i++;
            Lit first = lits[0];
            Watcher w{cr, first};
            unsigned firstValue = rawValue(assigns, first);
            if (first != blocker && firstValue == 0) {
                *j++ = w;
                continue;
            }
            int size = c.size();
            int k = 2;
            for (; k < size; k++)
                if (rawValue(assigns, lits[k]) != 1) break;
            if (k < size) {
                lits[1] = lits[k];
                lits[k] = falseLit;
                longWatches[~lits[1]].push(w);
                if constexpr (workCountersOn) work.watchesMoved++;
                continue;
            }
            *j++ = w;
            if (firstValue == 1) {
                confl = cr;
                propagationHead = trail.size();
                while (i < end) *j++ = *i++;
            } else {
                uncheckedEnqueue(first, cr);
            }
        }
        ws.shrink_(int(i - j));

        if (useOneWatched && confl == clauseRefUndef) confl = propagateUnaryWatches(p);
    }
    propagationCount += uint64_t(propagated);
    propagationsSinceSimplify -= propagated;
    return confl;
}

ClauseRef Solver::propagateUnaryWatches(Lit p) {
    // The scan is the one vivification uses; search adds the promotion of a
    // conflicting one-watched clause to the two-watched scheme.
    ClauseRef confl = simplePropagateUnaryWatches(p);
    if (confl != clauseRefUndef && promoteOneWatched) {
        Clause& c = ca[confl];
        promotedCount++;
        int best = 1;
        for (int k = 2; k < c.size(); k++)
            if (level(var(c[k])) > level(var(c[best]))) best = k;
        detachClausePurgatory(confl, true);
        Lit tmp = c[1];
        c[1] = c[best];
        c[best] = tmp;
        attachClause(confl);
        c.setOneWatched(false);
        c.setExportState(2);
    }
    return confl;
}

}  // namespace Arvok
