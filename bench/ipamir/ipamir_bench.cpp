// Driver of bench/ipamir.sh and bench/ipamir_long.sh: the C interface on
// incremental sequences.
//
//   ipamir_bench INSTANCE.wcnf STEPS SEED OUTDIR
//   ipamir_bench once INSTANCE.wcnf
//   ipamir_bench long reweight|assume [STEPS [BLOCK]]
//
// once: the instance fed clause by clause, one solve; prints
// "once STATUS COST SECONDS" (reading excluded).
// long: STEPS (default 10000) solves on a small instance (8 soft literals),
// each after re-weighting one soft literal upwards or with one random
// assumption; prints one line per BLOCK (default 2000) solves: its seconds,
// the resident memory after it, and the seconds the same block takes with a
// fresh solver for every solve.
//
// Default form:
// Reads a plain WCNF file (either format), builds it through velmora/ipamir.h
// once, then runs STEPS steps; each step either adds three random hard
// clauses of three literals for good or assumes two random literals for that
// step only, and solves. For every step it writes OUTDIR/step-N.wcnf, the
// instance of that step on its own (assumptions as hard unit clauses), for
// the from-scratch runs, and prints "step N STATUS COST". Last line:
// "incremental seconds S" (building and all solves, reading excluded).
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "velmora/ipamir.h"

namespace {

struct Instance {
    int32_t vars = 0;
    std::vector<std::vector<int32_t>> hard;
    std::vector<std::pair<std::vector<int32_t>, uint64_t>> soft;  // weight paid when falsified
};

bool readWcnf(const char* path, Instance& inst) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    bool headed = false;
    uint64_t top = UINT64_MAX;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first[0] == 'c') continue;
        if (first == "p") {
            std::string format;
            int64_t clauses;
            words >> format >> inst.vars >> clauses;
            if (!(words >> top)) top = UINT64_MAX;
            headed = true;
            continue;
        }
        bool isHard = first == "h";
        uint64_t weight = isHard ? 0 : std::stoull(first);
        if (headed && weight >= top) isHard = true;
        std::vector<int32_t> clause;
        for (int64_t lit; words >> lit && lit != 0;) {
            clause.push_back(static_cast<int32_t>(lit));
            inst.vars = std::max(inst.vars, static_cast<int32_t>(std::llabs(lit)));
        }
        if (isHard)
            inst.hard.push_back(clause);
        else
            inst.soft.emplace_back(clause, weight);
    }
    return true;
}

void writeStep(const std::string& path, const Instance& inst, const std::vector<std::vector<int32_t>>& extra) {
    std::ofstream out(path);
    auto put = [&](const std::vector<int32_t>& c) {
        for (int32_t l : c) out << l << ' ';
        out << "0\n";
    };
    for (const auto& c : inst.hard) out << "h ", put(c);
    for (const auto& c : extra) out << "h ", put(c);
    for (const auto& [c, w] : inst.soft) out << w << ' ', put(c);
}

const char* statusName(int status) {
    switch (status) {
        case 30: return "OPTIMUM";
        case 20: return "UNSATISFIABLE";
        default: return "OTHER";
    }
}

