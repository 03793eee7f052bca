// LocalSearch: a stochastic local search for weighted partial MaxSAT that
// looks for good models quickly, without proving anything.
//
// It works on the instance's own clauses as the file gave them (the hard and
// soft clauses of a SoftClauseRecord that keeps its hard clauses), on one
// complete assignment of the input variables, flipping one variable per step.
//
// Dynamic clause weighting: every clause carries a search weight besides its
// file weight. A step flips the variable that lowers the total search weight
// of the falsified clauses most (its score), picked from a sample of the
// variables with a positive score (kept in a candidate list); ties go to the
// variable left alone longest. When no variable has a positive score the
// search sits in a local optimum: the weights of the falsified hard clauses
// grow by a step of their own and without limit or, when every hard clause
// holds, those of the falsified soft clauses by their unit up to a ceiling;
// then one variable of a random falsified clause, hard ones first, is
// flipped. So clauses that stay falsified pull harder and harder, and the
// search leaves the optimum it is stuck in. When every hard clause holds and
// no falsified soft clause can grow, the hard clauses give back part of their
// gained weight. A soft clause's unit is its file weight in multiples of the
// mean soft weight, within 1 .. softUnitCeiling, so heavy clauses weigh more
// from the start but weights up to 2^64 - 1 stay far from overflow. Two
// variants are off by default: the soft clauses growing also while hard ones
// are falsified, and smoothing (a share of the local optima lowers the
// satisfied clauses' gained weights instead). The parameters (Tuning) default
// to the ls_* entries of the settings table.
//
// Scores are kept incrementally: per clause the number of true literals and,
// when that is one, which variable holds it; a flip touches only the clauses
// of its variable. The falsified hard and soft clauses are kept in lists, and
// the exact file cost of the assignment (a Kortu::Cost) is kept along.
//
// Every assignment that satisfies the hard clauses and is strictly cheaper
// than any seen before becomes the search's best (a snapshot kept up to date
// by replaying the flips made since the last one, so a descent is not copied
// step by step). The snapshot is offered to the BestModel when it is cheaper
// than the BestModel's (read at that moment): at once when no model is known,
// otherwise at most every offerSeconds and when run() ends.
//
// The random numbers come from the search's own generator, seeded at
// construction. run() ends after its step or time budget, when the best
// model's cost reaches the given target, or soon (within a few flips) after
// the stop flag is raised from another thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/best_model.h"
#include "engine/settings.h"
#include "kortu/cost.h"

// The search's parameters; the defaults are those of the settings table
// (engine/settings.h, the ls_* block).
struct LocalSearchTuning {
    // Heaviest unit of a soft clause (its search weight at the start), and
    // how many units a soft clause may gather.
    int64_t softUnitCeiling = Settings::defaultOf(Settings::Id::LsSoftUnitCeiling);
    int64_t softUnitsMax = Settings::defaultOf(Settings::Id::LsSoftUnitsMax);
    // First weight of a hard clause, and its step in a local optimum.
    int64_t hardStart = Settings::defaultOf(Settings::Id::LsHardStart);
    int64_t hardStep = Settings::defaultOf(Settings::Id::LsHardStep);
    // Per mille of their gained weight the hard clauses give back when the
    // soft clauses can pull no harder.
    int64_t hardGiveBackPermille = Settings::defaultOf(Settings::Id::LsHardGiveBackPermille);
    // Per mille of the local optima that smooth instead of raising (0: none).
    int64_t smoothPermille = Settings::defaultOf(Settings::Id::LsSmoothPermille);
    // The falsified soft clauses gain weight also while hard ones are falsified.
    bool softWithHard = Settings::defaultOf(Settings::Id::LsSoftWithHard) != 0;
    // Variables sampled from the candidate list in one step.
    int sample = static_cast<int>(Settings::defaultOf(Settings::Id::LsSample));
    // Least time between two offers to the BestModel.
    double offerSeconds = static_cast<double>(Settings::defaultOf(Settings::Id::LsOfferMs)) / 1000.0;
};

class LocalSearch {
public:
    using Tuning = LocalSearchTuning;

    struct Budget {
        uint64_t flips = std::numeric_limits<uint64_t>::max();
        double seconds = std::numeric_limits<double>::infinity();
        // run() ends once the best model costs at most this (a proven lower
        // bound, for instance); below every cost means no target.
        ModelCost target = -1;
        // Start from the best model (when one is known); otherwise go on
        // from where the last run ended.
        bool fromBest = true;
    };

    struct Stats {
        uint64_t flips = 0;
        uint64_t localOptima = 0;  // steps that raised weights
        uint64_t smoothings = 0;   // of them, steps that lowered weights instead
        uint64_t offers = 0;       // models offered to the BestModel
        uint64_t kept = 0;         // of them, kept as the new best
        double seconds = 0;        // spent in run(), construction included
    };

