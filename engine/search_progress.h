// SearchProgress: where a search stands, handed to the engine's progress
// listener after each answer of its main loop's SAT solver. The listener
// only reads it (the program prints it with -v); nothing in the search
// depends on whether one is set.
#pragma once

#include <cstdint>
#include <functional>

#include "kortu/cost.h"

struct SearchProgress {
    Kortu::Cost lowerBound = 0;
    bool upperKnown = false;     // a model has been found
    Kortu::Cost upperBound = 0;  // its cost, when upperKnown
    uint64_t cores = 0;
    uint64_t stratum = 0;        // the weighted search's strata so far (0: the first)
};

using ProgressListener = std::function<void(const SearchProgress&)>;
