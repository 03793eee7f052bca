// The engine's settings: one table of name, default, range and help. The
// program's command line takes the defaults, ranges and help of its options
// from it, the weighted search its budgets, caps, at-most-one limits and
// linear-phase parameters, the branch and bound its limits, the pace of its
// costlier bounds and its first descent, the race the size limits of the
// instances it gives the branch and bound, the local search its clause
// weighting, sample and offer pace (the ls_* entries, compile-time defaults
// of LocalSearch::Tuning); the library
// (ipamir_velmora_set_option) and the Python module (Solver(**settings),
// set_option) set any entry they take by its name, checked against its
// range. Values holds one value per entry.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Settings {

struct Info {
    const char* name;
    int64_t defaultValue;
    int64_t min;
    int64_t max;
    const char* help;
};

enum class Id : int {
    Threads,
    TimeoutFast,
    CoefMinimize,
    MinimizeConflicts,
    MinimizeFloorUs,
    MinimizeCapUs,
    ExhaustConflicts,
    LinearConflicts,
    CoreConflicts,
    LinearMaxClauses,
    LinearWait,
    Am1CacheLimit,
    Am1Seconds,
    Am1Passes,
    CliqueVertexLimit,
    CliqueSteps,
    CliqueSeconds,
    LocalSearch,
    RaceDelayMs,
    MinimizeThreadsDelayMs,
    // Developer switches (1 on, 0 off); the environment variables of
    // Values::withEnvironment turn them on too.
    Stats,
    TraceWeighted,
    TraceLocalSearch,
    // The weighted search's linear phases once its cores stall.
    LinearRetries,
    LinearDivisor,
    LinearStallConflicts,
    // Solution-guided search in the weighted search's linear phases.
    LinearTargetPhases,
    // The branch and bound of small weighted instances and its first descent.
    BnbExclusionVars,
    BnbFailedLiteralVars,
    BnbInheritLimit,
    BnbGroupPasses,
    BnbTrialNodes,
    BnbPayRate,
    BnbRetryPeriod,
    BnbDescentWork,
    BnbDescentPatience,
    BnbDescentKickDivisor,
    // Which small weighted instances the branch and bound takes, alone or racing.
    RaceAloneVars,
    RaceDenseVars,
    RaceDenseClausesPerVar,
    RaceVars,
    RaceLiterals,
    // The library's solves of small weighted instances by the branch and bound.
    BranchAndBound,
    BranchAndBoundMinVars,
    // The local search's clause weights, its choice of a flip and its offers.
    LsSoftUnitCeiling,
    LsSoftUnitsMax,
    LsHardStart,
    LsHardStep,
    LsHardGiveBackPermille,
    LsSmoothPermille,
    LsSoftWithHard,
    LsSample,
    LsOfferMs,
    Count
};

