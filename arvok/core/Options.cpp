// The option registry, the command-line front end over it and the table of
// the solver's options.
#include "arvok/core/Options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Arvok {

// Options add themselves to one process-wide list as they are constructed, and the command line is
// matched against that list. parseOptions offers each argument to the registered options in turn
// until one accepts it, and printUsageAndExit walks the same list to print help by category. An
// option's parse returns false only when the argument is not its own; a bad value ends the
// process. The list is a function-local static, so it exists before the first option registers,
// whichever source file that option is in. The solver's own options are the globals at the end,
// registered in the order they are written.
vec<Option*>& Option::getOptionList() {
    static vec<Option*> options;
    return options;
}

// The list keeps the bare pointer and nothing here removes it, so an option must live as long as
// the list is used, as the globals below do. The strings are not copied either.
Option::Option(const char* name_, const char* description_, const char* category_, const char* typeName_)
    : name(name_), description(description_), category(category_), typeName(typeName_) {
    getOptionList().push(this);
}

static void printDescription(const Option& o, bool verbose) {
    if (verbose) {
        fprintf(stderr, "\n        %s\n", o.description);
        fprintf(stderr, "\n");
    }
}

// "-name=" followed by the value: returns the value text or nullptr.
static const char* matchValue(const char* text, const char* name) {
    if (text[0] != '-') return nullptr;
    // For name "co" and text "-co=7", n is 2, text[3] must be '=' and the result points at text +
    // 4, "7". Requiring '=' right after the name stops an option from accepting a longer name that
    // merely starts with its own. An empty value such as "-co=" still matches and is left to the
    // caller's number check.
    size_t n = strlen(name);
    if (strncmp(text + 1, name, n) != 0 || text[1 + n] != '=') return nullptr;
    return text + 2 + n;
}

// Exits instead of returning false, because false would mean "not my option" and the argument
// would go on to the other options. The callers rely on no return: the lines after the call assume
// a good number.
[[noreturn]] static void notANumber(const char* valueText, const char* name, const char* kind) {
    fprintf(stderr, "ERROR! value <%s> of option \"%s\" is not %s.\n", valueText, name, kind);
    exit(1);
}

[[noreturn]] static void rangeError(const char* valueText, const char* name, bool tooLarge) {
    fprintf(stderr, "ERROR! value <%s> is too %s for option \"%s\".\n", valueText, tooLarge ? "large" : "small",
            name);
    exit(1);
}

// ---------------------------------------------------------------------------

IntOption::IntOption(const char* category_, const char* name_, const char* description_, int32_t def, IntRange r)
    : Option(name_, description_, category_, "<int32>"), range(r), value(def) {}

bool IntOption::parse(const char* text) {
    const char* valueText = matchValue(text, name);
    if (valueText == nullptr) return false;
    // The range is checked on the full converted value, so that a number
    // beyond 32 bits is reported as too large or too small instead of being
    // silently truncated.
    // The whole text must be the number: "5x", "x" and "" are errors, not 5 or 0.
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a leftover ERANGE from
    // an earlier call would reject a good value.
    errno = 0;
    long long v = strtoll(valueText, &end, 10);
    if (end == valueText || *end != '\0') notANumber(valueText, name, "an integer");
    // On overflow strtoll returns the largest or smallest long long, so the sign tells which way
    // the number went: 99999999999999999999 comes back positive and is reported as too large.
    if (errno == ERANGE) rangeError(valueText, name, v > 0);
    if (v > range.end) rangeError(valueText, name, true);
    if (v < range.begin) rangeError(valueText, name, false);
    // Both bounds are int32_t and have just been checked, so this cast loses nothing.
    value = int32_t(v);
    return true;
}

