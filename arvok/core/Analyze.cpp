// Conflict analysis: first-UIP learning, minimisation of the learnt clause
// (recursive self-subsumption, then resolution with binary clauses of the
// asserting literal), LBD computation, and the final-conflict analysis of
// failed assumptions.
#include "arvok/core/Solver.h"

namespace Arvok {

// Moves a clause from the learnt list to the permanent list.  The Chanseok
// Oh strategy keeps every clause whose LBD drops to `co` or below for ever.
static void makePermanent(Solver& s, ClauseRef cr) {
    Clause& c = s.ca[cr];
    c.setLearnt(false);
    for (int i = 0; i < s.learntClauses.size(); i++)
        if (s.learntClauses[i] == cr) {
            s.learntClauses[i] = s.learntClauses.last();
            s.learntClauses.pop();
            break;
        }
    s.keptLearnts.push(cr);
    s.permanentLearntCount++;
}

void Solver::analyze(ClauseRef confl, vec<Lit>& outLearnt, vec<Lit>& selectors, int& outBtlevel, unsigned& lbd,
                     unsigned& sizeWithoutSelectors) {
    int pathCount = 0;
    Lit p = litUndef;
    outLearnt.clear();
    selectors.clear();
    outLearnt.push();  // room for the asserting literal
    int index = trail.size() - 1;
    // Locals for arrays that do not move during the analysis: stores to the
    // one-byte flags may alias anything and would force reloads of members.
    char* const seen = seenFlags.begin();
    const VarInfo* const info = varInfo.begin();
    const Lit* const trailLits = trail.begin();
    const int conflictLevel = decisionLevel();

    do {
        Clause& c = ca[confl];
        // A binary reason may hold its true literal second.
        if (p != litUndef && c.size() == 2 && value(c[0]) == lFalse) {
            Lit tmp = c[0];
            c[0] = c[1];
            c[1] = tmp;
        }

        if (c.learnt()) {
            parallelImportClauseDuringConflictAnalysis(c, confl);
            bumpClauseActivity(c);
        } else if (!c.usedInAnalysis()) {
            c.setUsedInAnalysis(true);
            usedProblemClauses++;
        }

        // A learnt clause met again gets its LBD refreshed when it improved.
        if (c.learnt() && c.lbd() > 2) {
            unsigned n = computeLBD(c, c.size());
            if (n + 1 < c.lbd()) {
                if (c.lbd() <= minLBDFrozenClause) c.setDeletable(false);
                if (chanseok && n <= unsigned(co)) makePermanent(*this, confl);
                else c.setLBD(n);
            }
        }

        for (int j = (p == litUndef) ? 0 : 1; j < c.size(); j++) {
            Lit q = c[j];
            Var v = var(q);
            if (seen[v] || info[v].level == 0) continue;
            bumpVarActivity(v);
            forcedPhase[v] = sign(q) ? 1 : -1;
            seen[v] = 1;
            if (info[v].level >= conflictLevel) {
                pathCount++;
                if (info[v].reason != clauseRefUndef && ca[info[v].reason].learnt()) lastLevelImplied.push(q);
            } else {
                outLearnt.push(q);
            }
        }

        while (!seen[var(trailLits[index--])]) {}
        p = trailLits[index + 1];
        confl = reason(var(p));
        seenFlags[var(p)] = 0;
        pathCount--;
    } while (pathCount > 0);
    outLearnt[0] = ~p;

    outLearnt.copyTo(clearList);
    int i, j;
    if (ccminMode == 2) {
        clearList.capacity(nVars());  // litRedundant writes without checks
        analysisStack.capacity(nVars());
        uint32_t abstractLevels = 0;
        for (i = 1; i < outLearnt.size(); i++) abstractLevels |= abstractLevel(var(outLearnt[i]));
        for (i = j = 1; i < outLearnt.size(); i++)
            if (reason(var(outLearnt[i])) == clauseRefUndef || !litRedundant(outLearnt[i], abstractLevels))
                outLearnt[j++] = outLearnt[i];
    } else if (ccminMode == 1) {
        for (i = j = 1; i < outLearnt.size(); i++) {
            Var x = var(outLearnt[i]);
            if (reason(x) == clauseRefUndef) {
                outLearnt[j++] = outLearnt[i];
                continue;
            }
            const Clause& c = ca[reason(x)];
            for (int k = c.size() == 2 ? 0 : 1; k < c.size(); k++) {
                Var y = var(c[k]);
                if (!seenFlags[y] && level(y) > 0) {
                    outLearnt[j++] = outLearnt[i];
                    break;
                }
            }
        }
    } else {
        i = j = outLearnt.size();
    }
    outLearnt.shrink_(i - j);

    if (outLearnt.size() <= minSizeMinimizingClause) minimisationWithBinaryResolution(outLearnt);

    if (outLearnt.size() == 1) {
        outBtlevel = 0;
    } else {
        int maxI = 1;
        for (int k = 2; k < outLearnt.size(); k++)
            if (level(var(outLearnt[k])) > level(var(outLearnt[maxI]))) maxI = k;
        Lit tmp = outLearnt[maxI];
        outLearnt[maxI] = outLearnt[1];
        outLearnt[1] = tmp;
        outBtlevel = level(var(tmp));
    }

    sizeWithoutSelectors = unsigned(outLearnt.size());
    lbd = computeLBD(outLearnt, outLearnt.size());

    // Literals of the conflict level implied by good learnt clauses get an
    // extra bump: they are likely to be implied again soon.
    for (int k = 0; k < lastLevelImplied.size(); k++) {
        Var v = var(lastLevelImplied[k]);
        if (ca[reason(v)].lbd() < lbd) bumpVarActivity(v);
    }
    lastLevelImplied.clear();

    for (int k = 0; k < clearList.size(); k++) seen[var(clearList[k])] = 0;
}

bool Solver::litRedundant(Lit p, uint32_t abstractLevels) {
    // A variable enters the stack and the clear list only when its seen flag
    // is set, so neither holds more than nVars() literals (analyze reserves
    // that much) and the loop writes them through local pointers: stores to
    // the one-byte flags may alias anything, and members would otherwise be
    // reloaded after each of them.
    char* const seen = seenFlags.begin();
    const VarInfo* const info = varInfo.begin();
    const uint8_t* const litValues = literalValues.begin();
    uint32_t* const arena = ca.words();
    Lit* const stack = analysisStack.begin();
    Lit* const cleared = clearList.begin();
    const int top = clearList.size();
    int clearSize = top;
    int stackSize = 0;
    stack[stackSize++] = p;
    while (stackSize > 0) {
        Lit x = stack[--stackSize];
        ClauseRef r = info[var(x)].reason;
        Lit* lits = reinterpret_cast<Lit*>(arena + r + 2);
        const int size = int(arena[r + 1]);
        if (size == 2 && litValues[toInt(lits[0])] == 1) {
            Lit tmp = lits[0];
            lits[0] = lits[1];
            lits[1] = tmp;
        }
        for (int i = 1; i < size; i++) {
            Lit q = lits[i];
            Var v = var(q);
            if (seen[v] || info[v].level == 0) continue;
            if (info[v].reason != clauseRefUndef && ((1u << (info[v].level & 31)) & abstractLevels) != 0) {
                seen[v] = 1;
                stack[stackSize++] = q;
                cleared[clearSize++] = q;
            } else {
                for (int j = top; j < clearSize; j++) seen[var(cleared[j])] = 0;
                clearList.setSize_(top);
                analysisStack.setSize_(stackSize);
                return false;
            }
        }
    }
    clearList.setSize_(clearSize);
    analysisStack.setSize_(0);
    return true;
}

// Drops literals of the learnt clause that are implied, through a binary
// clause, by the negation of the asserting literal.
void Solver::minimisationWithBinaryResolution(vec<Lit>& outLearnt) {
    unsigned n = computeLBD(outLearnt, outLearnt.size());
    if (n > unsigned(minLBDMinimizingClause)) return;
    Lit p = ~outLearnt[0];
    analysisStamp++;
    for (int i = 1; i < outLearnt.size(); i++) levelStamps[var(outLearnt[i])] = analysisStamp;

    vec<Watcher>& wbin = binaryWatches[p];
    int nb = 0;
    for (int k = 0; k < wbin.size(); k++) {
        Lit imp = wbin[k].blocker;
        if (levelStamps[var(imp)] == analysisStamp && value(imp) == lTrue) {
            nb++;
            levelStamps[var(imp)] = analysisStamp - 1;
        }
    }
    if (nb == 0) return;
    binaryMinimisedCount++;
    int last = outLearnt.size() - 1;
    for (int i = 1; i < outLearnt.size() - nb; i++) {
        if (levelStamps[var(outLearnt[i])] != analysisStamp) {
            Lit tmp = outLearnt[last];
            outLearnt[last] = outLearnt[i];
            outLearnt[i] = tmp;
            last--;
            i--;
        }
    }
    outLearnt.shrink_(nb);
}

void Solver::analyzeFinal(Lit p, vec<Lit>& outConflict) {
    outConflict.clear();
    outConflict.push(p);
    if (decisionLevel() == 0) return;
    seenFlags[var(p)] = 1;
    for (int i = trail.size() - 1; i >= trailLimits[0]; i--) {
        Var x = var(trail[i]);
        if (!seenFlags[x]) continue;
        if (reason(x) == clauseRefUndef) {
            outConflict.push(~trail[i]);
        } else {
            const Clause& c = ca[reason(x)];
            for (int j = c.size() == 2 ? 0 : 1; j < c.size(); j++)
                if (level(var(c[j])) > 0) seenFlags[var(c[j])] = 1;
        }
        seenFlags[x] = 0;
    }
    seenFlags[var(p)] = 0;
}

}  // namespace Arvok
