// SearchStats: what the engine's searches did, one record that every phase
// fills (the counting search's main loop and at-most-one groups, the weighted
// search's cores, strata, groups, hardening, linear phases, local search
// turns and minimisation threads; the branch-and-bound race's threads), and printSearchStats, its one printer.
// Nothing in a search depends on these counters; the program prints them at
// the end of a solve when VELMORA_STATS is set in the environment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct SearchStats {
    uint64_t satCalls = 0;        // SAT calls of every phase (main loop, shrinking, exhaustion, linear)
    uint64_t mainConflicts = 0;   // conflicts of the main solver (set when printed)
    uint64_t threadConflicts = 0; // conflicts of the minimisation threads' solvers (set when printed)
    uint64_t cores = 0;           // cores charged
    uint64_t rawCoreLiterals = 0; // their literals as the solver gave them
    uint64_t coreLiterals = 0;    // their literals once shrunk
    uint64_t largestCore = 0;     // literals of the largest shrunk core
    uint64_t strata = 0;
    uint64_t hardened = 0;        // soft literals hardened by the upper bound
    uint64_t am1Groups = 0;       // groups of mutually exclusive soft literals charged
    uint64_t am1Cliques = 0;      // groups taken from the exclusion graph
    uint64_t exhausted = 0;       // bounds refuted when a constraint was built
    uint64_t minimizeRemoved = 0; // literals shrinking took out of cores
    uint64_t linearAttempts = 0;  // linear phases started
    uint64_t linearModels = 0;    // better models found by them
    bool linearProved = false;    // the optimum was proven by a linear phase
    uint64_t coreBudgetOuts = 0;  // calls of the core phase that ran out of budget
    uint64_t threadCores = 0;     // cores shrunk by the minimisation threads
    uint64_t localSearchTurns = 0;
    uint64_t raceCubes = 0;       // cubes the branch-and-bound race's threads completed
    bool raceThreadsAnswered = false;  // the race's threads answered before the search of solve()
    double searchSeconds = 0;     // SAT calls of the main loop
    double minimizeSeconds = 0;   // shrinking cores
    double exhaustSeconds = 0;    // refuting new bounds
    double linearSeconds = 0;
    double am1Seconds = 0;        // finding and charging exclusive groups
    double localSearchSeconds = 0;

    // A core of `raw` literals, `shrunk` once shrunk, was charged.
    void core(size_t raw, size_t shrunk) {
        ++cores;
        coreSizes(raw, shrunk);
    }
    // The sizes of a core already counted.
    void coreSizes(size_t raw, size_t shrunk) {
        rawCoreLiterals += raw;
        coreLiterals += shrunk;
        if (shrunk > largestCore) largestCore = shrunk;
    }
};

// Writes the record as "c stats ..." comment lines.
inline void printSearchStats(const SearchStats& s, std::FILE* out) {
    auto u = [](uint64_t x) { return static_cast<unsigned long long>(x); };
    std::fprintf(out, "c stats cores %llu literals %llu raw %llu largest %llu removed %llu by threads %llu\n",
                 u(s.cores), u(s.coreLiterals), u(s.rawCoreLiterals), u(s.largestCore), u(s.minimizeRemoved),
                 u(s.threadCores));
    std::fprintf(out, "c stats sat calls %llu conflicts main %llu threads %llu budget outs %llu\n", u(s.satCalls),
                 u(s.mainConflicts), u(s.threadConflicts), u(s.coreBudgetOuts));
    std::fprintf(out, "c stats strata %llu groups %llu cliques %llu hardened %llu exhausted %llu\n", u(s.strata),
                 u(s.am1Groups), u(s.am1Cliques), u(s.hardened), u(s.exhausted));
    std::fprintf(out,
                 "c stats linear phases %llu models %llu proved %s local search turns %llu race cubes %llu threads "
                 "answered %s\n",
                 u(s.linearAttempts), u(s.linearModels), s.linearProved ? "yes" : "no", u(s.localSearchTurns),
                 u(s.raceCubes), s.raceThreadsAnswered ? "yes" : "no");
    std::fprintf(out,
                 "c stats seconds search %.3f minimize %.3f exhaust %.3f linear %.3f groups %.3f local search %.3f\n",
                 s.searchSeconds, s.minimizeSeconds, s.exhaustSeconds, s.linearSeconds, s.am1Seconds,
                 s.localSearchSeconds);
}