void IntOption::help(bool verbose) {
    fprintf(stderr, "  -%-12s = %-8s [", name, typeName);
    if (range.begin == INT32_MIN) fprintf(stderr, "imin");
    else fprintf(stderr, "%4d", range.begin);
    fprintf(stderr, " .. ");
    if (range.end == INT32_MAX) fprintf(stderr, "imax");
    else fprintf(stderr, "%4d", range.end);
    // This is the current value, not a stored default: after "-co=7 --help" the line for co shows
    // 7.
    fprintf(stderr, "] (default: %d)\n", value);
    printDescription(*this, verbose);
}

// ---------------------------------------------------------------------------

BoolOption::BoolOption(const char* category_, const char* name_, const char* description_, bool def)
    : Option(name_, description_, category_, "<bool>"), value(def) {}

bool BoolOption::parse(const char* text) {
    if (text[0] != '-') return false;
    const char* rest = text + 1;
    bool b = true;
    // The prefix is stripped before the name is compared, so "-no-luby" sets luby to false. A form
    // with a value, such as "-luby=1", matches no bool option because the rest must equal the name
    // exactly.
    if (strncmp(rest, "no-", 3) == 0) {
        b = false;
        rest += 3;
    }
    if (strcmp(rest, name) != 0) return false;
    value = b;
    return true;
}

void BoolOption::help(bool verbose) {
    fprintf(stderr, "  -%s, -no-%s", name, name);
    // The name is printed twice, so twice its length comes off the padding: "luby" gets 32 - 8 =
    // 24 spaces. The cast keeps the subtraction signed; a name of 16 or more characters gives zero
    // or less and simply no padding.
    for (int i = 0; i < 32 - 2 * int(strlen(name)); i++) fprintf(stderr, " ");
    fprintf(stderr, " ");
    fprintf(stderr, "(default: %s)\n", value ? "on" : "off");
    printDescription(*this, verbose);
}

// ---------------------------------------------------------------------------

DoubleOption::DoubleOption(const char* category_, const char* name_, const char* description_, double def,
                           DoubleRange r)
    : Option(name_, description_, category_, "<double>"), range(r), value(def) {}

bool DoubleOption::parse(const char* text) {
    const char* valueText = matchValue(text, name);
    if (valueText == nullptr) return false;
    char* end = nullptr;
    double v = strtod(valueText, &end);
    if (end == valueText || *end != '\0') notANumber(valueText, name, "a number");
    // NaN compares false with everything and would slip through both bound
    // tests; it is outside every range.
    if (std::isnan(v)) rangeError(valueText, name, true);
    // An exclusive end rejects equality too. With an end of infinity this also refuses "inf" and
    // numbers that overflow to it, such as 1e999.
    if (v >= range.end && !(range.endInclusive && v == range.end)) rangeError(valueText, name, true);
    if (v <= range.begin && !(range.beginInclusive && v == range.begin)) rangeError(valueText, name, false);
    value = v;
    return true;
}

void DoubleOption::help(bool verbose) {
    // A square bracket marks a bound that is itself allowed, a round one a bound that is not.
    fprintf(stderr, "  -%-12s = %-8s %c%4.2g .. %4.2g%c (default: %g)\n", name, typeName,
            range.beginInclusive ? '[' : '(', range.begin, range.end, range.endInclusive ? ']' : ')', value);
    printDescription(*this, verbose);
}

// ---------------------------------------------------------------------------
// Command-line front end.

static const char* usageText = "USAGE: %s [options]\n";

// Only the pointer is kept, so the text must stay valid until the usage is printed. It is used as
// a printf format.
void setUsageHelp(const char* usage) { usageText = usage; }

void printUsageAndExit(int /*argc*/, char** argv, bool verbose) {
    fprintf(stderr, usageText, argv[0]);
    vec<Option*>& options = Option::getOptionList();
    vec<const char*> categories;
    for (Option* o : options) {
        bool known = false;
        // Compares text, not pointers, since options may spell the same category in separate
        // literals, as opt_lubyFactor does. The first appearance fixes the position of the group.
        for (const char* c : categories) known = known || strcmp(c, o->category) == 0;
        if (!known) categories.push(o->category);
    }
    for (const char* c : categories) {
        fprintf(stderr, "\n%s OPTIONS:\n\n", c);
        for (Option* o : options)
            if (strcmp(o->category, c) == 0) o->help(verbose);
    }
    fprintf(stderr, "\nHELP OPTIONS:\n\n");
    fprintf(stderr, "  --%-10s   Print help message.\n", "help");
    fprintf(stderr, "  --%-10s   Print verbose help message.\n", "help-verb");
    fprintf(stderr, "\n");
    exit(0);
}

