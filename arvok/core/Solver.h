// Arvok::Solver — an incremental CDCL SAT solver.
//
// Usage:
//
//     Arvok::Solver s;
//     Arvok::Var a = s.newVar(), b = s.newVar();
//     Arvok::vec<Arvok::Lit> c;
//     c.push(Arvok::mkLit(a)); c.push(Arvok::mkLit(b));
//     s.addClause(c);                       // (a or b)
//     s.assumptions.push(~Arvok::mkLit(a)); // assume not a
//     if (s.solve_(true, false) == Arvok::lTrue) { ... s.model[b] ... }
//
// A solver is created empty, receives variables and clauses at decision level
// 0 and may be solved any number of times under different assumptions; learnt
// clauses, activities, phases and counters carry over between calls.  After a
// call the solver is back at level 0: `model` holds the values of a
// satisfiable answer, `conflict` the negations of the assumptions behind an
// unsatisfiable one (empty when the clauses alone are unsatisfiable, after
// which `ok` stays false).  Budgets (`conflictBudget`, `propagationBudget`,
// absolute counts, -1 = none) and `interruptRequested` are checked between
// restarts (with `budgetEveryDecision` set, after every conflict and before
// every decision as well); a call they stop returns lUndef.
//
// Search is LBD-driven: learnt clauses are ranked by their literal block
// distance, restarts are triggered when recent LBDs are bad compared with the
// long-term average and blocked when the trail grows unusually long, the
// clause database is halved on a growing schedule, and the better half of the
// learnt clauses is vivified once after each reduction.  After exactly
// 100000 conflicts the solver inspects its statistics once and may switch to
// another reduction schedule or restart policy.
//
// Derived solvers (the parallel portfolio) exchange clauses through the
// parallel* hooks, which do nothing here.
//
// The members are grouped below by the file that implements them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "arvok/core/Clause.h"
#include "arvok/core/Containers.h"
#include "arvok/core/Options.h"
#include "arvok/core/SolverTypes.h"
#include "arvok/core/WorkCounters.h"

namespace Arvok {

// Objects that can copy themselves (solvers handed to threads or adapters).
class Clone {
public:
    virtual Clone* clone() const = 0;
    virtual ~Clone() {}
};

class Solver : public Clone {
public:
    // ===== Outside face: construction, variables, clauses, solve (Solver.cpp) =====
    Solver();
    Solver(const Solver& from);  // the clone (Clone.cpp)
    Solver& operator=(const Solver&) = delete;

    Solver* clone() const override;  // Clone.cpp
    ~Solver() override;

    // New variable; `polarity` true means its negative literal is tried first.
    virtual Var newVar(bool polarity = true, bool decision = true);
    // Adds a problem clause at level 0 (the literals may be reordered and
    // simplified in place); false once the clause set is unsatisfiable.
    virtual bool addClause_(vec<Lit>& ps);
    bool addClause(const vec<Lit>& ps) {
        ps.copyTo(addBuffer);
        return addClause_(addBuffer);
    }
    bool addEmptyClause() { addBuffer.clear(); return addClause_(addBuffer); }
    bool addClause(Lit p) { addBuffer.clear(); addBuffer.push(p); return addClause_(addBuffer); }
    bool addClause(Lit p, Lit q) { addBuffer.clear(); addBuffer.push(p); addBuffer.push(q); return addClause_(addBuffer); }
    bool addClause(Lit p, Lit q, Lit r) {
        addBuffer.clear(); addBuffer.push(p); addBuffer.push(q); addBuffer.push(r);
        return addClause_(addBuffer);
    }

    void setDecisionVar(Var v, bool b);
    void setPolarity(Var v, bool b) { savedPhase[v] = char(b); }
    // The phase a solution-guided search returns to (`targetPhases`); `b`
    // true means the negative literal, as for setPolarity.
    void setTargetPhase(Var v, bool b) { targetPhase[v] = char(b); }

    // ===== Garbage collection (Reduce.cpp) =====
    virtual void garbageCollect();

