// The solver's outside face: clauses, solve calls under assumptions,
// budgets, clones, DIMACS dumps, and random incremental use checked
// against brute force.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "helpers.h"
#include "tests/sat/cnf_support.h"

using namespace Arvok;
using namespace arvoktest;

// Each step relies on the facts left by the one before. The unit -3 must come before {3, 1, 4, 2},
// because a literal can only be dropped once it is already false at level 0. Units become facts
// and are not counted by nClauses, so the final 2 are {1, 2} and {1, 4, 2}.
TEST(AddClause, SimplifiesAtLevelZero) {
    Solver s;
    EXPECT_TRUE(add(s, {1, -1}));  // tautology: nothing stored
    EXPECT_EQ(s.nClauses(), 0);
    EXPECT_TRUE(add(s, {1, 1, 2}));
    ASSERT_EQ(s.nClauses(), 1);
    EXPECT_EQ(dimacs(s.ca[s.problemClauses[0]]), (std::vector<int>{1, 2}));
    EXPECT_TRUE(add(s, {-3}));
    EXPECT_TRUE(add(s, {3, 1, 4, 2}));  // false literal 3 dropped
    EXPECT_EQ(s.ca[s.problemClauses[1]].size(), 3);
    EXPECT_TRUE(add(s, {-3, 5}));  // satisfied: not stored
    EXPECT_EQ(s.nClauses(), 2);
    // This clause goes straight to addClause rather than through the add helper, and variable 6
    // has appeared nowhere yet, so the variables are created first. The literals are given in
    // descending order so that sorting in place would show up at index 0.
    addVars(s, 6);
    vec<Lit> mine = lits({6, 5});
    s.addClause(mine);
    EXPECT_EQ(mine[0], L(6));  // the caller's vector is left as it was
}

// An empty conflict together with lFalse means the clauses alone are unsatisfiable, with no
// assumption to blame. The random test below relies on this to tell the two kinds of failure
// apart.
TEST(AddClause, EmptyClauseMakesEverySolveFail) {
    Solver s;
    add(s, {1, 2});
    vec<Lit> empty;
    EXPECT_FALSE(s.addClause(empty));
    EXPECT_FALSE(s.ok);
    EXPECT_FALSE(add(s, {3}));  // ignored once not ok
    EXPECT_EQ(s.solve_(), lFalse);
    EXPECT_EQ(s.conflict.size(), 0);
}

// The formula leaves two ways out, so the clauses are checked rather than one fixed model. With 1
// true, 3 follows, then -2, then 4; with 1 false, 2 follows, then -3, and 4 is free. The values
// are read after the solver has returned to level 0, so they must come from the saved model and
// not from the trail.
TEST(Solve, ModelSatisfiesTheClauses) {
    Solver s;
    add(s, {1, 2});
    add(s, {-1, 3});
    add(s, {-2, -3});
    add(s, {-3, 2, 4});
    ASSERT_EQ(s.solve_(), lTrue);
    ASSERT_EQ(s.model.size(), 4);
    EXPECT_EQ(s.decisionLevel(), 0);
    auto t = [&](int d) { return s.modelValue(L(d)) == lTrue; };
    EXPECT_TRUE(t(1) || t(2));
    EXPECT_TRUE(t(-1) || t(3));
    EXPECT_TRUE(t(-2) || t(-3));
    EXPECT_TRUE(t(-3) || t(2) || t(4));
    EXPECT_EQ(s.satCalls, 1);
}

// The conflict holds the negations of the assumptions responsible, so assuming 1 and -1 yields -1
// and 1. A failure under assumptions leaves ok true, and the same solver must answer again once
// they are gone. The assumptions member keeps its contents between calls, hence the explicit
// clear.
TEST(Solve, ContradictoryAssumptionsGiveBothInTheConflict) {
    Solver s;
    addVars(s, 2);
    s.assumptions.push(L(1));
    s.assumptions.push(L(-1));
    EXPECT_EQ(s.solve_(), lFalse);
    EXPECT_EQ(dimacs(s.conflict), (std::vector<int>{1, -1}));
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.model.size(), 0);
    s.assumptions.clear();
    EXPECT_EQ(s.solve_(), lTrue);
}

