// The portfolio end to end: with 1, 2, 4 and 8 threads it gives the same
// answers as the reference solver on random and structured problems, every
// model is checked clause by clause, repeated runs end, and every thread is
// joined.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "arvok/parallel/MultiSolvers.h"
#include "arvok/parallel/run_portfolio.h"
#include "tests/parallel/cnf_fixtures.h"

using namespace Arvok;
using fixtures::Cnf;

namespace {

// Looks an option up in the global list by its name without the leading dash. The list keeps
// ownership, and an unknown name gives nullptr.
Option* findOption(const char* name) {
    vec<Option*>& list = Option::getOptionList();
    for (int i = 0; i < list.size(); i++)
        if (std::strcmp(list[i]->name, name) == 0) return list[i];
    return nullptr;
}

// Gives the portfolio `threads` solvers and the formula's variables and
// clauses; false as soon as a clause makes it inconsistent.
bool load(MultiSolvers& ms, const Cnf& f, int threads) {
    // Both counts are set, as an explicit thread count would leave them, so the number of solvers
    // does not depend on the memory of the machine.
    ms.requestedThreads = ms.solverCount = threads;
    // newVar returns the number of variables so far, which is the DIMACS number of the new one;
    // the literals built below count from 0.
    for (int v = 0; v < f.vars; v++) EXPECT_EQ(ms.newVar(), v + 1);
    vec<Lit> lits;
    for (const std::vector<int>& c : f.clauses) {
        lits.clear();
        // DIMACS literal -3 becomes variable 2 with the sign set.
        for (int l : c) lits.push(mkLit(std::abs(l) - 1, l < 0));
        // Loading stops here, so the clauses after the inconsistent one are never added.
        if (!ms.addClause_(lits)) return false;
    }
    return true;
}

// Loads `f` into a portfolio of `threads` solvers and solves it; returns
// 10 / 20 / 0 and fills `model` (1 true, 0 false per DIMACS variable).
int solveWithPortfolio(const Cnf& f, int threads, std::vector<int>& model) {
    MultiSolvers ms;
    const bool ok = load(ms, f, threads);
    // A formula refuted while loading is not solved at all; the refusal is itself the answer.
    lbool r = ok ? ms.solve() : lFalse;
    // The copies are made by solve(), so a portfolio refuted during loading still has its single
    // first solver.
    EXPECT_EQ(ms.solvers.size(), ok ? threads : 1);
    for (int i = 0; ok && i < ms.solvers.size(); i++)
        EXPECT_TRUE(ms.solvers[i]->searchEnded.load()) << "solver " << i << " still searching after solve()";
    // Emptied up front, so the caller gets no stale model when the answer is not 10.
    model.clear();
    if (r == lTrue) {
        EXPECT_EQ(ms.model.size(), f.vars);
        for (int v = 0; v < ms.model.size(); v++) {
            EXPECT_TRUE(ms.model[v] == lTrue || ms.model[v] == lFalse) << "variable " << v + 1 << " unassigned";
            model.push_back(ms.model[v] == lTrue ? 1 : 0);
        }
        return 10;
    }
    return r == lFalse ? 20 : 0;
}

// Eleven formulas with fixed sizes and seeds, so every thread count is tested on the same set. The
// first four have 298 / 70, about 4.26, clauses per variable, where random 3-SAT is hardest and
// either answer may come; the fifth has 6 per variable.
std::vector<Cnf> problems() {
    std::vector<Cnf> list;
    for (unsigned seed = 1; seed <= 4; seed++) list.push_back(fixtures::random3Sat(70, 298, seed));  // near threshold
    list.push_back(fixtures::random3Sat(40, 240, 7));   // over-constrained: unsatisfiable
    list.push_back(fixtures::pigeonHole(6, 5));
    list.push_back(fixtures::pigeonHole(6, 6));
    list.push_back(fixtures::graphColouring(30, 70, 3, 3));
    list.push_back(fixtures::graphColouring(25, 90, 3, 5));
    list.push_back(fixtures::xorChains(30, 24, 11));
    list.push_back(fixtures::xorChains(30, 34, 12));
    return list;
}

// Adds nothing to the gtest base; it only carries the thread count as the parameter.
class PortfolioAgreesWithReference : public ::testing::TestWithParam<int> {};

TEST_P(PortfolioAgreesWithReference, OnRandomAndStructuredProblems) {
    if (!fixtures::haveCadical()) GTEST_SKIP() << "cadical is not installed (" << fixtures::cadicalPath() << ")";
    int threads = GetParam();
    int sat = 0, unsat = 0;
    for (const Cnf& f : problems()) {
        int expected = fixtures::cadicalStatus(f);
        // Stops the test when the reference gives neither answer, since comparing against a failed
        // run would mean nothing.
        ASSERT_TRUE(expected == 10 || expected == 20) << f.name << ": reference solver failed";
        std::vector<int> model;
        int got = solveWithPortfolio(f, threads, model);
        EXPECT_EQ(got, expected) << f.name << " with " << threads << " threads";
        // Agreement on the status alone would not show a wrong assignment, so each model is also
        // evaluated on the original clauses.
        if (got == 10) {
            EXPECT_TRUE(fixtures::satisfies(f, model)) << f.name << ": model violates a clause";
        }
        (expected == 10 ? sat : unsat)++;
    }
    // Keeps the set meaningful: at least three formulas of each kind, or a solver that always gave
    // one answer would be caught by too few cases.
    EXPECT_GT(sat, 2);
    EXPECT_GT(unsat, 2);
}

INSTANTIATE_TEST_SUITE_P(Threads, PortfolioAgreesWithReference, ::testing::Values(1, 2, 4, 8));

TEST(Portfolio, RepeatedRunsEndWithTheSameAnswer) {
    Cnf sat = fixtures::random3Sat(60, 250, 21);
    Cnf unsat = fixtures::pigeonHole(5, 4);
    // Each run builds and destroys its portfolios anew. The thread count cycles through 2, 3 and
    // 4, so each is used four times.
    for (int run = 0; run < 12; run++) {
        std::vector<int> model;
        EXPECT_EQ(solveWithPortfolio(unsat, 2 + run % 3, model), 20) << "run " << run;
        int r = solveWithPortfolio(sat, 2 + run % 3, model);
        // The answer is not known in advance here; the run must only reach one, and a model is
        // checked if there is one.
        ASSERT_NE(r, 0) << "run " << run;
        if (r == 10) {
            EXPECT_TRUE(fixtures::satisfies(sat, model));
        }
    }
}

TEST(Portfolio, SecondSolveReusesTheSolversAndSeesNewClauses) {
    // Block models one at a time: x1..x3 free, so 8 models, then unsatisfiable.
    MultiSolvers ms;
    ms.requestedThreads = ms.solverCount = 3;
    for (int v = 0; v < 3; v++) ms.newVar();
    vec<Lit> c;
    c.push(mkLit(0));
    c.push(mkLit(1));
    c.push(mkLit(2));
    c.push(mkLit(0, true));  // a tautology: nothing is added
    EXPECT_TRUE(ms.addClause_(c));
    EXPECT_EQ(ms.clauseCount, 0);
    int models = 0;
    while (ms.solve() == lTrue) {
        // The counter is raised inside the assertion. Three variables have 8 assignments, so a
        // ninth model means that a blocking clause was not respected, and the test stops instead
        // of looping.
        ASSERT_LT(++models, 9) << "more models than assignments";
        EXPECT_EQ(ms.solvers.size(), 3) << "no new copies on later calls";
        vec<Lit> block;
        // Negates the literal that holds in the model. For x1 true, x2 false, x3 true the clause
        // is (-x1 or x2 or -x3), which excludes exactly this assignment.
        for (int v = 0; v < 3; v++) block.push(mkLit(v, ms.model[v] == lTrue));
        // The last blocking clause may already be false under assignments fixed by earlier calls.
        // It is then refused, which ends the enumeration just as an unsatisfiable solve() does.
        if (!ms.addClause_(block)) break;
    }
    EXPECT_EQ(models, 8);
    EXPECT_EQ(ms.solve(), lFalse);
}

// Counts the lines of `out` equal to `line`.
int countLines(const std::string& out, const std::string& line) {
    int n = 0;
    // Finds `line` anywhere in the output, so callers also pass the mere start or middle of a
    // line. Resuming behind each match keeps matches from overlapping; `line` must not be empty,
    // or the search would never advance.
    for (size_t pos = 0; (pos = out.find(line, pos)) != std::string::npos; pos += line.size()) n++;
    return n;
}

TEST(Portfolio, MemoryAboveTheLimitSwitchesToPanicModeOnce) {
    const std::string panic = "c ** reduceDB switching to Panic Mode due to memory limitations !\n";
    Cnf f = fixtures::pigeonHole(5, 4);
    // One limit is meant to stay out of reach and the other, 1 MB, is exceeded by any running
    // process, so both sides of the switch are tested.
    for (int limit : {20000, 1}) {
        MultiSolvers ms;
        ms.memoryLimitMb = limit;
        ms.verbosity = 1;
        ASSERT_TRUE(load(ms, f, 2));
        testing::internal::CaptureStdout();
        EXPECT_EQ(ms.solve(), lFalse);
        std::string out = testing::internal::GetCapturedStdout();
        // Two solvers share the companion's panic flag, yet the message must appear once and not
        // once per solver.
        EXPECT_EQ(countLines(out, panic), limit == 1 ? 1 : 0) << "limit " << limit << " MB:\n" << out;
        EXPECT_EQ(ms.companion->memoryPanic.load(), limit == 1);
        // The two escaped bytes are a UTF-8 no-break space, so a plain space in their place would
        // not match.
        EXPECT_EQ(countLines(out, "c |\xC2\xA0 all clones generated. Memory = "), 1) << out;
        // Only a lower bound, because the number of these lines depends on how long the run takes.
        EXPECT_GE(countLines(out, "c Total Memory so far : "), 1);
        EXPECT_EQ(countLines(out, " is the first thread to finish! (UNSAT answer).\n"), 1);
    }
}

TEST(Portfolio, FinalStatisticsTable) {
    Cnf f = fixtures::pigeonHole(6, 5);
    MultiSolvers ms;
    ASSERT_TRUE(load(ms, f, 3));
    ASSERT_EQ(ms.solve(), lFalse);
    // Started after solve(), so the counts below see only the table.
    testing::internal::CaptureStdout();
    ms.printFinalStats();
    std::string out = testing::internal::GetCapturedStdout();
    const std::string separator = "c |---------------|-----------------|------------|------------|------------|\n";
    EXPECT_EQ(countLines(out, separator), 6) << out;
    EXPECT_EQ(countLines(out, "c | Threads       |      Total      |          0 |          1 |          2 |\n"), 1) << out;
    char conflicts[256];
    // The row is rebuilt from the solvers' own counters, because the number of conflicts varies
    // from run to run. The total is 15 wide and each solver's column 10.
    snprintf(conflicts, sizeof conflicts, "c | Conflicts     | %15lld | %10lu | %10lu | %10lu |\n",
             (long long)(ms.solvers[0]->conflictCount + ms.solvers[1]->conflictCount + ms.solvers[2]->conflictCount),
             (unsigned long)ms.solvers[0]->conflictCount, (unsigned long)ms.solvers[1]->conflictCount,
             (unsigned long)ms.solvers[2]->conflictCount);
    EXPECT_EQ(countLines(out, conflicts), 1) << out;
    EXPECT_EQ(countLines(out, "c | Avg_Res       |                 |          0 |          0 |          0 |\n"), 1);
    // Only the row labels are compared here, since the values depend on how the threads were
    // scheduled.
    for (const char* row : {"c | Exported      |", "c | Unaries       |", "c | Orig_Seen     |", "c | Diff Orig seen|",
                            "c | Hamming       |"})
        EXPECT_EQ(countLines(out, row), 1) << row;
    EXPECT_EQ(countLines(out, "|      X     "), 2) << "the winner is marked in both comparison rows";
}

TEST(Portfolio, RunPortfolioReadsTheThreadOptionAndChecksItsInput) {
    Option* nthreads = findOption("nthreads");
    ASSERT_NE(nthreads, nullptr);
    // Relies on the option being at 0, so a test that sets it must put it back, as this one does
    // at its end.
    EXPECT_EQ(requestedPortfolioThreads(), 0);
    ASSERT_TRUE(nthreads->parse("-nthreads=3"));
    EXPECT_EQ(requestedPortfolioThreads(), 3);
    Cnf f = fixtures::graphColouring(20, 40, 3, 9);
    std::vector<lbool> model;
    testing::internal::CaptureStdout();
    int status = runPortfolio(f.vars, f.clauses, model);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("c 3 solvers engines and 1 companion as a blackboard created.\n"), std::string::npos) << out;
    const bool compared = fixtures::haveCadical();
    if (compared) { EXPECT_EQ(status, fixtures::cadicalStatus(f)); }
    if (status == 10) {
        std::vector<int> m;
        for (lbool b : model) m.push_back(b == lTrue ? 1 : 0);
        EXPECT_TRUE(fixtures::satisfies(f, m));
    }

