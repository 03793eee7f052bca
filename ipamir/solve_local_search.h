// SolveLocalSearch: the local search (engine/local_search.h) that one
// incremental solve runs on the instance as it stands at that solve.
//
// The instance changes between solves (clauses, weights, assumptions), so
// each solve has its own record of it (ipamir/solve_instance.h), built once:
// the one the branch-and-bound step of the same solve looked at, if it did;
// the local search works on it and keeps its models in it.
//
// The weighted search gives it turns between its phases (onPhase): a turn
// starts from the search's best model when it is better than the local
// search's own, runs for a share of the time since the last turn (at least
// a number of flips that grows with the instance), and
// offers an improvement back (WeightedSearch::offerModel), after checking it
// on every clause and assumption, so it becomes the upper bound that the
// hardening and the stop at LB = UB use.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/local_search.h"
#include "ipamir/solve_instance.h"

class StopRequest;
namespace VelmoraWeighted {
class WeightedSearch;
}

class SolveLocalSearch {
public:
    // Least length of a turn in flips: so many per clause, at most
    // kFloorFlipsMax (a turn on a small instance then costs microseconds,
    // which matters over thousands of solves); and the longest stretch
    // between two polls of the stop request.
    static constexpr uint64_t kFloorFlipsPerClause = 16;
    static constexpr uint64_t kFloorFlipsMax = 100000;
    static constexpr double kPollSeconds = 0.01;

    // instance: the solve's record, which must outlive this search and
    // whose best model this search takes over. share: the part of the
    // solve's time the turns take (below 1).
    SolveLocalSearch(SolveInstance& instance, double share);

    // One turn, from the search's best model; `engineVars` is the number of
    // engine variables (the length of an offered model). stop may be null.
    void turn(VelmoraWeighted::WeightedSearch& search, const std::vector<bool>& searchModel, unsigned engineVars,
              StopRequest* stop);

    const LocalSearch::Stats& stats() const { return search_->stats(); }
    // Models offered to the weighted search, and of them the ones that
    // failed the check (never expected).
    uint64_t offered() const { return offered_; }
    uint64_t turns() const { return turns_; }
    uint64_t rejected() const { return rejected_; }

private:
    // Its best model is the local search's.
    SolveInstance& instance_;
    std::unique_ptr<LocalSearch> search_;
    double share_;
    double lastTurnEnd_;  // seconds on the steady clock
    bool started_ = false;
    uint64_t turns_ = 0;
    uint64_t offered_ = 0;
    uint64_t rejected_ = 0;
};