    // ===== Extension hooks (Proof.cpp; no-ops in the single solver) =====
    virtual void parallelImportClauseDuringConflictAnalysis(Clause& c, ClauseRef cr);
    virtual bool parallelImportClauses();
    virtual void parallelImportUnaryClauses();
    virtual void parallelExportUnaryClause(Lit p);
    virtual void parallelExportClauseDuringSearch(Clause& c);
    virtual bool parallelJobIsFinished();
    virtual bool panicModeIsEnabled();

    // ===== Solve entry (Solver.cpp); both arguments are ignored here =====
    virtual lbool solve_(bool doSimp = true, bool turnOffSimp = false);

    // ===== Reduction and relocation (Reduce.cpp) =====
    virtual void reduceDB();
    virtual void relocAll(ClauseAllocator& to);

    // Convenience solve calls on top of solve_.
    bool solve() { budgetOff(); assumptions.clear(); return solve_() == lTrue; }
    bool solve(const vec<Lit>& assumps) { budgetOff(); assumps.copyTo(assumptions); return solve_() == lTrue; }
    lbool solveLimited(const vec<Lit>& assumps) { assumps.copyTo(assumptions); return solve_(); }
    bool okay() const { return ok; }

    // Budgets are absolute counts of conflicts / propagations.
    void setConfBudget(int64_t x) { conflictBudget = int64_t(conflictCount) + x; }
    void setPropBudget(int64_t x) { propagationBudget = int64_t(propagationCount) + x; }
    void budgetOff() { conflictBudget = propagationBudget = -1; }
    void interrupt() { interruptRequested = true; }
    void clearInterrupt() { interruptRequested = false; }
    bool withinBudget() const {
        return !interruptRequested && (conflictBudget < 0 || conflictCount < uint64_t(conflictBudget)) &&
               (propagationBudget < 0 || propagationCount < uint64_t(propagationBudget)) &&
               (terminateCallback == nullptr || terminateCallback(terminateState) == 0);
    }
    // An embedding program's stop request, polled with the budgets (so at
    // restarts, and after every conflict and before every decision with
    // `budgetEveryDecision`): a call is stopped (lUndef) once it returns
    // non-zero. Not copied by clone().
    int (*terminateCallback)(void*) = nullptr;
    void* terminateState = nullptr;

    // Queries.
    lbool value(Var x) const { return lbool(literalValues[2 * x]); }
    lbool value(Lit p) const { return lbool(literalValues[toInt(p)]); }
    lbool modelValue(Var x) const { return model[x]; }
    lbool modelValue(Lit p) const { return model[var(p)] ^ sign(p); }
    int nVars() const { return varInfo.size(); }
    int nAssigns() const { return trail.size(); }
    int nClauses() const { return problemClauses.size(); }
    int nLearnts() const { return learntClauses.size(); }
    int nFreeVars() const {
        return int(decisionVars) - (trailLimits.size() == 0 ? trail.size() : trailLimits[0]);
    }
    int decisionLevel() const { return trailLimits.size(); }
    int level(Var x) const { return varInfo[x].level; }
    ClauseRef reason(Var x) const { return varInfo[x].reason; }
    uint32_t abstractLevel(Var x) const { return 1u << (level(x) & 31); }
    const Clause& clause(ClauseRef cr) const { return ca[cr]; }
    Clause& clause(ClauseRef cr) { return ca[cr]; }

