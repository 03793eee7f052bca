// BranchAndBoundRace: the branch-and-bound search (engine/branch_and_bound.h)
// on the file's clauses, for a small weighted instance, either instead of the
// weighted core-guided search or in a thread beside it.
//
// Without minimisation threads (-p 0) an instance small enough for it
// (kAloneVarLimit variables, or kDenseVarLimit when it has kDenseClausesPerVar
// clauses per variable or more: sparse application instances of that size
// suit the core-guided search better) is searched by branch and bound alone. With
// N threads (-p N), N more threads run the branch and bound beside the
// core-guided search on instances up to kRaceVarLimit variables: one searches
// the whole space, the others split it into cubes (every sign pattern of the
// variables splitVariables ranks first, about four cubes a thread) that they
// take one after another. The first search that answers (the core-guided
// one, the whole branch and bound, or the last cube done) stops the others
// (the core-guided search through the stop request start() returns, which
// it polls before each SAT call and hands its SAT solver). All of them share their
// models through the engine's BestModel: each cube's search offers its better
// models there and prunes with the best cost any of them found, so once
// every cube is done that best cost is the optimum.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/branch_and_bound.h"
#include "engine/search_progress.h"
#include "engine/stop_request.h"

class SoftClauseRecord;
class Velmora;

namespace VelmoraBnb {

class BranchAndBoundRace {
public:
    static constexpr unsigned kAloneVarLimit = 400;
    static constexpr unsigned kDenseVarLimit = 1500;
    static constexpr size_t kDenseClausesPerVar = 5;
    static constexpr unsigned kRaceVarLimit = 2000;
    static constexpr size_t kLiteralLimit = 2000000;

    enum class Mode { Off, Alone, Race };
    // How the branch and bound runs on the instance `record` holds (its soft
    // and hard clauses) with `threads` minimisation threads.
    static Mode modeFor(const SoftClauseRecord& record, unsigned threads);

    // Decides whether the branch and bound runs and how (not at all when the
    // engine's record does not keep the hard clauses); starts nothing.
    explicit BranchAndBoundRace(Velmora& engine);
    // Stops and joins the thread if it still runs; removes the stop requests.
    ~BranchAndBoundRace();
    BranchAndBoundRace(const BranchAndBoundRace&) = delete;
    BranchAndBoundRace& operator=(const BranchAndBoundRace&) = delete;

    // True when the branch and bound is to answer alone.
    bool alone() const { return mode_ == Mode::Alone; }
    // Solves alone: the engine's answer (as Velmora::solve).
    bool solveAlone();

    // Starts the threads beside the core-guided search when the instance
    // fits; returns the stop request for the core-guided search (null when no
    // thread was started).
    StopRequest* start();
    // After the core-guided search returned `optimum`: stops the thread and,
    // when the branch and bound answered first, puts its answer into the
    // engine. Returns the engine's answer.
    bool finish(bool optimum);

private:
    Velmora& t_;
    Mode mode_ = Mode::Off;
    std::unique_ptr<BranchAndBound> bnb_;
    std::atomic<bool> stopBnb_{false};
    std::atomic<bool> stopSearch_{false};
    StopRequest searchRequest_{&stopSearch_, &stopRequested};  // polls stopSearch_
    std::atomic<bool> answered_{false};
    BranchAndBound::Result result_ = BranchAndBound::Result::Stopped;
    std::vector<std::thread> threads_;
    std::vector<std::vector<int>> cubes_;
    std::atomic<size_t> nextCube_{0};
    std::atomic<size_t> cubesDone_{0};
    std::mutex traceMutex_;

    bool trace_;  // a line of statistics per search on standard error

    void build();
    BranchAndBound::Result runSearch(BranchAndBound& bnb);
    void worker();
    // Tells the engine's progress listener (if any) the best model's cost.
    void reportProgress(Kortu::Cost lowerBound) const;
    static int stopRequested(void* flag) {
        return static_cast<std::atomic<bool>*>(flag)->load(std::memory_order_relaxed) ? 1 : 0;
    }
    bool install();
};

}  // namespace VelmoraBnb
