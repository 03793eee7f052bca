// The C interface velmora/ipamir.h, driven as a C program would drive it:
// random incremental sequences checked against a brute-force optimum of the
// instance as it stands at each solve, the terminate callback, and every
// documented misuse.
#include "velmora/ipamir.h"

#include <gtest/gtest.h>

#include "engine/settings.h"
#include "ipamir/incremental_maxsat.h"
#include "ipamir/solve_instance.h"

#include <chrono>
#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

__extension__ typedef unsigned __int128 u128;

uint64_t saturate(u128 c) { return c > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(c); }

// The instance as the test knows it, solved by enumerating assignments.
struct Reference {
    int nVars = 0;
    std::vector<std::vector<int>> hard;
    std::map<int, uint64_t> soft;  // literal -> weight (paid when true)
    std::vector<int> assumptions;

    static bool holds(int lit, unsigned mask) {
        bool value = (mask >> (std::abs(lit) - 1)) & 1u;
        return lit > 0 ? value : !value;
    }
    bool feasible(unsigned mask) const {
        for (int a : assumptions)
            if (!holds(a, mask)) return false;
        for (const auto& c : hard) {
            bool sat = false;
            for (int l : c) sat = sat || holds(l, mask);
            if (!sat) return false;
        }
        return true;
    }
    u128 cost(unsigned mask) const {
        u128 c = 0;
        for (auto [lit, w] : soft)
            if (holds(lit, mask)) c += w;
        return c;
    }
    // False when no assignment is feasible.
    bool optimum(u128& best) const {
        bool found = false;
        for (unsigned mask = 0; mask < (1u << nVars); mask++) {
            if (!feasible(mask)) continue;
            u128 c = cost(mask);
            if (!found || c < best) best = c;
            found = true;
        }
        return found;
    }
};

