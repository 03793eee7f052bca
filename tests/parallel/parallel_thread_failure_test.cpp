// A portfolio solver whose thread runs out of memory: the exception stays in
// its thread (leaving it would end the process), the other solvers still
// answer, and when nobody answers solve() throws it in the calling thread.
#include <gtest/gtest.h>

#include <cstring>

#include "arvok/core/Containers.h"
#include "arvok/core/Options.h"
#include "arvok/parallel/MultiSolvers.h"

namespace {

using namespace Arvok;

// Holds the problem like any solver but fails as soon as it searches; its
// clones are ordinary solvers.
class ExhaustedSolver : public ParallelSolver {
public:
    ExhaustedSolver() : ParallelSolver(0) {}
    lbool solve_(bool, bool) override { throw OutOfMemoryException(); }
};

IntOption& threadOption() {
    vec<Option*>& list = Option::getOptionList();
    for (int i = 0; i < list.size(); i++)
        if (std::strcmp(list[i]->name, "nthreads") == 0) return *static_cast<IntOption*>(list[i]);
    throw std::runtime_error("no option nthreads");
}

// x1 or x2, not x1: satisfiable with x2 true.
void load(MultiSolvers& ms) {
    ms.newVar();
    ms.newVar();
    vec<Lit> c;
    c.push(mkLit(0, false));
    c.push(mkLit(1, false));
    ASSERT_TRUE(ms.addClause_(c));
    c.clear();
    c.push(mkLit(0, true));
    c.push(mkLit(1, true));
    ASSERT_TRUE(ms.addClause_(c));
}

TEST(PortfolioThreadFailure, AloneItsExceptionReachesTheCaller) {
    IntOption& threads = threadOption();
    threads = 1;
    testing::internal::CaptureStdout();
    MultiSolvers ms(new ExhaustedSolver());
    load(ms);
    EXPECT_THROW(ms.solve(), OutOfMemoryException);
    testing::internal::GetCapturedStdout();
    threads = 0;
}

TEST(PortfolioThreadFailure, TheOtherSolversStillAnswer) {
    IntOption& threads = threadOption();
    threads = 3;
    testing::internal::CaptureStdout();
    MultiSolvers ms(new ExhaustedSolver());
    load(ms);
    lbool answer = lUndef;
    EXPECT_NO_THROW(answer = ms.solve());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(answer == lTrue);
    ASSERT_EQ(ms.model.size(), 2);
    EXPECT_TRUE(ms.model[0] != ms.model[1]);
    threads = 0;
}

}  // namespace
