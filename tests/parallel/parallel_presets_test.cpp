// The multi-solver driver before its threads start: the thread-count rule,
// the creation line, how problem clauses are added before and after the
// copies exist, and the presets that diversify the copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "arvok/parallel/MultiSolvers.h"
#include "arvok/parallel/SolverConfiguration.h"

using namespace Arvok;

namespace {

// Returns nullptr for an unknown name; the global list keeps ownership of the option.
Option* findOption(const char* name) {
    vec<Option*>& list = Option::getOptionList();
    for (int i = 0; i < list.size(); i++)
        if (std::strcmp(list[i]->name, name) == 0) return list[i];
    return nullptr;
}

// A portfolio with `n` solvers over `vars` variables, copies made.
struct Portfolio {
    MultiSolvers ms;
    explicit Portfolio(int n, int vars = 4) {
        // The variables are created while only the first solver exists, so the copies made below
        // must take them over from it.
        for (int v = 0; v < vars; v++) ms.newVar();
        ms.requestedThreads = ms.solverCount = n;
        // The companion must know the number of threads before the copies use it.
        ms.companion->setNbThreads(n);
        ms.generateAllSolvers();
    }
    ParallelSolver& operator[](int i) { return *ms.solvers[i]; }
};

TEST(MultiSolvers, AutomaticThreadCount) {
    // With a limit of 20000 MB the budget is 8000, two fifths of it. The count is the budget
    // divided by the memory used, capped by maxThreads and then raised to at least 1: 8000 / 1000
    // gives 8, under the cap of 16.
    struct Case {
        int limitMb, maxThreads;
        float usedMb;
        int expected;
    } cases[] = {
        {20000, 4, 100, 4},   // budget 8000: 80 solvers would fit, at most 4
        {20000, 4, 9000, 1},  // not even one fits: still 1
        {20000, 16, 1000, 8},
        {0, 4, 100, 1},       // no limit: always 1
        {20000, 0, 100, 1},
        {20000, 4, 0, 4},     // no measurable memory: as many as allowed
    };
    for (const Case& c : cases)
        EXPECT_EQ(MultiSolvers::automaticThreadCount(c.limitMb, c.maxThreads, c.usedMb), c.expected)
            << c.limitMb << " MB limit, " << c.maxThreads << " max, " << c.usedMb << " MB used";
}

TEST(MultiSolvers, RequestedCountIsKeptAndAnnounced) {
    Option* nthreads = findOption("nthreads");
    ASSERT_NE(nthreads, nullptr);
    // Must precede the construction below, since the constructor already takes its solver count
    // from the option.
    ASSERT_TRUE(nthreads->parse("-nthreads=3"));
    testing::internal::CaptureStdout();
    {
        MultiSolvers ms;
        EXPECT_EQ(ms.solverCount, 3);
        ms.adjustNumberOfCores();
        EXPECT_EQ(ms.solverCount, 3) << "an explicit count ignores the memory";
    }
    std::string out = testing::internal::GetCapturedStdout();
    // Compares the first line only, so anything printed after it does not matter.
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), "c 3 solvers engines and 1 companion as a blackboard created.\n");
    // Back to 0, which asks for an automatic count in the second half and leaves the default for
    // later tests.
    ASSERT_TRUE(nthreads->parse("-nthreads=0"));

    testing::internal::CaptureStdout();
    {
        MultiSolvers ms;
        ms.adjustNumberOfCores();
        // The exact count depends on the memory in use, so only its bounds can be checked.
        EXPECT_GE(ms.solverCount, 1);
        EXPECT_LE(ms.solverCount, 4);
        // The chosen number is written back, so from here on it is treated like an explicit
        // request.
        EXPECT_EQ(ms.requestedThreads, ms.solverCount);
    }
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("solvers engines"), std::string::npos) << "automatic count: no creation line";
}

TEST(MultiSolvers, PortfolioOptionsAreRegisteredInOrder) {
    const char* names[] = {"nthreads", "maxnbthreads", "maxmemory", "statsinterval",
                           "removeolder", "fifosize", "reusedClauses", "plingeling"};
    vec<Option*>& list = Option::getOptionList();
    int first = -1;
    // Finds where the group starts instead of assuming index 0, because options registered
    // elsewhere share the list.
    for (int i = 0; i < list.size(); i++)
        if (std::strcmp(list[i]->name, names[0]) == 0) first = i;
    ASSERT_GE(first, 0);
    // Guards the eight indexed reads below.
    ASSERT_LE(first + 8, list.size());
    for (int k = 0; k < 8; k++) EXPECT_STREQ(list[first + k]->name, names[k]);
    EXPECT_STREQ(list[first]->category, "PARALLEL");
    EXPECT_STREQ(list[first + 7]->category, "CORE/PARALLEL -- UNSTABLE FEATURES");
}