inline constexpr Info table[] = {
    {"threads", 0, 0, 256, "Number of minimization threads"},
    {"timeout_fast", 60, 0, UINT32_MAX, "Timeout in second for fast minimize"},
    {"coef_minimize", 2, 0, UINT32_MAX, "Multiplying coefficient of the time spent to minimize cores"},
    {"minimize_conflicts", 1000, 0, INT32_MAX, "Conflict budget of one test while shrinking a weighted core"},
    {"minimize_floor_us", 100000, 0, INT64_MAX, "Least time in microseconds for shrinking one weighted core"},
    {"minimize_cap_us", 60000000, 0, INT64_MAX, "Most time in microseconds for shrinking one weighted core"},
    {"exhaust_conflicts", 1000, 0, INT32_MAX,
     "Conflict budget of one exhaustion test of a new bound literal (0: no exhaustion)"},
    {"linear_conflicts", 20000, 0, INT32_MAX, "Conflict budget of a first linear-phase call (doubled each phase)"},
    {"core_conflicts", 300, 0, INT32_MAX,
     "Conflict budget of a core-phase call of the weighted search (doubled when it runs out)"},
    {"linear_max_clauses", 200000, 0, INT64_MAX, "Most clauses of the weighted sum of a linear phase"},
    {"linear_wait", 4, 1, INT32_MAX, "Cores between the first two linear phases (doubled after each)"},
    {"am1_cache_limit", 20000000, 0, INT64_MAX, "Most implied literals kept by at-most-one detection"},
    {"am1_seconds", 20, 0, INT32_MAX, "Seconds for at-most-one detection in the weighted search"},
    {"am1_passes", 3, 0, INT32_MAX, "Greedy passes of at-most-one detection in the weighted search"},
    {"clique_vertex_limit", 5000, 0, INT64_MAX, "Most soft literals in the exclusion graph of the weighted search"},
    {"clique_steps", 100000, 0, INT32_MAX, "Branch-and-bound steps of one clique search"},
    {"clique_seconds", 10, 0, INT32_MAX, "Seconds for all clique searches of the weighted search"},
    {"local_search", -1, -1, 1,
     "Local search between the phases of the library's weighted search (1 on, 0 off, -1 on when the soft weights differ)"},
    {"race_delay_ms", 250, 0, INT32_MAX,
     "Milliseconds of a small weighted instance's solve before the threads that race its search start"},
    {"minimize_threads_delay_ms", 1000, 0, INT32_MAX,
     "Milliseconds of the program's weighted search before its minimisation threads start"},
    {"stats", 0, 0, 1, "Statistics of the search as \"c stats\" lines on standard error at the end of each solve (1 on, 0 off)"},
    {"trace_weighted", 0, 0, 1,
     "A trace of the weighted search on standard error: its cores, linear phases, local search turns and bounds (1 on, 0 off)"},
    {"trace_local_search", 0, 0, 1,
     "A trace of the program's local search beside the search on standard error, a line per round (1 on, 0 off)"},
    {"linear_retries", 1000, 0, INT32_MAX,
     "Linear-phase calls in a row that may run out of budget, each from the best model, once the cores stall"},
    {"linear_divisor", 1, 1, INT64_MAX,
     "Least divisor of the weights in the first linear phase (1: the finest resolution that fits)"},
    {"linear_stall_conflicts", 300, 0, INT32_MAX,
     "Conflict budget of a linear-phase call once the core phase of the weighted search stalls"},
    // Solution-guided search in the weighted search's linear phases.
    {"linear_target_phases", 2, 0, 2,
     "Decisions of a linear-phase call of the weighted search go back to the best model's values (0 off, 1 at each "
     "restart, 2 at every decision)"},
    // The branch and bound of small weighted instances and its first descent.
    {"bnb_exclusion_vars", 4000, 0, 100000,
     "Most variables for which the branch and bound keeps a table of the literal pairs hard clauses exclude"},
    {"bnb_failed_literal_vars", 400, 0, UINT32_MAX, "Most variables probed for failed literals at one branch-and-bound node"},
    {"bnb_inherit_limit", 5, 0, INT64_MAX,
     "Most clauses of an inconsistent set that a branch-and-bound node charges again to its children"},
    {"bnb_group_passes", 3, 0, 64, "Passes of exclusive unit groups over the weights left at one branch-and-bound node"},
    {"bnb_trial_nodes", 100, 0, INT64_MAX,
     "Branch-and-bound nodes on which exclusive groups and failed literals run before it is judged whether they pay"},
    {"bnb_pay_rate", 20, 1, INT64_MAX,
     "Exclusive groups (failed literals) keep running while they charge (cut) one node in this many of those they run on"},
    {"bnb_retry_period", 16, 1, INT64_MAX,
     "Exclusive groups and failed literals that do not pay still run on every node whose number is a multiple of this"},
    {"bnb_descent_work", 30000000, 0, INT64_MAX,
     "Clause visits of the branch and bound's first descent to an upper bound (0: no descent)"},
    {"bnb_descent_patience", 2000, 0, UINT32_MAX, "Kicks without a better model before the branch and bound's descent ends"},
    {"bnb_descent_kick_divisor", 20, 1, UINT32_MAX,
     "A kick of the branch and bound's descent flips one variable in this many (two at least)"},
    // Which small weighted instances the branch and bound takes, alone or racing.
    {"race_alone_vars", 400, 0, UINT32_MAX, "Most variables of a weighted instance that the branch and bound searches alone"},
    {"race_dense_vars", 1500, 0, UINT32_MAX,
     "Most variables of a dense weighted instance that the branch and bound searches alone"},
    {"race_dense_clauses_per_var", 5, 1, INT64_MAX,
     "Clauses per variable from which a weighted instance counts as dense for the branch and bound"},
    {"race_vars", 2000, 0, UINT32_MAX,
     "Most variables of a weighted instance on which threads run the branch and bound beside the core-guided search"},
    {"race_literals", 2000000, 0, INT64_MAX, "Most literals in the clauses of a weighted instance for the branch and bound"},
    {"branch_and_bound", -1, -1, 1,
     "Branch and bound before the library's weighted search (1 on, 0 off, -1 on for small or dense instances whose weights differ)"},
    {"branch_and_bound_min_vars", 32, 0, INT64_MAX,
     "Fewest variables for which the library's automatic choice takes the branch and bound (below, the weighted "
     "search answers in microseconds, and the branch and bound's first descent alone takes longer)"},
    // The local search's clause weights, its choice of a flip and its offers.
    {"ls_soft_unit_ceiling", 64, 1, 1 << 20,
     "Heaviest first search weight of a soft clause in the local search, in multiples of the mean soft weight"},
    {"ls_soft_units_max", 30, 1, 1 << 20, "Most multiples of its first weight that a soft clause gathers in the local search"},
    {"ls_hard_start", 1, 1, 1 << 20, "First search weight of a hard clause in the local search"},
    {"ls_hard_step", 1, 1, 1 << 20, "Weight a falsified hard clause gains in a local optimum of the local search"},
    {"ls_hard_give_back_permille", 500, 1, 1000,
     "Per mille of their gained weight that the hard clauses give back when every soft clause the local search "
     "falsifies is at its most weight"},
    {"ls_smooth_permille", 0, 0, 1000,
     "Per mille of the local search's local optima that lower the satisfied clauses' gained weight by one step "
     "instead of raising the falsified ones (0: never)"},
    {"ls_soft_with_hard", 0, 0, 1,
     "The falsified soft clauses gain weight in a local optimum of the local search also while a hard clause is "
     "falsified (1 on, 0 only when every hard clause holds)"},
    {"ls_sample", 15, 1, 1 << 20, "Variables of positive score sampled for one flip of the local search"},
    {"ls_offer_ms", 10, 0, INT32_MAX, "Least milliseconds between two models the local search offers"},
};
static_assert(sizeof(table) / sizeof(table[0]) == static_cast<size_t>(Id::Count), "one entry per setting");