// Assumption 1 is already false at level 0, so it fails on its own. Assumption 2 plays no part and
// must not show up in the conflict.
TEST(Solve, AssumptionRefutedByAUnit) {
    Solver s;
    add(s, {-1});
    add(s, {1, 2, 3});
    s.assumptions.push(L(1));
    s.assumptions.push(L(2));
    EXPECT_EQ(s.solve_(), lFalse);
    EXPECT_EQ(dimacs(s.conflict), (std::vector<int>{-1}));
    EXPECT_TRUE(s.ok);
}

// Seven assumptions over three variables: if each takes a decision level, even when it already
// holds, anything indexed by level cannot be sized by the number of variables. Assuming 1 gives 2
// and then 3, so -3 is false when its turn comes. The conflict starts with its negation, 3, and
// ends with -1, the negation of the assumption behind it.
TEST(Solve, RepeatedAssumptionsOpenMoreLevelsThanVariables) {
    Solver s;
    add(s, {-1, 2});
    add(s, {-2, -1, 3});
    for (int i = 0; i < 6; i++) s.assumptions.push(L(1));
    s.assumptions.push(L(-3));
    EXPECT_EQ(s.solve_(), lFalse);
    std::vector<int> c = dimacs(s.conflict);
    EXPECT_EQ(c.front(), 3);
    EXPECT_EQ(c.back(), -1);
}

TEST(Solve, BudgetsStopBetweenSearchCallsWithUnknown) {
    Solver s;
    addPigeonhole(s, 9, 8);
    // conflictBudget is a limit on the running conflictCount, not an allowance per call, so
    // storing the current count leaves nothing to spend. setConfBudget below takes a relative
    // number instead and adds the current count itself.
    s.conflictBudget = int64_t(s.conflictCount);  // no further conflict allowed
    EXPECT_EQ(s.solve_(), lUndef);
    EXPECT_EQ(s.restartCount, 1u);  // one whole search call ran
    EXPECT_GT(s.conflictCount, 0u);
    EXPECT_EQ(s.model.size(), 0);
    EXPECT_EQ(s.decisionLevel(), 0);
    EXPECT_TRUE(s.ok);

    uint64_t before = s.conflictCount;
    s.setConfBudget(200);
    EXPECT_EQ(s.solve_(), lUndef);
    EXPECT_GE(s.conflictCount, before + 200);

    s.budgetOff();
    s.setPropBudget(1000);
    EXPECT_EQ(s.solve_(), lUndef);
    // The budgets are switched off first so that only the interrupt flag can stop the next call.
    // The test then clears the flag itself.
    s.budgetOff();
    s.interruptRequested = true;
    EXPECT_EQ(s.solve_(), lUndef);
    s.interruptRequested = false;
    EXPECT_TRUE(s.ok);

    Solver small;
    addPigeonhole(small, 6, 5);
    small.setConfBudget(1000000);  // large enough: the answer comes first
    EXPECT_EQ(small.solve_(), lFalse);
    EXPECT_FALSE(small.ok);
}

// With budgetEveryDecision a call stops right after its last allowed
// conflict instead of at the next restart; without it the same budget is
// overrun on this instance.
TEST(Solve, BudgetCheckedBeforeEveryDecisionHoldsExactly) {
    for (bool strict : {false, true}) {
        Solver s;
        // The instance has to be hard enough that all twenty calls end without an answer, even in
        // the loose mode where a call may run far beyond three conflicts.
        addPigeonhole(s, 10, 9);
        s.budgetEveryDecision = strict;
        for (int call = 0; call < 20; call++) {
            uint64_t before = s.conflictCount;
            s.setConfBudget(3);
            ASSERT_EQ(s.solve_(), lUndef);
            EXPECT_EQ(s.decisionLevel(), 0);
            if (strict) {
                EXPECT_EQ(s.conflictCount, before + 3) << "call " << call;
            }
        }
        // Had every call kept to its budget, the total would be at most 20 * 3 = 60.
        if (!strict) {
            EXPECT_GT(s.conflictCount, 60u);  // some call ran past its three conflicts
        }
    }
}