TEST(MultiSolvers, NewVarCountsFromOneAndClausesAreSimplified) {
    MultiSolvers ms;
    EXPECT_EQ(ms.newVar(), 1);
    EXPECT_EQ(ms.newVar(), 2);
    EXPECT_EQ(ms.newVar(), 3);
    EXPECT_EQ(ms.solvers[0]->nVars(), 3);
    // The companion keeps a unit state per variable and must grow along with the solver, or a
    // shared unit would index past its end.
    EXPECT_EQ(ms.companion->unitState.size(), 3);
    Lit x = mkLit(0), y = mkLit(1), z = mkLit(2);

    vec<Lit> c;
    c.push(x); c.push(~x);
    // A clause containing x and ~x is always true. It is accepted but not stored, so true does not
    // mean that a clause was added.
    EXPECT_TRUE(ms.addClause_(c));
    EXPECT_EQ(ms.clauseCount, 0);
    EXPECT_EQ(ms.solvers[0]->nClauses(), 0);

    c.clear();
    // Four literals with two duplicates shrink to two, so the clause is still stored as a clause
    // and not taken for a unit.
    c.push(y); c.push(x); c.push(y); c.push(x);
    EXPECT_TRUE(ms.addClause_(c));
    EXPECT_EQ(ms.clauseCount, 1);
    ASSERT_EQ(ms.solvers[0]->nClauses(), 1);
    EXPECT_EQ(ms.solvers[0]->clause(ms.solvers[0]->problemClauses[0]).size(), 2) << "duplicates dropped";

    c.clear();
    c.push(~z);
    EXPECT_TRUE(ms.addClause_(c));
    // A unit is assigned at once and not kept as a clause, which is why the count stays at 1.
    EXPECT_TRUE(ms.solvers[0]->value(z) == lFalse);
    EXPECT_EQ(ms.clauseCount, 1) << "units are not counted";

    c.clear();
    // z is already false, so removing false literals leaves an empty clause and the portfolio
    // becomes unsatisfiable for good.
    c.push(z); c.push(z);
    EXPECT_FALSE(ms.addClause_(c)) << "every literal false";
    EXPECT_EQ(ms.ok, 0);
    c.clear();
    c.push(y);
    EXPECT_FALSE(ms.addClause_(c)) << "nothing is added once unsatisfiable";
    // The refuted state carries over to solve(), which must not report a model for the clauses
    // stored earlier.
    EXPECT_EQ(ms.solve(), lFalse);
}

TEST(MultiSolvers, AfterTheCopiesVariablesAndClausesReachEverySolver) {
    Portfolio p(3, 2);
    EXPECT_EQ(p.ms.clonesGenerated, 1);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(p[i].threadNumber, i);
        EXPECT_EQ(p[i].companion, p.ms.companion);
    }
    EXPECT_EQ(p.ms.newVar(), 3);
    for (int i = 0; i < 3; i++) EXPECT_EQ(p[i].nVars(), 3);

    vec<Lit> c;
    c.push(mkLit(2, true));
    int trail[3];
    // Lengths are taken first because only the growth matters: it must be 1, which rules out
    // assigning the unit both directly and again through another path.
    for (int i = 0; i < 3; i++) trail[i] = p[i].trail.size();
    EXPECT_TRUE(p.ms.addClause_(c));
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(p[i].trail.size(), trail[i] + 1) << "assigned exactly once on solver " << i;
        EXPECT_TRUE(p[i].value(mkLit(2, true)) == lTrue);
    }
    c.clear();
    // Variable 2 was fixed to false just above, so each solver must drop its literal and store two
    // of the three.
    c.push(mkLit(0)); c.push(mkLit(1)); c.push(mkLit(2));
    EXPECT_TRUE(p.ms.addClause_(c));
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(p[i].nClauses(), 1);
        EXPECT_EQ(p[i].clause(p[i].problemClauses[0]).size(), 2) << "the false literal is gone on solver " << i;
    }
}

TEST(SolverConfiguration, FiveSolvers) {
    // No preset is called here, so the values checked are those the solvers have once the copies
    // are made.
    Portfolio p(5);
    bool adapt[] = {true, false, true, false, true};
    bool forceunsat[] = {true, false, false, false, true};
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE("solver " + std::to_string(i));
        EXPECT_EQ(p[i].adaptPending, adapt[i]);
        EXPECT_EQ(p[i].forceunsat, forceunsat[i]);
        // Solver 0 keeps its ordinary first descent; only the copies are diversified this way.
        EXPECT_EQ(p[i].randomizeFirstDescent, i > 0);
        EXPECT_EQ(p[i].goodLbdLimit, 7);
        EXPECT_EQ(p[i].goodSizeLimit, 25);
    }
}