    // ===== Settings: copies of the options, taken at construction =====
    double K;                      // restart when recent LBD average * K > global average
    double R;                      // block restarts when trail > R * recent trail average
    double szLBDQueue;             // LBD window size
    double szTrailQueue;           // trail window size
    int firstReduceDB;             // first reduction interval (Chanseok Oh: learnt-list bound)
    int incReduceDB;               // interval increment per reduction
    int specialIncReduceDB;        // extra increment when the learnt clauses are good
    unsigned minLBDFrozenClause;   // protect improving clauses up to this LBD
    bool chanseok;                 // Chanseok Oh schedule: keep every learnt clause of LBD <= co
    int co;
    int minSizeMinimizingClause;   // binary-resolution minimisation bounds
    int minLBDMinimizingClause;
    bool lcm;                      // vivify learnt clauses
    bool lcmUpdate;                // let vivification lower LBDs
    double varDecay;               // grows towards maxVarDecay during search
    double maxVarDecay;
    double clauseDecay;
    double randomVarFreq;
    double randomSeed;
    int ccminMode;                 // 0 none, 1 basic, 2 recursive minimisation
    int phaseSaving;               // 0 none, 1 deepest level only, 2 full
    bool rndInit;                  // random initial activities
    double garbageFraction;        // wasted fraction of the arena that triggers GC
    bool gr;                       // conflict-count reduction schedule
    bool useLuby;                  // option "luby": Luby restarts instead of LBD restarts
    unsigned rinc;                 // Luby base
    int lubyFactor;                // Luby unit
    bool phaseRestart;             // random phases in the first descent after a restart
    bool fixPhaseRestart;          // random phases on the first 7 levels
    bool adapt;                    // one-time strategy adaptation
    bool forceunsat;               // conflict phases in the first descent after a restart

    // Fixed parameters (no option).
    int verbosity = 0;
    int statsInterval = 10000;
    bool randomPolarity = false;
    bool randomizeFirstDescent = false;
    bool purgeSatisfied = true;
    bool useOneWatched = false;
    bool promoteOneWatched = true;
    FILE* proofOutput = nullptr;
    bool proofEnabled = false;
    bool proofBinary = false;
    int64_t conflictBudget = -1;
    int64_t propagationBudget = -1;
    bool interruptRequested = false;
    // Off: budgets end a call only at a restart, so a call may run past its
    // budget until the next one. On: a call also stops after the conflict
    // that spends the conflict budget and before any decision once a budget
    // is spent (for callers whose budgets must hold).
    bool budgetEveryDecision = false;
    // Solution-guided search towards the phases set by setTargetPhase (for a
    // caller that keeps a best model and wants each call to search near it).
    // 0: off, the targets are not read. 1: every restart returns the saved
    // phases of the targeted variables to their targets, and the first
    // descent after it decides them so (before the conflict phases of
    // `forceunsat`). 2: every decision on a targeted variable takes its
    // target.
    int targetPhases = 0;

    // ===== Results and inputs =====
    vec<lbool> model;        // values of the last satisfiable answer
    vec<Lit> conflict;       // negated assumptions of the last unsatisfiable answer
    vec<Lit> assumptions;    // assumption i is decided at level i + 1
    vec<Lit> addBuffer;      // scratch copy for addClause
    bool ok = true;          // false once the clauses are unsatisfiable at level 0

    // ===== Statistics =====
    uint64_t solveCount = 0, restartCount = 0, decisionCount = 0, conflictCount = 0;
    uint64_t propagationCount = 0;       // literals propagated
    uint64_t noDecisionConflicts = 0;    // conflicts with no decision since the previous one
    uint64_t sumDecisionLevels = 0, sumTrailSizes = 0, sumLearntSizes = 0;
    uint64_t blockedRestarts = 0, blockingSearches = 0, lastBlockAtRestart = 0;
    uint64_t unitLearnts = 0, binaryLearnts = 0, glueLearnts = 0;  // glue: LBD <= 2
    uint64_t randomDecisions = 0;
    uint64_t decisionVars = 0;           // number of decision variables
    uint64_t permanentLearntCount = 0;   // learnt clauses moved to keptLearnts
    uint64_t usedProblemClauses = 0;     // problem clauses met in some analysis
    uint64_t binaryMinimisedCount = 0;   // learnt clauses shortened by binary resolution
    uint64_t problemLiterals = 0, learntLiterals = 0;  // literals in attached clauses
    uint64_t promotedCount = 0;          // one-watched clauses promoted
    uint64_t reductions = 0, removedClauses = 0;
    uint64_t vivifyCalls = 0, vivifyShortened = 0;
    int satCalls = 0, unsatCalls = 0;
    double satTime = 0, unsatTime = 0;   // user CPU seconds
    WorkCounters work;                   // filled only in a work-counting build