// A clone takes over problem clauses, learnt clauses and the clause arena but starts its
// statistics at zero. The caller owns the returned solver and deletes it.
TEST(Clone, IsIndependentAndAnswersAlike) {
    Solver s;
    addPigeonhole(s, 7, 6);
    s.conflictBudget = int64_t(s.conflictCount) + 100;
    EXPECT_EQ(s.solve_(), lUndef);  // leaves learnt clauses behind
    Solver* c = s.clone();
    EXPECT_EQ(c->conflictCount, 0u);
    EXPECT_EQ(c->restartCount, 0u);
    EXPECT_EQ(c->nClauses(), s.nClauses());
    EXPECT_EQ(c->nLearnts(), s.nLearnts());
    EXPECT_EQ(c->ca.size(), s.ca.size());
    // Lifts any limit the clone may have taken from its source, so that it can run on to the
    // answer.
    c->budgetOff();
    EXPECT_EQ(c->solve_(), lFalse);
    EXPECT_FALSE(c->ok);
    EXPECT_TRUE(s.ok);  // the source is untouched
    delete c;

    Solver t;
    add(t, {1, 2});
    Solver* u = t.clone();
    // -1 forces 2 through the shared clause {1, 2}, and -2 then contradicts it. Only u may fail; t
    // must remain satisfiable.
    add(*u, {-1});
    add(*u, {-2});
    EXPECT_FALSE(u->ok);
    EXPECT_EQ(u->solve_(), lFalse);
    EXPECT_EQ(t.solve_(), lTrue);
    Solver* w = u->clone();  // a clone of a failed solver fails too
    EXPECT_EQ(w->solve_(), lFalse);
    delete u;
    delete w;
}

static std::string dump(Solver& s, const vec<Lit>& assumps) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    s.toDimacs(f, assumps);
    // open_memstream guarantees buf and len only after a flush or close, so the stream is closed
    // before the string is built. The buffer is then the caller's to free.
    fclose(f);
    std::string out(buf, len);
    free(buf);
    return out;
}

TEST(Dimacs, RenumbersTheVariablesOfUnsatisfiedClauses) {
    Solver s;
    addVars(s, 8);
    add(s, {3, -7, 1});
    add(s, {2, 5});
    add(s, {-1});
    add(s, {2});
    // {2, 5} is satisfied by the fact 2 and left out, and the false literal 1 is dropped from the
    // first clause. What remains is 3 and -7, renumbered to 1 and -2.
    EXPECT_EQ(dump(s, vec<Lit>()), "p cnf 2 1\n1 -2 0\n");
    vec<Lit> as = lits({-8});
    // The assumption is written as a unit clause and counted in the header. Variable 8 gets number
    // 3, after the two variables of the clause.
    EXPECT_EQ(dump(s, as), "p cnf 3 2\n-3 0\n1 -2 0\n");
    // -3 leaves only -7 in the first clause, so adding 7 is a contradiction. A failed solver is
    // dumped as a fixed unsatisfiable formula, whatever its clauses.
    add(s, {-3});
    add(s, {7});
    EXPECT_EQ(dump(s, vec<Lit>()), "p cnf 1 2\n1 0\n-1 0\n");
}

// ---------------------------------------------------------------------------
// Random incremental use: clauses and solve calls under random assumptions,
// every answer checked by brute force, every final conflict checked to be a
// set of negated assumptions that is itself unsatisfiable with the clauses.

static bool bruteForce(const std::vector<std::vector<int>>& cls, const std::vector<int>& units, int n) {
    for (uint32_t m = 0; m < (1u << n); m++) {
        auto val = [m](int d) { return (((m >> (std::abs(d) - 1)) & 1) != 0) == (d > 0); };
        bool good = true;
        for (int u : units) good = good && val(u);
        for (size_t i = 0; good && i < cls.size(); i++) {
            bool sat = false;
            for (int d : cls[i]) sat = sat || val(d);
            good = sat;
        }
        if (good) return true;
    }
    return false;
}

