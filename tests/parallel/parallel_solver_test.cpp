// The parallel solver's exchange hooks: when learnt clauses are exported,
// how imported units and clauses enter a solver, the first finisher, the
// copy, and the reduction that sets the export limits.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "arvok/parallel/ParallelSolver.h"
#include "arvok/parallel/PortfolioOptions.h"

using namespace Arvok;

namespace {

// Two (or more) solvers over `vars` variables sharing one blackboard.
struct Pair {
    // Declared before the solvers because members are destroyed in reverse order: the solvers hold
    // raw pointers to the companion, so it has to outlive them.
    SharedCompanion companion{0};
    std::vector<std::unique_ptr<ParallelSolver>> solvers;

    // Each solver is linked to the companion and registered there before the first variable
    // exists. Every variable is then created once in the companion and once in each solver, so a
    // literal has the same number on both sides of an exchange.
    explicit Pair(int vars, int n = 2) {
        for (int i = 0; i < n; i++) {
            solvers.emplace_back(new ParallelSolver(i));
            solvers.back()->companion = &companion;
            companion.addSolver(solvers.back().get());
        }
        for (int v = 0; v < vars; v++) {
            companion.newVar(true);
            for (auto& s : solvers) s->newVar();
        }
        companion.setNbThreads(n);
    }
    ParallelSolver& operator[](int i) { return *solvers[size_t(i)]; }