void parseOptions(int& argc, char** argv, bool strict) {
    // Slot 0 holds the program name and is never moved. With "prog -K=0.9 in.cnf", the second
    // argument is consumed, "in.cnf" moves to argv[1] and argc drops from 3 to 2.
    int kept = 1;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        // Help acts as soon as it is reached, so options to its left have already been applied,
        // and a bad value among them exits first.
        if (strcmp(arg, "--help") == 0) printUsageAndExit(argc, argv, false);
        if (strcmp(arg, "--help-verb") == 0) printUsageAndExit(argc, argv, true);
        bool parsed = false;
        // The first option to accept the argument wins. An option given twice keeps its last
        // value, because each parse overwrites the one before.
        for (Option* o : Option::getOptionList())
            if (o->parse(arg)) {
                parsed = true;
                break;
            }
        if (parsed) continue;
        // Without strict, unknown flags stay in argv for the caller to handle.
        if (strict && arg[0] == '-') {
            fprintf(stderr, "ERROR! Unknown flag \"%s\". Use '--help' for help.\n", arg);
            exit(1);
        }
        // kept never exceeds i, so this write cannot overwrite an argument that has not been read
        // yet.
        argv[kept++] = argv[i];
    }
    argc = kept;
}

// ---------------------------------------------------------------------------
// The solver's options.  Every solver copies these values when it is built.

static const double inf = std::numeric_limits<double>::infinity();
static const char* const catRestart = "CORE -- RESTART";
static const char* const catReduce = "CORE -- REDUCE";
static const char* const catMinimize = "CORE -- MINIMIZE";
static const char* const catCore = "CORE";

// Ranges are checked only by parse; the default given here and later assignments are stored as
// they are. Both ends are exclusive, so "-K=0" and "-K=1" are refused.
DoubleOption opt_K(catRestart, "K", "The constant used to force restart", 0.8, DoubleRange(0, false, 1, false));
DoubleOption opt_R(catRestart, "R", "The constant used to block restart", 1.4, DoubleRange(1, false, 5, false));
IntOption opt_szLBDQueue(catRestart, "szLBDQueue", "The size of moving average for LBD (restarts)", 50,
                         IntRange(10, INT32_MAX));
IntOption opt_szTrailQueue(catRestart, "szTrailQueue", "The size of moving average for trail (block restarts)", 5000,
                           IntRange(10, INT32_MAX));

IntOption opt_firstReduceDB(catReduce, "firstReduceDB",
                            "The number of conflicts before the first reduce DB (or the size of leernts if chanseok "
                            "is used)",
                            2000, IntRange(0, INT32_MAX));
IntOption opt_incReduceDB(catReduce, "incReduceDB", "Increment for reduce DB", 300, IntRange(0, INT32_MAX));
// Solver::reduceDB adds this to its interval when the middle clause after sorting has LBD of at
// most 3, and again when the last has at most 5, so the default can add 2000 in one round.
IntOption opt_specialIncReduceDB(catReduce, "specialIncReduceDB", "Special increment for reduce DB", 1000,
                                 IntRange(0, INT32_MAX));
IntOption opt_minLBDFrozenClause(catReduce, "minLBDFrozenClause",
                                 "Protect clauses if their LBD decrease and is lower than (for one turn)", 30,
                                 IntRange(0, INT32_MAX));
// When set, Solver::reduceDB sorts by activity alone and skips both the sparing of the most active
// tenth and the special increment.
BoolOption opt_chanseok(catReduce, "chanseok",
                        "Use Chanseok Oh strategy for LBD (keep all LBD<=co and remove half of firstreduceDB other "
                        "learnt clauses",
                        false);