TEST(Solve, RandomIncrementalSequencesAgreeWithBruteForce) {
    std::mt19937 rng(20261220);
    int calls = 0, unsatUnderAssumptions = 0;
    for (int round = 0; round < 40; round++) {
        const int n = 12;
        Solver s;
        if (round % 4 == 1) s.phaseSaving = 0;
        if (round % 4 == 2) s.ccminMode = 1;
        if (round % 4 == 3) s.lcmUpdate = true;
        addVars(s, n);
        // Mirrors every clause given to this round's solver and grows over all its steps, since
        // the solver keeps its clauses between calls.
        std::vector<std::vector<int>> cls;
        for (int step = 0; step < 12; step++) {
            for (int k = 0; k < 4; k++) {
                std::vector<int> c;
                int len = 2 + int(rng() % 3);
                vec<Lit> v;
                // Literals are drawn independently, so a clause can repeat a literal or be a
                // tautology; the assumptions below can likewise repeat or contradict each other.
                for (int i = 0; i < len; i++) {
                    int d = int(rng() % n) + 1;
                    if (rng() & 1) d = -d;
                    c.push_back(d);
                    v.push(L(d));
                }
                cls.push_back(c);
                s.addClause(v);
            }
            std::vector<int> as;
            s.assumptions.clear();
            int na = int(rng() % 5);
            for (int i = 0; i < na; i++) {
                int d = int(rng() % n) + 1;
                if (rng() & 1) d = -d;
                as.push_back(d);
                s.assumptions.push(L(d));
            }
            bool expected = bruteForce(cls, as, n);
            lbool got = s.solve_();
            calls++;
            ASSERT_EQ(got == lTrue, expected) << "round " << round << " step " << step;
            if (got == lTrue) {
                for (auto& c : cls) {
                    bool sat = false;
                    for (int d : c) sat = sat || s.modelValue(L(d)) == lTrue;
                    ASSERT_TRUE(sat);
                }
                for (int a : as) ASSERT_EQ(s.modelValue(L(a)), lTrue);
            } else if (s.conflict.size() > 0) {
                unsatUnderAssumptions++;
                std::vector<int> core;
                for (int d : dimacs(s.conflict)) {
                    bool isNegatedAssumption = false;
                    for (int a : as) isNegatedAssumption = isNegatedAssumption || a == -d;
                    ASSERT_TRUE(isNegatedAssumption) << d;
                    core.push_back(-d);
                }
                // The core alone, without the other assumptions, must already contradict the
                // clauses.
                ASSERT_FALSE(bruteForce(cls, core, n));
                ASSERT_TRUE(s.ok);
            } else {
                ASSERT_FALSE(bruteForce(cls, {}, n));
                ASSERT_FALSE(s.ok);
                // Once the clauses themselves are unsatisfiable, every later call would fail too,
                // so the round ends here.
                break;
            }
        }
    }
    // These guard against a random sequence that passes without testing much. At most 40 * 12 =
    // 480 calls are possible, fewer when rounds end early.
    EXPECT_GT(unsatUnderAssumptions, 10);
    EXPECT_GT(calls, 200);
}

