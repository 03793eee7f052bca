/*
 * Stores exported clauses as variable-length records in a circular word array and hands them to
 * each thread in the order they were pushed. A push writes at writePos, while each reader advances
 * its own position and lowers the reader count of the record it takes. When the oldest record's
 * count reaches zero, or a push needs room, removal advances lastRemoved and any reader waiting
 * there. Both ends move by modular steps, and usedWords ties them together.
 */
#include "arvok/parallel/ClausesBuffer.h"

#include <algorithm>

#include "arvok/parallel/PortfolioOptions.h"

namespace Arvok {

void ClausesBuffer::readOptions() {
    whenFullRemoveOlder = opt_whenFullRemoveOlder;
    fifoSizeByCore = unsigned(int32_t(opt_fifoSizeByCore));
}

ClausesBuffer::ClausesBuffer(int nbThreads_, unsigned ringSize_)
    : writePos(0), lastRemoved(ringSize_ - 1), ringSize(ringSize_), usedWords(0), removedCount(0),
      forcedRemovedCount(0), nbThreads(nbThreads_) {
    readOptions();
    readPos.growTo(nbThreads, ringSize - 1);
    ring.growTo(int(ringSize));
}

// With ringSize 0, pushClause refuses every clause and getClause finds none until setNbThreads
// gives the ring a size.
ClausesBuffer::ClausesBuffer()
    : writePos(0), lastRemoved(0), ringSize(0), usedWords(0), removedCount(0), forcedRemovedCount(0),
      nbThreads(0) {
    readOptions();
}

void ClausesBuffer::setNbThreads(int n) {
    nbThreads = n;
    ringSize = fifoSizeByCore * unsigned(n);
    lastRemoved = ringSize - 1;
    if (readPos.size() < n) readPos.growTo(n);
    for (int i = 0; i < n; i++) readPos[i] = lastRemoved;
    if (ring.size() < int(ringSize)) ring.growTo(int(ringSize));
}

// Measures the forward distance from lastRemoved, wrapping at the end. With ringSize 10 and
// lastRemoved 7, position 2 is at distance 5 and counts as stored if usedWords is at least 5.
bool ClausesBuffer::inStoredPart(unsigned p) const {
    if (p >= ringSize) return false;
    unsigned distance = p >= lastRemoved ? p - lastRemoved : p + ringSize - lastRemoved;
    return distance <= usedWords;
}

bool ClausesBuffer::pushClause(int thread, Clause& clause) {
    unsigned n = unsigned(clause.size());
    // A record that cannot fit even in an empty ring is always refused: in
    // the dropping mode, emptying the ring would not make room for it.
    if (n + 3 >= ringSize) return false;
    if (!whenFullRemoveOlder && usedWords + n + 3 >= ringSize) return false;
    // One word always stays free, since a completely full ring would have writePos right after
    // lastRemoved, just like an empty one. The size check above guarantees that this loop ends.
    while (usedWords + n + 3 >= ringSize) {
        forcedRemovedCount++;
        removeLastClause();
    }
    at(writePos) = n;
    writePos = next(writePos);
    // Even a single thread gets a count of one, because zero marks a record as fully read.
    at(writePos) = unsigned(std::max(nbThreads, 2) - 1);
    writePos = next(writePos);
    at(writePos) = unsigned(thread);
    writePos = next(writePos);
    for (unsigned i = 0; i < n; i++) {
        at(writePos) = unsigned(toInt(clause[int(i)]));
        writePos = next(writePos);
    }
    usedWords += n + 3;
    return true;
}

// Needs at least one stored record. With lastRemoved 9 and n = 2, the record fills words 10 to 14
// and lastRemoved becomes 14. usedWords is tested before the next count, as an empty ring holds
// only stale words there.
void ClausesBuffer::removeLastClause() {
    do {
        unsigned n = at(next(lastRemoved));
        unsigned last = add(lastRemoved, n + 3);
        for (int t = 0; t < nbThreads; t++)
            if (readPos[t] == lastRemoved) readPos[t] = last;
        lastRemoved = last;
        usedWords -= n + 3;
        removedCount++;
    } while (usedWords != 0 && at(add(lastRemoved, 2)) == 0);
}

bool ClausesBuffer::getClause(int thread, int& origin, vec<Lit>& out, bool includeOwn) {
    if (ringSize == 0 || next(readPos[thread]) == writePos) return false;
    unsigned p = readPos[thread];
    if (!inStoredPart(p)) p = lastRemoved;  // overtaken: restart from the oldest clause

    if (!includeOwn)
        while (next(p) != writePos && at(add(p, 3)) == unsigned(thread)) p = add(p, at(next(p)) + 3);
    // Saving p keeps the skipped clauses from being walked again on the next call.
    if (next(p) == writePos) {
        readPos[thread] = p;
        return false;
    }

    unsigned n = at(next(p));
    unsigned& readers = at(add(p, 2));
    readers--;
    unsigned remaining = readers;
    origin = int(at(add(p, 3)));
    out.clear();
    unsigned pos = add(p, 3);
    for (unsigned i = 0; i < n; i++) {
        pos = next(pos);
        out.push(toLit(int(at(pos))));
    }
    unsigned q = pos;
    // A fully read record that is not the oldest stays until those before it go. Removal may take
    // several records, so the position comes from lastRemoved and not from the end of this one.
    if (p == lastRemoved && remaining == 0) {
        removeLastClause();
        q = lastRemoved;
    }
    readPos[thread] = q;
    return true;
}

}  // namespace Arvok
