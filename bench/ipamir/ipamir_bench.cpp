// Driver of bench/ipamir.sh: an incremental sequence through the C interface.
//
//   ipamir_bench INSTANCE.wcnf STEPS SEED OUTDIR
//
// Reads a plain WCNF file (either format), builds it through velmora/ipamir.h
// once, then runs STEPS steps; each step either adds three random hard
// clauses of three literals for good or assumes two random literals for that
// step only, and solves. For every step it writes OUTDIR/step-N.wcnf, the
// instance of that step on its own (assumptions as hard unit clauses), for
// the from-scratch runs, and prints "step N STATUS COST". Last line:
// "incremental seconds S" (building and all solves, reading excluded).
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: ipamir_bench INSTANCE.wcnf STEPS SEED OUTDIR\n";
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
    for (const auto& c : inst.hard) addHard(c);
    // Soft clauses: a unit (l) is the soft literal -l (weights of repeats
    // add up); a longer clause C gets a blocking variable b: hard (C or b),
    // soft literal b.
    std::map<int32_t, uint64_t> unitWeights;
    int32_t nextVar = inputVars;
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
