// Learnt-clause minimisation by vivification.
//
// At decision level 0 the negations of a clause's literals are assumed one
// after the other and propagated.  When that yields a conflict, or a later
// literal of the clause turns out true, the literals that were actually
// needed form a shorter clause implied by the formula, which replaces the
// original.  Only the better half of the learnt clauses is vivified, each at
// most once (the `vivified` flag), right after a reduction.
#include "arvok/core/Solver.h"

namespace Arvok {

// Must run at decision level 0. Returns false, with ok cleared, once the formula is found
// contradictory. Propagating first makes the values tested below complete level-0 facts. The
// learnt list is compacted in place: ci reads, cj writes, and an entry not copied to cj leaves the
// list.
bool Solver::simplifyAll() {
    if (!ok || propagate() != clauseRefUndef) {
        ok = false;
        return false;
    }
    removeSatisfied(problemClauses);

    if (!chanseok) {
        sort(learntClauses, reduceDB_lt(ca));
        int ci, cj;
        int n = learntClauses.size();
        for (ci = cj = 0; ci < n; ci++) {
            ClauseRef cr = learntClauses[ci];
            Clause& c = ca[cr];
            if (removed(cr)) continue;

            if (satisfied(c)) {
                removeClause(cr);
                continue;
            }

            // Watches depend on the first two literals, which the steps below may overwrite, so
            // the clause is detached first. This also keeps it from propagating or conflicting
            // during its own vivification, which would prove nothing.
            detachClause(cr, true);
            int k = 0;
            for (int i = 0; i < c.size(); i++)
                if (value(c[i]) != lFalse) c[k++] = c[i];
            if (k < c.size()) {
                c.shrink(c.size() - k);
                proofAdd(c);
            }

            // With n = 9, positions 0 to 3 go back as they are and 4 to 8 are tried. Clauses put
            // back here have still lost their level-0 false literals.
            if (ci < n / 2 || c.vivified()) {
                attachClause(cr);
                learntClauses[cj++] = cr;
                continue;
            }

            int before = c.size();
            simplifyLearnt(c);
            if (c.size() < before) {
                if (c.size() == 2 || c.size() == 3) parallelExportClauseDuringSearch(c);
                proofAdd(c);
                vivifyShortened++;
            }

            // A single literal cannot carry two watches, so it becomes a level-0 fact, propagated
            // at once so that later clauses in this loop are tested against it. The record is
            // already detached and only has to be marked and freed.
            if (c.size() == 1) {
                uncheckedEnqueue(c[0]);
                parallelExportUnaryClause(c[0]);
                if (propagate() != clauseRefUndef) {
                    ok = false;
                    return false;
                }
                c.mark(1);
                ca.free(cr);
            } else {
                attachClause(cr);
                learntClauses[cj++] = cr;
                c.setVivified(true);
            }
        }
        learntClauses.shrink_(ci - cj);
    }
    checkGarbage();
    return true;
}

// Shortens c in place; c must be detached and not satisfied at level 0. For (a b c d), if assuming
// ~a implies ~b, b is dropped; if then assuming ~c gives a conflict, d is never tried and (a c)
// remains. The analysis can shorten that further, to (c) when the conflict does not depend on ~a.
void Solver::simplifyLearnt(Clause& c) {
    vivifyCalls++;
    trailMark = trail.size();
    ClauseRef confl = clauseRefUndef;
    bool startsWithTrue = false;
    bool stopped = false;

    int i, j;
    for (i = j = 0; i < c.size(); i++) {
        lbool v = value(c[i]);
        if (v == lUndef) {
            simpleUncheckEnqueue(~c[i]);
            c[j++] = c[i];
            confl = simplePropagate();
            if (confl != clauseRefUndef) {
                stopped = true;
                i++;
                break;
            }
        } else if (v == lTrue) {
            // The negated literals kept so far imply this one, so together they already form an
            // implied clause. Its reason clause takes the place of a conflict as the start of the
            // analysis.
            c[j++] = c[i];
            startsWithTrue = true;
            confl = reason(var(c[i]));
            stopped = true;
            i++;
            break;
        }
        // false: dropped
    }
    c.shrink(c.size() - j);
    // A clause cannot span more levels than it has literals, so the stored LBD is capped at the
    // new length and never raised.
    if (lcmUpdate && unsigned(j) < c.lbd()) c.setLBD(unsigned(j));

    if (stopped) {
        vivifyLearnt.clear();
        vivifyReasons.clear();
        // The true literal is what the assumptions imply, so it belongs to the result, but the
        // analysis collects only the assumptions.
        if (startsWithTrue) vivifyLearnt.push(c[j - 1]);
        simpleAnalyze(confl, vivifyLearnt, vivifyReasons, startsWithTrue);
        if (vivifyLearnt.size() < c.size()) {
            for (int k = 0; k < vivifyLearnt.size(); k++) c[k] = vivifyLearnt[k];
            c.shrink(c.size() - vivifyLearnt.size());
            if (lcmUpdate) {
                unsigned n = computeLBD(c, c.size());
                if (n < c.lbd()) c.setLBD(n);
            }
        }
    }
    // The assumptions must be gone before the caller attaches the clause or enqueues its single
    // literal as a lasting fact.
    cancelUntilTrailRecord();
}

// Walks the trail backwards from confl, replacing each marked implied literal by the literals of
// its reason, until only assumptions are left. pathCount is the number of marked variables not yet
// visited. It also counts level-0 facts, so it need not reach zero.
void Solver::simpleAnalyze(ClauseRef confl, vec<Lit>& outLearnt, vec<ClauseRef>& reasons, bool startsWithTrue) {
    int pathCount = 0;
    Lit p = litUndef;
    int index = trail.size() - 1;
    analysisStack.clear();  // every variable marked here, to clear the flags afterwards
    for (;;) {
        // No reason means an assumption, made as the negation of a clause literal, so ~p is that
        // literal again.
        if (confl == clauseRefUndef) {
            outLearnt.push(~p);
        } else {
            reasons.push(confl);
            Clause& c = ca[confl];
            // Binary propagation enqueues the implied literal without reordering the clause, so it
            // may stand second. The loop below skips position 0 as the implied literal, hence the
            // swap.
            if (p != litUndef && c.size() == 2 && value(c[0]) == lFalse) {
                Lit tmp = c[0];
                c[0] = c[1];
                c[1] = tmp;
            }
            for (int k = (p == litUndef && !startsWithTrue) ? 0 : 1; k < c.size(); k++) {
                Var v = var(c[k]);
                if (!seenFlags[v]) {
                    seenFlags[v] = 1;
                    analysisStack.push(c[k]);
                    pathCount++;
                }
            }
        }
        if (pathCount == 0) break;
        while (index >= trailMark && !seenFlags[var(trail[index])]) index--;
        if (index < trailMark) break;  // what is left are level-0 facts
        p = trail[index];
        confl = reason(var(p));
        seenFlags[var(p)] = 0;
        pathCount--;
        index--;
    }
    // Level-0 facts met on the way keep their flag until here; clear them all
    // so that the next analysis starts from a clean array.
    for (int k = 0; k < analysisStack.size(); k++) seenFlags[var(analysisStack[k])] = 0;
}

// Propagates the assumptions and returns the conflicting clause, or clauseRefUndef. For each
// literal the binary list is walked before the long one, as it needs no clause record to be
// opened.
ClauseRef Solver::simplePropagate() {
    ClauseRef confl = clauseRefUndef;
    binaryWatches.cleanAll();
    longWatches.cleanAll();

    // Literal values from the per-literal assignment (0 true,
    // 1 false, 2 undefined) through a local pointer, as in propagate.
    const uint8_t* const litValues = literalValues.begin();
    auto raw = [litValues](Lit q) { return unsigned(litValues[toInt(q)]); };
    while (propagationHead < trail.size()) {
        Lit p = trail[propagationHead++];
        if constexpr (workCountersOn) work.vivifyPropagations++;

        vec<Watcher>& wbin = binaryWatches[p];
        for (int k = 0; k < wbin.size(); k++) {
            Lit imp = wbin[k].blocker;
            unsigned v = raw(imp);
            // Leaving with propagationHead short of the trail's end is harmless here, because the
            // caller stops at a conflict and cancelUntilTrailRecord resets the head.
            if (v == 1) return wbin[k].cref;
            if (v >= 2) simpleUncheckEnqueue(imp, wbin[k].cref);
        }

        vec<Watcher>& ws = longWatches[p];
        Watcher* i = ws.begin();
        Watcher* j = i;
        Watcher* end = ws.end();
        Lit falseLit = ~p;
        while (i != end) {
            Lit blocker = i->blocker;
            if (raw(blocker) == 0) {
                *j++ = *i++;
                continue;
            }
            ClauseRef cr = i->cref;
            Clause& c = ca[cr];
            // Puts the falsified watch second, so that c[0] is the other watch and, if the clause
            // turns out unit, the implied literal simpleAnalyze expects in front.
            if (c[0] == falseLit) {
                c[0] = c[1];
                c[1] = falseLit;
            }
            i++;
            Lit first = c[0];
            Watcher w{cr, first};
            if (first != blocker && raw(first) == 0) {
                *j++ = w;
                continue;
            }
            bool moved = false;
            for (int k = 2; k < c.size(); k++) {
                // A true or undefined literal can take over the watch. It is not falseLit, so the
                // push goes to a list other than ws and the pointers i, j and end stay valid.
                if (raw(c[k]) != 1) {
                    c[1] = c[k];
                    c[k] = falseLit;
                    longWatches[~c[1]].push(w);
                    moved = true;
                    break;
                }
            }
            if (moved) continue;
            *j++ = w;
            // All other literals are false. If first is false too, this is a conflict: moving the
            // head to the trail's end stops the outer loop, and the unread watchers are kept.
            // Otherwise first is implied.
            if (raw(first) == 1) {
                confl = cr;
                propagationHead = trail.size();
                while (i < end) *j++ = *i++;
            } else {
                simpleUncheckEnqueue(first, cr);
            }
        }
        ws.shrink_(int(i - j));

        if (useOneWatched && confl == clauseRefUndef) confl = simplePropagateUnaryWatches(p);
    }
    return confl;
}

// These clauses are watched through c[0] alone, so they are examined only when it becomes false.
// They never imply a literal: either another non-false literal takes over the watch, or all are
// false and the clause is the conflict.
ClauseRef Solver::simplePropagateUnaryWatches(Lit p) {
    ClauseRef confl = clauseRefUndef;
    vec<Watcher>& ws = oneWatchedLists[p];
    Watcher* i = ws.begin();
    Watcher* j = i;
    Watcher* end = ws.end();
    while (i != end) {
        if (value(i->blocker) == lTrue) {
            *j++ = *i++;
            continue;
        }
        ClauseRef cr = i->cref;
        Clause& c = ca[cr];
        i++;
        Watcher w{cr, c[0]};
        bool moved = false;
        for (int k = 1; k < c.size(); k++) {
            if (value(c[k]) != lFalse) {
                c[0] = c[k];
                c[k] = ~p;
                oneWatchedLists[~c[0]].push(w);
                moved = true;
                break;
            }
        }
        if (moved) continue;
        *j++ = w;
        confl = cr;
        propagationHead = trail.size();
        while (i < end) *j++ = *i++;
        break;
    }
    ws.shrink_(int(i - j));
    return confl;
}

// Unassigns everything from trailMark on. The entries below it were fully propagated before
// vivification began, so the head can restart exactly there.
void Solver::cancelUntilTrailRecord() {
    for (int c = trail.size() - 1; c >= trailMark; c--) {
        clearLiteralValues(var(trail[c]));
    }
    propagationHead = trailMark;
    trail.shrink_(trail.size() - trailMark);
}

}  // namespace Arvok
