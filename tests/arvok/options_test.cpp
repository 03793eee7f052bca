// The option registry: the table of solver options, parsing and help lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "arvok/core/Solver.h"

using namespace Arvok;

// Checks the solver's command-line options through the process-wide registry and the global opt_
// objects: registration order, defaults, parsing, range errors and help text. The lookup and help
// helpers go by option name, while the parsing tests call the objects directly or hand over a
// whole argv. Because those objects are shared by the tests in one process, a test that changes a
// value sets it back before it ends; otherwise a later test that reads defaults would see the
// leftover.
static Option* find(const char* name) {
    for (Option* o : Option::getOptionList())
        if (strcmp(o->name, name) == 0) return o;
    return nullptr;
}

// Help text goes to stderr, so it is captured around the call. The name must be registered, since
// the lookup's null result is dereferenced unchecked.
static std::string helpOf(const char* name, bool verbose = false) {
    testing::internal::CaptureStderr();
    find(name)->help(verbose);
    return testing::internal::GetCapturedStderr();
}

TEST(Options, RegistryHoldsTheSolverOptionsInOrder) {
    const char* names[] = {"K", "R", "szLBDQueue", "szTrailQueue", "firstReduceDB", "incReduceDB",
                           "specialIncReduceDB", "minLBDFrozenClause", "chanseok", "co",
                           "minSizeMinimizingClause", "minLBDMinimizingClause", "lcm", "lcm-update", "var-decay",
                           "max-var-decay", "cla-decay", "rnd-freq", "rnd-seed", "ccmin-mode", "phase-saving",
                           "rnd-init", "gc-frac", "gr", "luby", "rinc", "luby-factor", "phase-restart",
                           "fix-phas-rest", "adapt", "forceunsat"};
    vec<Option*>& list = Option::getOptionList();
    // An assertion rather than an expectation: it ends the test before the loop could index past a
    // shorter list. Further options may follow these 31, but none may come between them.
    ASSERT_GE(list.size(), 31);
    for (int i = 0; i < 31; i++) EXPECT_STREQ(list[i]->name, names[i]) << i;
    EXPECT_STREQ(find("luby-factor")->category, "CORE -- REDUCE");
    EXPECT_STREQ(find("co")->typeName, "<int32>");
}

TEST(Options, DefaultsReachANewSolver) {
    Solver s;
    EXPECT_DOUBLE_EQ(s.K, 0.8);
    EXPECT_DOUBLE_EQ(s.R, 1.4);
    EXPECT_EQ(s.lbdWindow.maxSize, 50);
    EXPECT_EQ(s.trailWindow.maxSize, 5000);
    EXPECT_EQ(s.reduceInterval, 2000);
    EXPECT_EQ(s.incReduceDB, 300);
    EXPECT_EQ(s.specialIncReduceDB, 1000);
    EXPECT_FALSE(s.chanseok);
    EXPECT_EQ(s.co, 5);
    EXPECT_TRUE(s.lcm && s.gr && s.adapt && s.adaptPending && s.forceunsat);
    EXPECT_FALSE(s.lcmUpdate || s.useLuby || s.rndInit || s.phaseRestart || s.fixPhaseRestart);
    EXPECT_EQ(s.rinc, 2u);
    EXPECT_EQ(s.ccminMode, 2);
    EXPECT_EQ(s.phaseSaving, 2);
    EXPECT_DOUBLE_EQ(s.garbageFraction, 0.2);
    EXPECT_DOUBLE_EQ(s.randomSeed, 91648253);
}

// A solver copies the option values when it is constructed. The flag is switched back right after
// s is built, yet s keeps chanseok and its zero increments, while t, built later, gets 300 again.
TEST(Options, ChanseokZeroesTheIncrementsOfSolversBuiltAfterwards) {
    opt_chanseok.value = true;
    Solver s;
    opt_chanseok.value = false;
    EXPECT_TRUE(s.chanseok);
    EXPECT_EQ(s.incReduceDB, 0);
    EXPECT_EQ(s.specialIncReduceDB, 0);
    Solver t;
    EXPECT_EQ(t.incReduceDB, 300);
}

TEST(Options, ParseMatchesOnlyItsOwnName) {
    BoolOption& luby = opt_luby;
    EXPECT_TRUE(luby.parse("-luby"));
    EXPECT_TRUE(luby.value);
    EXPECT_TRUE(luby.parse("-no-luby"));
    EXPECT_FALSE(luby.value);
    EXPECT_FALSE(luby.parse("-noluby"));
    EXPECT_FALSE(luby.parse("luby"));
    EXPECT_FALSE(luby.parse("-lubyx"));

    // One name is a prefix of the other here, so matching just the leading characters would let
    // lcm swallow the flag meant for lcm-update.
    EXPECT_FALSE(opt_lcm.parse("-lcm-update"));
    EXPECT_TRUE(opt_lcmUpdate.parse("-lcm-update"));
    EXPECT_TRUE(opt_lcmUpdate.value);
    opt_lcmUpdate.value = false;

    EXPECT_FALSE(opt_co.parse("-co"));       // an int needs "=value"
    EXPECT_FALSE(opt_co.parse("-cox=3"));
    EXPECT_TRUE(opt_co.parse("-co= 7"));    // leading blanks allowed
    EXPECT_EQ(opt_co.value, 7);
    // Also puts the default back after the 7 above.
    EXPECT_TRUE(opt_co.parse("-co=5"));

    EXPECT_TRUE(opt_rndFreq.parse("-rnd-freq=1"));  // inclusive end
    EXPECT_DOUBLE_EQ(opt_rndFreq.value, 1.0);
    EXPECT_TRUE(opt_rndFreq.parse("-rnd-freq=0"));  // inclusive begin
    EXPECT_TRUE(opt_K.parse("-K=0.5"));
    EXPECT_DOUBLE_EQ(opt_K.value, 0.5);
    opt_K.value = 0.8;
}