    // Builds the search on the record's clauses, with the parameters
    // `tuning`. The record must keep its hard clauses
    // (SoftClauseRecord::keepHardClauses before reading). A stop raised
    // meanwhile (stop may be null) ends the building early and leaves a
    // search whose run() does nothing.
    LocalSearch(const SoftClauseRecord& record, uint64_t seed, const std::atomic<bool>* stop = nullptr,
                const Tuning& tuning = Tuning());

    // Searches from the best model of `best` (from an assignment of its own
    // when none is known and this is the first run) until the budget is spent, the target is met or *stop is raised (stop
    // may be null).
    void run(BestModel& best, const Budget& budget, const std::atomic<bool>* stop);

    const Stats& stats() const { return stats_; }
    // Recomputes the true counts, scores, falsified lists, candidate list and
    // cost of the current assignment and compares them with the ones kept
    // incrementally (for tests).
    bool consistent() const;
    // False when a hard clause is empty: no assignment satisfies the hard
    // clauses, so run() does nothing.
    bool feasible() const { return feasible_; }

private:
    static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

    // Literal code: 2 v for v, 2 v + 1 for -v.
    static uint32_t code(int lit) {
        return lit > 0 ? 2u * static_cast<uint32_t>(lit) : 2u * static_cast<uint32_t>(-lit) + 1u;
    }
    bool isTrue(uint32_t litCode) const { return value_[litCode >> 1] == ((litCode & 1u) == 0); }

    void addClause(std::vector<int> lits, bool hard, uint64_t weight);
    void buildOccurrences();
    uint32_t countTrue(uint32_t c, uint32_t& holder) const;
    void assign(const std::vector<char>& values);
    void initialValues(std::vector<char>& values) const;
    void flip(uint32_t v);
    uint32_t pickCandidate();
    uint32_t pickFromClause(uint32_t c);
    void raiseWeights();
    void lowerHardWeights();
    void smoothWeights();
    void addScore(uint32_t v, int64_t delta) {
        score_[v] += delta;
        touch(v);
    }
    // Keeps v in the candidate list exactly when its score is positive.
    void touch(uint32_t v);
    void falsify(uint32_t c);
    void satisfy(uint32_t c);
    uint64_t nextRandom();
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(nextRandom() % n); }
    void improved();
    bool offerSnapshot(BestModel& best);

    const SoftClauseRecord& record_;
    Tuning tuning_;
    bool feasible_ = true;
    bool built_ = false;
    uint32_t nVars_ = 0;
    ModelCost constantCost_ = 0;  // soft clauses with no literal

    // Clauses: literal codes in one array; what a flip reads and writes of a
    // clause lies together (one cache line at most).
    struct Clause {
        int64_t weight;       // search weight
        uint32_t start, end;  // its literals: lits_[start .. end)
        uint32_t trueCount = 0;
        uint32_t trueVar = kNone;  // the true variable when trueCount is 1
    };
    std::vector<Clause> clause_;
    std::vector<uint32_t> lits_;
    std::vector<uint64_t> fileWeight_;  // 0 for a hard clause
    std::vector<int64_t> unit_;         // weight step (hard: hardStep)
    std::vector<int64_t> ceiling_;      // largest search weight
    std::vector<uint32_t> heavierHard_;  // hard clauses above their first weight
    std::vector<char> heavyHard_;
    std::vector<int64_t> base_;          // first search weight
    std::vector<uint32_t> heavierSoft_;  // soft clauses above their first weight
    std::vector<char> heavySoft_;
    std::vector<uint32_t> falsePos_;    // place in its falsified list, or kNone

    // Occurrences: clauses of literal code l in occ_[occStart_[l] .. occStart_[l + 1]).
    std::vector<uint32_t> occ_;
    std::vector<uint32_t> occStart_;

    // Assignment and scores, by variable.
    std::vector<char> value_;
    std::vector<int64_t> score_;
    std::vector<uint64_t> lastFlip_;
    std::vector<uint32_t> candidatePos_;
    std::vector<uint32_t> candidates_;

    std::vector<uint32_t> falseHard_;
    std::vector<uint32_t> falseSoft_;
    ModelCost cost_ = 0;  // file cost of the soft clauses now falsified

    ModelCost bestSeen_ = SoftClauseRecord::NoBound;  // cheapest feasible assignment this run had
    // The assignment of cost bestSeen_: snapshot_ with the flips of trail_
    // replayed (or value_ copied, when the trail grew longer than a copy).
    std::vector<char> snapshot_;
    std::vector<uint32_t> trail_;
    bool snapshotValid_ = false;
    bool trailOverflow_ = false;
    bool pending_ = false;  // the snapshot was not offered yet
    uint64_t step_ = 0;
    uint64_t rng_;
    bool assigned_ = false;
    Stats stats_;
};