    using Clauses = std::vector<std::vector<int>>;
    // The two units make both literals of the first clause false, so the formula is unsatisfiable.
    EXPECT_EQ(runPortfolio(2, Clauses{{1, 2}, {-1}, {-2}}, model), 20);
    EXPECT_EQ(runPortfolio(2, Clauses{{1, 0, 2}}, model), 0) << "a 0 inside a clause is refused";
    // Literal 3 with a declared count of 1 extends the model to three entries, and the unit fixes
    // the last to true.
    EXPECT_EQ(runPortfolio(1, Clauses{{3}}, model), 10) << "variables beyond the count are created";
    ASSERT_EQ(model.size(), 3u);
    EXPECT_TRUE(model[2] == lTrue);
    // No variables and no clauses is satisfiable. The type is spelled out to choose the overload
    // that takes a vector of clauses.
    EXPECT_EQ(runPortfolio(0, std::vector<std::vector<int>>{}, model), 10);
    // All clauses in one vector, each ended by 0.
    EXPECT_EQ(runPortfolio(2, std::vector<int>{1, 2, 0, -1, 0}, model), 10);
    ASSERT_EQ(model.size(), 2u);
    EXPECT_TRUE(model[0] == lFalse && model[1] == lTrue);
    EXPECT_EQ(runPortfolio(2, std::vector<int>{1, 2, 0, -1, 0, -2, 0}, model), 20);
    EXPECT_EQ(runPortfolio(2, std::vector<int>{1, 2}, model), 0) << "the last clause lacks its 0";
    // The command line refuses a negative count; a program can still set one.
    static_cast<IntOption*>(nthreads)->value = -2;
    EXPECT_EQ(runPortfolio(1, Clauses{{1}}, model), 0) << "a negative thread count is refused";
    // The option is global to the process, so the default is restored for later tests, and before
    // the skip below, which returns from the test.
    ASSERT_TRUE(nthreads->parse("-nthreads=0"));
    if (!compared) GTEST_SKIP() << "cadical is not installed (" << fixtures::cadicalPath() << "): the colouring's answer was not compared";
}

}  // namespace
