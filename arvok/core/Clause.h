// Clause records and the clause arena.
//
// A clause lives inline in one arena of 32-bit words, so propagation reaches
// it through one 32-bit reference and one contiguous record:
//
//   word 0        packed header (flags, extra-word count, LBD; see below)
//   word 1        number of literals
//   words 2..     the literals; positions 0 and 1 are the watched ones
//   then 0-2 extra words: the activity (learnt) or the abstraction (problem
//   clause with an extra word), and an optional second word that is carried
//   along by relocation of learnt clauses.
//
// References stay valid until the next garbage collection, which copies the
// live clauses into a fresh arena (ClauseAllocator::reloc leaves a forward
// reference in every moved record).
#pragma once

#include <cstdint>
#include <cstring>

#include "arvok/core/SolverTypes.h"

namespace Arvok {

class Clause {
    // Header bits of word 0.
    enum : uint32_t {
        MarkMask = 0x3u,
        LearntBit = 1u << 2,
        DeletableBit = 1u << 3,
        ExtraShift = 4, ExtraMask = 0x3u << 4,
        UsedBit = 1u << 6,
        RelocBit = 1u << 7,
        ExportShift = 8, ExportMask = 0x3u << 8,
        OneWatchedBit = 1u << 10,
        VivifiedBit = 1u << 11,
        LbdShift = 12, LbdMask = 0x7FFFFu << 12,  // 19 bits
    };

    uint32_t header;
    int sz;
    union Word {
        Lit lit;
        float act;
        uint32_t abs;
        ClauseRef rel;
    } data[0];

    void setBit(uint32_t bit, bool on) { header = on ? (header | bit) : (header & ~bit); }

    friend class ClauseAllocator;

    // Initialises a new record; the allocator has reserved the words.
    template <class Lits>
    void init(const Lits& ps, bool learnt, int extraWords) {
        header = (learnt ? LearntBit : 0u) | DeletableBit | (uint32_t(extraWords) << ExtraShift);
        sz = ps.size();
        for (int i = 0; i < sz; i++) data[i].lit = ps[i];
        if (extraWords >= 1) {
            if (learnt) data[sz].act = 0;
            else calcAbstraction();
        }
        if (extraWords >= 2) data[sz + 1].abs = 0;
    }

public:
    // Number of words a clause with `size` literals and `extra` extra words takes.
    static uint32_t words(int size, int extra) { return 2u + uint32_t(size) + uint32_t(extra); }

    void calcAbstraction() {
        uint32_t abstraction = 0;
        for (int i = 0; i < sz; i++) abstraction |= 1u << (var(data[i].lit) & 31);
        data[sz].abs = abstraction;
    }

    int size() const { return sz; }
    Lit& operator[](int i) { return data[i].lit; }
    Lit operator[](int i) const { return data[i].lit; }
    operator const Lit*() const { return reinterpret_cast<const Lit*>(data); }
    Lit last() const { return data[sz - 1].lit; }

    unsigned mark() const { return header & MarkMask; }
    void mark(unsigned m) { header = (header & ~MarkMask) | (m & MarkMask); }
    bool learnt() const { return header & LearntBit; }
    void setLearnt(bool b) { setBit(LearntBit, b); }
    bool deletable() const { return header & DeletableBit; }
    void setDeletable(bool b) { setBit(DeletableBit, b); }
    int extraWords() const { return int((header & ExtraMask) >> ExtraShift); }
    bool hasExtra() const { return header & ExtraMask; }
    bool usedInAnalysis() const { return header & UsedBit; }
    void setUsedInAnalysis(bool b) { setBit(UsedBit, b); }
    bool relocated() const { return header & RelocBit; }
    unsigned exportState() const { return (header & ExportMask) >> ExportShift; }
    void setExportState(unsigned e) { header = (header & ~ExportMask) | ((e & 3u) << ExportShift); }
    bool oneWatched() const { return header & OneWatchedBit; }
    void setOneWatched(bool b) { setBit(OneWatchedBit, b); }
    bool vivified() const { return header & VivifiedBit; }
    void setVivified(bool b) { setBit(VivifiedBit, b); }
    unsigned lbd() const { return (header & LbdMask) >> LbdShift; }
    void setLBD(unsigned l) { header = (header & ~LbdMask) | ((l << LbdShift) & LbdMask); }