    // Adds a learnt clause over variables first..first+size-1 to solver s.
    ClauseRef learnt(int s, int first, int size, unsigned lbd) {
        vec<Lit> lits;
        // Signs alternate, positive at even positions and negated at odd ones: learnt(0, 5, 10, 5)
        // gives variables 5 to 14 with 5 positive and 6 negated. The caller must keep first + size
        // within the number of variables.
        for (int i = 0; i < size; i++) lits.push(mkLit(first + i, i % 2));
        ParallelSolver& x = (*this)[s];
        ClauseRef cr = x.ca.alloc(lits, true);
        x.ca[cr].setLBD(lbd);
        // The clause has to be both in the list of learnts, which reduceDB walks, and attached, as
        // a clause learnt by the search would be.
        x.learntClauses.push(cr);
        x.attachClause(cr);
        return cr;
    }
    // Clauses waiting in the ring for solver s.
    int pending(int s) {
        // Counting consumes what it counts, so a second call reports only clauses exported since
        // the first. The export test relies on this when it expects 1 twice.
        int n = 0, origin;
        vec<Lit> out;
        while (companion.getNewClause(&(*this)[s], origin, out)) n++;
        return n;
    }
};

TEST(ParallelSolverExport, GlueClauseGoesAtOnceOthersAfterTwoAnalyses) {
    Pair p(30);
    ParallelSolver& s = p[0];
    // LBD 2 is what makes this clause leave at learning time. Its state goes straight to 2, the
    // value that a delayed export reaches only at its second analysis.
    ClauseRef glue = p.learnt(0, 0, 4, 2);
    s.parallelExportClauseDuringSearch(s.ca[glue]);
    EXPECT_EQ(s.exportedClauses.load(), 1u);
    EXPECT_EQ(s.ca[glue].exportState(), 2u);
    EXPECT_EQ(p.pending(1), 1);

    ClauseRef mid = p.learnt(0, 5, 10, 5);
    s.parallelExportClauseDuringSearch(s.ca[mid]);
    EXPECT_EQ(s.exportedClauses.load(), 1u) << "LBD 5: not at learning time";
    s.conflictCount = 100;
    s.parallelImportClauseDuringConflictAnalysis(s.ca[mid], mid);
    EXPECT_EQ(s.ca[mid].exportState(), 0u) << "no delayed export in the first 5000 conflicts";

    // One past the 5000 conflicts that hold back delayed exports. The earlier analysis at 100
    // conflicts left the state at 0, so two more analyses are still needed: 0 to 1, then 1 to 2
    // with the export.
    s.conflictCount = 5001;
    s.parallelImportClauseDuringConflictAnalysis(s.ca[mid], mid);
    EXPECT_EQ(s.ca[mid].exportState(), 1u);
    EXPECT_EQ(s.exportedClauses.load(), 1u);
    s.parallelImportClauseDuringConflictAnalysis(s.ca[mid], mid);
    EXPECT_EQ(s.ca[mid].exportState(), 2u);
    EXPECT_EQ(s.exportedClauses.load(), 2u) << "exported on its second analysis";
    for (int i = 0; i < 3; i++) s.parallelImportClauseDuringConflictAnalysis(s.ca[mid], mid);
    EXPECT_EQ(s.exportedClauses.load(), 2u) << "and never again";
    EXPECT_EQ(p.pending(1), 1);

    // Over the limits (LBD above 7, or size 25 or more): never exported.
    ClauseRef badLbd = p.learnt(0, 0, 10, 8);
    // Each of the two clauses breaks just one limit: badLbd has an acceptable size of 10 but LBD
    // 8, tooLong has LBD 3 but 25 literals. A failure therefore points at the limit concerned.
    ClauseRef tooLong = p.learnt(0, 0, 25, 3);
    for (ClauseRef cr : {badLbd, tooLong})
        for (int i = 0; i < 3; i++) s.parallelImportClauseDuringConflictAnalysis(s.ca[cr], cr);
    EXPECT_EQ(s.exportedClauses.load(), 2u);
    // State 2 means that the clause is finished with, not that it was sent: this one got there
    // while the export counter stayed at 2.
    EXPECT_EQ(s.ca[badLbd].exportState(), 2u);
}

TEST(ParallelSolverExport, ClauseReusedRightAfterLearningIsNotExported) {
    bool saved = opt_dontExportDirectReusedClauses;
    // The option has to be set before the solvers are built, since they take it over into
    // skipReusedExport. It is put back right after, so that tests running later in the same
    // process see the old value.
    opt_dontExportDirectReusedClauses = true;
    Pair p(30);
    opt_dontExportDirectReusedClauses = saved;
    ParallelSolver& s = p[0];
    ASSERT_TRUE(s.skipReusedExport);
    // Above the 5000 conflict threshold, so that the reuse rule alone can be what stops the export
    // below.
    s.conflictCount = 6000;
    ClauseRef cr = p.learnt(0, 0, 6, 4);
    s.parallelExportClauseDuringSearch(s.ca[cr]);  // learnt just now
    s.parallelImportClauseDuringConflictAnalysis(s.ca[cr], cr);
    // One analysis right after learning moves the state directly to 2, skipping 1. That is why the
    // three further analyses have nothing left to export.
    EXPECT_EQ(s.ca[cr].exportState(), 2u);
    EXPECT_EQ(s.reusedNotExported.load(), 1u);
    for (int i = 0; i < 3; i++) s.parallelImportClauseDuringConflictAnalysis(s.ca[cr], cr);
    EXPECT_EQ(s.exportedClauses.load(), 0u);
    EXPECT_EQ(p.pending(1), 0);

    // After a restart (level 0 is visited) the clause no longer counts as just learnt.
    ClauseRef other = p.learnt(0, 10, 6, 4);
    s.parallelExportClauseDuringSearch(s.ca[other]);
    // Called here for its side effect of marking a visit to level 0; no units are waiting. The two
    // analyses that follow then count as normal ones and the second exports the clause.
    s.parallelImportUnaryClauses();
    s.parallelImportClauseDuringConflictAnalysis(s.ca[other], other);
    s.parallelImportClauseDuringConflictAnalysis(s.ca[other], other);
    EXPECT_EQ(s.reusedNotExported.load(), 1u);
    EXPECT_EQ(s.exportedClauses.load(), 1u);
}

TEST(ParallelSolverImport, ImportedClausesArriveMarkedAndAreNeverReexported) {
    Pair p(30);
    ParallelSolver& from = p[1];
    ParallelSolver& to = p[0];
    // Both clauses have LBD 2 so that they are exported at once. The sizes differ on purpose:
    // three literals lead to the one-watched scheme, two to a normal attachment.
    ClauseRef three = p.learnt(1, 0, 3, 2);
    ClauseRef two = p.learnt(1, 7, 2, 2);
    from.parallelExportClauseDuringSearch(from.ca[three]);
    from.parallelExportClauseDuringSearch(from.ca[two]);

    EXPECT_FALSE(to.parallelImportClauses());
    EXPECT_EQ(to.importedClauses.load(), 2u);
    EXPECT_EQ(to.importedOneWatched.load(), 1u);
    EXPECT_EQ(to.importedAttached.load(), 1u);
    // Both imports are listed here, the binary one too, although only the longer clause is watched
    // by one literal. Code walking this list must ask oneWatched() for each clause.
    ASSERT_EQ(to.oneWatchedClauses.size(), 2);
    Clause& c = to.ca[to.oneWatchedClauses[0]];
    EXPECT_EQ(c.size(), 3);
    EXPECT_EQ(c.extraWords(), 2);
    EXPECT_EQ(c.secondExtra(), 1u) << "origin thread";
    EXPECT_TRUE(c.learnt());
    EXPECT_TRUE(c.vivified());
    EXPECT_TRUE(c.oneWatched());
    // The sender's LBD of 2 is not taken over; the importer starts from the size, here 3.
    EXPECT_EQ(c.lbd(), 3u) << "LBD = size";
    EXPECT_EQ(c.exportState(), 1u);
    EXPECT_FALSE(to.ca[to.oneWatchedClauses[1]].oneWatched()) << "binary clauses are attached normally";

    // Well past the 5000 conflicts, and each clause is analysed four times, so a clause of the
    // solver's own within the limits would be exported here. The counter staying at 0 shows that
    // imports are treated differently.
    to.conflictCount = 10000;
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 2; k++)
            to.parallelImportClauseDuringConflictAnalysis(to.ca[to.oneWatchedClauses[k]], to.oneWatchedClauses[k]);
    EXPECT_EQ(to.exportedClauses.load(), 0u);
    EXPECT_EQ(p.pending(1), 0);
}