class Handle {
public:
    Handle() : s(ipamir_init()) {}
    // A handle whose search shrinks cores in `threads` minimisation threads,
    // set through the library's setting.
    explicit Handle(unsigned threads) : s(ipamir_init()) {
        if (threads != 0) {
            EXPECT_EQ(ipamir_velmora_set_option(s, "threads", threads), VELMORA_OPTION_SET);
        }
    }
    ~Handle() { ipamir_release(s); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    void* get() const { return s; }
    void clause(const std::vector<int>& c) const {
        for (int l : c) ipamir_add_hard(s, l);
        ipamir_add_hard(s, 0);
    }

private:
    void* s;
};

// Checks the solver's answer against the reference; returns a description
// of the first difference (empty when they agree).
std::string compare(void* s, int result, const Reference& ref, const std::set<int>& mentioned) {
    u128 best = 0;
    bool feasible = ref.optimum(best);
    if (!feasible) {
        if (result != 20) return "expected 20, got " + std::to_string(result);
        if (ipamir_val_obj(s) != UINT64_MAX) return "val_obj after 20 is not UINT64_MAX";
        return "";
    }
    if (result != 30) return "expected 30, got " + std::to_string(result);
    if (ipamir_val_obj(s) != saturate(best)) return "val_obj differs from the optimum";
    unsigned mask = 0;
    for (int v = 1; v <= ref.nVars; v++) {
        int32_t value = ipamir_val_lit(s, v);
        int32_t negated = ipamir_val_lit(s, -v);
        if (!mentioned.count(v)) {
            if (value != 0 || negated != 0) return "unmentioned variable " + std::to_string(v) + " has a value";
            continue;
        }
        if (value != v && value != -v) return "val_lit out of range for " + std::to_string(v);
        // lit when true, -lit when false: both signs name the variable's value.
        if (negated != value) return "val_lit(-v) differs from val_lit(v) for " + std::to_string(v);
        if (value > 0) mask |= 1u << (v - 1);
    }
    if (!ref.feasible(mask)) return "model violates a hard clause or an assumption";
    if (ref.cost(mask) != best) return "model is not optimal";
    return "";
}

// The shape of one family of random sequences.
struct Profile {
    const char* name;
    int minVars, maxVars;      // variables at the start (soft clauses and unmentioned ones add more)
    int minWidth, maxWidth;    // hard clause widths
    int positivePercent;       // share of positive literals in hard clauses
    int hardPerStep, softPerStep;
    bool hugeWeights;          // weights near 2^63 and UINT64_MAX, so costs pass 64 bits
    int sequences, steps;
    bool interrupts = false;   // some solves are stopped early by the callback
    unsigned threads = 0;      // minimisation threads of the search
    int localSearch = -1;      // ipamir_velmora_set_local_search's mode (-1: the default)
    // More settings for ipamir_velmora_set_option (the search's budgets).
    std::vector<std::pair<const char*, long long>> settings = {};
};

// Stops the search once the countdown runs out.
int countdown(void* state) {
    int* left = static_cast<int*>(state);
    return --*left <= 0 ? 1 : 0;
}

// An answer of a stopped solve: 10 with a feasible model whose cost is
// val_obj and not below the optimum, or 0; anything else is a difference.
std::string compareStopped(void* s, int result, const Reference& ref) {
    u128 best = 0;
    bool feasible = ref.optimum(best);
    if (result == 30 || result == 20) return "";  // finished before the stop: compared as usual
    if (result == 0) return ipamir_val_obj(s) == UINT64_MAX ? "" : "val_obj after 0";
    if (result != 10) return "unexpected answer " + std::to_string(result) + " of a stopped solve";
    if (!feasible) return "10 for an unsatisfiable instance";
    unsigned mask = 0;
    for (int v = 1; v <= ref.nVars; v++)
        if (ipamir_val_lit(s, v) > 0) mask |= 1u << (v - 1);
    if (!ref.feasible(mask)) return "stopped model violates a hard clause or an assumption";
    if (saturate(ref.cost(mask)) != ipamir_val_obj(s)) return "val_obj is not the stopped model's cost";
    if (ref.cost(mask) < best) return "stopped model below the optimum";
    return "";
}

struct Tally {
    int solves = 0, unsat = 0, huge = 0, stopped = 0, repeated = 0;
    uint64_t largestCost = 0;
    // Models the local search offered to the search, and of them the ones
    // that failed the check on the clauses and assumptions.
    uint64_t localSearchOffers = 0, localSearchRejected = 0;
};

// Random incremental sequences: every step changes the instance (hard
// clauses, soft clauses through blocking variables, new and re-weighted soft
// literals of either sign, weights freed, assumptions) and solves; each
// answer is compared with the brute-force optimum of the instance as it
// stands.
Tally runSequences(const Profile& p, uint32_t seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Tally tally;
    for (int sequence = 0; sequence < p.sequences; sequence++) {
        Handle h(p.threads);
        void* s = h.get();
        if (p.localSearch != -1) ipamir_velmora_set_local_search(s, p.localSearch);
        for (const auto& [name, value] : p.settings)
            EXPECT_EQ(ipamir_velmora_set_option(s, name, value), VELMORA_OPTION_SET) << name;
        const auto* solver = static_cast<const IncrementalMaxSat*>(s);
        Reference ref;
        ref.nVars = pick(p.minVars, p.maxVars);
        const int varLimit = p.maxVars + 4;
        std::set<int> mentioned;
        auto randomLit = [&](int n) { return pick(0, 1) ? pick(1, n) : -pick(1, n); };
        auto hardLit = [&](int n) { return pick(1, 100) <= p.positivePercent ? pick(1, n) : -pick(1, n); };
        auto randomWeight = [&]() -> uint64_t {
            int kind = pick(0, 9);
            if (kind == 0) return 0;
            if (p.hugeWeights && kind >= 7) return kind == 9 ? UINT64_MAX : (uint64_t(1) << 63) + uint64_t(pick(0, 9));
            return uint64_t(pick(1, kind < 6 ? 3 : 40));
        };
        for (int step = 0; step < p.steps; step++) {
            for (int i = pick(0, p.hardPerStep); i > 0; i--) {
                std::vector<int> c;
                for (int k = pick(step == 0 ? std::max(2, p.minWidth) : p.minWidth, p.maxWidth); k > 0; k--)
                    c.push_back(hardLit(ref.nVars));
                h.clause(c);
                ref.hard.push_back(c);
                for (int l : c) mentioned.insert(std::abs(l));
            }
            for (int i = pick(1, p.softPerStep); i > 0; i--) {
                int lit = pick(1, 100) <= p.positivePercent ? pick(1, ref.nVars) : randomLit(ref.nVars);
                uint64_t w = randomWeight();
                ipamir_add_soft_lit(s, lit, w);
                mentioned.insert(std::abs(lit));
                if (w == 0)
                    ref.soft.erase(lit);
                else
                    ref.soft[lit] = w;
            }
            if (ref.nVars < varLimit && pick(0, 3) == 0) {
                // A soft clause: (C or b) hard, b soft.
                int b = ++ref.nVars;
                std::vector<int> c{randomLit(b - 1), randomLit(b - 1), b};
                h.clause(c);
                ref.hard.push_back(c);
                uint64_t w = randomWeight();
                if (w == 0) w = 1;
                ipamir_add_soft_lit(s, b, w);
                ref.soft[b] = w;
                for (int l : c) mentioned.insert(std::abs(l));
            }
            if (ref.nVars < varLimit && pick(0, 5) == 0) ref.nVars++;  // a variable nobody mentions yet
            ref.assumptions.clear();
            for (int i = pick(0, 3) - 1; i > 0; i--) {
                int lit = randomLit(ref.nVars);
                ipamir_assume(s, lit);
                ref.assumptions.push_back(lit);
                mentioned.insert(std::abs(lit));
            }
            int left = pick(1, 6);
            bool stopping = p.interrupts && pick(0, 2) == 0;
            ipamir_set_terminate(s, stopping ? &left : nullptr, stopping ? countdown : nullptr);
            int result = ipamir_solve(s);
            tally.localSearchOffers += solver->localSearchOffers();
            tally.localSearchRejected += solver->localSearchRejected();
            if (stopping && result != 30 && result != 20) {
                tally.stopped++;
                std::string difference = compareStopped(s, result, ref);
                EXPECT_EQ(difference, "") << p.name << ", " << p.threads << " threads: sequence " << sequence << ", step " << step;
                if (!difference.empty()) return tally;
                if (result == 10 && pick(0, 1) == 0) {
                    // The same instance (the assumptions are gone) stopped
                    // again: never a model worse than the one just reported.
                    const uint64_t known = ipamir_val_obj(s);
                    ref.assumptions.clear();
                    left = pick(1, 6);
                    int again = ipamir_solve(s);
                    tally.repeated++;
                    if (again == 30)
                        difference = compare(s, again, ref, mentioned);
                    else if (again == 10)
                        difference = compareStopped(s, again, ref);
                    else
                        difference = "repeated solve answered " + std::to_string(again);
                    if (difference.empty() && ipamir_val_obj(s) > known) difference = "repeated solve is worse";
                    EXPECT_EQ(difference, "") << p.name << ", " << p.threads << " threads: sequence " << sequence << ", step " << step;
                    if (!difference.empty()) return tally;
                }
                continue;  // the next solves must still be exact
            }
            tally.solves++;
            tally.unsat += result == 20;
            if (result == 30) {
                tally.huge += ipamir_val_obj(s) == UINT64_MAX;
                if (ipamir_val_obj(s) != UINT64_MAX) tally.largestCost = std::max(tally.largestCost, ipamir_val_obj(s));
            }
            std::string difference = compare(s, result, ref, mentioned);
            EXPECT_EQ(difference, "") << p.name << ", " << p.threads << " threads: sequence " << sequence << ", step " << step;
            if (!difference.empty()) return tally;
        }
    }
    return tally;
}

// The sequences at the library's default (cores shrunk inline) and with
// three minimisation threads (the velmora program's -p 3), set through
// ipamir_velmora_set_option; each with the branch and bound off (every solve
// by the core-guided search) and forced on (every solve by it).
struct SequenceSetup {
    unsigned threads;
    long long branchAndBound;
};

class IpamirSequences : public testing::TestWithParam<SequenceSetup> {};

TEST_P(IpamirSequences, RandomIncrementalSequencesMatchBruteForce) {
    const SequenceSetup setup = GetParam();
    auto with = [setup](Profile p) {
        p.threads = setup.threads;
        p.settings.emplace_back("branch_and_bound", setup.branchAndBound);
        return p;
    };
    // Small mixed instances, weights up to 2^64-1 (costs beyond 64 bits).
    Tally mixed = runSequences(with({"mixed", 3, 7, 1, 3, 50, 2, 3, true, 300, 8}), 20261220);
    EXPECT_GT(mixed.unsat, mixed.solves / 50);
    EXPECT_LT(mixed.unsat, mixed.solves / 2);
    EXPECT_GT(mixed.huge, 0);
    // Covering instances: mostly positive clauses and soft positive
    // literals, so optima of several units need cores over totalizer outputs.
    Tally covering = runSequences(with({"covering", 10, 12, 2, 3, 90, 4, 4, false, 60, 8}), 7);
    EXPECT_LT(covering.unsat, covering.solves / 4);
    EXPECT_GE(covering.largestCost, 10u);
    // Solves stopped at random moments leave the solver exact for later ones.
    Profile stopped = with({"stopped", 8, 11, 2, 3, 80, 3, 3, false, 80, 8});
    stopped.interrupts = true;
    Tally interrupted = runSequences(stopped, 4242);
    EXPECT_GT(interrupted.stopped, 20);
    EXPECT_GT(interrupted.repeated, 5);
    EXPECT_GT(interrupted.solves, 200);
}

INSTANTIATE_TEST_SUITE_P(IpamirDifferential, IpamirSequences,
                         testing::Values(SequenceSetup{0, 0}, SequenceSetup{0, 1}, SequenceSetup{3, 0},
                                         SequenceSetup{3, 1}),
                         [](const testing::TestParamInfo<SequenceSetup>& info) {
                             return "Threads" + std::to_string(info.param.threads) + "BranchAndBound" +
                                    std::to_string(info.param.branchAndBound);
                         });

// The same sequences (weights raised, lowered and freed, assumptions, stops)
// with three minimisation threads shrinking the cores that do not depend on
// a solve's assumptions.
TEST(IpamirDifferential, SequencesWithMinimisationThreadsMatchBruteForce) {
    Profile covering{"covering, 3 threads", 10, 12, 2, 3, 90, 4, 4, false, 40, 8};
    covering.threads = 3;
    Tally tally = runSequences(covering, 11);
    EXPECT_GE(tally.largestCost, 10u);
    Profile stopped{"stopped, 3 threads", 8, 11, 2, 3, 80, 3, 3, false, 40, 8};
    stopped.interrupts = true;
    stopped.threads = 3;
    Tally interrupted = runSequences(stopped, 99);
    EXPECT_GT(interrupted.stopped, 10);
    EXPECT_GT(interrupted.solves, 100);
}

// The local search forced on and off over the same families: on, its models
// become upper bounds (and must meet each solve's assumptions, which the
// brute force checks through the answers); off, it offers nothing. On for a
// unit-weight family too, where the default leaves it off.
TEST(IpamirDifferential, SequencesWithLocalSearchOnAndOffMatchBruteForce) {
    struct Case {
        Profile profile;
        uint32_t seed;
    };
    const Case cases[] = {
        {{"mixed", 3, 7, 1, 3, 50, 2, 3, true, 150, 8}, 31},
        {{"covering", 10, 12, 2, 3, 90, 4, 4, false, 40, 8}, 32},
        {{"stopped", 8, 11, 2, 3, 80, 3, 3, false, 40, 8, true}, 33},
    };
    for (const Case& c : cases) {
        for (int mode : {0, 1}) {
            Profile p = c.profile;
            p.localSearch = mode;
            p.settings.emplace_back("branch_and_bound", 0);  // every solve by the weighted search
            Tally tally = runSequences(p, c.seed);
            const std::string where = std::string(p.name) + (mode == 1 ? ", local search on" : ", local search off");
            EXPECT_EQ(tally.localSearchRejected, 0u) << where;
            if (mode == 1)
                EXPECT_GT(tally.localSearchOffers, 0u) << where;
            else
                EXPECT_EQ(tally.localSearchOffers, 0u) << where;
        }
    }
}

// The default runs the local search only when the soft weights differ.
TEST(IpamirLocalSearch, DefaultRunsItForDifferingWeightsOnly) {
    struct Case {
        const char* name;
        uint64_t secondWeight;
        int mode;
        bool runs;
    };
    const Case cases[] = {
        {"default, unit weights", 1, -1, false}, {"default, differing weights", 7, -1, true},
        {"off, differing weights", 7, 0, false}, {"on, unit weights", 1, 1, true},
        {"out of range is the default", 7, 5, true},
    };
    for (const Case& c : cases) {
        IncrementalMaxSat solver;
        ipamir_velmora_set_local_search(&solver, c.mode);
        solver.setOption(Settings::Id::BranchAndBound, 0);  // its turns are the weighted search's
        EXPECT_EQ(solver.localSearch(), c.mode == 0 || c.mode == 1 ? c.mode : -1) << c.name;
        // A cycle of clauses (x_v or x_v+1), each x_v soft.
        const int n = 12;
        for (int v = 1; v <= n; v++) {
            ipamir_add_hard(&solver, v);
            ipamir_add_hard(&solver, v % n + 1);
            ipamir_add_hard(&solver, 0);
            ipamir_add_soft_lit(&solver, v, v % 2 == 0 ? c.secondWeight : 1);
        }
        ASSERT_EQ(ipamir_solve(&solver), 30) << c.name;
        EXPECT_EQ(ipamir_val_obj(&solver), 6u) << c.name;  // a minimum vertex cover of the 12-cycle
        EXPECT_EQ(solver.localSearchTurns() > 0, c.runs) << c.name;
        EXPECT_EQ(solver.localSearchRejected(), 0u) << c.name;
    }
}

// Assumptions hold for one solve only; a re-weighted literal counts with its
// new weight; weight 0 frees it.
TEST(IpamirIncremental, AssumptionsAndWeightsApplyToTheInstanceAsItStands) {
    Handle h;
    void* s = h.get();
    h.clause({1, 2});
    ipamir_add_soft_lit(s, 1, 5);
    ipamir_add_soft_lit(s, 2, 3);
    ASSERT_EQ(ipamir_solve(s), 30);
    EXPECT_EQ(ipamir_val_obj(s), 3u);
    EXPECT_EQ(ipamir_val_lit(s, 1), -1);
    ipamir_assume(s, 1);
    ASSERT_EQ(ipamir_solve(s), 30);
    EXPECT_EQ(ipamir_val_obj(s), 5u);
    EXPECT_EQ(ipamir_val_lit(s, 1), 1);
    ASSERT_EQ(ipamir_solve(s), 30);  // the assumption is gone
    EXPECT_EQ(ipamir_val_obj(s), 3u);
    ipamir_add_soft_lit(s, 2, 9);
    ASSERT_EQ(ipamir_solve(s), 30);
    EXPECT_EQ(ipamir_val_obj(s), 5u);
    ipamir_add_soft_lit(s, 1, 0);
    ASSERT_EQ(ipamir_solve(s), 30);
    EXPECT_EQ(ipamir_val_obj(s), 0u);
    ipamir_assume(s, -1);
    ipamir_assume(s, -2);
    EXPECT_EQ(ipamir_solve(s), 20);
    EXPECT_EQ(ipamir_val_obj(s), UINT64_MAX);
    EXPECT_EQ(ipamir_val_lit(s, 1), 0);
    h.clause({});  // the empty clause: unsatisfiable for good
    EXPECT_EQ(ipamir_solve(s), 20);
    EXPECT_EQ(ipamir_solve(s), 20);
}

// Variables may be any positive int32; the solver's own variables do not
// collide with them.
TEST(IpamirIncremental, LargeVariableNumbersAreIndependentOfInternalOnes) {
    Handle h;
    void* s = h.get();
    const int32_t big = INT32_MAX;
    h.clause({big, 7});
    h.clause({-big, 7});
    ipamir_add_soft_lit(s, 7, 2);
    ipamir_add_soft_lit(s, big, 1);
    ipamir_add_soft_lit(s, -big, 1);
    ASSERT_EQ(ipamir_solve(s), 30);
    EXPECT_EQ(ipamir_val_obj(s), 3u);
    EXPECT_EQ(ipamir_val_lit(s, 7), 7);
    EXPECT_EQ(std::abs(ipamir_val_lit(s, big)), big);
    for (int32_t v : {1, 2, 3, 6, 8, 1000})  // never mentioned
        EXPECT_EQ(ipamir_val_lit(s, v), 0) << v;
}

// ---- Terminate callback ----------------------------------------------------

// Pigeons and holes: hard "at most one pigeon per hole". Hard "every pigeon
// has a hole" (unsatisfiable), or b_p -> "pigeon p has a hole" with the soft
// literal -b_p (paid when p is not placed): all false is then a solution
// found at once, while proving the optimum (pigeons - holes) refutes a
// pigeonhole formula, which takes a CDCL solver very long.
void pigeonholes(void* s, int pigeons, int holes, bool soft) {
    auto x = [&](int p, int q) { return p * holes + q + 1; };
    for (int q = 0; q < holes; q++)
        for (int p = 0; p < pigeons; p++)
            for (int r = p + 1; r < pigeons; r++) {
                ipamir_add_hard(s, -x(p, q));
                ipamir_add_hard(s, -x(r, q));
                ipamir_add_hard(s, 0);
            }
    for (int p = 0; p < pigeons; p++) {
        for (int q = 0; q < holes; q++) ipamir_add_hard(s, x(p, q));
        int b = pigeons * holes + 1 + p;
        if (soft) {
            ipamir_add_hard(s, -b);
            ipamir_add_soft_lit(s, -b, 1);
        }
        ipamir_add_hard(s, 0);
    }
}

struct Clock {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

int stopAfterDeadline(void* state) {
    auto* deadline = static_cast<std::pair<Clock, double>*>(state);
    return deadline->first.seconds() > deadline->second ? 1 : 0;
}

int stopAlways(void* state) {
    ++*static_cast<int*>(state);
    return 1;
}

TEST(IpamirTerminate, StopsASearchWithASolutionPromptly) {
    Handle h;
    void* s = h.get();
    pigeonholes(s, 13, 12, true);
    std::pair<Clock, double> deadline{Clock{}, 0.3};
    ipamir_set_terminate(s, &deadline, stopAfterDeadline);
    int result = ipamir_solve(s);
    double took = deadline.first.seconds();
    ASSERT_EQ(result, 10);
    EXPECT_LT(took, 10.0);
    uint64_t cost = ipamir_val_obj(s);
    EXPECT_GE(cost, 1u);
    EXPECT_LE(cost, 13u);
    // The solution satisfies the hard clauses and val_obj is its cost.
    uint64_t paid = 0;
    for (int p = 0; p < 13; p++) {
        bool counted = ipamir_val_lit(s, 13 * 12 + 1 + p) > 0;
        bool placed = false;
        for (int q = 0; q < 12; q++) placed = placed || ipamir_val_lit(s, p * 12 + q + 1) > 0;
        EXPECT_TRUE(placed || !counted) << p;
        paid += !counted;
    }
    for (int q = 0; q < 12; q++) {
        int inHole = 0;
        for (int p = 0; p < 13; p++) inHole += ipamir_val_lit(s, p * 12 + q + 1) > 0;
        EXPECT_LE(inHole, 1) << q;
    }
    EXPECT_EQ(paid, cost);
}

// A single hard SAT call (no soft literals): only a poll inside the SAT
// solver's search can stop it.
TEST(IpamirTerminate, StopsInsideOneSatCallWithoutASolution) {
    Handle h;
    void* s = h.get();
    pigeonholes(s, 13, 12, false);
    std::pair<Clock, double> deadline{Clock{}, 0.3};
    ipamir_set_terminate(s, &deadline, stopAfterDeadline);
    EXPECT_EQ(ipamir_solve(s), 0);
    EXPECT_LT(deadline.first.seconds(), 10.0);
    EXPECT_EQ(ipamir_val_obj(s), UINT64_MAX);
    EXPECT_EQ(ipamir_val_lit(s, 1), 0);
}

// A weighted random max-2-sat instance that the branch and bound needs
// seconds for: the callback stops it promptly, with a model, and a repeated
// stopped solve reports no worse a model than the one before.
TEST(IpamirTerminate, StopsTheBranchAndBoundPromptlyNeverWorseWhenRepeated) {
    Handle h;
    void* s = h.get();
    ASSERT_EQ(ipamir_velmora_set_option(s, "branch_and_bound", 1), VELMORA_OPTION_SET);
    const int n = 150, m = 1500;
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> var(1, n), sign(0, 1), weight(1, 9);
    struct Soft {
        int a, b;
        uint64_t w;
    };
    std::vector<Soft> soft;
    for (int c = 0; c < m; c++) {
        const int a = sign(rng) ? var(rng) : -var(rng), b = sign(rng) ? var(rng) : -var(rng);
        const int blocking = n + 1 + c;
        h.clause({a, b, blocking});
        const uint64_t w = static_cast<uint64_t>(weight(rng));
        ipamir_add_soft_lit(s, blocking, w);
        soft.push_back({a, b, w});
    }
    auto modelCost = [&] {
        uint64_t cost = 0;
        for (const Soft& c : soft)
            if (ipamir_val_lit(s, c.a) != c.a && ipamir_val_lit(s, c.b) != c.b) cost += c.w;
        return cost;
    };
    uint64_t previous = UINT64_MAX;
    for (double seconds : {0.3, 0.1}) {
        SCOPED_TRACE(seconds);
        std::pair<Clock, double> deadline{Clock{}, seconds};
        ipamir_set_terminate(s, &deadline, stopAfterDeadline);
        ASSERT_EQ(ipamir_solve(s), 10);
        EXPECT_LT(deadline.first.seconds(), seconds + 1.0);
        const uint64_t cost = ipamir_val_obj(s);
        EXPECT_LE(cost, previous);
        EXPECT_LE(modelCost(), cost);  // the blocking literals may pay more than the clauses
        previous = cost;
    }
}

// The callback stays until replaced; NULL removes it; a stopped solve leaves
// the solver usable.
TEST(IpamirTerminate, CallbackIsKeptUntilRemoved) {
    Handle h;
    void* s = h.get();
    h.clause({1, 2});
    ipamir_add_soft_lit(s, 1, 1);
    ipamir_add_soft_lit(s, 2, 1);
    int calls = 0;
    ipamir_set_terminate(s, &calls, stopAlways);
    EXPECT_EQ(ipamir_solve(s), 0);
    EXPECT_EQ(ipamir_solve(s), 0);
    EXPECT_GE(calls, 2);
    int callsBefore = calls;
    ipamir_set_terminate(s, nullptr, nullptr);
    ASSERT_EQ(ipamir_solve(s), 30);
    EXPECT_EQ(ipamir_val_obj(s), 1u);
    EXPECT_EQ(calls, callsBefore);  // not called any more
}

// ---- Settings (ipamir_velmora_set_option) ------------------------------------

// Every entry of the engine's settings table: one the library takes accepts
// its bounds and its default and refuses what lies beyond them, leaving the
// value as it was; any other is unknown, as are names of no entry.
TEST(IpamirSettings, EachEntryIsTakenWithinItsRangeOrIsUnknown) {
    std::set<std::string> taken;
    for (int i = 0; i < static_cast<int>(Settings::Id::Count); i++) {
        const auto id = static_cast<Settings::Id>(i);
        const Settings::Info& info = Settings::info(id);
        Handle h;
        void* s = h.get();
        const auto* solver = static_cast<const IncrementalMaxSat*>(s);
        if (!IncrementalMaxSat::takes(id)) {
            EXPECT_EQ(ipamir_velmora_set_option(s, info.name, info.defaultValue), VELMORA_OPTION_UNKNOWN) << info.name;
            continue;
        }
        taken.insert(info.name);
        for (long long value : {info.min, info.max, info.defaultValue}) {
            EXPECT_EQ(ipamir_velmora_set_option(s, info.name, value), VELMORA_OPTION_SET) << info.name << " " << value;
            EXPECT_EQ(solver->option(id), value) << info.name;
        }
        std::vector<long long> outside{LLONG_MIN};
        if (info.min > LLONG_MIN) outside.push_back(info.min - 1);
        if (info.max < LLONG_MAX) outside.push_back(info.max + 1);
        if (info.max < LLONG_MAX) outside.push_back(LLONG_MAX);
        for (long long value : outside) {
            EXPECT_EQ(ipamir_velmora_set_option(s, info.name, value), VELMORA_OPTION_OUT_OF_RANGE)
                << info.name << " " << value;
            EXPECT_EQ(solver->option(id), info.defaultValue) << info.name << " changed by " << value;
        }
    }
    const std::set<std::string> library{"threads",           "timeout_fast",      "coef_minimize",
                                        "minimize_conflicts", "minimize_floor_us", "minimize_cap_us",
                                        "exhaust_conflicts", "linear_conflicts",  "core_conflicts",
                                        "linear_max_clauses", "local_search",      "stats",
                                        "trace_weighted",    "branch_and_bound"};
    EXPECT_EQ(taken, library);
    Handle h;
    for (const char* name : {static_cast<const char*>(nullptr), "", "Threads", "threads ", "no_such_setting",
                             "am1_passes", "linear_wait", "trace_local_search"})
        EXPECT_EQ(ipamir_velmora_set_option(h.get(), name, 1), VELMORA_OPTION_UNKNOWN) << (name ? name : "NULL");
    EXPECT_EQ(ipamir_velmora_set_option(nullptr, "threads", 1), VELMORA_OPTION_NO_SOLVER);
}

// The header documents every setting the library takes, with its range.
TEST(IpamirSettings, HeaderDocumentsEachSettingTheLibraryTakes) {
    std::ifstream in(VELMORA_SOURCE_DIR "/ipamir/include/velmora/ipamir.h");
    ASSERT_TRUE(in) << "the header is not in the source tree";
    const std::string header((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (int i = 0; i < static_cast<int>(Settings::Id::Count); i++) {
        const auto id = static_cast<Settings::Id>(i);
        const std::string line = std::string(" *   ") + Settings::info(id).name + " ";
        EXPECT_EQ(header.find(line) != std::string::npos, IncrementalMaxSat::takes(id)) << Settings::info(id).name;
    }
}

// Standard error written while `run` runs.
template <class Run>
std::string stderrOf(Run run) {
    testing::internal::CaptureStderr();
    run();
    return testing::internal::GetCapturedStderr();
}

// The switches write to standard error at each solve only when on.
TEST(IpamirSettings, StatsAndTraceWriteOnlyWhenOn) {
    struct Case {
        const char* name;
        const char* line;  // what a solve writes when it is on
    };
    for (const Case& c : {Case{"stats", "c stats cores "}, Case{"trace_weighted", "c weighted solve ends lb 1 ub 1"}}) {
        for (long long on : {1, 0}) {
            Handle h;
            void* s = h.get();
            ASSERT_EQ(ipamir_velmora_set_option(s, c.name, on), VELMORA_OPTION_SET);
            // The lines are the core-guided search's.
            ASSERT_EQ(ipamir_velmora_set_option(s, "branch_and_bound", 0), VELMORA_OPTION_SET);
            h.clause({1, 2});
            ipamir_add_soft_lit(s, 1, 1);
            ipamir_add_soft_lit(s, 2, 1);
            int result = 0;
            const std::string err = stderrOf([&] { result = ipamir_solve(s); });
            EXPECT_EQ(result, 30);
            EXPECT_EQ(err.find(c.line) != std::string::npos, on == 1) << c.name << " " << on << ": " << err;
        }
    }
}

// The switches' environment variables turn them on for a new solver, as
// they do for the program; the setting turns them off again.
TEST(IpamirSettings, EnvironmentTurnsTheSwitchesOnForANewSolver) {
    struct Case {
        const char* variable;
        const char* name;
        const char* line;
    };
    for (const Case& c : {Case{"VELMORA_STATS", "stats", "c stats cores "},
                          Case{"VELMORA_TRACE_WEIGHTED", "trace_weighted", "c weighted solve ends"}}) {
        setenv(c.variable, "1", 1);
        Handle h;
        unsetenv(c.variable);
        void* s = h.get();
        ASSERT_EQ(ipamir_velmora_set_option(s, "branch_and_bound", 0), VELMORA_OPTION_SET);  // the weighted search's lines
        h.clause({1, 2});
        ipamir_add_soft_lit(s, 1, 1);
        std::string err = stderrOf([&] { EXPECT_EQ(ipamir_solve(s), 30); });
        EXPECT_NE(err.find(c.line), std::string::npos) << c.variable << ": " << err;
        ASSERT_EQ(ipamir_velmora_set_option(s, c.name, 0), VELMORA_OPTION_SET);
        err = stderrOf([&] { EXPECT_EQ(ipamir_solve(s), 30); });
        EXPECT_EQ(err.find(c.line), std::string::npos) << c.name << " off: " << err;
    }
}

// threads takes effect at the next solve: the instance moves to an engine
// with that many minimisation threads, keeping the best solution found.
TEST(IpamirSettings, ThreadsMoveTheInstanceAndKeepTheSolution) {
    Handle h;
    void* s = h.get();
    const auto* solver = static_cast<const IncrementalMaxSat*>(s);
    pigeonholes(s, 6, 5, true);
    ASSERT_EQ(ipamir_velmora_set_option(s, "threads", 3), VELMORA_OPTION_SET);
    EXPECT_EQ(solver->engineThreadCount(), 0u);  // not before the next solve
    ASSERT_EQ(ipamir_solve(s), 30);
    EXPECT_EQ(ipamir_val_obj(s), 1u);
    EXPECT_EQ(solver->engineThreadCount(), 3u);
    ASSERT_EQ(ipamir_velmora_set_option(s, "threads", 0), VELMORA_OPTION_SET);
    // Stopped at once on the fresh engine: the optimum found before is kept.
    int calls = 0;
    ipamir_set_terminate(s, &calls, stopAlways);
    ASSERT_EQ(ipamir_solve(s), 10);
    EXPECT_EQ(ipamir_val_obj(s), 1u);
    EXPECT_EQ(solver->engineThreadCount(), 0u);
    ipamir_set_terminate(s, nullptr, nullptr);
    ASSERT_EQ(ipamir_solve(s), 30);
    EXPECT_EQ(ipamir_val_obj(s), 1u);
}

// The budgets at their extremes change the time of a solve, never its
// answer: the sequences stay exact, at -p 0 and -p 3.
TEST(IpamirSettings, ExtremeBudgetsKeepTheAnswersExact) {
    const std::vector<std::pair<const char*, long long>> tight = {
        {"timeout_fast", 0},      {"coef_minimize", 0},    {"minimize_conflicts", 0}, {"minimize_floor_us", 0},
        {"minimize_cap_us", 0},   {"exhaust_conflicts", 0}, {"linear_conflicts", 1},  {"core_conflicts", 1},
        {"linear_max_clauses", 0}, {"local_search", 1}};
    const std::vector<std::pair<const char*, long long>> linear = {
        {"linear_conflicts", 0}, {"core_conflicts", 0}, {"linear_max_clauses", 1 << 20}, {"exhaust_conflicts", 1}};
    for (unsigned threads : {0u, 3u}) {
        for (const auto& settings : {tight, linear}) {
            Profile covering{"covering, extreme budgets", 10, 12, 2, 3, 90, 4, 4, false, 15, 8};
            covering.threads = threads;
            covering.settings = settings;
            Tally tally = runSequences(covering, 51 + threads);
            EXPECT_GE(tally.largestCost, 5u);
            Profile mixed{"mixed, extreme budgets", 3, 7, 1, 3, 50, 2, 3, true, 40, 8};
            mixed.threads = threads;
            mixed.settings = settings;
            runSequences(mixed, 61 + threads);
        }
    }
}

// ---- Misuse ---------------------------------------------------------------

TEST(IpamirMisuse, NullHandleIsHarmless) {
    void* s = nullptr;
    ipamir_add_hard(s, 1);
    ipamir_add_hard(s, 0);
    ipamir_add_soft_lit(s, 1, 1);
    ipamir_assume(s, 1);
    ipamir_set_terminate(s, nullptr, stopAlways);
    EXPECT_EQ(ipamir_solve(s), 40);
    EXPECT_EQ(ipamir_val_obj(s), UINT64_MAX);
    EXPECT_EQ(ipamir_val_lit(s, 1), 0);
    ipamir_release(s);
    EXPECT_NE(ipamir_signature(), nullptr);
}

// Each rejected call changes nothing and makes the next solve answer 40 once.
TEST(IpamirMisuse, InvalidLiteralsAreRejectedAndReportedOnce) {
    struct Case {
        const char* name;
        void (*misuse)(void*);
    };
    const Case cases[] = {
        {"soft literal 0", [](void* s) { ipamir_add_soft_lit(s, 0, 7); }},
        {"soft literal INT32_MIN", [](void* s) { ipamir_add_soft_lit(s, INT32_MIN, 7); }},
        {"assume 0", [](void* s) { ipamir_assume(s, 0); }},
        {"assume INT32_MIN", [](void* s) { ipamir_assume(s, INT32_MIN); }},
        {"hard INT32_MIN", [](void* s) { ipamir_add_hard(s, INT32_MIN); }},
    };
    for (const Case& c : cases) {
        Handle h;
        void* s = h.get();
        h.clause({1, 2});
        ipamir_add_soft_lit(s, 1, 4);
        ipamir_add_soft_lit(s, 2, 3);
        c.misuse(s);
        EXPECT_EQ(ipamir_solve(s), 40) << c.name;
        EXPECT_EQ(ipamir_val_obj(s), UINT64_MAX) << c.name;
        ASSERT_EQ(ipamir_solve(s), 30) << c.name;
        EXPECT_EQ(ipamir_val_obj(s), 3u) << c.name;  // the instance is unchanged
    }
}

// A rejected literal inside a hard clause leaves the rest of the clause.
TEST(IpamirMisuse, HardClauseKeepsItsValidLiterals) {
    Handle h;
    void* s = h.get();
    ipamir_add_hard(s, 1);
    ipamir_add_hard(s, INT32_MIN);
    ipamir_add_hard(s, 0);
    ipamir_add_soft_lit(s, 1, 5);
    EXPECT_EQ(ipamir_solve(s), 40);
    ASSERT_EQ(ipamir_solve(s), 30);
    EXPECT_EQ(ipamir_val_obj(s), 5u);
}

TEST(IpamirMisuse, OpenClauseAtSolveIsAnErrorUntilClosed) {
    Handle h;
    void* s = h.get();
    ipamir_add_soft_lit(s, 1, 2);
    ipamir_add_soft_lit(s, 2, 1);
    ipamir_add_hard(s, 1);
    ipamir_add_hard(s, 2);
    ipamir_assume(s, 1);
    EXPECT_EQ(ipamir_solve(s), 40);
    EXPECT_EQ(ipamir_solve(s), 40);  // still open
    ipamir_add_hard(s, 0);
    ASSERT_EQ(ipamir_solve(s), 30);
    EXPECT_EQ(ipamir_val_obj(s), 2u);  // the assumption survived the failed solves
    ASSERT_EQ(ipamir_solve(s), 30);
    EXPECT_EQ(ipamir_val_obj(s), 1u);
}

TEST(IpamirMisuse, ValuesWithoutASolution) {
    Handle h;
    void* s = h.get();
    h.clause({1});
    EXPECT_EQ(ipamir_val_obj(s), UINT64_MAX);  // before any solve
    EXPECT_EQ(ipamir_val_lit(s, 1), 0);
    ASSERT_EQ(ipamir_solve(s), 30);
    EXPECT_EQ(ipamir_val_obj(s), 0u);
    EXPECT_EQ(ipamir_val_lit(s, 1), 1);
    EXPECT_EQ(ipamir_val_lit(s, -1), 1);
    EXPECT_EQ(ipamir_val_lit(s, 0), 0);
    EXPECT_EQ(ipamir_val_lit(s, INT32_MIN), 0);
    h.clause({5});  // mentioned after the solve: not in that solution
    EXPECT_EQ(ipamir_val_lit(s, 5), 0);
    EXPECT_EQ(ipamir_val_lit(s, 1), 1);  // the solution stays readable until the next solve
    h.clause({-1});
    EXPECT_EQ(ipamir_solve(s), 20);
    EXPECT_EQ(ipamir_val_lit(s, 1), 0);
    EXPECT_EQ(ipamir_val_obj(s), UINT64_MAX);
}


// ---- What stays readable ---------------------------------------------------

// Hard unit 1 and the soft literal 1 of weight 3, solved: optimum 3.
void solvedUnit(void* s) {
    ipamir_add_hard(s, 1);
    ipamir_add_hard(s, 0);
    ipamir_add_soft_lit(s, 1, 3);
    ASSERT_EQ(ipamir_solve(s), 30);
    ASSERT_EQ(ipamir_val_obj(s), 3u);
    ASSERT_EQ(ipamir_val_lit(s, 1), 1);
}

// Every solve that answers 0, 20 or 40 discards the solution of the solve
// before; once the cause is gone, solving and reading work again.
TEST(IpamirReadable, SolutionIsDiscardedByAnswers0And20And40) {
    struct Case {
        const char* name;
        void (*cause)(void*);
        int answer;
        void (*cure)(void*);
    };
    const Case cases[] = {
        {"open hard clause", [](void* s) { ipamir_add_hard(s, -2); }, 40, [](void* s) { ipamir_add_hard(s, 0); }},
        {"hard INT32_MIN", [](void* s) { ipamir_add_hard(s, INT32_MIN); }, 40, [](void*) {}},
        {"soft literal 0", [](void* s) { ipamir_add_soft_lit(s, 0, 1); }, 40, [](void*) {}},
        {"assume INT32_MIN", [](void* s) { ipamir_assume(s, INT32_MIN); }, 40, [](void*) {}},
        {"assumption against the hard unit", [](void* s) { ipamir_assume(s, -1); }, 20, [](void*) {}},
        {"new clause, stopped at once",
         [](void* s) {
             ipamir_add_hard(s, 2);
             ipamir_add_hard(s, 3);
             ipamir_add_hard(s, 0);
             static int calls = 0;
             ipamir_set_terminate(s, &calls, stopAlways);
         },
         0, [](void* s) { ipamir_set_terminate(s, nullptr, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle h;
        void* s = h.get();
        solvedUnit(s);
        c.cause(s);
        ASSERT_EQ(ipamir_solve(s), c.answer);
        EXPECT_EQ(ipamir_val_obj(s), UINT64_MAX);
        EXPECT_EQ(ipamir_val_lit(s, 1), 0);
        EXPECT_EQ(ipamir_val_lit(s, -1), 0);
        c.cure(s);
        ASSERT_EQ(ipamir_solve(s), 30);
        EXPECT_EQ(ipamir_val_obj(s), 3u);
        EXPECT_EQ(ipamir_val_lit(s, 1), 1);
    }
}

// Between solves the last solution stays as it was found: changes to the
// instance count from the next solve on (the cost with the weights of that
// solve; variables mentioned later have no value in it).
TEST(IpamirReadable, ChangesAfterASolveLeaveItsSolutionAsFound) {
    Handle h;
    void* s = h.get();
    solvedUnit(s);
    ipamir_add_soft_lit(s, 1, 8);  // re-weighted
    ipamir_add_soft_lit(s, -4, 2);  // a new soft literal on a new variable
    h.clause({2, 5});
    ipamir_assume(s, 2);
    ipamir_add_hard(s, 6);  // an open clause is no solve yet
    EXPECT_EQ(ipamir_val_obj(s), 3u);
    EXPECT_EQ(ipamir_val_lit(s, 1), 1);
    for (int32_t v : {2, 4, 5, 6}) EXPECT_EQ(ipamir_val_lit(s, v), 0) << v;
    ipamir_add_hard(s, 0);
    ASSERT_EQ(ipamir_solve(s), 30);
    EXPECT_EQ(ipamir_val_obj(s), 8u);
    EXPECT_EQ(ipamir_val_lit(s, 2), 2);
    EXPECT_EQ(ipamir_val_lit(s, 4), 4);
}

// lit and -lit are two soft literals: one of the two weights is paid.
TEST(IpamirReadable, BothSignsSoftPayTheLesserWeight) {
    Handle h;
    void* s = h.get();
    ipamir_add_soft_lit(s, 1, 7);
    ipamir_add_soft_lit(s, -1, 4);
    ASSERT_EQ(ipamir_solve(s), 30);
    EXPECT_EQ(ipamir_val_obj(s), 4u);
    EXPECT_EQ(ipamir_val_lit(s, 1), -1);
}

// The assumptions are forgotten by every solve that answers 0, 10, 20 or 30
// (40 keeps them: OpenClauseAtSolveIsAnErrorUntilClosed).
TEST(IpamirReadable, AssumptionsAreForgottenAfter0And10And20) {
    {
        SCOPED_TRACE("20");
        Handle h;
        void* s = h.get();
        solvedUnit(s);
        ipamir_assume(s, -1);
        ASSERT_EQ(ipamir_solve(s), 20);
        EXPECT_EQ(ipamir_solve(s), 30);
    }
    {
        SCOPED_TRACE("0");
        Handle h;
        void* s = h.get();
        solvedUnit(s);
        h.clause({2, 3});
        ipamir_assume(s, -1);
        int calls = 0;
        ipamir_set_terminate(s, &calls, stopAlways);
        ASSERT_EQ(ipamir_solve(s), 0);
        ipamir_set_terminate(s, nullptr, nullptr);
        EXPECT_EQ(ipamir_solve(s), 30);
    }
    {
        // A search stopped with a solution under the assumption x, then the
        // hard unit -x: a kept assumption would make the solve answer 20 at
        // once, a forgotten one lets it find a solution again.
        SCOPED_TRACE("10");
        Handle h;
        void* s = h.get();
        pigeonholes(s, 13, 12, true);
        const int32_t x = 1000;
        h.clause({x, 999});
        // Stopped at the 50th poll: after the first model (the first SAT
        // call needs a few), long before the optimum.
        ipamir_assume(s, x);
        int left = 50;
        ipamir_set_terminate(s, &left, countdown);
        ASSERT_EQ(ipamir_solve(s), 10);
        EXPECT_EQ(ipamir_val_lit(s, x), x);
        h.clause({-x});
        left = 50;
        EXPECT_EQ(ipamir_solve(s), 10);
        EXPECT_EQ(ipamir_val_lit(s, x), -x);
    }
}

// ---- Repeated solves --------------------------------------------------------

// An instance whose search finds better and better models and never
// finishes: heavy soft literals -y_i (paid when y_i is false, which the SAT
// solver tries first), met one stratum after the other, beside the
// pigeonholes of weight 1, whose optimum needs a pigeonhole refutation.
struct AnytimeInstance {
    static constexpr int pigeons = 13, holes = 12, heavy = 6;
    static int32_t y(int i) { return 1000 + i; }
    static uint64_t weight(int i) { return uint64_t(16) << i; }

    static void build(void* s) {
        pigeonholes(s, pigeons, holes, true);
        for (int i = 0; i < heavy; i++) ipamir_add_soft_lit(s, -y(i), weight(i));
        // y_0 or y_1: mentioned in a hard clause, met by the heavy stratum.
        ipamir_add_hard(s, y(0));
        ipamir_add_hard(s, y(1));
        ipamir_add_hard(s, 0);
    }
    // The model's cost, or -1 when it breaks a hard clause.
    static int64_t modelCost(void* s) {
        int64_t paid = 0;
        for (int p = 0; p < pigeons; p++) {
            bool counted = ipamir_val_lit(s, pigeons * holes + 1 + p) > 0;
            bool placed = false;
            for (int q = 0; q < holes; q++) placed = placed || ipamir_val_lit(s, p * holes + q + 1) > 0;
            if (counted && !placed) return -1;
            paid += !counted;
        }
        for (int q = 0; q < holes; q++) {
            int inHole = 0;
            for (int p = 0; p < pigeons; p++) inHole += ipamir_val_lit(s, p * holes + q + 1) > 0;
            if (inHole > 1) return -1;
        }
        if (ipamir_val_lit(s, y(0)) < 0 && ipamir_val_lit(s, y(1)) < 0) return -1;
        for (int i = 0; i < heavy; i++) paid += ipamir_val_lit(s, y(i)) < 0 ? static_cast<int64_t>(weight(i)) : 0;
        return paid;
    }
};

// A solve of an instance that did not change since a stopped one never
// reports a model worse than the best already found, however early it is
// stopped (also under assumptions that model meets); an added clause that
// model breaks, a changed weight, or an assumption it does not meet end
// that guarantee, and the answer is then a model of the changed instance.
TEST(IpamirRepeatedSolve, UnchangedInstanceNeverGetsAWorseModel) {
    Handle h;
    void* s = h.get();
    AnytimeInstance::build(s);
    std::pair<Clock, double> deadline{Clock{}, 0};
    int left = 300;
    ipamir_set_terminate(s, &left, countdown);
    ASSERT_EQ(ipamir_solve(s), 10);
    uint64_t best = ipamir_val_obj(s);
    ASSERT_EQ(static_cast<int64_t>(best), AnytimeInstance::modelCost(s));

    // Stopped at the n-th poll of the callback (deterministic moments: the
    // first ones come before the search's first models), or after a time.
    struct Stop {
        const char* name;
        int polls;       // > 0: a countdown of polls
        double seconds;  // otherwise: a deadline
    };
    const Stop stops[] = {{"first poll", 1, 0},  {"second poll", 2, 0}, {"fourth poll", 4, 0},
                          {"eighth poll", 8, 0}, {"0.3 s", 0, 0.3},     {"first poll again", 1, 0}};
    auto stopAt = [&](const Stop& stop) {
        left = stop.polls;
        deadline = {Clock{}, stop.seconds};
        if (stop.polls > 0)
            ipamir_set_terminate(s, &left, countdown);
        else
            ipamir_set_terminate(s, &deadline, stopAfterDeadline);
    };
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.name);
        stopAt(stop);
        ASSERT_EQ(ipamir_solve(s), 10);
        uint64_t cost = ipamir_val_obj(s);
        EXPECT_LE(cost, best);
        EXPECT_EQ(static_cast<int64_t>(cost), AnytimeInstance::modelCost(s));
        best = std::min(best, cost);
    }
    // Under an assumption the best model meets.
    const int32_t firstSeat = ipamir_val_lit(s, 1);
    ipamir_assume(s, firstSeat);
    stopAt({"first poll", 1, 0});
    ASSERT_EQ(ipamir_solve(s), 10);
    EXPECT_EQ(ipamir_val_obj(s), best);
    EXPECT_EQ(ipamir_val_lit(s, 1), firstSeat);
    // Under an assumption it does not meet: a model meeting the assumption.
    const int32_t unmet = -ipamir_val_lit(s, AnytimeInstance::y(AnytimeInstance::heavy - 1));
    ipamir_assume(s, unmet);
    stopAt({"300th poll", 300, 0});
    ASSERT_EQ(ipamir_solve(s), 10);
    EXPECT_EQ(ipamir_val_lit(s, unmet), unmet);
    EXPECT_EQ(static_cast<int64_t>(ipamir_val_obj(s)), AnytimeInstance::modelCost(s));
    // Without the assumption, the best model found before it is the bound.
    stopAt({"second poll", 2, 0});
    ASSERT_EQ(ipamir_solve(s), 10);
    EXPECT_LE(ipamir_val_obj(s), best);
    EXPECT_EQ(static_cast<int64_t>(ipamir_val_obj(s)), AnytimeInstance::modelCost(s));
    // A changed weight: the kept model's cost is not the one known.
    ipamir_add_soft_lit(s, -AnytimeInstance::y(0), AnytimeInstance::weight(0) + 1);
    stopAt({"first poll", 1, 0});
    EXPECT_EQ(ipamir_solve(s), 0);
    // A hard clause the best model breaks: that model is never reported again.
    stopAt({"300th poll", 300, 0});
    ASSERT_EQ(ipamir_solve(s), 10);
    std::vector<int> breaks;
    for (int32_t v = 1; v <= AnytimeInstance::pigeons * (AnytimeInstance::holes + 1); v++)
        breaks.push_back(-ipamir_val_lit(s, v));
    h.clause(breaks);
    stopAt({"first poll", 1, 0});
    EXPECT_EQ(ipamir_solve(s), 0);
    EXPECT_EQ(ipamir_val_obj(s), UINT64_MAX);
}

// Finished solves of an unchanged instance agree; a repeated solve after
// the optimum is known answers it again.
TEST(IpamirRepeatedSolve, OptimumIsFoundAgain) {
    Handle h;
    void* s = h.get();
    h.clause({1, 2});
    h.clause({-1, -2});
    ipamir_add_soft_lit(s, 1, 5);
    ipamir_add_soft_lit(s, 2, 3);
    for (int round = 0; round < 3; round++) {
        ASSERT_EQ(ipamir_solve(s), 30) << round;
        EXPECT_EQ(ipamir_val_obj(s), 3u) << round;
        EXPECT_EQ(ipamir_val_lit(s, 2), 2) << round;
    }
}

}  // namespace

// A soft clause stated as (C or b) with b paid when true is read by the
// branch and bound as the soft clause C, unless b is mentioned anywhere
// else; a model maps back with b true exactly when C is false.
TEST(IpamirSolveInstance, FoldsBlockedSoftClausesOnlyWhenTheBlockingVariableIsTheirs) {
    struct Case {
        const char* name;
        std::vector<std::vector<int>> clauses;  // engine literals; variable 3 is b
        std::vector<int> assumptions;
        std::vector<std::pair<int, uint64_t>> soft;  // stand-ins, paid when false
        bool folds;
    };
    const Case cases[] = {
        {"its own", {{1, 2, 3}}, {}, {{-3, 5}}, true},
        {"in another clause", {{1, 2, 3}, {-3, 1}}, {}, {{-3, 5}}, false},
        {"assumed", {{1, 2, 3}}, {-3}, {{-3, 5}}, false},
        {"negative in the clause", {{1, 2, -3}}, {}, {{3, 5}}, false},
        {"soft twice", {{1, 2, 3}}, {}, {{-3, 5}, {3, 2}}, false},
        {"the clause is b alone", {{3}}, {}, {{-3, 5}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SolveInstance folded(c.clauses, c.assumptions, c.soft, true);
        SolveInstance plain(c.clauses, c.assumptions, c.soft);
        const size_t hardFolded = c.folds ? 1 : 0;
        EXPECT_EQ(folded.record().hardSize(), plain.record().hardSize() - hardFolded);
        EXPECT_EQ(folded.record().inputVars(), plain.record().inputVars() - hardFolded);
        if (!c.folds) continue;
        // Dense variables 1 and 2 are engine variables 1 and 2.
        for (const auto& [values, bTrue] : {std::pair<std::vector<char>, bool>{{0, 0, 0}, true},
                                           {{0, 1, 0}, false}, {{0, 0, 1}, false}}) {
            const std::vector<bool> model = folded.toEngine(values, 3);
            EXPECT_EQ(model[3], bTrue);
            EXPECT_EQ(folded.record().cost([&](unsigned v) { return values[v] != 0; }), bTrue ? 5u : 0u);
        }
    }
}