TEST(SolverConfiguration, NineSolversAllExportLess) {
    Portfolio p(9);
    for (int i = 0; i < 9; i++) {
        // Lower than the 7 and 25 expected with five solvers. The limits apply to every solver,
        // the first included.
        EXPECT_EQ(p[i].goodLbdLimit, 5) << i;
        EXPECT_EQ(p[i].goodSizeLimit, 15) << i;
    }
    EXPECT_TRUE(p[8].forceunsat);
    EXPECT_TRUE(p[8].adaptPending);
}

TEST(SolverConfiguration, OtherPresets) {
    Portfolio a(4);
    // Cleared by hand so that a preset that wrote to this flag would be noticed.
    for (int i = 1; i < 4; i++) a[i].forceunsat = false;
    SolverConfiguration::configureSAT15Adapt(&a.ms, 4);
    EXPECT_FALSE(a[3].adaptPending);
    EXPECT_TRUE(a[2].adaptPending);
    EXPECT_FALSE(a[2].forceunsat) << "forced phases untouched";

    Portfolio d(3);
    // Both flags are set to the opposite of what a write would leave: randomizing starts off so
    // that turning it on shows, and adaptation starts on so that turning it off shows.
    for (int i = 0; i < 3; i++) d[i].randomizeFirstDescent = false, d[i].adaptPending = true;
    SolverConfiguration::configureSAT15Default(&d.ms, 3);
    EXPECT_FALSE(d[0].randomizeFirstDescent);
    EXPECT_TRUE(d[1].randomizeFirstDescent && d[2].randomizeFirstDescent);
    EXPECT_TRUE(d[1].adaptPending) << "adaptation untouched";

    Portfolio one(1);
    // Cleared first, so that either of the two calls below would be caught if it turned
    // randomizing on.
    one[0].randomizeFirstDescent = false;
    SolverConfiguration::configure(&one.ms, 1);
    SolverConfiguration::configureSAT14(&one.ms, 1);
    EXPECT_FALSE(one[0].randomizeFirstDescent) << "a single solver is left alone";
}

TEST(SolverConfiguration, Sat14TwelveSolvers) {
    Portfolio p(12);
    SolverConfiguration::configureSAT14(&p.ms, 12);
    // These parameters are floating-point, so they are compared within 1e-9 instead of exactly.
    auto near = [](double a, double b) { return a > b - 1e-9 && a < b + 1e-9; };
    EXPECT_TRUE(near(p[1].varDecay, 0.94) && near(p[1].maxVarDecay, 0.96));
    EXPECT_EQ(p[1].firstReduceDB, 600);
    EXPECT_EQ(p[4].firstReduceDB, 4000);
    EXPECT_EQ(p[4].incReduceDB, 500);
    EXPECT_TRUE(near(p[4].K, 0.7));
    EXPECT_TRUE(near(p[4].szLBDQueue, 100));
    // Changing szLBDQueue alone would not resize the window that already exists. The window itself
    // is filled to check that 100 entries are enough.
    for (int i = 0; i < 100; i++) p[4].lbdWindow.push(1);
    EXPECT_TRUE(p[4].lbdWindow.isValid()) << "window re-sized to 100";
    EXPECT_EQ(p[5].incReduceDB, 500);
    EXPECT_EQ(p[7].firstReduceDB, 800);

    // Solvers 10 and 11 get values of their own, on opposite sides of a middle: 0.97 and 0.93, 550
    // and 450, 0.905 and 0.855.
    EXPECT_TRUE(near(p[10].maxVarDecay, 0.97));
    EXPECT_EQ(p[10].firstReduceDB, 550);
    EXPECT_TRUE(near(p[10].varDecay, 0.905));
    EXPECT_TRUE(near(p[11].maxVarDecay, 0.93));
    EXPECT_EQ(p[11].firstReduceDB, 450);
    EXPECT_TRUE(near(p[11].varDecay, 0.855));
    // These three are left unchanged by the preset. They are compared with the options and not
    // with constants, so the test still holds if a default changes.
    for (int i : {0, 8, 9}) {
        SCOPED_TRACE("solver " + std::to_string(i));
        EXPECT_TRUE(near(p[i].varDecay, opt_varDecay));
        EXPECT_TRUE(near(p[i].maxVarDecay, opt_maxVarDecay));
        EXPECT_EQ(p[i].firstReduceDB, int(opt_firstReduceDB));
    }
}

}  // namespace