TEST(ParallelSolverImport, EmptyOrFalsifiedClauseMeansUnsatisfiable) {
    Pair p(10);
    // A separate allocator builds the clauses handed to the companion, so that neither solver's
    // own clause memory or lists are touched.
    ClauseAllocator ca(64);
    vec<Lit> none;
    ASSERT_TRUE(p.companion.addLearnt(&p[1], ca[ca.alloc(none, true)]));
    EXPECT_TRUE(p[0].parallelImportClauses());

    // A clause whose literals are all false at level 0 in the importer.
    Pair q(10);
    // Both variables are set to false at level 0, which leaves the clause (0 or 1) without an open
    // literal.
    q[0].uncheckedEnqueue(mkLit(0, true));
    q[0].uncheckedEnqueue(mkLit(1, true));
    vec<Lit> lits;
    lits.push(mkLit(0));
    lits.push(mkLit(1));
    ASSERT_TRUE(q.companion.addLearnt(&q[1], ca[ca.alloc(lits, true)]));
    EXPECT_TRUE(q[0].parallelImportClauses());

    // One literal left open: it is implied and assigned.
    Pair r(10);
    r[0].uncheckedEnqueue(mkLit(0, true));
    lits.push(mkLit(2));
    ASSERT_TRUE(r.companion.addLearnt(&r[1], ca[ca.alloc(lits, true)]));
    // Variable 1 becomes false only after the clause is in the ring, so the importer has to judge
    // the literals by their values at import time. With 0 and 1 false, literal 2 is the only one
    // left.
    r[0].uncheckedEnqueue(mkLit(1, true));
    EXPECT_FALSE(r[0].parallelImportClauses());
    EXPECT_TRUE(r[0].value(mkLit(2)) == lTrue);
    EXPECT_EQ(r[0].propagate(), clauseRefUndef);
}

