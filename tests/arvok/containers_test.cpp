// Containers: growth rule of vec, the moving window, the activity heap, the
// sort and the lazily cleaned watcher lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "arvok/core/Solver.h"

using namespace Arvok;

// Exercises the solver's basic containers one at a time, with small inputs whose results can be
// worked out by hand or compared with a reference. The heap and the watcher lists depend on data
// held outside them: the heap orders indices by an activity array, and the lists ask the clause
// arena which watchers are dead. Both must be told when that data changes, through decrease and
// smudge.
TEST(Vec, CapacitiesGrowByHalfRoundedToEven) {
    vec<int> v;
    std::vector<int> caps;
    for (int i = 0; i < 30; i++) {
        v.push(i);
        if (caps.empty() || caps.back() != v.capacity()) caps.push_back(v.capacity());
    }
    // The steps are 2, 2, 4, 6, 8 and 12: half the old capacity plus 2, rounded down to even. From
    // 14, 7 + 2 = 9 becomes 8, giving 22.
    EXPECT_EQ(caps, (std::vector<int>{2, 4, 8, 14, 22, 34}));
    for (int i = 0; i < 30; i++) EXPECT_EQ(v[i], i);
}

TEST(Vec, CapacityBeyondIntMaxThrows) {
    vec<char> v;
    v.capacity(10);
    EXPECT_THROW(v.capacity(INT_MAX), OutOfMemoryException);
    EXPECT_EQ(v.capacity(), 10);  // unchanged by the failed growth
}

TEST(Vec, CopyMoveShrinkGrow) {
    vec<vec<int>> outer;
    outer.growTo(3);
    outer[1].push(7);
    outer[1].push(8);
    vec<vec<int>> copy;
    outer.copyTo(copy);
    outer[1][0] = 99;  // deep copy: the copy keeps its own buffer
    ASSERT_EQ(copy.size(), 3);
    EXPECT_EQ(copy[1][0], 7);
    vec<vec<int>> moved;
    copy.moveTo(moved);
    EXPECT_EQ(copy.size(), 0);
    EXPECT_EQ(moved[1][1], 8);

    vec<int> v;
    v.growTo(5, 3);
    // shrink takes the number of elements to drop, not the new size: 5 - 2 leaves 3.
    v.shrink(2);
    ASSERT_EQ(v.size(), 3);
    EXPECT_EQ(v.last(), 3);
    v.clear(true);
    EXPECT_EQ(v.capacity(), 0);
}

TEST(MovingWindow, KeepsTheLastValuesAndAnIntegerAverage) {
    MovingWindow w;
    w.initSize(3);
    w.push(5);
    w.push(7);
    EXPECT_FALSE(w.isValid());
    w.push(9);
    // The full window drops its oldest value, 5, so the sum is 7 + 9 + 11 = 27.
    w.push(11);
    EXPECT_TRUE(w.isValid());
    EXPECT_EQ(w.count, 3);
    EXPECT_EQ(w.sum, 27u);
    EXPECT_EQ(w.average(), 9u);
    w.push(1);  // window 9, 11, 1: 21 / 3
    EXPECT_EQ(w.average(), 7u);
    w.push(2);  // 11, 1, 2: 14 / 3 truncates to 4
    EXPECT_EQ(w.average(), 4u);
    w.fastClear();
    EXPECT_FALSE(w.isValid());
    w.push(4);
    // Before the window is full, the average divides by the values held, 4 / 1, and not by the
    // window size.
    EXPECT_EQ(w.average(), 4u);
}

TEST(Heap, PopsInActivityOrderAndFollowsIncreases) {
    vec<double> act;
    std::mt19937 rng(5);
    for (int i = 0; i < 200; i++) act.push(double(rng() % 1000));
    Heap<Solver::VarOrderLt> h{Solver::VarOrderLt(act)};
    for (int i = 0; i < 200; i += 2) h.insert(i);
    for (int i = 1; i < 200; i += 2) h.insert(i);
    EXPECT_TRUE(h.inHeap(7));
    act[7] = 5000;
    // The heap orders by the activities in act but cannot notice a write to them, so the caller
    // must report it. A higher activity sorts earlier, hence decrease for a raised value; 5000
    // beats the rest, which stay below 1000.
    h.decrease(7);
    EXPECT_EQ(h.removeMin(), 7);
    EXPECT_FALSE(h.inHeap(7));
    double prev = 1e9;
    int n = 0;
    while (!h.empty()) {
        int x = h.removeMin();
        EXPECT_LE(act[x], prev);
        prev = act[x];
        n++;
    }
    EXPECT_EQ(n, 199);

    vec<int> some;
    for (int i = 0; i < 50; i++) some.push(i * 3);
    // build replaces the contents with the given indices, here the multiples of 3 up to 147, all
    // within act.
    h.build(some);
    EXPECT_EQ(h.size(), 50);
    EXPECT_FALSE(h.inHeap(1));
    int top = h.removeMin();
    for (int i = 0; i < 50; i++) EXPECT_GE(act[top], act[i * 3]);
}

TEST(Sort, SortsLongAndShortArrays) {
    std::mt19937 rng(11);
    for (int n : {0, 1, 2, 15, 16, 17, 100, 1000}) {
        vec<int> v;
        std::vector<int> ref;
        for (int i = 0; i < n; i++) {
            // Only 50 distinct values occur, so the longer arrays are full of duplicates.
            int x = int(rng() % 50);
            v.push(x);
            ref.push_back(x);
        }
        sort(v);
        std::sort(ref.begin(), ref.end());
        for (int i = 0; i < n; i++) ASSERT_EQ(v[i], ref[i]) << "n=" << n;
    }
}

TEST(OccLists, CleaningDropsWatchersOfRemovedClausesInOrder) {
    ClauseAllocator ca(1024);
    vec<Lit> lits;
    lits.push(mkLit(0));
    lits.push(mkLit(1));
    lits.push(mkLit(2));
    ClauseRef a = ca.alloc(lits), b = ca.alloc(lits), c = ca.alloc(lits);
    Solver::WatchLists ws{Solver::WatcherDeleted(ca)};
    // init makes room for literals up to the one given, code 7 here, and must come before the
    // lists are indexed.
    ws.init(mkLit(3, true));
    Lit p = mkLit(1);
    for (ClauseRef r : {a, b, c}) ws[p].push(Solver::Watcher{r, mkLit(0)});
    // The mark is what WatcherDeleted looks up through ca, so a removed clause must stay readable
    // in the arena until its watchers are cleaned.
    ca[b].mark(1);
    ws.smudge(p);
    ws.smudge(p);  // smudging twice lists it once
    EXPECT_EQ(ws[p].size(), 3);  // nothing happens before cleaning
    ws.cleanAll();
    ASSERT_EQ(ws[p].size(), 2);
    EXPECT_EQ(ws[p][0].cref, a);
    EXPECT_EQ(ws[p][1].cref, c);
    EXPECT_FALSE(ws.isDirty(p));
}