    // ===== Clause store (Clause.h, Reduce.cpp) =====
    ClauseAllocator ca{ClauseAllocator::DefaultCapacity};
    vec<ClauseRef> problemClauses;
    vec<ClauseRef> learntClauses;
    vec<ClauseRef> keptLearnts;          // permanent learnt clauses (no `learnt` flag)
    vec<ClauseRef> oneWatchedClauses;    // clauses of the one-watched lists

    // ===== Assignment, watches and propagation (Propagate.cpp) =====
    struct Watcher {
        ClauseRef cref;
        Lit blocker;  // a literal of the clause; when true the clause is skipped
        bool operator==(const Watcher& w) const { return cref == w.cref; }
        bool operator!=(const Watcher& w) const { return cref != w.cref; }
    };
    struct WatcherDeleted {
        const ClauseAllocator& ca;
        explicit WatcherDeleted(const ClauseAllocator& c) : ca(c) {}
        bool operator()(const Watcher& w) const { return ca[w.cref].mark() == 1; }
    };
    typedef OccLists<Lit, vec<Watcher>, WatcherDeleted> WatchLists;

    WatchLists binaryWatches{WatcherDeleted(ca)};
    WatchLists longWatches{WatcherDeleted(ca)};
    WatchLists oneWatchedLists{WatcherDeleted(ca)};
    // The assignment, per literal (index toInt(p)): 0 true, 1 false, 2
    // undefined. Propagation reads it: one load per literal, no shift or sign.
    vec<uint8_t> literalValues;
    vec<VarInfo> varInfo;
    vec<char> savedPhase;      // 1 = decide the negative literal
    static constexpr char kNoTarget = 2;
    vec<char> targetPhase;     // as savedPhase, or kNoTarget (see targetPhases)
    vec<char> isDecisionVar;
    vec<Lit> trail;
    vec<int> trailLimits;      // trailLimits[d - 1]: where level d begins
    int propagationHead = 0;

    void newDecisionLevel() { trailLimits.push(trail.size()); }
    void setLiteralValues(Lit p) {  // p becomes true
        literalValues[toInt(p)] = 0;
        literalValues[toInt(p) ^ 1] = 1;
    }
    void clearLiteralValues(Var x) {
        literalValues[2 * x] = 2;
        literalValues[2 * x + 1] = 2;
    }
    void uncheckedEnqueue(Lit p, ClauseRef from = clauseRefUndef) {
        setLiteralValues(p);
        varInfo[var(p)] = mkVarData(from, decisionLevel());
        trail.push_(p);
    }
    void cancelUntil(int level);
    void insertVarOrder(Var x) {
        if (!orderHeap.inHeap(x) && isDecisionVar[x]) orderHeap.insert(x);
    }
    void attachClause(ClauseRef cr);
    void detachClause(ClauseRef cr, bool strict = false);
    void attachClausePurgatory(ClauseRef cr);
    void detachClausePurgatory(ClauseRef cr, bool strict = false);
    bool satisfied(const Clause& c) const;
    bool locked(const Clause& c) const {
        ClauseRef cr = ca.ael(&c);
        if (c.size() > 2)
            return value(c[0]) == lTrue && reason(var(c[0])) == cr;
        return (value(c[0]) == lTrue && reason(var(c[0])) == cr) ||
               (value(c[1]) == lTrue && reason(var(c[1])) == cr);
    }
    bool removed(ClauseRef cr) const { return ca[cr].mark() == 1; }
    ClauseRef propagate();
    ClauseRef propagateUnaryWatches(Lit p);

    // ===== Conflict analysis (Analyze.cpp) =====
    struct VarOrderLt {
        const vec<double>& activity;
        bool operator()(Var x, Var y) const { return activity[x] > activity[y]; }
        explicit VarOrderLt(const vec<double>& act) : activity(act) {}
    };