// EXPECT_EXIT runs each statement in a child process, so the exit does not stop the test run and
// no option value changes in this one.
TEST(OptionsDeath, OutOfRangeValuesEndTheProcess) {
    EXPECT_EXIT(opt_co.parse("-co=1"), testing::ExitedWithCode(1),
                "ERROR! value <1> is too small for option \"co\".");
    // Both ends of this range are exclusive, so 1 and 0 are themselves rejected, unlike the
    // inclusive ends of rnd-freq.
    EXPECT_EXIT(opt_K.parse("-K=1"), testing::ExitedWithCode(1), "ERROR! value <1> is too large for option \"K\".");
    EXPECT_EXIT(opt_K.parse("-K=0"), testing::ExitedWithCode(1), "too small for option \"K\"");
    EXPECT_EXIT(opt_ccminMode.parse("-ccmin-mode=3"), testing::ExitedWithCode(1), "too large");
    // Beyond 32 bits: reported, not truncated to a value in range.
    EXPECT_EXIT(opt_ccminMode.parse("-ccmin-mode=4294967297"), testing::ExitedWithCode(1), "too large");
    // NaN compares false with both bounds, so a check that only asks whether the value lies beyond
    // a bound would accept it.
    EXPECT_EXIT(opt_K.parse("-K=nan"), testing::ExitedWithCode(1), "value <nan>");
}

TEST(Options, HelpLines) {
    EXPECT_EQ(helpOf("K"), "  -K            = <double> (   0 ..    1) (default: 0.8)\n");
    EXPECT_EQ(helpOf("rnd-freq"), "  -rnd-freq     = <double> [   0 ..    1] (default: 0)\n");
    EXPECT_EQ(helpOf("rnd-seed"), "  -rnd-seed     = <double> (   0 ..  inf) (default: 9.16483e+07)\n");
    // The type column is padded to the width of <double>, hence two blanks after <int32>.
    EXPECT_EQ(helpOf("co"), "  -co           = <int32>  [   2 .. imax] (default: 5)\n");
    EXPECT_EQ(helpOf("ccmin-mode"), "  -ccmin-mode   = <int32>  [   0 ..    2] (default: 2)\n");
    // The padding shrinks by two for each letter, as the name is printed twice: 32 - 2 * 4 = 24
    // blanks here, and 32 - 2 * 3 = 26 for lcm below.
    EXPECT_EQ(helpOf("luby"), std::string("  -luby, -no-luby") + std::string(24, ' ') + " (default: off)\n");
    // A name longer than 16 characters gets no padding.
    EXPECT_EQ(helpOf("minSizeMinimizingClause"),
              "  -minSizeMinimizingClause = <int32>  [   3 .. imax] (default: 30)\n");
    EXPECT_EQ(helpOf("lcm", true), std::string("  -lcm, -no-lcm") + std::string(26, ' ') +
                                       " (default: on)\n\n        Use inprocessing vivif (ijcai17 paper)\n\n");
}

TEST(Options, ParseOptionsConsumesKnownArgumentsOnly) {
    char a0[] = "prog", a1[] = "-no-adapt", a2[] = "file.cnf", a3[] = "-szLBDQueue=20", a4[] = "-unknown";
    char* argv[] = {a0, a1, a2, a3, a4, nullptr};
    int argc = 5;
    // Non-strict parsing removes the recognised flags and closes the gaps in argv, keeping the
    // order: of five entries, the program name, file.cnf and -unknown remain.
    parseOptions(argc, argv, false);
    EXPECT_EQ(argc, 3);
    EXPECT_STREQ(argv[1], "file.cnf");
    EXPECT_STREQ(argv[2], "-unknown");
    EXPECT_FALSE(opt_adapt.value);
    EXPECT_EQ(opt_szLBDQueue.value, 20);
    opt_adapt.value = true;
    opt_szLBDQueue.value = 50;
}

TEST(OptionsDeath, StrictParsingRejectsUnknownFlags) {
    char a0[] = "prog", a1[] = "-bogus";
    char* argv[] = {a0, a1, nullptr};
    int argc = 2;
    EXPECT_EXIT(parseOptions(argc, argv, true), testing::ExitedWithCode(1), "Unknown flag \"-bogus\"");
    char h[] = "--help";
    char* argv2[] = {a0, h, nullptr};
    int argc2 = 2;
    // Asking for help ends the process with status 0, whereas an unknown flag gives 1.
    EXPECT_EXIT(parseOptions(argc2, argv2, true), testing::ExitedWithCode(0), "CORE -- RESTART OPTIONS");
}
