// The clause-exchange ring: reader counts, removal of read clauses, refusal
// when full, dropping of old clauses, overtaken readers and wrap-around.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

#include "arvok/parallel/ClausesBuffer.h"
#include "arvok/parallel/PortfolioOptions.h"

using namespace Arvok;

namespace {

// Makes clauses to push: they live in a private arena.
class ClauseFactory {
    ClauseAllocator ca{4096};

public:
    Clause& make(const std::vector<int>& codes) {
        vec<Lit> lits;
        for (int c : codes) lits.push(toLit(c));
        return ca[ca.alloc(lits, true)];
    }
};

std::vector<int> codes(const vec<Lit>& lits) {
    std::vector<int> out;
    for (int i = 0; i < lits.size(); i++) out.push_back(toInt(lits[i]));
    return out;
}

// Sets the "removeolder" option for the buffers built in one test.
class RemoveOlder {
    bool saved;

public:
    explicit RemoveOlder(bool on) : saved(opt_whenFullRemoveOlder) { opt_whenFullRemoveOlder = on; }
    ~RemoveOlder() { opt_whenFullRemoveOlder = saved; }
};

TEST(ClausesBuffer, TwoThreadsClauseReadOnceThenRemovedAsOldest) {
    ClauseFactory f;
    ClausesBuffer b(2, 64);
    ASSERT_TRUE(b.pushClause(0, f.make({2, 5, 9})));
    EXPECT_EQ(b.usedWords, 6u);
    EXPECT_EQ(b.ring[1], 1u) << "one reader to come: the other thread";
    EXPECT_EQ(b.ring[2], 0u) << "exporting thread";

    vec<Lit> out;
    int origin = -1;
    ASSERT_TRUE(b.getClause(1, origin, out));
    EXPECT_EQ(origin, 0);
    EXPECT_EQ(codes(out), (std::vector<int>{2, 5, 9}));
    EXPECT_EQ(b.usedWords, 0u) << "read by its last reader and oldest: removed at once";
    EXPECT_EQ(b.removedCount, 1u);
    EXPECT_EQ(b.lastRemoved, 5u);
    EXPECT_FALSE(b.getClause(1, origin, out));
    EXPECT_FALSE(b.getClause(0, origin, out));
}

TEST(ClausesBuffer, OwnClausesAreSkippedAndKeepTheirReaders) {
    ClauseFactory f;
    ClausesBuffer b(3, 64);
    ASSERT_TRUE(b.pushClause(0, f.make({4, 7})));
    vec<Lit> out;
    out.push(toLit(99));
    int origin = -1;
    EXPECT_FALSE(b.getClause(0, origin, out));
    EXPECT_EQ(b.readPos[0], 4u) << "moved past its own clause (last word at 4)";
    EXPECT_EQ(b.ring[1], 2u) << "reader count unchanged";
    EXPECT_EQ(b.usedWords, 5u);

    // With includeOwn the exporter may read it.
    ClausesBuffer b2(2, 64);
    ASSERT_TRUE(b2.pushClause(1, f.make({4, 7})));
    ASSERT_TRUE(b2.getClause(1, origin, out, true));
    EXPECT_EQ(origin, 1);
    EXPECT_EQ(codes(out), (std::vector<int>{4, 7}));

    // A reader skips own clauses to reach the next foreign one.
    ASSERT_TRUE(b.pushClause(0, f.make({8, 10, 12})));
    ASSERT_TRUE(b.pushClause(2, f.make({14, 16})));
    ASSERT_TRUE(b.getClause(0, origin, out));
    EXPECT_EQ(origin, 2);
    EXPECT_EQ(codes(out), (std::vector<int>{14, 16}));
}

TEST(ClausesBuffer, RefusesWhenFullAndChangesNothing) {
    RemoveOlder keep(false);
    ClauseFactory f;
    ClausesBuffer b(2, 20);
    ASSERT_TRUE(b.pushClause(0, f.make({2, 4, 6, 8, 10})));    // 8 words
    ASSERT_TRUE(b.pushClause(0, f.make({12, 14, 16, 18, 20}))); // 16 words
    std::vector<unsigned> before(b.ring.size());
    for (int i = 0; i < b.ring.size(); i++) before[size_t(i)] = b.ring[i];
    // 16 + 4 words would reach the ring size exactly: refused.
    EXPECT_FALSE(b.pushClause(1, f.make({22})));
    EXPECT_EQ(b.usedWords, 16u);
    EXPECT_EQ(b.writePos, 16u);
    EXPECT_EQ(b.removedCount + b.forcedRemovedCount, 0u);
    for (int i = 0; i < b.ring.size(); i++) EXPECT_EQ(b.ring[i], before[size_t(i)]) << "word " << i;

    // Once thread 1 has read the oldest clause there is room again.
    vec<Lit> out;
    int origin;
    ASSERT_TRUE(b.getClause(1, origin, out));
    EXPECT_TRUE(b.pushClause(1, f.make({22})));
}

TEST(ClausesBuffer, ClauseThatCanNeverFitIsRefusedInBothModes) {
    ClauseFactory f;
    for (bool removeOlder : {false, true}) {
        RemoveOlder mode(removeOlder);
        ClausesBuffer b(2, 10);
        EXPECT_FALSE(b.pushClause(0, f.make({2, 4, 6, 8, 10, 12, 14}))) << removeOlder;  // 7 = size - 3
        EXPECT_TRUE(b.pushClause(0, f.make({2, 4, 6, 8, 10, 12}))) << removeOlder;      // 9 words fit
        EXPECT_EQ(b.usedWords, 9u);
    }
}

TEST(ClausesBuffer, FullRingDropsOldestAndLaggingReaderContinuesWithFirstRemaining) {
    RemoveOlder drop(true);
    ClauseFactory f;
    ClausesBuffer b(3, 24);
    ASSERT_TRUE(b.pushClause(0, f.make({2, 4, 6})));     // A: words 0-5
    ASSERT_TRUE(b.pushClause(0, f.make({8, 10, 12})));   // B: words 6-11
    ASSERT_TRUE(b.pushClause(0, f.make({14, 16, 18})));  // C: words 12-17
    vec<Lit> out;
    int origin;
    ASSERT_TRUE(b.getClause(2, origin, out));  // thread 2 reads A only
    EXPECT_EQ(codes(out), (std::vector<int>{2, 4, 6}));

    // D needs 6 words: 18 + 6 reaches 24, so A goes; 12 + 6 fits.
    ASSERT_TRUE(b.pushClause(0, f.make({20, 22, 24})));
    EXPECT_EQ(b.forcedRemovedCount, 1u);
    EXPECT_EQ(b.usedWords, 18u);

    // Thread 1 never read A: it lost it and goes on with B, C, D.
    std::vector<std::vector<int>> seen;
    while (b.getClause(1, origin, out)) seen.push_back(codes(out));
    EXPECT_EQ(seen, (std::vector<std::vector<int>>{{8, 10, 12}, {14, 16, 18}, {20, 22, 24}}));
    // Thread 2 had read A: it continues with B.
    ASSERT_TRUE(b.getClause(2, origin, out));
    EXPECT_EQ(codes(out), (std::vector<int>{8, 10, 12}));
}

TEST(ClausesBuffer, OvertakenReaderRestartsFromOldestClause) {
    ClauseFactory f;
    ClausesBuffer b(3, 40);
    ASSERT_TRUE(b.pushClause(0, f.make({2, 4})));
    ASSERT_TRUE(b.pushClause(1, f.make({6, 8})));
    vec<Lit> out;
    int origin;
    ASSERT_TRUE(b.getClause(2, origin, out));
    ASSERT_TRUE(b.getClause(2, origin, out));
    ASSERT_TRUE(b.getClause(1, origin, out));
    EXPECT_EQ(b.removedCount, 1u) << "the first clause was read by both others";
    // Put thread 2's position outside the stored part, as if writers had
    // lapped it: it must start again at the oldest stored clause.
    b.readPos[2] = 30;
    ASSERT_TRUE(b.pushClause(0, f.make({10, 12})));
    ASSERT_TRUE(b.getClause(2, origin, out));
    EXPECT_EQ(codes(out), (std::vector<int>{6, 8}));
    EXPECT_EQ(origin, 1);
}

TEST(ClausesBuffer, SetNbThreadsSizesTheRingFromTheOption) {
    int saved = opt_fifoSizeByCore;
    opt_fifoSizeByCore = 50;
    ClausesBuffer b;
    EXPECT_EQ(b.ringSize, 0u);
    ClauseFactory f;
    EXPECT_FALSE(b.pushClause(0, f.make({2, 4}))) << "an unsized ring holds nothing";
    vec<Lit> out;
    int origin;
    b.setNbThreads(4);
    EXPECT_FALSE(b.getClause(3, origin, out));
    EXPECT_EQ(b.ringSize, 200u);
    EXPECT_GE(b.getCap(), 200u);
    EXPECT_EQ(b.lastRemoved, 199u);
    ASSERT_EQ(b.readPos.size(), 4);
    for (int t = 0; t < 4; t++) EXPECT_EQ(b.readPos[t], 199u);
    ASSERT_TRUE(b.pushClause(3, f.make({2, 4})));
    ASSERT_TRUE(b.getClause(0, origin, out));
    EXPECT_EQ(origin, 3);
    EXPECT_EQ(b.ring[1], 2u) << "4 threads: 3 readers, one has read";
    opt_fifoSizeByCore = saved;
}

// Without forced removal every accepted clause reaches every other thread
// once, in push order, through many laps of a small ring.
TEST(ClausesBuffer, RandomTrafficDeliversEveryClauseOnceInOrder) {
    RemoveOlder keep(false);
    const int threads = 3;
    for (unsigned seed = 1; seed <= 20; seed++) {
        std::mt19937 rng(seed);
        ClauseFactory f;
        ClausesBuffer b(threads, 37);
        std::vector<std::deque<std::vector<int>>> expected(threads);
        std::vector<int> origins[threads];
        int accepted = 0, next = 0;
        for (int step = 0; step < 3000; step++) {
            int t = int(rng() % threads);
            if (rng() % 2) {
                std::vector<int> lits;
                int n = 1 + int(rng() % 6);
                for (int i = 0; i < n; i++) lits.push_back(next++ % 1000);
                if (b.pushClause(t, f.make(lits))) {
                    accepted++;
                    for (int r = 0; r < threads; r++)
                        if (r != t) expected[size_t(r)].push_back(lits), origins[r].push_back(t);
                }
            } else {
                vec<Lit> out;
                int origin = -1;
                if (b.getClause(t, origin, out)) {
                    ASSERT_FALSE(expected[size_t(t)].empty()) << "seed " << seed << " step " << step;
                    EXPECT_EQ(codes(out), expected[size_t(t)].front()) << "seed " << seed << " step " << step;
                    EXPECT_EQ(origin, origins[t].front());
                    expected[size_t(t)].pop_front();
                    origins[t].erase(origins[t].begin());
                } else {
                    EXPECT_TRUE(expected[size_t(t)].empty()) << "seed " << seed << " step " << step;
                }
            }
            ASSERT_LT(b.usedWords, 37u);
        }
        EXPECT_GT(accepted, 100) << "the ring must have wrapped many times";
        EXPECT_EQ(b.forcedRemovedCount, 0u);
    }
}

}  // namespace
