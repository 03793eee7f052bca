// Solving a formula read by the arvok tool.
//
// solveFormula builds one Arvok::Solver from the current option values,
// gives it the formula and solves it. Other ways of solving (several solvers
// in threads, for instance) plug in beside it: they take the same formula
// and settings and give back the same outcome, so main only chooses which
// one to call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "arvok/core/WorkCounters.h"
#include "input/dimacs_reader.h"

namespace arvok_tool {

struct SolveSettings {
    std::string proofPath;  // DRAT proof file; empty = no proof
    bool binaryProof = false;
    int64_t conflictLimit = -1;  // conflicts before giving up; negative = none
};

enum class Outcome { Sat = 10, Unsat = 20, Unknown = 0 };

struct SolveResult {
    Outcome outcome = Outcome::Unknown;
    // model[v] is the value of DIMACS variable v (index 0 unused); filled for Sat.
    std::vector<bool> model;
    // Statistics for the comment lines.
    uint64_t conflicts = 0, decisions = 0, propagations = 0, restarts = 0;
    // The solver's work counts (all zero unless built with ARVOK_WORK_COUNTERS).
    Arvok::WorkCounters work;
};

// Solves the formula. Fails only when the proof file cannot be opened or
// written, or on a bad combination of options (returns false with `error` set).
bool solveFormula(const Input::CnfFormula& formula, const SolveSettings& settings, SolveResult& result, std::string& error);

// Asks a running solveFormula to stop at its next restart (safe to call from
// a signal handler); the call then answers Unknown.
void requestStop();

}  // namespace arvok_tool