    vec<double> varActivity;
    Heap<VarOrderLt> orderHeap{VarOrderLt(varActivity)};
    double varIncrement = 1;
    double clauseIncrement = 1;
    vec<signed char> forcedPhase;   // conflict phase: +1 / -1, 0 = none
    vec<char> seenFlags;
    vec<unsigned> levelStamps;
    unsigned analysisStamp = 0;
    vec<Lit> analysisStack;
    vec<Lit> clearList;
    vec<Lit> lastLevelImplied;

    void analyze(ClauseRef confl, vec<Lit>& outLearnt, vec<Lit>& selectors, int& outBtlevel, unsigned& lbd,
                 unsigned& sizeWithoutSelectors);
    bool litRedundant(Lit p, uint32_t abstractLevels);
    void minimisationWithBinaryResolution(vec<Lit>& outLearnt);
    void analyzeFinal(Lit p, vec<Lit>& outConflict);
    template <class Lits>
    unsigned computeLBD(const Lits& lits, int count);
    void bumpVarActivity(Var v) { bumpVarActivity(v, varIncrement); }
    void bumpVarActivity(Var v, double inc);
    void bumpClauseActivity(Clause& c);
    void decayVarActivity() { varIncrement *= (1 / varDecay); }
    void decayClauseActivity() { clauseIncrement *= (1 / clauseDecay); }

    // ===== Search, restarts, decisions and adaptation (Search.cpp) =====
    MovingWindow lbdWindow;
    MovingWindow trailWindow;
    float lbdSum = 0;
    uint64_t conflictsForAverage = 0;
    int reduceInterval;
    uint64_t nextReduceIndex = 1;
    int vivifyPending = 1;
    bool freshDescent = false;
    uint32_t randomPhaseWord = 0;
    bool adaptPending;
    double progressEstimateValue = 0;
    vec<Lit> learntClause;           // scratch of search
    vec<Lit> selectors;              // always empty in this solver

    lbool search(int nofConflicts);
    Lit pickBranchLit();
    void adaptSolver();
    static double luby(double y, int x);
    double progressEstimate() const;
    void rebuildOrderHeap();
    void bumpForceUNSAT(Lit q) { forcedPhase[var(q)] = sign(q) ? -1 : 1; }
    void printSearchStatsLine();

    static double drand(double& seed) {
        seed *= 1389796;
        int q = int(seed / 2147483647);
        seed -= double(q) * 2147483647;
        return seed / 2147483647;
    }
    static int irand(double& seed, int size) { return int(drand(seed) * size); }

    // ===== Reduction, simplification, garbage collection (Reduce.cpp) =====
    int assignsAtLastSimplify = -1;
    int64_t propagationsSinceSimplify = 0;

    void removeClause(ClauseRef cr, bool inOneWatched = false);
    void removeSatisfied(vec<ClauseRef>& cs);
    bool simplify();
    void checkGarbage() {
        if (double(ca.wasted()) > double(ca.size()) * garbageFraction) garbageCollect();
    }

    // ===== Vivification of learnt clauses (lcm.cpp, module mod-vivify) =====
    int trailMark = 0;
    vec<Lit> vivifyLearnt;
    vec<ClauseRef> vivifyReasons;

    bool simplifyAll();
    void simplifyLearnt(Clause& c);
    ClauseRef simplePropagate();
    ClauseRef simplePropagateUnaryWatches(Lit p);
    void simpleAnalyze(ClauseRef confl, vec<Lit>& outLearnt, vec<ClauseRef>& reasons, bool startsWithTrue);
    void simpleUncheckEnqueue(Lit p, ClauseRef from = clauseRefUndef) {
        setLiteralValues(p);
        varInfo[var(p)].reason = from;
        trail.push_(p);
    }
    void cancelUntilTrailRecord();