TEST(ParallelSolverImport, UnitsAreTakenOnlyForFreeVariables) {
    Pair p(10);
    ParallelSolver& s = p[0];
    s.uncheckedEnqueue(mkLit(3));
    p.companion.addLearnt(&p[1], mkLit(3, true));  // the opposite of what s knows
    p.companion.addLearnt(&p[1], mkLit(5, true));
    // Taken after variable 3 was assigned, so the expected growth by one can only come from the
    // unit on variable 5.
    int trail = s.trail.size();
    s.parallelImportUnaryClauses();
    EXPECT_TRUE(s.value(mkLit(3)) == lTrue) << "the contradicting unit is ignored";
    EXPECT_TRUE(s.value(mkLit(5, true)) == lTrue);
    EXPECT_EQ(s.trail.size(), trail + 1);
    EXPECT_EQ(s.importedUnits.load(), 1u);
    s.parallelImportUnaryClauses();
    EXPECT_EQ(s.trail.size(), trail + 1) << "each unit is imported once";

    p[1].parallelExportUnaryClause(mkLit(7));
    EXPECT_EQ(p[1].exportedUnits.load(), 1u);
    s.parallelImportUnaryClauses();
    EXPECT_TRUE(s.value(mkLit(7)) == lTrue);
}

TEST(ParallelSolverEnd, OnlyTheFirstFinisherAnswersAndEverySolverEnds) {
    Pair p(3);
    // (a or b), (not a or c), (not c): satisfiable only with b.
    ParallelSolver& s = p[0];
    // Propagation alone settles this: c is false, so a must be false, and the first clause then
    // needs b. The model checks below expect just that.
    s.addClause(mkLit(0), mkLit(1));
    s.addClause(mkLit(0, true), mkLit(2));
    s.addClause(mkLit(2, true));
    testing::internal::CaptureStdout();
    EXPECT_EQ(s.solve_(), lTrue);
    // The second solver reports no answer but must still set searchEnded, as is checked further
    // down.
    EXPECT_EQ(p[1].solve_(), lUndef) << "the job is already finished";
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "c Thread 0 is the first thread to finish! (SAT answer).\n");
    EXPECT_TRUE(p.companion.answer == lTrue);
    EXPECT_EQ(p.companion.winner, &s);
    ASSERT_EQ(s.model.size(), 3);
    EXPECT_TRUE(s.model[1] == lTrue && s.model[2] == lFalse);
    EXPECT_TRUE(s.searchEnded.load());
    EXPECT_TRUE(p[1].searchEnded.load());
    EXPECT_EQ(s.decisionLevel(), 0);

    // An unsatisfiable answer clears ok, for the winner as for the others.
    Pair q(1);
    q[0].addClause(mkLit(0));
    q[1].addClause(mkLit(0, true));
    // Two opposite units make q[1] contradictory while clauses are added, before any search. Its
    // lFalse then must neither print the finish line nor mark the shared job as finished.
    q[1].addClause(mkLit(0));
    EXPECT_FALSE(q[1].okay());
    testing::internal::CaptureStdout();
    EXPECT_EQ(q[1].solve_(), lFalse);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "not ok before the search: no answer is claimed";
    EXPECT_FALSE(q.companion.jobFinished());
}