// Builds the instance through the C interface. Soft clauses: a unit (l) is
// the soft literal -l (weights of repeats add up); a longer clause C gets a
// blocking variable b: hard (C or b), soft literal b.
void build(void* s, const Instance& inst) {
    auto addHard = [&](const std::vector<int32_t>& c) {
        for (int32_t l : c) ipamir_add_hard(s, l);
        ipamir_add_hard(s, 0);
    };
    for (const auto& c : inst.hard) addHard(c);
    std::map<int32_t, uint64_t> unitWeights;
    int32_t nextVar = inst.vars;
    for (const auto& [c, w] : inst.soft) {
        if (c.size() == 1) {
            unitWeights[-c[0]] += w;
            continue;
        }
        std::vector<int32_t> withB = c;
        withB.push_back(++nextVar);
        addHard(withB);
        ipamir_add_soft_lit(s, nextVar, w);
    }
    for (auto [lit, w] : unitWeights) ipamir_add_soft_lit(s, lit, w);
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int once(const char* path) {
    Instance inst;
    if (!readWcnf(path, inst)) {
        std::cerr << "cannot read " << path << "\n";
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    void* s = ipamir_init();
    build(s, inst);
    const int status = ipamir_solve(s);
    std::printf("once %s %llu %.3f\n", statusName(status),
                static_cast<unsigned long long>(status == 30 ? ipamir_val_obj(s) : 0), since(start));
    ipamir_release(s);
    return 0;
}

// Resident memory of the process in MB.
double residentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The small instance of the long sequences: 8 variables, soft literal x_i
// paid when x_i is true, hard clauses that make some of them pay.
struct Small {
    std::vector<std::vector<int32_t>> hard{{1, 2}, {3, 4}, {5, 6}, {7, 8}, {1, 3, 5}, {2, 4, 7}, {6, 8, 1}};
    std::vector<uint64_t> weights = std::vector<uint64_t>(8, 1);
    void load(void* s) const {
        for (const auto& c : hard) {
            for (int32_t l : c) ipamir_add_hard(s, l);
            ipamir_add_hard(s, 0);
        }
        for (int32_t v = 1; v <= 8; v++) ipamir_add_soft_lit(s, v, weights[static_cast<size_t>(v - 1)]);
    }
};

int longSequence(const std::string& kind, int steps, int block) {
    const bool reweight = kind == "reweight";
    if (!reweight && kind != "assume") {
        std::cerr << "ipamir_bench long: reweight or assume, not " << kind << "\n";
        return 2;
    }
    std::mt19937 rng(1);
    Small inst;
    void* s = ipamir_init();
    inst.load(s);
    // One step: its change (re-weighted literal or assumption) and the
    // answer of the kept solver; the fresh solver answers the same step.
    struct Step {
        int32_t lit;
        uint64_t weight;
    };
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("%-12s %10s %10s %12s\n", "solves", "seconds", "RSS MB", "fresh s");
    uint64_t mismatches = 0;
    for (int done = 0; done < steps; done += block) {
        std::vector<Step> changes;
        std::vector<uint64_t> costs;
        const Small blockStart = inst;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < block && done + i < steps; i++) {
            const int32_t v = static_cast<int32_t>(rng() % 8) + 1;
            Step step{v, 0};
            if (reweight) {
                step.weight = inst.weights[static_cast<size_t>(v - 1)] += 1 + rng() % 5;
                ipamir_add_soft_lit(s, v, step.weight);
            } else {
                step.lit = rng() % 2 ? v : -v;
                ipamir_assume(s, step.lit);
            }
            ipamir_solve(s);
            costs.push_back(ipamir_val_obj(s));
            changes.push_back(step);
        }
        const double kept = since(start);
        const double rss = residentMb();
        // The same block, each solve on a solver of its own.
        // (The weights of a re-weighting block are replayed step by step
        // from where the block began.)
        Small fresh = blockStart;
        const auto freshStart = std::chrono::steady_clock::now();
        for (size_t i = 0; i < changes.size(); i++) {
            void* f = ipamir_init();
            if (reweight) fresh.weights[static_cast<size_t>(changes[i].lit - 1)] = changes[i].weight;
            fresh.load(f);
            if (!reweight) ipamir_assume(f, changes[i].lit);
            ipamir_solve(f);
            if (ipamir_val_obj(f) != costs[i]) mismatches++;
            ipamir_release(f);
        }
        std::printf("%5d-%-6d %10.3f %10.1f %12.3f\n", done + 1, done + static_cast<int>(changes.size()), kept, rss,
                    since(freshStart));
    }
    ipamir_release(s);
    if (mismatches != 0) {
        std::printf("%llu solves answered differently by a fresh solver\n", static_cast<unsigned long long>(mismatches));
        return 1;
    }
    std::printf("every solve answered as by a fresh solver\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "once") return once(argv[2]);
    if (argc >= 3 && argc <= 5 && std::string(argv[1]) == "long")
        return longSequence(argv[2], argc > 3 ? std::atoi(argv[3]) : 10000, argc > 4 ? std::atoi(argv[4]) : 2000);
    if (argc != 5) {
        std::cerr << "usage: ipamir_bench INSTANCE.wcnf STEPS SEED OUTDIR | once INSTANCE.wcnf | long "
                     "reweight|assume [STEPS [BLOCK]]\n";
        return 2;
    }
    Instance inst;
    if (!readWcnf(argv[1], inst)) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 2;
    }
    int steps = std::atoi(argv[2]);
    std::mt19937 rng(static_cast<uint32_t>(std::atoi(argv[3])));
    std::string outdir = argv[4];
    const int32_t inputVars = inst.vars;
    auto randomLit = [&]() {
        int32_t v = std::uniform_int_distribution<int32_t>(1, inputVars)(rng);
        return rng() % 2 ? v : -v;
    };

    double seconds = 0;
    auto clock = [] { return std::chrono::steady_clock::now(); };
    auto start = clock();
    void* s = ipamir_init();
    auto addHard = [&](const std::vector<int32_t>& c) {
        for (int32_t l : c) ipamir_add_hard(s, l);
        ipamir_add_hard(s, 0);
    };
    build(s, inst);
    seconds += std::chrono::duration<double>(clock() - start).count();

    std::vector<std::vector<int32_t>> added;
    for (int step = 1; step <= steps; step++) {
        std::vector<std::vector<int32_t>> extra = added;
        std::vector<int32_t> assumptions;
        if (step % 2 == 1) {
            for (int i = 0; i < 3; i++) {
                std::vector<int32_t> c{randomLit(), randomLit(), randomLit()};
                added.push_back(c);
                extra.push_back(c);
            }
        } else {
            for (int i = 0; i < 2; i++) {
                assumptions.push_back(randomLit());
                extra.push_back({assumptions.back()});
            }
        }
        writeStep(outdir + "/step-" + std::to_string(step) + ".wcnf", inst, extra);

        start = clock();
        if (step % 2 == 1)
            for (size_t i = added.size() - 3; i < added.size(); i++) addHard(added[i]);
        for (int32_t a : assumptions) ipamir_assume(s, a);
        int status = ipamir_solve(s);
        seconds += std::chrono::duration<double>(clock() - start).count();
        std::cout << "step " << step << ' ' << statusName(status);
        if (status == 30) std::cout << ' ' << ipamir_val_obj(s);
        std::cout << '\n';
    }
    ipamir_release(s);
    std::printf("incremental seconds %.3f\n", seconds);
    return 0;
}
