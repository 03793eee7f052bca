// The companions: the solver list, units shared once with the polarity that
// came first, the first finisher, the ring's sizing, and the blackboard
// under concurrent use.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "arvok/parallel/ParallelSolver.h"
#include "arvok/parallel/PortfolioOptions.h"
#include "arvok/parallel/SharedCompanion.h"
#include "arvok/parallel/SolverCompanion.h"

using namespace Arvok;

namespace {

// A blackboard with `n` registered solvers over `vars` variables.
struct Board {
    // Declared before the solvers so that it is destroyed after them: each solver keeps a raw
    // pointer to it.
    SharedCompanion companion{0};
    // Owns the solvers. The companion gets raw pointers, which stay valid while this vector grows
    // because only the unique_ptrs move.
    std::vector<std::unique_ptr<ParallelSolver>> solvers;

    Board(int n, int vars) {
        for (int i = 0; i < n; i++) {
            solvers.emplace_back(new ParallelSolver(i));
            solvers.back()->companion = &companion;
            companion.addSolver(solvers.back().get());
        }
        for (int v = 0; v < vars; v++) companion.newVar(true);
        // Sizes the clause ring and must come before any clause is pushed, because the companion
        // was built with 0 threads.
        companion.setNbThreads(n);
    }
    ParallelSolver* operator[](int i) { return solvers[size_t(i)].get(); }
};

TEST(SolverCompanion, KeepsItsSolversInOrderAndRunsNothing) {
    SolverCompanion c;
    ParallelSolver a(0), b(1);
    // Thread 1 is registered before thread 0, so the checks below show that a solver's place is
    // its order of registration, not its thread number.
    EXPECT_TRUE(c.addSolver(&b));
    EXPECT_TRUE(c.addSolver(&a));
    ASSERT_EQ(c.solvers.size(), 2);
    EXPECT_EQ(c.solvers[0], &b);
    EXPECT_EQ(c.solvers[1], &a);
    EXPECT_FALSE(c.runOnceCompanion());
    EXPECT_FALSE(c.runOnceCompanion(&a));
}

TEST(SharedCompanion, OppositeUnitsShareOnlyTheFirst) {
    Board b(3, 5);
    Lit x = mkLit(2), notX = mkLit(2, true);
    b.companion.addLearnt(b[0], x);
    b.companion.addLearnt(b[1], notX);
    b.companion.addLearnt(b[2], x);  // the same unit again: not shared twice
    EXPECT_EQ(b.companion.units.size(), 1);
    EXPECT_EQ(b.companion.unitState[2], 0) << "sign of the shared unit";
    // Units go to every solver, the one that exported them included, unlike clauses. Each reader
    // gets x once and then litUndef, since the opposite and the repeated unit added nothing.
    for (int s = 0; s < 3; s++) {
        EXPECT_EQ(b.companion.getUnary(b[s]), x) << "solver " << s;
        EXPECT_EQ(b.companion.getUnary(b[s]), litUndef);
    }
    b.companion.addLearnt(b[1], mkLit(4, true));
    EXPECT_EQ(b.companion.unitState[4], 1);
    // Solver 0 has already read position 0, so its next read gives the second unit and not x
    // again.
    EXPECT_EQ(b.companion.getUnary(b[0]), mkLit(4, true));
}

TEST(SharedCompanion, ExhaustedUnitReaderKeepsItsPosition) {
    Board b(2, 3);
    EXPECT_EQ(b.companion.getUnary(b[0]), litUndef);
    // An empty read must not advance the position. If it did, the unit added next would land at
    // index 0 and be passed over.
    EXPECT_EQ(b.companion.unitReadPos[0], 0);
    b.companion.addLearnt(b[1], mkLit(0));
    EXPECT_EQ(b.companion.getUnary(b[0]), mkLit(0));
    EXPECT_EQ(b.companion.unitReadPos[0], 1);
    EXPECT_EQ(b.companion.getUnary(b[0]), litUndef);
    EXPECT_EQ(b.companion.getUnary(b[0]), litUndef);
    EXPECT_EQ(b.companion.unitReadPos[0], 1);
}

TEST(SharedCompanion, OnlyTheFirstFinisherWins) {
    Board b(2, 1);
    EXPECT_FALSE(b.companion.jobFinished());
    // Solver 1 reports first, so the winner is settled by the order of the calls and not by thread
    // number.
    EXPECT_TRUE(b.companion.IFinished(b[1]));
    EXPECT_FALSE(b.companion.IFinished(b[0]));
    // Even the winner gets false on a second call, so true can be counted as exactly one win.
    EXPECT_FALSE(b.companion.IFinished(b[1]));
    EXPECT_TRUE(b.companion.jobFinished());
    EXPECT_EQ(b.companion.winner, b[1]);
}

TEST(SharedCompanion, SizingPrintsOnlyWhenConstructedWithThreads) {
    testing::internal::CaptureStdout();
    {
        SharedCompanion quiet(0);
        quiet.setNbThreads(4);
        EXPECT_EQ(quiet.nbThreads, 4);
        EXPECT_EQ(quiet.clauseBuffer.ringSize, 4u * unsigned(int32_t(opt_fifoSizeByCore)));
        EXPECT_GE(quiet.clauseBuffer.getCap(), quiet.clauseBuffer.ringSize);
    }
    // Fetching the output also ends the capture, which is needed before the next one can start.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    testing::internal::CaptureStdout();
    SharedCompanion loud(3);
    std::string out = testing::internal::GetCapturedStdout();
    std::string expected = "c Shared companion initialized: handling of clauses of 3 threads.\nc " +
                           std::to_string(3 * int32_t(opt_fifoSizeByCore)) +
                           " ints for the sharing clause buffer (not expandable) .\n";
    EXPECT_EQ(out, expected);
}

TEST(SharedCompanion, ClausesReachTheOthersButNotTheExporter) {
    Board b(3, 10);
    ClauseAllocator ca(256);
    vec<Lit> lits;
    lits.push(mkLit(1));
    lits.push(mkLit(3, true));
    ClauseRef cr = ca.alloc(lits, true);
    EXPECT_TRUE(b.companion.addLearnt(b[1], ca[cr]));
    vec<Lit> out;
    int origin = -1;
    // The exporter is asked first, while the clause is certainly still stored for the other two,
    // so false means it was skipped and not that it was already removed.
    EXPECT_FALSE(b.companion.getNewClause(b[1], origin, out));
    for (int s : {0, 2}) {
        ASSERT_TRUE(b.companion.getNewClause(b[s], origin, out)) << s;
        EXPECT_EQ(origin, 1);
        ASSERT_EQ(out.size(), 2);
        EXPECT_EQ(out[0], mkLit(1));
        EXPECT_EQ(out[1], mkLit(3, true));
    }
}

// Many threads race for the finish and exchange units and clauses at once:
// one winner, every unit variable shared once, every accepted clause read
// once by every other thread.
TEST(SharedCompanion, ConcurrentUseIsConsistent) {
    const int n = 4, perThread = 300, vars = 200;
    Board b(n, vars);
    std::atomic<int> winners{0};
    std::atomic<int> accepted[n];
    std::atomic<int> received[n];
    // Set before the threads start, since a default-constructed std::atomic holds no defined value
    // before C++20.
    for (int i = 0; i < n; i++) accepted[i] = received[i] = 0;
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < n; t++)
        threads.emplace_back([&, t] {
            // Each thread builds its clauses in an arena of its own, so the blackboard is the only
            // structure they contend for.
            ClauseAllocator ca(1 << 14);
            vec<Lit> lits, out;
            for (int i = 0; i < perThread; i++) {
                // Threads collide on variables but agree on the sign, because 7i + t and i + t
                // have the same parity and 200 is even. Thread 0 at i = 3 and thread 1 at i = 60
                // both give variable 21, negated.
                b.companion.addLearnt(b[t], mkLit((i * 7 + t) % vars, (i + t) % 2));
                lits.clear();
                // Clauses have 2 to 6 literals over consecutive variables, with alternating signs.
                for (int k = 0; k < 2 + i % 5; k++) lits.push(mkLit((i + k) % vars, k % 2));
                // A refused clause reaches nobody, so only accepted ones enter the totals compared
                // at the end.
                if (b.companion.addLearnt(b[t], ca[ca.alloc(lits, true)])) accepted[t]++;
                int origin;
                while (b.companion.getNewClause(b[t], origin, out)) {
                    EXPECT_NE(origin, t);
                    received[t]++;
                }
                while (b.companion.getUnary(b[t]) != litUndef) {}
            }
            if (b.companion.IFinished(b[t])) winners++;
            done++;
            // Drain what the others still export.
            for (int origin;;) {
                // Read before the ring is polled. If all threads were done and the poll then finds
                // nothing, no clause can still arrive. With the two steps swapped, a clause pushed
                // between them would be left unread.
                bool allDone = done.load() == n;
                if (b.companion.getNewClause(b[t], origin, out)) {
                    received[t]++;
                    continue;
                }
                if (allDone) break;
            }
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(winners.load(), 1);
    EXPECT_TRUE(b.companion.jobFinished());
    int total = 0;
    for (int t = 0; t < n; t++) total += accepted[t];
    // A thread receives all accepted clauses but its own. With 300 accepted from each of the 4
    // threads, the total is 1200 and each must have read 900.
    for (int t = 0; t < n; t++) EXPECT_EQ(received[t].load(), total - accepted[t]) << "thread " << t;
    EXPECT_EQ(b.companion.clauseBuffer.usedWords, 0u) << "everything read was removed";
    std::vector<int> seen(vars, 0);
    for (int i = 0; i < b.companion.units.size(); i++) seen[size_t(var(b.companion.units[i]))]++;
    for (int v = 0; v < vars; v++) EXPECT_LE(seen[size_t(v)], 1) << "variable " << v;
}

}  // namespace
