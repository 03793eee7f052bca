// The solver's search is pinned down by recorded counts: for a fixed input
// and conflict budget, the number of conflicts, decisions and propagations
// the solver reaches is compared with a table recorded from an earlier
// version. Any change to the order of propagation, analysis, restarts,
// reductions, vivification or the adaptation shows up as a different count,
// so a change that is meant only to make each step cheaper is checked here to
// leave the search exactly as it was.
//
// Two sources of instances:
//   - random formulas generated here from fixed seeds (a generator of our
//     own, so the instances do not depend on the standard library), solved
//     in a short incremental sequence under assumptions; a few start their
//     counters just below the adaptation point so that every branch of the
//     one-time adaptation runs within a short test;
//   - the CNF benchmark set beside the repository (../shared/bench/cnf),
//     skipped when it is absent: a short budget, and the long budgets that
//     reach the adaptation at 100000 conflicts (20-35 s in a release build).
//
// ARVOK_SAME_SEARCH_RECORD=1 rewrites the tables from the current code
// instead of comparing (for recording with the code that defines the search).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "arvok/core/Solver.h"

using namespace Arvok;

namespace {

const std::string tableDir = std::string(VELMORA_SOURCE_DIR) + "/tests/arvok/";

bool recording() { return std::getenv("ARVOK_SAME_SEARCH_RECORD") != nullptr; }

struct Counts {
    uint64_t conflicts = 0, decisions = 0, propagations = 0;
    bool operator==(const Counts& o) const {
        return conflicts == o.conflicts && decisions == o.decisions && propagations == o.propagations;
    }
};

Counts countsOf(const Solver& s) { return Counts{s.conflictCount, s.decisionCount, s.propagationCount}; }

// One row of a table: a name, a free text field (budget or answers) and counts.
struct Row {
    std::string name, detail;
    Counts counts;
};

std::string format(const Row& r) {
    std::ostringstream o;
    o << r.name << ' ' << r.detail << ' ' << r.counts.conflicts << ' ' << r.counts.decisions << ' '
      << r.counts.propagations;
    return o.str();
}

std::vector<Row> readTable(const std::string& file) {
    std::vector<Row> rows;
    std::ifstream in(tableDir + file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream l(line);
        Row r;
        l >> r.name >> r.detail >> r.counts.conflicts >> r.counts.decisions >> r.counts.propagations;
        if (l) rows.push_back(r);
    }
    return rows;
}

void writeTable(const std::string& file, const std::string& header, const std::vector<Row>& rows) {
    std::ofstream out(tableDir + file);
    out << header;
    for (const Row& r : rows) out << format(r) << '\n';
}

// Runs job(i) for i in [0, n) on a few threads; every solver is its own.
template <class Job>
void forEachParallel(int n, int threads, Job job) {
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++)
        pool.emplace_back([&] {
            for (int i; (i = next++) < n;) job(i);
        });
    for (auto& t : pool) t.join();
}

// splitmix64: small, fast and fully specified.
struct Rng {
    uint64_t state;
    explicit Rng(uint64_t seed) : state(seed) {}
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return int(next() % uint64_t(n)); }
};

Lit randomLit(Rng& rng, int vars) { return mkLit(rng.below(vars), rng.next() & 1); }

// Random instance `id`: mostly 3-literal clauses near the satisfiability
// threshold, with some binary and longer clauses so that every watch-list
// family and the binary minimisation take part.
void addRandomFormula(Solver& s, int id, int vars, int clauses) {
    Rng rng(0x5EA4C400ull + uint64_t(id));
    while (s.nVars() < vars) s.newVar();
    vec<Lit> c;
    for (int i = 0; i < clauses && s.okay(); i++) {
        int r = rng.below(100);
        int len = r < 3 ? 2 : r < 90 ? 3 : r < 97 ? 4 : 5;
        c.clear();
        for (int k = 0; k < len; k++) c.push(randomLit(rng, vars));
        s.addClause(c);
    }
}

const char* answer(lbool b) { return b == lTrue ? "S" : b == lFalse ? "U" : "?"; }

// The incremental sequence of instance `id`: three calls, the first two under
// random assumptions, each with its own conflict budget; the answers of the
// calls and the counts after the last one.
Row runRandom(int id) {
    Rng rng(0xA55ull * uint64_t(id + 1));
    const int vars = 40 + rng.below(160);
    Solver s;
    addRandomFormula(s, id, vars, vars * 4 + rng.below(vars / 5 + 1));
    std::string answers;
    for (int call = 0; call < 3; call++) {
        s.assumptions.clear();
        if (call < 2)
            for (int k = rng.below(4); k > 0; k--) s.assumptions.push(randomLit(rng, vars));
        s.setConfBudget(call == 2 ? 4000 : 300 + rng.below(1500));
        answers += answer(s.solve_());
    }
    return Row{"random-" + std::to_string(id), answers, countsOf(s)};
}

// Adaptation cases: counters preset just below 100000 conflicts so that the
// one-time adaptation runs after a few thousand conflicts; the presets steer
// it into each of its branches (decisions per conflict, conflicts without a
// decision, glue clauses).
struct AdaptPreset {
    uint64_t decisions, stable, glue;
};
const AdaptPreset adaptPresets[] = {
    {0, 0, 0},              // few decisions per conflict, few stable conflicts: Chanseok Oh + Luby
    {200000, 40000, 0},     // neither: no adjustment
    {200000, 60000, 0},     // many conflicts without a decision
    {200000, 40000, 30000}, // many glue clauses
    {200000, 0, 30000},     // Luby and glue together
};
const int adaptInstances = 3;

