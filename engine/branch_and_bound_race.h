// BranchAndBoundRace: the branch-and-bound search (engine/branch_and_bound.h)
// on the file's clauses for a small weighted instance, alone or racing the
// weighted core-guided search, and what the threads of -p N do in the race.
//
// The thread of solve() does exactly what it does without threads; the N
// threads do something else beside it, and the first search that answers
// stops the others:
//   * Alone (no threads): an instance small enough for the branch and bound
//     (kAloneVarLimit variables, or kDenseVarLimit when it has
//     kDenseClausesPerVar clauses per variable or more: sparse application
//     instances of that size suit the core-guided search better) is searched
//     by branch and bound alone.
//   * Ahead (N threads, an instance the branch and bound would search
//     alone): the thread of solve() runs that same branch and bound; the N
//     threads split the space into cubes (every sign pattern of the
//     variables splitVariables ranks first, about four cubes a thread) that
//     they take one after another.
//   * Beside (N threads, a larger instance up to kRaceVarLimit variables):
//     the thread of solve() runs the core-guided search with its N
//     minimisation threads; one more thread runs the branch and bound on the
//     whole space after its local search, N - 1 more take the cubes.
// The threads of the race start only once the solve has run for the
// engine's setting race_delay_ms, so that a run shorter than that pays nothing for
// them, and at a lower priority than the thread of solve(), so that they
// take no processor it could use. The core-guided search is stopped through its StopRequest (polled
// before each SAT call and by its SAT solver) and through a flag that ends
// its local search turns; the branch and bound through its stop flag. The
// searches share their models through the engine's BestModel: each cube's
// search offers its better models there and prunes with the best cost any
// search found, so once every cube is done that best cost is the optimum.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/branch_and_bound.h"
#include "engine/search_progress.h"
#include "engine/settings.h"
#include "engine/stop_request.h"

class SoftClauseRecord;
class Velmora;

namespace VelmoraWeighted {
class WeightedSearch;
}

namespace VelmoraBnb {

class BranchAndBoundRace {
public:
    // The size limits of the choice below (compile-time defaults of the
    // settings table, engine/settings.h).
    static constexpr unsigned kAloneVarLimit =
        static_cast<unsigned>(Settings::defaultOf(Settings::Id::RaceAloneVars));
    static constexpr unsigned kDenseVarLimit =
        static_cast<unsigned>(Settings::defaultOf(Settings::Id::RaceDenseVars));
    static constexpr size_t kDenseClausesPerVar =
        static_cast<size_t>(Settings::defaultOf(Settings::Id::RaceDenseClausesPerVar));
    static constexpr unsigned kRaceVarLimit = static_cast<unsigned>(Settings::defaultOf(Settings::Id::RaceVars));
    static constexpr size_t kLiteralLimit = static_cast<size_t>(Settings::defaultOf(Settings::Id::RaceLiterals));

    // Off: the core-guided search alone (with its minimisation threads).
    enum class Mode { Off, Alone, Ahead, Beside };
    // How the branch and bound runs on the instance `record` holds (its soft
    // and hard clauses) with `threads` threads.
    static Mode modeFor(const SoftClauseRecord& record, unsigned threads);
    // A branch and bound over the record's hard and soft clauses (the record
    // must keep its hard clauses).
    static std::unique_ptr<BranchAndBound> fromRecord(const SoftClauseRecord& record);

    // Decides whether the branch and bound runs and how (not at all when the
    // engine's record does not keep the hard clauses); starts nothing.
    explicit BranchAndBoundRace(Velmora& engine);
    // Stops and joins every thread still running.
    ~BranchAndBoundRace();
    BranchAndBoundRace(const BranchAndBoundRace&) = delete;
    BranchAndBoundRace& operator=(const BranchAndBoundRace&) = delete;

    Mode mode() const { return mode_; }
    // Solves the instance with `search` as the core-guided search: the
    // engine's answer (as Velmora::solve).
    bool solve(VelmoraWeighted::WeightedSearch& search);

private:
    Velmora& t_;
    Mode mode_ = Mode::Off;
    // The branch and bound of the whole space (Alone, Ahead: the one of the
    // thread of solve(); Beside: the one of the first thread, before its
    // local search).
    std::unique_ptr<BranchAndBound> bnb_;
    // What the cube searches copy (Ahead: built by the first thread; Beside:
    // bnb_ after its local search).
    std::unique_ptr<BranchAndBound> cubeSource_;
    const BranchAndBound* cubeFrom_ = nullptr;
    std::atomic<bool> stopBnb_{false};
    std::atomic<bool> stopSearch_{false};
    StopRequest searchRequest_{&stopSearch_, &stopRequested};  // polls stopSearch_
    // Every cube is done (the best model is the optimum), or the whole-space
    // search of the first thread (Beside) answered.
    std::atomic<bool> bnbAnswered_{false};
    BranchAndBound::Result result_ = BranchAndBound::Result::Stopped;
    std::thread first_;  // waits race_delay_ms, then starts the others and works
    std::vector<std::thread> cubeThreads_;  // started by first_ only
    std::vector<std::vector<int>> cubes_;
    std::atomic<size_t> nextCube_{0};
    std::atomic<size_t> cubesDone_{0};
    std::mutex launchMutex_;
    std::condition_variable launchCv_;
    bool cancelled_ = false;  // under launchMutex_: the solve ended before the threads started
    std::mutex traceMutex_;

    bool trace_;  // a line of statistics per search on standard error

    std::unique_ptr<BranchAndBound> build() const;
    BranchAndBound::Result runSearch(BranchAndBound& bnb);
    // Beside the thread of solve(): true once race_delay_ms have passed (the
    // caller then gives way), false when the solve ended first.
    bool waitForStart();
    // Lowers the calling thread's priority by kGiveWay nice levels.
    static constexpr int kGiveWay = 10;
    static void giveWay();
    // Starts the first thread running `work`; false when the system refuses it.
    template <class Work>
    bool startFirst(Work work);
    // Splits the space of cubeFrom_ into cubes for `takers` threads and
    // starts `threads` threads on them (fewer when the system refuses some).
    void startCubes(unsigned takers, unsigned threads);
    // A cube thread's body; takeCubes is its work, which the first thread
    // (Ahead) does too once it started the others.
    void cubeWorker();
    void takeCubes();
    // Stops every search and joins every thread.
    void stopAll();
    bool solveAlone();
    bool solveAhead();
    bool solveBeside(VelmoraWeighted::WeightedSearch& search);
    // Says on standard error that a thread of the race gave up (what it caught).
    void reportFailure(const char* what, std::exception_ptr error);
    // Tells the engine's progress listener (if any) the best model's cost.
    void reportProgress(Kortu::Cost lowerBound) const;
    static int stopRequested(void* flag) {
        return static_cast<std::atomic<bool>*>(flag)->load(std::memory_order_relaxed) ? 1 : 0;
    }
    // The branch and bound's answer into the engine: from `bnb` (its own
    // search proved it) or from the best model of all searches (every cube
    // done; none: the hard clauses cannot hold).
    bool install(const BranchAndBound* bnb);
};

}  // namespace VelmoraBnb
