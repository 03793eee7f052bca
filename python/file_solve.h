// solveFile: one WCNF file read as the velmora program reads it and solved
// by the engine's weighted search (the search of the module's Solver), for
// the Python module.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "kortu/cost.h"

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

// Reads and solves the file with `threads` minimisation threads. Throws
// RejectedInstance for input the reader does not accept (where the program
// would exit with status 255 or 3).
FileSolution solveFile(const std::string& path, unsigned threads);
