// Incremental use of one Arvok::Solver the way the MaxSAT engine drives it:
// long random sequences of clause additions and solve calls under changing
// assumptions, conflict budgets in between, and a core-guided loop over
// selector literals. Each answer is compared with brute force on small
// formulas and with the installed reference solver (cadical or minisat) on
// larger ones, never with Arvok itself; every model is checked against the
// clauses and the assumptions, and every final conflict must be a subset of
// the negated assumptions that is unsatisfiable together with the clauses,
// which the same independent oracle decides. Without a reference solver the
// tests that need one skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "tests/sat/arvok_session.h"
#include "tests/sat/cnf_support.h"

using namespace sattest;

namespace {

// Decides satisfiability of the clauses under assumptions (which become unit
// clauses) without Arvok: by brute force up to 16 variables, else by the
// reference solver. Counts the questions it could not answer because no
// reference solver is installed.
class Oracle {
public:
    Answer answer(const Cnf& f, const std::vector<int>& assumptions) {
        Cnf g = f;
        for (int a : assumptions) {
            g.vars = std::max(g.vars, std::abs(a));
            g.add({a});
        }
        if (g.vars <= 16) return bruteForce(g);
        Answer a = referenceAnswer(g, tmp_);
        if (a == Answer::Unknown) unanswered++;
        return a;
    }
    int unanswered = 0;

private:
    TempDir tmp_;
};

const char* const kNoReference = "neither cadical nor minisat is installed: no independent oracle above 16 variables";

bool modelHolds(const std::vector<bool>& model, const std::vector<int>& assumptions) {
    for (int a : assumptions)
        if (std::abs(a) >= (int)model.size() || model[std::abs(a)] != (a > 0)) return false;
    return true;
}

// Checks one answer of the session; returns a description of the first fault.
// A satisfiable answer is proven by its model. An unsatisfiable one is proven
// by its final conflict: it negates a subset of the assumptions, and the
// oracle must find that subset unsatisfiable with the clauses (so the whole
// set is, too). An empty conflict claims the clauses alone are unsatisfiable.
// What the oracle cannot judge (no reference installed) is counted by it.
std::string checkAnswer(Oracle& oracle, ArvokSession& s, const Cnf& f, const std::vector<int>& assumptions,
                        Answer got) {
    if (s.decisionLevel() != 0) return "solver not back at level 0";
    if (got == Answer::Sat) {
        std::vector<bool> m = s.model();
        if (!satisfies(f, m)) return "model violates a clause";
        if (!modelHolds(m, assumptions)) return "model violates an assumption";
        return "";
    }
    if (got != Answer::Unsat) return std::string("answer ") + answerName(got) + " without a budget";
    std::vector<int> conflict = s.conflict();
    std::set<int> negated;
    for (int a : assumptions) negated.insert(-a);
    for (int l : conflict)
        if (!negated.count(l)) return "conflict literal " + std::to_string(l) + " is not a negated assumption";
    if (conflict.empty()) {
        if (s.okay()) return "empty conflict but the solver still reports ok";
        if (oracle.answer(f, {}) == Answer::Sat) return "empty conflict although the clauses are satisfiable";
        return "";
    }
    std::vector<int> core;
    for (int l : conflict) core.push_back(-l);
    if (oracle.answer(f, core) == Answer::Sat) return "the final conflict is satisfiable with the clauses";
    return "";
}

std::vector<int> randomClause(std::mt19937_64& rng, int vars, int size) {
    std::uniform_int_distribution<int> pick(1, vars);
    std::vector<int> c;
    while ((int)c.size() < size) {
        int v = pick(rng);
        if (std::none_of(c.begin(), c.end(), [v](int l) { return std::abs(l) == v; })) c.push_back(rng() & 1 ? v : -v);
    }
    return c;
}

// Answers seen over the sequences, so that a test can tell that both kinds
// were exercised.
struct Tally {
    int sat = 0, unsatUnderAssumptions = 0, unsatOutright = 0;
};

// One random sequence: clauses arrive in small batches (plain clauses, and
// clauses guarded by a fresh selector variable as soft clauses are), and each
// batch is followed by a few solve calls under random assumptions.
void runSequence(Oracle& oracle, uint64_t seed, int baseVars, int steps, int maxBatch, int minClauseSize,
                 Tally& tally) {
    std::mt19937_64 rng(seed);
    ArvokSession s;
    Cnf f;
    f.vars = baseVars;
    s.reserveVars(baseVars);
    std::vector<int> selectors;
    for (int step = 0; step < steps; step++) {
        int batch = 1 + int(rng() % maxBatch);
        for (int i = 0; i < batch; i++) {
            std::vector<int> c = randomClause(rng, baseVars, minClauseSize + int(rng() % 3));
            if (rng() % 3 == 0) {
                int sel = f.newVar();
                selectors.push_back(sel);
                c.push_back(-sel);
            }
            f.add(c);
            bool added = s.addClause(c);
            if (!added) {
                ASSERT_NE(oracle.answer(f, {}), Answer::Sat) << "seed " << seed << ": addClause refused a satisfiable formula";
            }
        }
        s.reserveVars(f.vars);
        for (int call = 0; call < 3; call++) {
            std::vector<int> assumptions;
            int plain = int(rng() % 6);
            for (int i = 0; i < plain; i++) {
                int v = 1 + int(rng() % baseVars);
                assumptions.push_back(rng() & 1 ? v : -v);
            }
            for (int sel : selectors)
                if (rng() % 2) assumptions.push_back(sel);
            std::shuffle(assumptions.begin(), assumptions.end(), rng);
            Answer got = s.solve(assumptions);
            std::string fault = checkAnswer(oracle, s, f, assumptions, got);
            ASSERT_EQ(fault, "") << "seed " << seed << " step " << step << " call " << call;
            if (got == Answer::Sat) {
                tally.sat++;
            } else if (s.conflict().empty()) {
                tally.unsatOutright++;
            } else {
                tally.unsatUnderAssumptions++;
            }
        }
        if (!s.okay()) break;
    }
}

TEST(SatIncremental, RandomSequencesOnSmallFormulasMatchBruteForce) {
    // Mostly at most 16 variables in all (base variables plus selectors), so
    // that brute force is the oracle.
    Oracle oracle;
    Tally tally;
    int seeds = smallScale() ? 40 : 200;
    for (uint64_t seed = 1; seed <= uint64_t(seeds); seed++) {
        runSequence(oracle, seed, 6 + int(seed % 4), 14, 3, 2, tally);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(tally.sat, 0);
    EXPECT_GT(tally.unsatUnderAssumptions, 0);
    EXPECT_GT(tally.unsatOutright, 0);
    if (oracle.unanswered > 0) GTEST_SKIP() << oracle.unanswered << " questions unjudged; " << kNoReference;
}

TEST(SatIncremental, LongRandomSequencesMatchTheReference) {
    if (referenceSolver().empty()) GTEST_SKIP() << kNoReference;
    Oracle oracle;
    Tally tally;
    int seeds = smallScale() ? 3 : 30;
    for (uint64_t seed = 100; seed < 100 + uint64_t(seeds); seed++) {
        int vars = 40 + int(seed % 4) * 20;
        // About vars * 4.5 clauses by the end: the formulas pass the
        // threshold late in the sequence.
        runSequence(oracle, seed, vars, 80, 1 + vars / 8, 3, tally);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(tally.sat, 0);
    EXPECT_GT(tally.unsatUnderAssumptions, 0);
}

TEST(SatIncremental, ContradictoryAssumptionsGiveTheirOwnConflict) {
    ArvokSession s;
    s.addFormula(Cnf{3, {{1, 2, 3}}});
    ASSERT_EQ(s.solve({2, -2}), Answer::Unsat);
    std::vector<int> conflict = s.conflict();
    std::sort(conflict.begin(), conflict.end());
    EXPECT_EQ(conflict, (std::vector<int>{-2, 2}));
    EXPECT_TRUE(s.okay());
    EXPECT_EQ(s.solve({-1, -3}), Answer::Sat);
    EXPECT_TRUE(s.model()[2]);
}

// A core-guided loop: hard random clauses, soft unit literals behind
// selectors; each UNSAT answer's core is checked, its selectors are dropped
// from the assumptions and a clause stating that one of them is false is
// added, until the assumptions become satisfiable.
TEST(SatIncremental, CoreLoopAsTheEngineDrivesIt) {
    if (referenceSolver().empty()) GTEST_SKIP() << kNoReference;
    Oracle oracle;
    for (uint64_t seed = 1; seed <= 8; seed++) {
        std::mt19937_64 rng(seed);
        const int vars = 60;
        Cnf f = randomKSat(rng, vars, 200);  // ratio 3.3: very likely satisfiable
        ArvokSession s;
        s.addFormula(f);
        std::vector<int> active;
        for (int i = 0; i < 50; i++) {
            int sel = f.newVar();
            int v = 1 + int(rng() % vars);
            std::vector<int> soft = {rng() & 1 ? v : -v, -sel};
            f.add(soft);
            s.addClause(soft);
            active.push_back(sel);
        }
        int cores = 0;
        for (;;) {
            Answer got = s.solve(active);
            ASSERT_EQ(checkAnswer(oracle, s, f, active, got), "") << "seed " << seed << " core " << cores;
            if (got == Answer::Sat) break;
            std::vector<int> conflict = s.conflict();
            ASSERT_FALSE(conflict.empty()) << "the hard clauses were expected to be satisfiable";
            std::set<int> inCore;
            for (int l : conflict) inCore.insert(-l);
            active.erase(std::remove_if(active.begin(), active.end(), [&](int a) { return inCore.count(a) > 0; }), active.end());
            f.add(conflict);
            s.addClause(conflict);
            cores++;
        }
        EXPECT_GT(cores, 0) << "seed " << seed << ": the soft literals never conflicted, the test says little";
    }
}

// Budgets: a solve call that runs out of conflicts answers Unknown, leaves
// no model, returns to level 0, and the solver goes on correctly afterwards,
// also after clauses were added in between.
TEST(SatIncremental, ConflictBudgetsAnswerUnknownAndTheSolverContinues) {
    if (referenceSolver().empty()) GTEST_SKIP() << kNoReference;
    std::mt19937_64 rng(5);
    const int vars = smallScale() ? 130 : 170;
    Oracle oracle;
    int unknowns = 0;
    for (int round = 0; round < 4; round++) {
        Cnf f = randomKSat(rng, vars, int(vars * 4.26));
        ArvokSession s;
        s.addFormula(f);
        Answer got = Answer::Unknown;
        int calls = 0;
        uint64_t before = s.conflicts();
        while (got == Answer::Unknown && calls < 20) {
            got = s.solve({}, 1);
            calls++;
            ASSERT_EQ(s.decisionLevel(), 0);
            if (got == Answer::Unknown) {
                unknowns++;
                EXPECT_EQ(s.modelSize(), 0) << "a budgeted call that ran out left a model";
                EXPECT_GT(s.conflicts(), before) << "a budgeted call made no progress";
                before = s.conflicts();
            }
        }
        // Add a few clauses on fresh variables, then solve without a budget.
        int x = f.newVar(), y = f.newVar();
        for (const auto& c : std::vector<std::vector<int>>{{x, y}, {-x, y}}) {
            f.add(c);
            s.addClause(c);
        }
        got = s.solve({-y}, 0);  // forced unsatisfiable by propagation alone
        EXPECT_EQ(got, Answer::Unsat);
        got = s.solve();
        ASSERT_EQ(got, oracle.answer(f, {})) << "round " << round;
        if (got == Answer::Sat) { EXPECT_TRUE(satisfies(f, s.model())); }
    }
    EXPECT_GT(unknowns, 0) << "no budgeted call ran out: the instances are too easy for this test";
}

}  // namespace
