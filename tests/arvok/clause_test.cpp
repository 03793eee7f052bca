// Literals, truth values, the clause header and the arena with relocation.
#include <gtest/gtest.h>

#include "arvok/core/Solver.h"

using namespace Arvok;

// Checks how literals and clauses are stored: the integer code of a literal, truth values with a
// sign applied, the packed clause header, and the arena that clauses are allocated from. The
// helper turns signed DIMACS integers into solver literals, so -2 becomes variable 1 with a
// negative sign. The arena tests pass such lists to the allocator and get back a ClauseRef, an
// offset in words that the arena's [] turns into a clause again. The tests share no state.
static vec<Lit> lits(std::initializer_list<int> dimacs) {
    vec<Lit> v;
    for (int d : dimacs) v.push(mkLit(std::abs(d) - 1, d < 0));
    return v;
}

TEST(Literals, EncodingAndTruthValues) {
    Lit n0 = mkLit(0, true);
    // The code is 2 * var + sign, so variable 0 negated gives 1. Real literals are therefore never
    // negative, which leaves -2 and -1 free for the two special values below.
    EXPECT_EQ(toInt(n0), 1);
    EXPECT_EQ(toDimacs(n0), -1);
    EXPECT_EQ(toDimacs(mkLit(4)), 5);
    EXPECT_EQ(~n0, mkLit(0));
    EXPECT_EQ(var(mkLit(7, true)), 7);
    EXPECT_EQ(toInt(litUndef), -2);
    EXPECT_EQ(toInt(litError), -1);
    // An unassigned variable XOR a negative sign gives 3, still undefined.
    lbool u = lUndef ^ true;
    EXPECT_EQ(toInt(u), 3);
    EXPECT_TRUE(u == lUndef);
    EXPECT_FALSE(u == lFalse);
    EXPECT_TRUE((lTrue ^ true) == lFalse);
    EXPECT_TRUE(lbool(true) == lTrue);
}

TEST(Arena, ReservesItsStartCapacityAndCountsWaste) {
    Solver s;
    EXPECT_EQ(s.ca.capacity(), 1114192u);
    EXPECT_EQ(s.ca.size(), 0u);

    ClauseAllocator& ca = s.ca;
    ClauseRef first = ca.alloc(lits({1, 2, 3}), false);
    EXPECT_EQ(first, 0u);
    ClauseRef second = ca.alloc(lits({1, -2, 3, 4}), true);
    EXPECT_EQ(second, 5u);  // 2 header words + 3 literals, no extra word
    EXPECT_EQ(ca.size(), 5u + 7u);  // learnt: one extra word for the activity
    ca.free(second);
    // Freeing adds the clause's whole footprint to the waste counter, header and extra word
    // included: 7 words here, then 5 more for the first clause.
    EXPECT_EQ(ca.wasted(), 7u);
    ca.free(first);
    EXPECT_EQ(ca.wasted(), 12u);
}

TEST(Arena, HeaderFieldsAreIndependent) {
    ClauseAllocator ca(64);
    ClauseRef r = ca.alloc(lits({1, 2, 3}), true);
    Clause& c = ca[r];
    EXPECT_TRUE(c.learnt());
    EXPECT_TRUE(c.deletable());
    EXPECT_EQ(c.extraWords(), 1);
    EXPECT_EQ(c.lbd(), 0u);
    EXPECT_EQ(c.activity(), 0.0f);
    c.setLBD(524288 + 5);  // 19 bits: read back modulo 2^19
    EXPECT_EQ(c.lbd(), 5u);
    // These setters write the neighbouring header fields with the LBD already in place; the reads
    // below would show any of them spilling into another.
    c.setExportState(3);
    c.setOneWatched(true);
    c.setVivified(true);
    c.setDeletable(false);
    c.mark(1);
    EXPECT_EQ(c.exportState(), 3u);
    EXPECT_EQ(c.lbd(), 5u);
    EXPECT_TRUE(c.oneWatched() && c.vivified() && c.learnt());
    EXPECT_FALSE(c.deletable());
    EXPECT_EQ(c.mark(), 1u);
    EXPECT_EQ(c.rawHeader() & (1u << 31), 0u);

    ClauseRef p = ca.alloc(lits({-1, 5}), false);
    EXPECT_EQ(ca[p].extraWords(), 0);
    // The switch affects later allocations: p was made without an extra word, while q, also a
    // problem clause, gets one to hold its abstraction.
    ca.extraClauseField = true;
    ClauseRef q = ca.alloc(lits({1, 33, 34}), false);
    EXPECT_EQ(ca[q].extraWords(), 1);
    // Each variable sets bit var mod 32, so 0 and 32 share bit 0 and 33 sets bit 1, giving 3.
    EXPECT_EQ(ca[q].abstraction(), (1u << 0) | (1u << 0) | (1u << 1));  // vars 0, 32, 33
}

TEST(Arena, ShrinkMovesTheExtraWordsAlong) {
    ClauseAllocator ca(64);
    ClauseRef r = ca.allocWithExtra(lits({1, 2, 3, 4}), true, 2);
    ca[r].activity() = 2.5f;
    ca[r].secondExtra() = 77;
    ca[r].shrink(2);
    EXPECT_EQ(ca[r].size(), 2);
    EXPECT_EQ(ca[r].activity(), 2.5f);
    EXPECT_EQ(ca[r].secondExtra(), 77u);
}

TEST(Arena, RelocationCopiesOnceAndKeepsTheFields) {
    ClauseAllocator from(64);
    // The gap fills words 0 to 3, so l starts at 4 in the old arena and must come out at 0 in the
    // new one; an unchanged reference would be noticed.
    ClauseRef gap = from.alloc(lits({1, 2}), false);
    ClauseRef l = from.allocWithExtra(lits({1, -2, 3}), true, 2);
    Clause& c = from[l];
    c.activity() = 3.0f;
    c.setLBD(4);
    c.setExportState(2);
    c.setVivified(true);
    c.setDeletable(false);
    c.secondExtra() = 9;
    ClauseRef p = from.alloc(lits({4, 5, 6}), false);
    from[p].setUsedInAnalysis(true);
    from.free(gap);

    ClauseAllocator to(0);
    // reloc rewrites the reference it is given, so every holder of a clause has to pass its own;
    // r1 and r2 play two holders of the same clause.
    ClauseRef r1 = l, r2 = l, rp = p;
    from.reloc(r1, to);
    from.reloc(r2, to);  // second call follows the forward reference
    from.reloc(rp, to);
    EXPECT_EQ(r1, 0u);
    EXPECT_EQ(r2, r1);
    EXPECT_TRUE(from[l].relocated());
    const Clause& n = to[r1];
    EXPECT_EQ(n.size(), 3);
    EXPECT_EQ(n[1], mkLit(1, true));
    EXPECT_EQ(n.activity(), 3.0f);
    EXPECT_EQ(n.lbd(), 4u);
    EXPECT_EQ(n.exportState(), 2u);
    EXPECT_TRUE(n.vivified());
    EXPECT_FALSE(n.deletable());
    EXPECT_EQ(n.extraWords(), 2);
    EXPECT_EQ(n.secondExtra(), 9u);
    EXPECT_TRUE(to[rp].usedInAnalysis());
    // 7 words for the learnt clause and 5 for the other make 12. A second copy of l would give 19,
    // and the gap is left behind because no reference to it was relocated.
    EXPECT_EQ(to.size(), (2u + 3u + 2u) + (2u + 3u));
}