    float& activity() { return data[sz].act; }
    float activity() const { return data[sz].act; }
    uint32_t abstraction() const { return data[sz].abs; }
    uint32_t& secondExtra() { return data[sz + 1].abs; }
    uint32_t secondExtra() const { return data[sz + 1].abs; }

    ClauseRef relocation() const { return data[0].rel; }
    void relocate(ClauseRef c) {
        header |= RelocBit;
        data[0].rel = c;
    }

    // Drops the last `k` literals; the extra words move along with the end.
    void shrink(int k) {
        if (k <= 0) return;
        int extra = extraWords();
        for (int e = 0; e < extra; e++) data[sz - k + e] = data[sz + e];
        sz -= k;
    }
    void pop() { shrink(1); }

    // Raw header, for tests and dumps.
    uint32_t rawHeader() const { return header; }
};

// The arena: one block of 32-bit words that only grows; freed clauses are
// counted in `wasted` until the next garbage collection compacts the live
// ones into a fresh arena.
class ClauseAllocator {
    uint32_t* memory = nullptr;
    uint32_t sz = 0;
    uint32_t cap = 0;
    uint32_t wasted_ = 0;

    void capacity(uint32_t min);
    uint32_t allocWords(uint32_t n);

public:
    bool extraClauseField = false;  // give problem clauses an abstraction word

    enum : uint32_t { DefaultCapacity = 1024 * 1024 };

    ClauseAllocator() = default;
    explicit ClauseAllocator(uint32_t startCap) { capacity(startCap); }
    ClauseAllocator(const ClauseAllocator& other);
    ClauseAllocator& operator=(const ClauseAllocator&) = delete;
    ~ClauseAllocator() { std::free(memory); }

    uint32_t size() const { return sz; }
    uint32_t capacity() const { return cap; }
    uint32_t wasted() const { return wasted_; }

    template <class Lits>
    ClauseRef alloc(const Lits& ps, bool learnt = false) {
        int extra = learnt ? 1 : int(extraClauseField);
        return allocWithExtra(ps, learnt, extra);
    }
    template <class Lits>
    ClauseRef allocWithExtra(const Lits& ps, bool learnt, int extra) {
        ClauseRef cr = allocWords(Clause::words(ps.size(), extra));
        (*this)[cr].init(ps, learnt, extra);
        return cr;
    }

    Clause& operator[](ClauseRef r) { return *reinterpret_cast<Clause*>(&memory[r]); }
    const Clause& operator[](ClauseRef r) const { return *reinterpret_cast<const Clause*>(&memory[r]); }
    Clause* lea(ClauseRef r) { return reinterpret_cast<Clause*>(&memory[r]); }
    // The arena's first word, for hot loops that keep it in a local (it
    // moves only when the arena grows).
    uint32_t* words() { return memory; }
    ClauseRef ael(const Clause* c) const {
        return ClauseRef(reinterpret_cast<const uint32_t*>(c) - memory);
    }

    void free(ClauseRef cr) {
        const Clause& c = (*this)[cr];
        wasted_ += Clause::words(c.size(), c.hasExtra() ? 1 : 0);
    }

    // Copies the clause at `cr` into `to` (once: later calls follow the
    // forward reference) and updates `cr`.
    void reloc(ClauseRef& cr, ClauseAllocator& to);

    void moveTo(ClauseAllocator& to) {
        std::free(to.memory);
        to.memory = memory; to.sz = sz; to.cap = cap; to.wasted_ = wasted_;
        to.extraClauseField = extraClauseField;
        memory = nullptr;
        sz = cap = wasted_ = 0;
    }
};

}  // namespace Arvok
