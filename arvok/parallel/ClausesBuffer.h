// The ring buffer through which the threads of the parallel portfolio
// exchange learnt clauses.
//
// Every thread appends the clauses it exports and reads, from its own read
// position, the clauses the others exported.  A clause stays in the ring
// until every other thread has read it, or until room is needed and the ring
// is allowed to drop its oldest clauses (option "removeolder").  The ring is
// a fixed array of 32-bit words ("fifosize" words per thread); one clause is
// a record of n + 3 consecutive words, wrapping at the end of the array:
//
//   word 0        number of literals n
//   word 1        readers still to come (max(threads, 2) - 1 initially)
//   word 2        number of the exporting thread
//   words 3..     the literals, as the integer codes of Lit
//
// Positions: `lastRemoved` is the last word of the most recently removed
// record (the oldest stored record starts right after it), `writePos` the
// word the next push writes, and readPos[t] the last word thread t has
// consumed.  A reader whose position equals `lastRemoved` has read nothing
// that is stored; when the oldest record goes, such readers are moved along
// with it, so they simply lose that clause.
//
// The buffer does no locking: every call must hold the shared companion's
// clause mutex.
#pragma once

#include "arvok/core/Clause.h"

namespace Arvok {

class ClausesBuffer {
public:
    // The state is public so that statistics and tests can look at it; only
    // the operations below change it.
    vec<unsigned> ring;
    unsigned writePos;
    unsigned lastRemoved;
    unsigned ringSize;
    unsigned usedWords;
    unsigned removedCount;        // clauses removed so far
    unsigned forcedRemovedCount;  // clauses removed to make room for a new one
    int nbThreads;
    bool whenFullRemoveOlder;   // full ring: drop oldest (true) or refuse (false)
    unsigned fifoSizeByCore;    // ring words per thread, for setNbThreads
    vec<unsigned> readPos;

    // A ring of `ringSize` words for `nbThreads` readers.
    ClausesBuffer(int nbThreads, unsigned ringSize);
    // An empty ring; setNbThreads() must be called before use.
    ClausesBuffer();

    // Sizes the ring for `n` threads ("fifosize" words each) and puts every
    // reader at the start.  Meant to be called once, before any push.
    void setNbThreads(int n);
    unsigned getCap() const { return unsigned(ring.capacity()); }

    // Appends a clause exported by `thread`.  False when the clause was
    // refused: the ring is full and may not drop old clauses, or the clause
    // is too long to fit even in an empty ring.
    bool pushClause(int thread, Clause& clause);
    // Gives `thread` the next clause it has not read (skipping its own
    // clauses unless `includeOwn`): fills `out` and `origin` (the exporting
    // thread) and returns true, or returns false when there is none.
    bool getClause(int thread, int& origin, vec<Lit>& out, bool includeOwn = false);
    // Removes the oldest clause, then every following one that all readers
    // have read.
    void removeLastClause();

private:
    unsigned next(unsigned i) const { return i + 1 == ringSize ? 0 : i + 1; }
    unsigned add(unsigned i, unsigned a) const {
        unsigned s = i + a;
        return s >= ringSize ? s - ringSize : s;
    }
    unsigned at(unsigned i) const { return ring[int(i)]; }
    unsigned& at(unsigned i) { return ring[int(i)]; }
    // True when position p lies between lastRemoved and the last written word.
    bool inStoredPart(unsigned p) const;
    void readOptions();
};

}  // namespace Arvok