TEST(Solve, LargerRandomInstancesExerciseReductionAndVivification) {
    // Random 3-SAT near the threshold, large enough to reduce the database
    // and vivify learnt clauses. A satisfiable answer is checked by its
    // model, an unsatisfiable one by its DRAT proof, checked by the RUP
    // checker of the SAT-layer tests: the proof must hold every clause that
    // vivification shortened and reduction deleted. These instances run in
    // every build, the sanitizer builds included.
    std::mt19937 rng(7);
    int sat = 0, unsat = 0;
    uint64_t reductions = 0, vivifyCalls = 0, shortened = 0;
    for (int round = 0; round < 6; round++) {
        const int n = 150;
        Solver s;
        MemStream proof;
        // The proof is switched on before any clause is added, so that it can also cover what the
        // solver derives while loading them.
        s.proofEnabled = true;
        s.proofOutput = proof.f;
        sattest::Cnf cnf;
        cnf.vars = n;
        addVars(s, n);
        for (int i = 0; i < int(n * 4.26); i++) {
            std::vector<int> c;
            for (int k = 0; k < 3; k++) {
                int d = int(rng() % n) + 1;
                if (rng() & 1) d = -d;
                c.push_back(d);
            }
            cnf.add(c);
        }
        addClauses(s, cnf.clauses);
        lbool r = s.solve_();
        ASSERT_NE(r, lUndef);
        reductions += s.reductions;
        vivifyCalls += s.vivifyCalls;
        shortened += s.vivifyShortened;
        if (r == lTrue) {
            sat++;
            for (auto& c : cnf.clauses) {
                bool ok = false;
                for (int d : c) ok = ok || s.modelValue(L(d)) == lTrue;
                ASSERT_TRUE(ok) << "round " << round;
            }
        } else {
            unsat++;
            // The solver closes the stream itself, which makes proof.buf and proof.len ready to
            // read. The fclose at the end of the round is therefore left to the satisfiable case,
            // and the null check prevents closing twice.
            ASSERT_EQ(s.proofOutput, nullptr) << "an unsatisfiable answer closes the proof";
            std::vector<sattest::ProofStep> steps;
            std::string error;
            ASSERT_TRUE(sattest::parseTextProof(std::string(proof.buf, proof.len), steps, error)) << error;
            EXPECT_EQ(sattest::checkRupProof(cnf, steps), "") << "round " << round;
        }
        if (s.proofOutput) fclose(s.proofOutput);
    }
    EXPECT_GT(sat, 0);
    EXPECT_GT(unsat, 0);
    EXPECT_GT(reductions, 0u);
    EXPECT_GT(vivifyCalls, 0u);
    EXPECT_GT(shortened, 0u) << "vivification never shortened a clause: the proof check misses it";
}

TEST(Reporting, BannerStatisticsAndSummary) {
    Solver s;
    s.verbosity = 1;
    s.statsInterval = 50;
    addPigeonhole(s, 6, 5);
    testing::internal::CaptureStdout();
    EXPECT_EQ(s.solve_(), lFalse);
    s.printIncrementalStats();
    std::string out = testing::internal::GetCapturedStdout();
    // rfind with position 0 can only match at the very start, so this checks that the banner is
    // the first output.
    EXPECT_EQ(out.rfind("c ========================================[ SEARCH SETTINGS ]====", 0), 0u);
    EXPECT_NE(out.find("c | Adapt dynamically the solver after 100000 conflicts"), std::string::npos);
    EXPECT_NE(out.find("c |   * LBD Queue    :     50      |   * First     :   2000         |"), std::string::npos);
    EXPECT_NE(out.find("Search Statistics (every     50 conflicts)"), std::string::npos);
    EXPECT_NE(out.find("c conflicts             : " + std::to_string(s.conflictCount) + "\n"), std::string::npos);
    EXPECT_NE(out.find("c UNSAT Calls           : 1 in "), std::string::npos);
    // One statistics line per 50 conflicts.
    size_t lines = 0;
    // Counts percent signs, which works only as long as each statistics line prints exactly one
    // and no other output has any. The expected number rounds down: 170 conflicts would give 3
    // lines.
    for (size_t pos = out.find("%"); pos != std::string::npos; pos = out.find("%", pos + 1)) lines++;
    EXPECT_EQ(lines, size_t(s.conflictCount / 50));
}

// EXPECT_EXIT runs its statement in a child process, so the test survives the exit and can go on
// to the second case. The message is matched against the child's stderr.
TEST(ReportingDeath, IncrementalSwitchAndUnwritableDumpEndTheProcess) {
    Solver s;
    EXPECT_FALSE(s.isIncremental());
    EXPECT_EXIT(s.setIncrementalMode(), testing::ExitedWithCode(1),
                "c Trying to set incremental mode, but not compiled properly for this.");
    EXPECT_EXIT(s.toDimacs("/nonexistent-dir/x.cnf", vec<Lit>()), testing::ExitedWithCode(1),
                "could not open file /nonexistent-dir/x.cnf");
}