constexpr const Info& info(Id id) { return table[static_cast<int>(id)]; }
constexpr int64_t defaultOf(Id id) { return info(id).defaultValue; }
constexpr bool inRange(Id id, int64_t value) { return value >= info(id).min && value <= info(id).max; }

// The entry called `name`, or Id::Count when none is (also for null).
inline Id find(const char* name) {
    if (name == nullptr) return Id::Count;
    for (int i = 0; i < static_cast<int>(Id::Count); i++)
        if (std::strcmp(table[i].name, name) == 0) return static_cast<Id>(i);
    return Id::Count;
}

// A value for every entry, the defaults to begin with.
class Values {
public:
    Values() {
        for (int i = 0; i < static_cast<int>(Id::Count); i++) values_[i] = table[i].defaultValue;
    }
    // The defaults, with the developer switches that the environment turns
    // on: VELMORA_STATS (stats), VELMORA_TRACE_WEIGHTED (trace_weighted),
    // VELMORA_TRACE_LOCAL_SEARCH (trace_local_search). The only place that
    // reads them.
    static Values withEnvironment() {
        Values v;
        if (std::getenv("VELMORA_STATS") != nullptr) v.set(Id::Stats, 1);
        if (std::getenv("VELMORA_TRACE_WEIGHTED") != nullptr) v.set(Id::TraceWeighted, 1);
        if (std::getenv("VELMORA_TRACE_LOCAL_SEARCH") != nullptr) v.set(Id::TraceLocalSearch, 1);
        return v;
    }
    int64_t get(Id id) const { return values_[static_cast<int>(id)]; }
    bool on(Id id) const { return get(id) != 0; }
    // Requires inRange(id, value).
    void set(Id id, int64_t value) { values_[static_cast<int>(id)] = value; }

private:
    int64_t values_[static_cast<int>(Id::Count)];
};

}  // namespace Settings
