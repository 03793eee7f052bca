// Arena growth, copying and relocation of clause records.
#include "arvok/core/Clause.h"

namespace Arvok {

// Grows by about 5/8 of the capacity at a time; a 32-bit wrap is out of memory.
void ClauseAllocator::capacity(uint32_t min) {
    if (cap >= min) return;
    uint32_t prev = cap;
    while (cap < min) {
        uint32_t delta = ((cap >> 1) + (cap >> 3) + 2) & ~1u;
        cap += delta;
        if (cap <= prev) throw OutOfMemoryException();
        prev = cap;
    }
    void* mem = xrealloc(memory, sizeof(uint32_t) * size_t(cap));
    if (mem == nullptr) throw OutOfMemoryException();
    memory = static_cast<uint32_t*>(mem);
}

uint32_t ClauseAllocator::allocWords(uint32_t n) {
    uint32_t newSize = sz + n;
    if (newSize < sz) throw OutOfMemoryException();
    capacity(newSize);
    uint32_t ref = sz;
    sz = newSize;
    return ref;
}

ClauseAllocator::ClauseAllocator(const ClauseAllocator& other)
    : wasted_(other.wasted_), extraClauseField(other.extraClauseField) {
    capacity(other.cap);
    sz = other.sz;
    if (sz > 0) std::memcpy(memory, other.memory, sizeof(uint32_t) * size_t(sz));
}

void ClauseAllocator::reloc(ClauseRef& cr, ClauseAllocator& to) {
    Clause& c = (*this)[cr];
    if (c.relocated()) {
        cr = c.relocation();
        return;
    }
    int extra = c.extraWords() >= 2 ? 2 : (c.learnt() ? 1 : int(to.extraClauseField));
    ClauseRef nr = to.allocWithExtra(c, c.learnt(), extra);
    // `to` may have moved its memory, never ours: `c` is still valid.
    c.relocate(nr);
    Clause& n = to[nr];
    n.mark(c.mark());
    if (n.learnt()) {
        n.activity() = c.activity();
        n.setLBD(c.lbd());
        n.setExportState(c.exportState());
        n.setOneWatched(c.oneWatched());
        n.setVivified(c.vivified());
        n.setDeletable(c.deletable());
        if (c.extraWords() >= 2) n.secondExtra() = c.secondExtra();
    } else {
        n.setUsedInAnalysis(c.usedInAnalysis());
        if (n.hasExtra()) n.calcAbstraction();
    }
    cr = nr;
}

}  // namespace Arvok