    // ===== Cloning, incremental switch, DIMACS, statistics (Clone.cpp) =====
    int incrementalMode = 0;
    int initialVarCount = 2147483647;

    void setIncrementalMode();
    bool isIncremental() const { return incrementalMode != 0; }
    void initNbInitialVars(int n) { initialVarCount = n; }
    void toDimacs(const char* file, const vec<Lit>& assumps);
    void toDimacs(FILE* f, const vec<Lit>& assumps);
    void toDimacs(FILE* f, Clause& c, vec<Var>& map, Var& max);
    void printIncrementalStats();

    // ===== Proof output (Proof.cpp) =====
    template <class Lits>
    void proofAdd(const Lits& lits) {
        if (proofEnabled) writeProofLine(lits, false);
    }
    template <class Lits>
    void proofDelete(const Lits& lits) {
        if (proofEnabled) writeProofLine(lits, true);
    }
    template <class Lits>
    void writeProofLine(const Lits& lits, bool deletion) {
        startProofLine(deletion);
        for (int i = 0; i < lits.size(); i++) writeProofLit(lits[i]);
        endProofLine();
    }
    void startProofLine(bool deletion);
    void writeProofLit(Lit p);
    void endProofLine();

    // ===== Construction helpers (Solver.cpp) =====
    void printBanner();
    static double cpuTime();
};

// Clause orders of the reduction (Reduce.cpp): the "less" clauses come first
// and are the first candidates for deletion.
//
// The part every reduction order shares: binary clauses are never candidates,
// so they come last (and equal among themselves). Sets `less` and returns true
// when a binary clause decides the order; false when the clauses' other
// properties must decide.
inline bool binaryClausesLast(const Clause& cx, const Clause& cy, bool& less) {
    less = cx.size() > 2 && cy.size() == 2;
    return less || (cx.size() == 2 && cy.size() >= 2);
}

struct reduceDB_lt {
    const ClauseAllocator& ca;
    explicit reduceDB_lt(const ClauseAllocator& c) : ca(c) {}
    bool operator()(ClauseRef x, ClauseRef y) const {
        const Clause& cx = ca[x];
        const Clause& cy = ca[y];
        bool less;
        if (binaryClausesLast(cx, cy, less)) return less;
        if (cx.lbd() > cy.lbd()) return true;
        if (cx.lbd() < cy.lbd()) return false;
        return cx.activity() < cy.activity();
    }
};

struct reduceDBAct_lt {
    const ClauseAllocator& ca;
    explicit reduceDBAct_lt(const ClauseAllocator& c) : ca(c) {}
    bool operator()(ClauseRef x, ClauseRef y) const {
        const Clause& cx = ca[x];
        const Clause& cy = ca[y];
        bool less;
        if (binaryClausesLast(cx, cy, less)) return less;
        return cx.activity() < cy.activity();
    }
};

// ---------------------------------------------------------------------------
// Inline bodies used on the hot paths.

template <class Lits>
unsigned Solver::computeLBD(const Lits& lits, int count) {
    unsigned nblevels = 0;
    analysisStamp++;
    for (int i = 0; i < count; i++) {
        int l = level(var(lits[i]));
        if (levelStamps[l] != analysisStamp) {
            levelStamps[l] = analysisStamp;
            nblevels++;
        }
    }
    return nblevels;
}

inline void Solver::bumpVarActivity(Var v, double inc) {
    if ((varActivity[v] += inc) > 1e100) {
        for (int i = 0; i < nVars(); i++) varActivity[i] *= 1e-100;
        varIncrement *= 1e-100;
    }
    if (orderHeap.inHeap(v)) orderHeap.decrease(v);
}

inline void Solver::bumpClauseActivity(Clause& c) {
    c.activity() = float(double(c.activity()) + clauseIncrement);
    if (c.activity() > 1e20f) {
        for (int i = 0; i < learntClauses.size(); i++) ca[learntClauses[i]].activity() *= 1e-20f;
        clauseIncrement *= 1e-20;
    }
}

}  // namespace Arvok
