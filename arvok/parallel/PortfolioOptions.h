// Options of the parallel portfolio that are read outside the multi-solver
// driver: by the clause-exchange ring and by every parallel solver.
//
// All eight portfolio options are defined in MultiSolvers.cpp, so they enter
// the process-wide option registry together and in a fixed order; like every
// option they are read when an object is constructed, so a change affects
// only objects made afterwards.
#pragma once

#include "arvok/core/Options.h"

namespace Arvok {

extern BoolOption opt_whenFullRemoveOlder;            // "removeolder"
extern IntOption opt_fifoSizeByCore;                  // "fifosize"
extern BoolOption opt_dontExportDirectReusedClauses;  // "reusedClauses"
extern BoolOption opt_plingeling;                     // "plingeling"

}  // namespace Arvok