IntOption opt_co(catReduce, "co", "Chanseok Oh: all learnt clauses with LBD<=co are permanent", 5,
                 IntRange(2, INT32_MAX));

IntOption opt_minSizeMinimizingClause(catMinimize, "minSizeMinimizingClause", "The min size required to minimize clause",
                                      30, IntRange(3, INT32_MAX));
IntOption opt_minLBDMinimizingClause(catMinimize, "minLBDMinimizingClause", "The min LBD required to minimize clause",
                                     6, IntRange(3, INT32_MAX));
BoolOption opt_lcm(catMinimize, "lcm", "Use inprocessing vivif (ijcai17 paper)", true);
BoolOption opt_lcmUpdate(catMinimize, "lcm-update", "Updates LBD when doing LCM", false);

DoubleOption opt_varDecay(catCore, "var-decay", "The variable activity decay factor (starting point)", 0.8,
                          DoubleRange(0, false, 1, false));
DoubleOption opt_maxVarDecay(catCore, "max-var-decay", "The variable activity decay factor", 0.95,
                             DoubleRange(0, false, 1, false));
DoubleOption opt_claDecay(catCore, "cla-decay", "The clause activity decay factor", 0.999,
                          DoubleRange(0, false, 1, false));
// Both ends are inclusive, so the default 0 can also be given explicitly on the command line.
DoubleOption opt_rndFreq(catCore, "rnd-freq",
                         "The frequency with which the decision heuristic tries to choose a random variable", 0,
                         DoubleRange(0, true, 1, true));
DoubleOption opt_rndSeed(catCore, "rnd-seed", "Used by the random variable selection", 91648253,
                         DoubleRange(0, false, inf, false));
IntOption opt_ccminMode(catCore, "ccmin-mode", "Controls conflict clause minimization (0=none, 1=basic, 2=deep)", 2,
                        IntRange(0, 2));
// In Solver::cancelUntil, 2 saves the sign of every undone literal, while 1 saves only those
// placed after the last decision on the trail.
IntOption opt_phaseSaving(catCore, "phase-saving", "Controls the level of phase saving (0=none, 1=limited, 2=full)", 2,
                          IntRange(0, 2));
BoolOption opt_rndInit(catCore, "rnd-init", "Randomize the initial activity", false);
DoubleOption opt_gcFrac(catCore, "gc-frac",
                        "The fraction of wasted memory allowed before a garbage collection is triggered", 0.2,
                        DoubleRange(0, false, inf, false));
// Parsing does not link this to chanseok; going by the help text, that strategy takes both
// "-chanseok" and "-no-gr".
BoolOption opt_gr(catCore, "gr",
                  "arvok strategy to fire clause database reduction (must be false to fire Chanseok strategy)", true);
BoolOption opt_luby(catCore, "luby", "Use the Luby restart sequence", false);
DoubleOption opt_rinc(catCore, "rinc", "Restart interval increase factor", 2, DoubleRange(1, false, inf, false));
IntOption opt_lubyFactor("CORE -- REDUCE", "luby-factor", "Luby restart factor", 100, IntRange(1, INT32_MAX));
IntOption opt_phaseRestart(catCore, "phase-restart",
                           "The amount of randomization for the phase at each restart (0=none, 1=first branch, "
                           "2=first branch (no bad clauses), 3=first branch (only initial clauses)",
                           0, IntRange(0, 3));
// The quoted string is the exact spelling the command line must use.
BoolOption opt_fixPhaseRestart(catCore, "fix-phas-rest", "Fixes the first 7 levels at random phase", false);
BoolOption opt_adapt(catCore, "adapt", "Adapt dynamically stategies after 100000 conflicts", true);
BoolOption opt_forceunsat(catCore, "forceunsat", "Force the phase for UNSAT", true);

}  // namespace Arvok
