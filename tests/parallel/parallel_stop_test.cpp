// A stop request (as a signal handler would make it) ends a running
// portfolio promptly with no answer and every thread joined.  The request
// lasts for the whole process, so this test has its own executable.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "arvok/parallel/run_portfolio.h"
#include "tests/parallel/cnf_fixtures.h"

namespace {

TEST(PortfolioStop, RequestEndsTheRunWithoutAnswer) {
    fixtures::Cnf hard = fixtures::pigeonHole(12, 11);  // far beyond this test's time
    std::vector<Arvok::lbool> model;
    auto start = std::chrono::steady_clock::now();
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Arvok::requestPortfolioStop();
    });
    int status = Arvok::runPortfolio(hard.vars, hard.clauses, model);
    stopper.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(model.empty());
    EXPECT_LT(seconds, 4.0) << "the solvers stop at their next conflict";

    // Later runs stop at once as well.
    EXPECT_EQ(Arvok::runPortfolio(hard.vars, hard.clauses, model), 0);
}

}  // namespace
