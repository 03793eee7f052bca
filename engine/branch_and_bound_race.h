// BranchAndBoundRace: the branch-and-bound search (engine/branch_and_bound.h)
// on the file's clauses, for a small weighted instance, either instead of the
// weighted core-guided search or in a thread beside it.
//
// Without minimisation threads (-p 0) an instance small enough for it
// (kAloneVarLimit variables, or kDenseVarLimit when it has kDenseClausesPerVar
// clauses per variable or more: sparse application instances of that size
// suit the core-guided search better) is searched by branch and bound alone. With
// threads, one more thread runs the branch and bound beside the core-guided
// search on instances up to kRaceVarLimit variables; the first search that
// answers stops the other one (stopFlag(), also installed as the stop
// request of the engine's SAT solvers). Both searches share their models
// through the engine's BestModel: the branch and bound offers each of its
// better models there and prunes with the best cost found by any solver.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "engine/branch_and_bound.h"

class Velmora;

namespace VelmoraBnb {

class BranchAndBoundRace {
public:
    static constexpr unsigned kAloneVarLimit = 400;
    static constexpr unsigned kDenseVarLimit = 1500;
    static constexpr size_t kDenseClausesPerVar = 5;
    static constexpr unsigned kRaceVarLimit = 2000;
    static constexpr size_t kLiteralLimit = 2000000;

    // Decides whether the branch and bound runs and how; starts nothing.
    explicit BranchAndBoundRace(Velmora& engine);
    // Stops and joins the thread if it still runs; removes the stop requests.
    ~BranchAndBoundRace();
    BranchAndBoundRace(const BranchAndBoundRace&) = delete;
    BranchAndBoundRace& operator=(const BranchAndBoundRace&) = delete;

    // True when the branch and bound is to answer alone.
    bool alone() const { return mode_ == Mode::Alone; }
    // Solves alone: the engine's answer (as Velmora::solve).
    bool solveAlone();

    // Starts the thread beside the core-guided search when the instance fits;
    // returns the flag that asks the core-guided search to stop (null when no
    // thread was started).
    const std::atomic<bool>* start();
    // After the core-guided search returned `optimum`: stops the thread and,
    // when the branch and bound answered first, puts its answer into the
    // engine. Returns the engine's answer.
    bool finish(bool optimum);

private:
    enum class Mode { Off, Alone, Race };
    Velmora& t_;
    Mode mode_ = Mode::Off;
    std::unique_ptr<BranchAndBound> bnb_;
    std::atomic<bool> stopBnb_{false};
    std::atomic<bool> stopSearch_{false};
    std::atomic<bool> answered_{false};
    BranchAndBound::Result result_ = BranchAndBound::Result::Stopped;
    std::thread thread_;

    bool trace_;  // a line of statistics on standard error

    void build();
    BranchAndBound::Result runSearch();
    void installStopRequests(bool on);
    bool install();
};

}  // namespace VelmoraBnb