Row runAdapt(int k) {
    const AdaptPreset& p = adaptPresets[k % std::size(adaptPresets)];
    const int id = 1000 + k;
    Solver s;
    addRandomFormula(s, id, 200, 880);  // dense enough to be hard and mostly unsatisfiable
    s.conflictCount = 99000;
    s.decisionCount = p.decisions;
    s.noDecisionConflicts = p.stable;
    s.glueLearnts = p.glue;
    s.setConfBudget(6000);
    std::string answers = answer(s.solve_());
    return Row{"adapt-" + std::to_string(k), answers + std::to_string(s.adaptPending), countsOf(s)};
}

void compareRows(const std::vector<Row>& expected, const std::vector<Row>& actual) {
    ASSERT_EQ(expected.size(), actual.size()) << "the recorded table has another number of instances";
    for (size_t i = 0; i < actual.size(); i++) {
        EXPECT_EQ(format(expected[i]), format(actual[i])) << "the search on " << actual[i].name << " changed";
    }
}

TEST(SameSearch, RandomIncrementalInstances) {
    const int randomCount = 300;
    const int adaptCount = adaptInstances * int(std::size(adaptPresets));
    std::vector<Row> rows(randomCount + adaptCount);
    forEachParallel(int(rows.size()), 4, [&](int i) { rows[i] = i < randomCount ? runRandom(i) : runAdapt(i - randomCount); });

    // The cases must reach what they are meant to cover.
    uint64_t adapted = 0, long_ = 0;
    for (int i = randomCount; i < int(rows.size()); i++) adapted += rows[i].detail.back() == '0';
    for (int i = 0; i < randomCount; i++) long_ += rows[i].counts.conflicts > 2000;
    EXPECT_EQ(adapted, uint64_t(adaptCount)) << "an adaptation case ended before the adaptation";
    EXPECT_GT(long_, 20u) << "too few random sequences reach a reduction";

    if (recording()) {
        writeTable("same_search_random.txt",
                   "# Counts of the random sequences of same_search_test: name, answers, conflicts, decisions, "
                   "propagations\n",
                   rows);
        GTEST_SKIP() << "recorded " << rows.size() << " rows";
    }
    compareRows(readTable("same_search_random.txt"), rows);
}

// ---- The shared CNF benchmark set ----

std::string cnfDir() {
    const char* d = std::getenv("BENCH_CNF");
    return d ? d : std::string(VELMORA_SOURCE_DIR) + "/../shared/bench/cnf";
}

// Reads a DIMACS file (plain or gzip) into a fresh solver the way the arvok
// program does: variables up to the largest one used, clauses in file order.
bool loadCnf(const std::string& path, Solver& s) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return false;
    std::string text;
    char buf[1 << 16];
    for (int n; (n = gzread(f, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    gzclose(f);
    std::vector<int> lits;
    int used = 0;
    for (size_t i = 0; i < text.size();) {
        char ch = text[i];
        if (ch == 'c' || ch == 'p') {
            while (i < text.size() && text[i] != '\n') i++;
        } else if (ch == '-' || (ch >= '0' && ch <= '9')) {
            char* end;
            long v = std::strtol(text.c_str() + i, &end, 10);
            i = size_t(end - text.c_str());
            lits.push_back(int(v));
            used = std::max(used, int(std::labs(v)));
        } else {
            i++;
        }
    }
    while (s.nVars() < used) s.newVar();
    vec<Lit> c;
    for (int l : lits) {
        if (l != 0) {
            c.push(mkLit(std::abs(l) - 1, l < 0));
            continue;
        }
        if (!s.okay()) break;
        s.addClause_(c);
        c.clear();
    }
    return true;
}

Row runCnf(const std::string& name, uint64_t budget) {
    Solver s;
    if (!loadCnf(cnfDir() + "/" + name, s)) return Row{name, "unreadable", {}};
    if (s.okay()) {
        s.setConfBudget(int64_t(budget));
        s.solve_();
    }
    return Row{name, std::to_string(budget), countsOf(s)};
}

void checkSharedSet(const std::string& table) {
    std::ifstream manifest(cnfDir() + "/MANIFEST.tsv");
    if (!manifest) GTEST_SKIP() << "no CNF benchmark set at " << cnfDir() << " (MANIFEST.tsv missing)";
    std::vector<Row> expected = readTable(table);
    ASSERT_FALSE(expected.empty()) << "no rows in " << table;
    std::vector<Row> rows(expected.size());
    unsigned hw = std::max(1u, std::thread::hardware_concurrency() / 2);
    forEachParallel(int(rows.size()), int(std::min(6u, hw)), [&](int i) {
        rows[i] = runCnf(expected[i].name, std::stoull(expected[i].detail));
    });
    if (recording()) {
        writeTable(table,
                   "# Counts of the CNF benchmark instances (same_search_test): name, conflict budget, "
                   "conflicts, decisions, propagations\n",
                   rows);
        GTEST_SKIP() << "recorded " << rows.size() << " rows";
    }
    compareRows(expected, rows);
}

TEST(SameSearch, SharedInstancesShortBudget) { checkSharedSet("same_search_cnf.txt"); }

TEST(SameSearch, SharedInstancesPastAdaptation) {
    checkSharedSet("same_search_cnf_long.txt");
}

}  // namespace