TEST(ParallelSolver, CopyKeepsTheExchangeSettingsButNotTheThread) {
    Pair p(5);
    ParallelSolver& s = p[0];
    s.goodLbdLimit = 4;
    s.goodSizeLimit = 11;
    s.exportedClauses = 9;
    // Set to a value other than the 2 expected in the copy, which shows that this setting starts
    // afresh while the limits and counters next to it are carried over.
    s.seenBeforeExport = 3;
    s.threadNumber = 6;
    s.importBuffer.push(mkLit(1));
    std::unique_ptr<ParallelSolver> c(s.clone());
    EXPECT_EQ(c->companion, &p.companion);
    EXPECT_EQ(c->goodLbdLimit, 4);
    EXPECT_EQ(c->goodSizeLimit, 11);
    EXPECT_EQ(c->exportedClauses.load(), 9u);
    EXPECT_EQ(c->seenBeforeExport, 2);
    EXPECT_EQ(c->threadNumber, -1);
    EXPECT_EQ(c->importBuffer.size(), 0);
    EXPECT_TRUE(c->useOneWatched);
    EXPECT_EQ(c->nVars(), 5);
    EXPECT_EQ(c->frozen.size(), 5);
    // A recognisable number for the line that the destructor prints; reset() below is what runs
    // the destructor while the output is captured.
    c->threadNumber = 7;
    testing::internal::CaptureStdout();
    c.reset();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "c Solver of thread 7 ended.\n");
}

TEST(ParallelSolverReduce, HalvesTheLearntsAndSetsTheExportLimits) {
    Pair p(40);
    ParallelSolver& s = p[0];
    // LBDs 3 to 12 occur ten times each, so the better half of the 100 clauses has LBDs 3 to 7.
    // This is where the expected limit of 7 comes from.
    for (int i = 0; i < 100; i++) p.learnt(0, i % 30, 4, unsigned(3 + i % 10));
    s.reduceDB();
    EXPECT_EQ(s.nLearnts(), 50);
    EXPECT_EQ(s.removedClauses, 50u);
    EXPECT_EQ(s.goodLbdLimit, 7) << "median LBD";
    EXPECT_EQ(s.goodSizeLimit, 9) << "400 literals walked / 50 kept + 1";
    for (int i = 0; i < s.nLearnts(); i++) EXPECT_TRUE(s.ca[s.learntClauses[i]].deletable());

    // In panic mode the next reduction removes as many as the last one did.
    p.companion.memoryPanic = true;
    // Overrides the 50 removed just before, so the result tells the two modes apart: 50 - 3 = 47
    // remain, while halving would leave 25.
    s.lastRemovedLearnts = 3;
    int interval = s.reduceInterval;
    s.reduceDB();
    EXPECT_EQ(s.nLearnts(), 47);
    EXPECT_EQ(s.reduceInterval, interval) << "no special increments in panic mode";
}

TEST(ParallelSolverReduce, LargeOneWatchedListIsReducedToo) {
    Pair p(40);
    ParallelSolver& s = p[0];
    // 150 imported clauses of size 4 and only 10 learnt ones.
    for (int i = 0; i < 150; i++) {
        vec<Lit> lits;
        for (int k = 0; k < 4; k++) lits.push(mkLit((i + k) % 40, k % 2));
        // Built like a real import: two extra words, LBD equal to the size and the one-watched
        // flag set before the clause is attached.
        ClauseRef cr = s.ca.allocWithExtra(lits, true, 2);
        s.ca[cr].setLBD(4);
        s.ca[cr].setOneWatched(true);
        s.oneWatchedClauses.push(cr);
        s.attachClausePurgatory(cr);
    }
    for (int i = 0; i < 10; i++) p.learnt(0, i, 4, 5);
    s.reduceDB();
    EXPECT_EQ(s.nLearnts(), 5);
    // limit2 = 150 - 2 * 5 remaining learnts = 140.
    EXPECT_EQ(s.oneWatchedClauses.size(), 10);
    EXPECT_EQ(s.removedOneWatched.load(), 140u);
    // With nothing assigned there can be no conflict; the call makes sure that propagation still
    // works after 140 one-watched clauses have gone.
    EXPECT_EQ(s.propagate(), clauseRefUndef);
}

}  // namespace
