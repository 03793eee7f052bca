// A minimisation thread whose solver runs out of memory: the exception does
// not leave the thread (that would end the process) but reaches the thread
// that runs the main loop, at its next synchronisation, as the same exception.
#include <gtest/gtest.h>

#include <new>
#include <set>

#include "arvok/core/Containers.h"
#include "engine/velmora.h"
#include "engine/vovoredozu41.h"

namespace {

// A back end that holds the formula like any other but fails every limited
// solve, as a solver does when it cannot grow its learnt-clause store.
class ExhaustedSAT : public VovOredozu41 {
public:
    using VovOredozu41::solveLimited;
    int solveLimited(const std::set<int>&, int, int) override { throw Arvok::OutOfMemoryException(); }
};

// The engine with its single minimisation solver replaced.
void useExhaustedMinimizer(Velmora& engine) {
    delete engine.minimizeSolvers[0];
    engine.minimizeSolvers[0] = new ExhaustedSAT();
}

TEST(MinimizeThreadFailure, SynchronisationThrowsTheThreadsException) {
    Velmora engine(1, new VovOredozu41());
    useExhaustedMinimizer(engine);
    const int a = engine.newSoftVar(true, true, 1);
    const int b = engine.newSoftVar(true, true, 1);
    engine.addClause({-a, -b});
    engine.startMinimizeThreads(false);
    for (int k = 0; k < 3; k++) engine.CL_CoreToMinimize.add(Velmora::CoreToMinimize{1000, std::list<int>{a, b}});
    EXPECT_THROW(
        for (;;) {
            if (engine.syncMinimizers()) break;
        },
        Arvok::OutOfMemoryException);
    // The thread took every core and ended no result; it still ends on close.
    EXPECT_EQ(engine.CL_CoreToMinimize.size(), 0u);
    EXPECT_EQ(engine.CL_LitToRelax.size(), 0u);
    EXPECT_THROW(engine.stopMinimizeThreads(), Arvok::OutOfMemoryException);
    EXPECT_TRUE(engine.minimizeThreads.empty());
}

TEST(MinimizeThreadFailure, SolveThrowsInsteadOfEndingTheProcess) {
    // Five-cycles of soft units: cores of two or three literals that the main
    // loop hands to the thread for full minimisation.
    Velmora engine(1, new VovOredozu41());
    useExhaustedMinimizer(engine);
    for (int cycle = 0; cycle < 6; cycle++) {
        std::vector<int> s;
        for (int i = 0; i < 5; i++) s.push_back(engine.newSoftVar(true, true, 1));
        for (int i = 0; i < 5; i++) engine.addClause({-s[i], -s[(i + 1) % 5]});
    }
    EXPECT_THROW(engine.solve(), Arvok::OutOfMemoryException);
}

}  // namespace
