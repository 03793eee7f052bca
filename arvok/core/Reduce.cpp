// Clause removal, reduction of the learnt-clause database, level-0
// simplification and garbage collection of the clause arena.
//
// Reduction sorts the learnt clauses worst first (binary clauses last, then
// high LBD, then low activity) and removes half of them, sparing clauses of
// LBD 2, binary clauses, reasons and clauses protected for this round.
#include <malloc.h>

#include "arvok/core/Solver.h"

namespace Arvok {

void Solver::reduceDB() {
    reductions++;
    if (chanseok) {
        sort(learntClauses, reduceDBAct_lt(ca));
    } else {
        sort(learntClauses, reduceDBAct_lt(ca));
        // The 10% most active clauses are spared this round.
        int n = learntClauses.size();
        for (int i = int(int64_t(n) * 90 / 100); i < n; i++) ca[learntClauses[i]].setDeletable(false);
        sort(learntClauses, reduceDB_lt(ca));
        if (n > 0) {
            if (ca[learntClauses[n / 2]].lbd() <= 3) reduceInterval += specialIncReduceDB;
            if (ca[learntClauses.last()].lbd() <= 5) reduceInterval += specialIncReduceDB;
        }
    }

    int limit = learntClauses.size() / 2;
    int i, j;
    for (i = j = 0; i < learntClauses.size(); i++) {
        Clause& c = ca[learntClauses[i]];
        if (c.lbd() > 2 && c.size() > 2 && c.deletable() && !locked(c) && i < limit) {
            removeClause(learntClauses[i]);
            removedClauses++;
        } else {
            if (!c.deletable()) limit++;
            c.setDeletable(true);
            learntClauses[j++] = learntClauses[i];
        }
    }
    learntClauses.shrink_(i - j);
    checkGarbage();
}

void Solver::removeClause(ClauseRef cr, bool inOneWatched) {
    Clause& c = ca[cr];
    proofDelete(c);
    if (inOneWatched) detachClausePurgatory(cr);
    else detachClause(cr);
    if (value(c[0]) == lTrue && reason(var(c[0])) == cr) varInfo[var(c[0])].reason = clauseRefUndef;
    else if (c.size() == 2 && value(c[1]) == lTrue && reason(var(c[1])) == cr)
        varInfo[var(c[1])].reason = clauseRefUndef;
    c.mark(1);
    ca.free(cr);
}

void Solver::removeSatisfied(vec<ClauseRef>& cs) {
    int i, j;
    for (i = j = 0; i < cs.size(); i++) {
        Clause& c = ca[cs[i]];
        if (satisfied(c)) removeClause(cs[i], c.oneWatched());
        else cs[j++] = cs[i];
    }
    cs.shrink_(i - j);
}

bool Solver::simplify() {
    if (!ok) return false;
    if (propagate() != clauseRefUndef) {
        ok = false;
        return false;
    }
    if (nAssigns() == assignsAtLastSimplify || propagationsSinceSimplify > 0) return true;

    removeSatisfied(learntClauses);
    removeSatisfied(keptLearnts);
    removeSatisfied(oneWatchedClauses);
    if (purgeSatisfied) removeSatisfied(problemClauses);
    checkGarbage();
    rebuildOrderHeap();

    assignsAtLastSimplify = nAssigns();
    propagationsSinceSimplify = int64_t(problemLiterals + learntLiterals);
    return true;
}

void Solver::relocAll(ClauseAllocator& to) {
    binaryWatches.cleanAll();
    longWatches.cleanAll();
    oneWatchedLists.cleanAll();

    for (Var v = 0; v < nVars(); v++)
        for (int s = 0; s < 2; s++) {
            Lit p = mkLit(v, s);
            vec<Watcher>& ws = longWatches[p];
            for (int k = 0; k < ws.size(); k++) ca.reloc(ws[k].cref, to);
            vec<Watcher>& wb = binaryWatches[p];
            for (int k = 0; k < wb.size(); k++) ca.reloc(wb[k].cref, to);
            vec<Watcher>& wo = oneWatchedLists[p];
            for (int k = 0; k < wo.size(); k++) ca.reloc(wo[k].cref, to);
        }

    for (int i = 0; i < trail.size(); i++) {
        Var v = var(trail[i]);
        ClauseRef& r = varInfo[v].reason;
        if (r == clauseRefUndef) continue;
        if (ca[r].relocated() || locked(ca[r])) ca.reloc(r, to);
        else r = clauseRefUndef;  // a stale level-0 reason would point into the old arena
    }

    for (int i = 0; i < learntClauses.size(); i++) ca.reloc(learntClauses[i], to);
    for (int i = 0; i < keptLearnts.size(); i++) ca.reloc(keptLearnts[i], to);
    for (int i = 0; i < problemClauses.size(); i++) ca.reloc(problemClauses[i], to);
    for (int i = 0; i < oneWatchedClauses.size(); i++) ca.reloc(oneWatchedClauses[i], to);
}

void Solver::garbageCollect() {
    ClauseAllocator to(ca.size() > ca.wasted() ? ca.size() - ca.wasted() : 0);
    to.extraClauseField = false;
    relocAll(to);
    if (verbosity >= 2)
        printf("|  Garbage collection:   %12d bytes => %12d bytes             |\n", int(ca.size() * 4),
               int(to.size() * 4));
    to.moveTo(ca);
    // The old arena was one large block; hand the freed pages back to the
    // system instead of keeping them in the allocator's free lists, which
    // otherwise roughly doubles the resident size on long runs.
    malloc_trim(0);
}

}  // namespace Arvok
