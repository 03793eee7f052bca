// A WCNF file for the Python module: solved by the engine's weighted search
// (solveFile; the search of the module's Solver), or read into an
// incremental solver (loadFile). Both go through the
// project's reader, so both accept either format, plain or compressed.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "kortu/cost.h"

class IncrementalMaxSat;

struct FileSolution {
    bool optimum = false;       // false: the hard clauses are unsatisfiable
    Kortu::Cost cost = 0;       // meaningful when optimum (exact, beyond 64 bits too)
    std::vector<int32_t> model;  // +-v for every input variable v, when optimum
};

// The reader rejected the file; the message says why.
class RejectedInstance : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads and solves the file with `threads` minimisation threads, as the
// velmora program does, with local search turns inside the weighted search
// (localSearch 1: on, 0: off, -1: on when the soft weights differ). Throws
// RejectedInstance for input the reader does not accept (where the program
// would exit with status 255 or 3).
FileSolution solveFile(const std::string& path, unsigned threads, int localSearch = -1);

// Reads the file into `solver`: its variables (all of them mentioned), hard
// clauses and soft clauses (weight paid when falsified). Throws
// RejectedInstance as solveFile does; what was read before the fault stays
// in the solver.
void loadFile(const std::string& path, IncrementalMaxSat& solver);
