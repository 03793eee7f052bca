// Counts of the work behind the solver's propagations, for finding where the
// time of a run goes: how many watchers each propagated literal walks, how
// many clause records it opens and how large the learnt database is that
// those lists hold.
//
// They are compiled in only in a build configured with the CMake option
// ARVOK_WORK_COUNTERS; otherwise `workCountersOn` is false, every update sits
// behind `if constexpr` and the hot loops are the same machine code as
// without them. No count is read by the search.
#pragma once

#include <cstdint>

namespace Arvok {

#ifdef ARVOK_WORK_COUNTERS
inline constexpr bool workCountersOn = true;
#else
inline constexpr bool workCountersOn = false;
#endif

struct WorkCounters {
    // Every literal propagate() took from the trail, also in the calls that
    // end in a binary conflict (which `propagationCount` leaves out).
    uint64_t searchPropagations = 0;
    uint64_t vivifyPropagations = 0;   // literals propagated by vivification
    uint64_t binaryWatchers = 0;       // binary-list entries walked by propagate()
    uint64_t longWatchers = 0;         // long-list entries walked by propagate()
    uint64_t clausesOpened = 0;        // long clause records read by propagate()
    uint64_t watchesMoved = 0;         // watchers moved to another literal's list
    // Summed at every conflict of the search: the learnt clauses held
    // (reducible and kept for good) and the literals of all attached clauses.
    uint64_t conflictsSampled = 0;
    uint64_t learntClausesSum = 0;
    uint64_t attachedLiteralsSum = 0;
};

}  // namespace Arvok
