/*
 * One member of a portfolio: it runs the restart loop and trades learnt units and clauses with the
 * other solvers through the shared companion. Clauses leave either when they are learnt or when
 * conflict analysis meets them again, and arrive at level 0 through the two import methods.
 * reduceDB trims the learnt and the imported lists and resets the limits that the later export
 * uses. At the end solve_ asks the companion whether this solver was first, and signalEnd wakes
 * the thread that waits for it.
 */
#include "arvok/parallel/ParallelSolver.h"

#include <cstdio>

#include "arvok/parallel/PortfolioOptions.h"

namespace Arvok {

namespace {
// Shared by every solver of the process, so one requestStop() ends all searches at their next
// check. Relaxed order suffices because no other data is passed along with the flag.
std::atomic<bool> stopAll{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set from signal handlers");
}  // namespace

void ParallelSolver::requestStop() { stopAll.store(true, std::memory_order_relaxed); }
bool ParallelSolver::stopRequested() { return stopAll.load(std::memory_order_relaxed); }

// Exactly one of the two export modes is on after this: by default the delayed one, with the
// plingeling option the immediate one.
ParallelSolver::ParallelSolver(int threadNumber_)
    : threadNumber(threadNumber_),
      delayedExport(!opt_plingeling),
      immediateExport(opt_plingeling),
      skipReusedExport(opt_dontExportDirectReusedClauses) {
    useOneWatched = true;  // imported clauses may wait in the one-watched lists
}

// Used to make the other solvers of the portfolio. The copy has no thread number until
// generateAllSolvers assigns one, and it starts from the statistics of its source instead of from
// zero.
ParallelSolver::ParallelSolver(const ParallelSolver& from)
    : SimpSolver(from),
      threadNumber(-1),
      companion(from.companion),
      goodLbdLimit(from.goodLbdLimit),
      goodSizeLimit(from.goodSizeLimit),
      delayedExport(from.delayedExport),
      immediateExport(from.immediateExport),
      seenBeforeExport(2),
      firstSharingConflicts(from.firstSharingConflicts),
      skipReusedExport(from.skipReusedExport),
      reusedNotExported(from.reusedNotExported),
      exportedClauses(from.exportedClauses),
      importedClauses(from.importedClauses),
      exportedUnits(from.exportedUnits),
      importedUnits(from.importedUnits),
      importedOneWatched(from.importedOneWatched),
      importedAttached(from.importedAttached),
      removedOneWatched(from.removedOneWatched),
      lastRemovedLearnts(from.lastRemovedLearnts),
      lastRemovedOneWatched(from.lastRemovedOneWatched) {
    useOneWatched = from.useOneWatched;
}

ParallelSolver::~ParallelSolver() {
    printf("c Solver of thread %d ended.\n", threadNumber);
    fflush(stdout);
}

// Copies the working counters, which belong to the solver's own thread, into the atomic ones that
// the waiting thread reads. The display is only as fresh as the last call.
void ParallelSolver::publishCounters() {
    shownRestarts = restartCount;
    shownDecisions = decisionCount;
    shownConflicts = conflictCount;
    shownPropagations = propagationCount;
    shownUsedProblemClauses = usedProblemClauses;
    shownPromoted = promotedCount;
    shownLearnts = nLearnts();
    shownProgress = progressEstimateValue;
}

// A solver without a companion works alone and never enters this mode.
bool ParallelSolver::panicModeIsEnabled() {
    return companion != nullptr && companion->memoryPanic.load(std::memory_order_relaxed);
}

bool ParallelSolver::parallelJobIsFinished() {
    // Publishes on every poll, whatever the answer, which keeps the statistics current during a
    // long search.
    publishCounters();
    return stopRequested() || (companion != nullptr && companion->jobFinished());
}

void ParallelSolver::parallelExportUnaryClause(Lit p) {
    if (companion == nullptr) return;
    companion->addLearnt(this, p);
    exportedUnits++;
}

void ParallelSolver::parallelImportUnaryClauses() {
    // Level 0 is reached only at a restart (or right after a learnt unit):
    // from here on no clause counts as "just learnt".
    lastLearnt = clauseRefUndef;
    publishCounters();
    dropPermanentFromOneWatched();
    if (companion == nullptr) return;
    // Takes units until the companion has none left for this solver. The variable check must come
    // first, since value() cannot be asked about a variable this solver does not have. The
    // literals are only enqueued here, not propagated.
    for (Lit u = companion->getUnary(this); u != litUndef; u = companion->getUnary(this)) {
        if (var(u) >= nVars() || value(u) != lUndef) continue;
        uncheckedEnqueue(u, clauseRefUndef);
        importedUnits++;
    }
}

void ParallelSolver::dropPermanentFromOneWatched() {
    // Conflict analysis may make an imported clause permanent (Chanseok Oh
    // schedule): it then belongs to keptLearnts and must leave the
    // one-watched list, or simplification and reduction would remove it twice.
    if (permanentSeen == permanentLearntCount) return;
    // The count serves as a change mark: the list is scanned only if another clause has become
    // permanent since the last call.
    permanentSeen = permanentLearntCount;
    int j = 0;
    for (int i = 0; i < oneWatchedClauses.size(); i++)
        if (ca[oneWatchedClauses[i]].learnt()) oneWatchedClauses[j++] = oneWatchedClauses[i];
    oneWatchedClauses.shrink(oneWatchedClauses.size() - j);
}

void ParallelSolver::shareClause(Clause& c) {
    if (companion != nullptr && companion->addLearnt(this, c)) exportedClauses++;
}

void ParallelSolver::parallelExportClauseDuringSearch(Clause& c) {
    lastLearnt = ca.ael(&c);
    // In immediate mode a clause of LBD 5 and size 30 is shared at once. One of LBD 5 and size 60
    // falls through to the stricter test below and stays private, while LBD 2 and size 60 passes
    // it. In delayed mode only that stricter test applies.
    if (immediateExport && !delayedExport) {
        if (c.lbd() > 7) return;
        if (c.size() < 40) {
            shareClause(c);
            c.setExportState(2);
            return;
        }
    }
    if (c.lbd() > 2) return;
    shareClause(c);
    c.setExportState(2);  // the delayed path must not export it again
}

void ParallelSolver::parallelImportClauseDuringConflictAnalysis(Clause& c, ClauseRef cr) {
    unsigned seen = unsigned(seenBeforeExport);
    // A clause reused straight after it was learnt says little about its lasting value. Setting
    // its state to the final count means the delayed path below will not share it later either.
    if (skipReusedExport && cr == lastLearnt && c.exportState() < seen) {
        c.setExportState(seen);
        reusedNotExported++;
        return;
    }
    // The state counts how often conflict analysis has met the clause. From 0 it goes to 1 and
    // then to 2, and only on reaching 2 is it considered for sharing, so it is considered once at
    // most. Nothing is counted during the first firstSharingConflicts conflicts.
    if (delayedExport && c.exportState() != seen && conflictCount > uint64_t(firstSharingConflicts)) {
        c.setExportState(c.exportState() + 1);
        // Imported clauses carry two extra words and are never re-exported.
        if (c.exportState() == seen && c.extraWords() < 2) {
            if (c.lbd() == 2 || (c.size() < goodSizeLimit && int(c.lbd()) <= goodLbdLimit)) shareClause(c);
        }
    }
}

bool ParallelSolver::knowsAllVariables(const vec<Lit>& lits) const {
    for (int i = 0; i < lits.size(); i++)
        if (var(lits[i]) >= nVars()) return false;
    return true;
}

// Must be called at level 0. True means the problem is proved unsatisfiable, by an empty clause or
// one whose literals are all false; false means the companion has nothing more to offer.
bool ParallelSolver::parallelImportClauses() {
    if (companion == nullptr) return false;
    int origin = -1;
    for (;;) {
        if (!companion->getNewClause(this, origin, importBuffer)) return false;
        if (importBuffer.size() == 0) return true;
        if (!knowsAllVariables(importBuffer)) continue;

        // We are at level 0: put the literals that are not false first, so
        // the watched ones are the ones that can still change.  A clause
        // false at level 0 proves the problem unsatisfiable.
        int nonFalse = 0;
        // If only b is not false in {a, b, c}, it is swapped to the front, giving b, a, c with
        // nonFalse 1, and b is then enqueued below with this clause as its reason.
        for (int i = 0; i < importBuffer.size(); i++)
            if (value(importBuffer[i]) != lFalse) {
                Lit t = importBuffer[nonFalse];
                importBuffer[nonFalse++] = importBuffer[i];
                importBuffer[i] = t;
            }
        if (nonFalse == 0) return true;

        ClauseRef cr = ca.allocWithExtra(importBuffer, true, 2);
        Clause& c = ca[cr];
        c.setDeletable(true);
        c.setUsedInAnalysis(false);
        c.setOneWatched(false);
        c.setVivified(true);
        // The sender's LBD does not come with the clause, so its size, the largest value an LBD
        // can have, is used instead.
        c.setLBD(unsigned(c.size()));
        c.setExportState(immediateExport ? 2 : 1);
        c.activity() = 0;
        c.secondExtra() = uint32_t(origin);

        // With useOneWatched even a fully watched import goes into this list. The clause's own
        // oneWatched flag records how it is attached, and reduceDB passes that flag on when it
        // removes the clause.
        if (useOneWatched) oneWatchedClauses.push(cr);
        else learntClauses.push(cr);
        if (!immediateExport && c.size() > 2) {
            if (useOneWatched) {
                attachClausePurgatory(cr);
                c.setOneWatched(true);
            } else {
                attachClause(cr);
            }
            importedOneWatched++;
        } else {
            attachClause(cr);
            importedAttached++;
        }
        // Only one literal left open: it is implied at level 0.
        if (nonFalse == 1 && value(c[0]) == lUndef) uncheckedEnqueue(c[0], cr);
        importedClauses++;
    }
}

// Every way out of a search must pass through here, or waitForEnd could wait for a solver that is
// already gone. The null checks let a solver run without a portfolio. The release store pairs with
// the acquire load in searchOver.
void ParallelSolver::signalEnd() {
    searchEnded.store(true, std::memory_order_release);
    if (portfolioMutex != nullptr) pthread_mutex_lock(portfolioMutex);
    if (finishedSignal != nullptr) pthread_cond_broadcast(finishedSignal);
    if (portfolioMutex != nullptr) pthread_mutex_unlock(portfolioMutex);
}

lbool ParallelSolver::solve_(bool doSimp, bool turnOffSimp) {
    if (useSimplification && doSimp) {
        // Frozen variables are exempt from elimination; an assumption about an eliminated variable
        // would have no meaning. They stay frozen after this call.
        for (int i = 0; i < assumptions.size(); i++) {
            Var v = var(assumptions[i]);
            if (!isFrozen(v)) setFrozen(v, true);
        }
        eliminate(turnOffSimp);
    }
    model.clear();
    conflict.clear();
    if (!ok) {
        // Nothing to search, but whoever waits for this solver must learn
        // that it has stopped.
        signalEnd();
        return lFalse;
    }

    solveCount++;
    levelStamps.growTo(nVars() + assumptions.size() + 1, 0);  // assumptions may open extra levels
    lbool status = lUndef;
    for (int i = 0; status == lUndef; i++) {
        // Checked before each restart. Leaving here keeps the status undefined, so this solver
        // claims no answer.
        if (stopRequested() || (companion != nullptr && companion->jobFinished())) break;
        // In Luby mode with rinc 2 and lubyFactor 100, the successive arguments are 100, 100, 200,
        // 100, 100, 200, 400.
        status = search(useLuby ? int(Solver::luby(double(rinc), i) * lubyFactor) : 0);
        if (!withinBudget()) break;
    }
    if (verbosity >= 1)
        printf("c =========================================================================================================\n");

    if (status != lUndef) {
        // The companion lets one solver win, and only that one writes the shared answer and fills
        // its model. The model must be copied before cancelUntil below undoes the assignment.
        if (companion == nullptr || companion->IFinished(this)) {
            printf("c Thread %d is the first thread to finish! (%s answer).\n", threadNumber,
                   status == lTrue ? "SAT" : status == lFalse ? "UNSAT" : "UNKOWN");
            fflush(stdout);
            if (companion != nullptr) companion->answer = status;
            if (status == lTrue) {
                extendModel();
                model.growTo(nVars());
                for (int v = 0; v < nVars(); v++) model[v] = value(v);
            }
        }
        // A non-empty conflict means that only the assumptions failed, so the clauses themselves
        // may still be satisfiable and ok is left alone.
        if (status == lFalse && conflict.size() == 0) ok = false;
    }
    cancelUntil(0);
    publishCounters();
    signalEnd();
    return status;
}

namespace {
// Order of the one-watched list for its reduction: "less" clauses come first
// and are removed first.  Longer clauses, then higher LBDs, then lower
// activities go first; binary clauses come last.
struct oneWatched_lt {
    const ClauseAllocator& ca;
    explicit oneWatched_lt(const ClauseAllocator& c) : ca(c) {}
    bool operator()(ClauseRef x, ClauseRef y) const {
        const Clause& cx = ca[x];
        const Clause& cy = ca[y];
        bool less;
        if (binaryClausesLast(cx, cy, less)) return less;
        if (cx.size() > cy.size()) return true;
        if (cx.size() < cy.size()) return false;
        if (cx.lbd() > cy.lbd()) return true;
        if (cx.lbd() < cy.lbd()) return false;
        // The strict comparison makes two fully equal clauses compare false both ways, as sorting
        // requires.
        return cx.activity() < cy.activity();
    }
};
}  // namespace

void ParallelSolver::reduceDB() {
    reductions++;
    bool panic = panicModeIsEnabled();
    if (chanseok) {
        sort(learntClauses, reduceDBAct_lt(ca));
    } else {
        // The last tenth in this order is protected for one round: of 200 clauses, those from
        // position 180 on. They have to be marked before the second sort, which mixes them with
        // the rest.
        sort(learntClauses, reduceDBAct_lt(ca));
        for (int i = learntClauses.size() * 90 / 100; i < learntClauses.size(); i++)
            ca[learntClauses[i]].setDeletable(false);
        sort(learntClauses, reduceDB_lt(ca));
        if (!panic && learntClauses.size() > 0) {
            if (ca[learntClauses[learntClauses.size() / 2]].lbd() <= 3) reduceInterval += specialIncReduceDB;
            if (ca[learntClauses.last()].lbd() <= 5) reduceInterval += specialIncReduceDB;
        }
    }

    // Learnt clauses: remove the worse half; the median LBD and the average
    // size become the limits of delayed export.
    int size = learntClauses.size();
    // Normally half the list is up for removal, 100 of 200. In panic mode the limit is the number
    // removed last time, so the old value must be read before it is reset below.
    int limit = panic ? lastRemovedLearnts : size / 2;
    lastRemovedLearnts = 0;
    double sizes = 0;
    int j = 0;
    for (int i = 0; i < size; i++) {
        ClauseRef cr = learntClauses[i];
        Clause& c = ca[cr];
        if (i == size / 2) goodLbdLimit = int(c.lbd());
        sizes += c.size();
        if (c.lbd() > 2 && c.size() > 2 && c.deletable() && !locked(c) && i < limit) {
            removeClause(cr, false);
            removedClauses++;
            lastRemovedLearnts++;
        } else {
            // A protected clause inside the range gives its place to the next one. With a limit of
            // 3 and the first clause protected, the limit becomes 4 and positions 1 to 3 can still
            // go. The protection is then lifted for the next round.
            if (!c.deletable()) limit++;
            c.setDeletable(true);
            learntClauses[j++] = cr;
        }
    }
    learntClauses.shrink(size - j);
    if (learntClauses.size() > 0) goodSizeLimit = int(sizes / double(learntClauses.size()) + 1.0);

    // One-watched (imported) clauses.
    int limit2 = panic ? lastRemovedOneWatched
                       : oneWatchedClauses.size() - (chanseok ? 4 : 2) * learntClauses.size();
    lastRemovedOneWatched = 0;
    dropPermanentFromOneWatched();
    // Outside panic mode the limit is the excess over twice the remaining learnt clauses: 1000
    // imports against 300 give 1000 - 600 = 400. With chanseok the factor 4 gives 1000 - 1200,
    // which is negative, and nothing is removed. Lists of 100 or fewer are left alone too.
    if (limit2 > 0 && oneWatchedClauses.size() > 100) {
        sort(oneWatchedClauses, oneWatched_lt(ca));
        int n = oneWatchedClauses.size();
        int k = 0;
        for (int i = 0; i < n; i++) {
            ClauseRef cr = oneWatchedClauses[i];
            Clause& c = ca[cr];
            if (c.lbd() > 2 && c.size() > 2 && c.deletable() && !locked(c) && i < limit2) {
                removeClause(cr, c.oneWatched());
                removedOneWatched++;
                lastRemovedOneWatched++;
            } else {
                if (!c.deletable()) limit2++;
                c.setDeletable(true);
                oneWatchedClauses[k++] = cr;
            }
        }
        oneWatchedClauses.shrink(n - k);
    }

    // Collection moves clauses, and an old lastLearnt could then equal the reference of an
    // unrelated clause and wrongly block its export.
    if (double(ca.wasted()) > double(ca.size()) * garbageFraction) {
        lastLearnt = clauseRefUndef;  // references change
        garbageCollect();
    }
}

// Called from the waiting thread while the search goes on, so it reads only published or atomic
// counters.
void ParallelSolver::reportProgress() {
    printf("c | %2d | %6d | %10d | %10d | %8d | %8d | %8d | %8d | %8d | %6.3f |\n", threadNumber,
           int(shownRestarts.load()), int(shownDecisions.load()), int(shownConflicts.load()),
           int(shownUsedProblemClauses.load()), shownLearnts.load(), int(exportedClauses.load()),
           int(importedClauses.load()), int(shownPromoted.load()), shownProgress.load() * 100);
}

}  // namespace Arvok
