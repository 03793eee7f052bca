// BranchAndBound: an exact MaxSAT search by branch and bound over the
// instance's own clauses, for small instances (a few thousand variables at
// most), where it often beats core-guided search: random and crafted
// instances, max-cut, weighted cliques, dense assignment problems.
//
// The search assigns one variable at a time, propagates the hard clauses
// (counters of true and false literals per clause), and adds the weight of
// every soft clause all of whose literals are false to the cost of the node.
// A node is cut when its cost plus an underestimate of what is still to come
// reaches the best cost known (UB). The underestimate charges disjoint
// inconsistent sets of soft clauses, each by the smallest weight left in it
// (a clause's weight is split among the sets that use it):
//   1. exclusive unit groups: soft unit clauses whose literals pairwise
//      exclude each other through hard binary clauses, grouped greedily,
//      heaviest first; a group can satisfy one of its members only, so it is
//      charged the sum of its weights but the largest one;
//   2. unit propagation: the soft unit clauses (with weight left) and the
//      hard clauses are propagated breadth first (short chains, so small
//      sets); a conflict shows the soft clauses it used to be inconsistent
//      with the hard ones. After each charge, only what rested on a clause
//      that lost all its weight is undone, and propagation goes on;
//   3. failed literals: a variable both of whose values, added to what the
//      units imply, lead propagation into a conflict makes the union of the
//      two sets inconsistent (while this cuts nodes). A literal that a probe
//      without conflict implied cannot fail at that node: its variable is
//      not probed.
// Inside the underestimate a clause of two literals is read from the values
// of its literals, not from counters, so setting and undoing a simulated
// literal costs little on the binary clauses that dominate max-2-sat and
// max-cut.
// A set found at a node stays inconsistent below it (the assignment only
// grows): a child charges first, without propagation, each set of its parent
// all of whose clauses are still open (none satisfied, none false), then
// looks for more.
// The variable branched on has the most short heavy clauses on both sides (a
// product of the two sides' scores, a clause counting its weight over two to
// the number of its open literals); the side tried first satisfies the
// heavier soft clauses. A literal l is set without a branch when no open
// hard clause holds -l and its soft unit clauses weigh at least all open
// soft clauses holding -l (a pure literal among them): flipping -l to l in
// any model then costs nothing.
//
// Costs are exact (Kortu::Cost); weights stay 64-bit. run() may be stopped
// from another thread through the flag it is given; it looks at the flag at
// every node and in every long loop of the bound, so it ends promptly.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/settings.h"
#include "kortu/cost.h"

namespace VelmoraBnb {

struct BranchAndBoundStats {
    uint64_t nodes = 0;
    uint64_t models = 0;        // better models found
    uint64_t localModels = 0;   // of which by the local search
    bool flipSymmetric = false; // the instance is its own flip
    uint64_t cutByCost = 0;     // nodes whose cost alone reached UB
    uint64_t cutByBound = 0;    // nodes cut by the underestimate
    uint64_t dominant = 0;      // literals set by dominance, without a branch
    uint64_t groupCharges = 0;  // exclusive groups charged
    uint64_t upCharges = 0;     // inconsistent sets from unit propagation
    uint64_t failedCharges = 0; // from failed literals
    uint64_t inheritedCharges = 0;  // sets of the parent node charged again
};

class BranchAndBound {
public:
    enum class Result { Optimum, Unsatisfiable, Stopped };

    // Variables 1 .. nVars (a clause over a larger variable grows the range).
    explicit BranchAndBound(unsigned nVars);

    void addHard(const int* begin, const int* end);
    // A soft clause of weight 0 is left out.
    void addSoft(const int* begin, const int* end, uint64_t weight);

    // Searches until the optimum is proven (Optimum: optimumCost() holds it),
    // the hard clauses are shown unsatisfiable, or `stop` is set.
    Result run(const std::atomic<bool>& stop);

    // The local search of run() on its own (a search copied from this one
    // afterwards starts from its best model); stops early when `stop` is set.
    void firstBound(const std::atomic<bool>& stop) {
        stop_ = &stop;
        localSearch();
    }

    // Polled at the start and every 64 nodes: the cost of a model some other search
    // holds (a smaller UB prunes more). When the optimum is that cost, the
    // model is the other search's (hasOwnOptimum() is false).
    std::function<Kortu::Cost()> outsideBound;
    // Polled at the start of run() and in every 64th look at the stop flag:
    // true stops the search as the flag does (for a stop request that only the searching thread may
    // ask, such as a library caller's callback).
    std::function<bool()> stopPoll;
    // Called with each better model found here: its cost and the values of
    // variables 1 .. nVars (index 0 unused).
    std::function<void(Kortu::Cost, const std::vector<char>&)> onModel;

    Kortu::Cost optimumCost() const { return ub_; }
    // True when the best cost is that of model() (found by this search).
    bool hasOwnOptimum() const { return ownModel_ && modelCost_ == ub_; }
    const std::vector<char>& model() const { return model_; }
    unsigned nVars() const { return nVars_; }

    // Literals set before the search (after the hard units): run() then
    // searches only the models that hold them, and Unsatisfiable means that
    // none of those satisfies the hard clauses.
    std::vector<int> cube;
    // The `count` variables (at most nVars()) with the most short clauses on
    // both sides before anything is set, for splitting the search into cubes.
    std::vector<unsigned> splitVariables(unsigned count) const;

    // Options (mainly for tests and measurements).
    bool useGroups = true;
    bool useFailedLiterals = true;
    // Failed literals are tried on at most this many variables per node.
    unsigned failedLiteralVars = static_cast<unsigned>(Settings::defaultOf(Settings::Id::BnbFailedLiteralVars));
    // A first upper bound from local search, within about this many steps
    // of work (0: none). It is its own iterated descent rather than the
    // engine's LocalSearch, for two reasons. It ends once kicks stop
    // improving, so an instance that the search proves in a tenth of a
    // second spends no more than that on it, where LocalSearch runs for a
    // fixed time or number of flips. And every move it makes lowers the
    // exact cost most (steepest descent, hard clauses priced above all soft
    // weights), while LocalSearch follows clause weights that grow on the
    // clauses that stay false: on instances made mostly of soft clauses
    // (max-cut, max-2-sat) those weights pull it away from the cheapest
    // models, its first bound is further from the optimum and the search
    // below it grows. Where hard clauses dominate (colourings, cliques)
    // LocalSearch reaches a bound as good sooner.
    uint64_t localSearchWork = static_cast<uint64_t>(Settings::defaultOf(Settings::Id::BnbDescentWork));
    // An instance that flipping every variable maps onto itself has its
    // first variable fixed to false (the flip of an optimum is one).
    bool useFlipSymmetry = true;
    // Sets of more clauses are not charged again below their node: they tend
    // to use weights that smaller sets found there would use better.
    size_t inheritLimit = static_cast<size_t>(Settings::defaultOf(Settings::Id::BnbInheritLimit));

    BranchAndBoundStats stats;

private:
    static constexpr Kortu::Cost kInfinite = Kortu::MaxTotalWeight + 2;

    unsigned nVars_;
    bool emptyHard_ = false;     // an empty hard clause: nothing satisfies the instance
    Kortu::Cost fixedCost_ = 0;  // empty soft clauses
    // Clauses: literals lits_[start_[c] .. start_[c] + size_[c]).
    std::vector<int> lits_;
    std::vector<uint32_t> start_, size_;
    std::vector<uint64_t> weight_;  // 0 for hard clauses
    std::vector<char> hard_;
    std::vector<std::vector<uint32_t>> occ_;  // by literal index: clauses containing it
    // The same split by length: clauses of two literals (with the other
    // literal) and the others.
    std::vector<std::vector<std::pair<uint32_t, int>>> binOcc_;
    std::vector<std::vector<uint32_t>> longOcc_;
    std::vector<uint32_t> softClauses_;

    // Search state.
    std::vector<signed char> val_;  // per variable: 0 unassigned, 1 true, -1 false
    std::vector<int32_t> reason_;   // per variable: clause that implied it, or -1
    std::vector<uint32_t> trailPos_;
    std::vector<int> trail_;
    std::vector<uint32_t> nTrue_, nFalse_;
    std::vector<uint32_t> hardQueue_, softQueue_;
    size_t softHead_ = 0;  // softQueue_ is taken first in, first out
    Kortu::Cost cost_ = 0;
    Kortu::Cost ub_ = kInfinite;
    size_t qhead_ = 0;  // simulation: trail_[qhead_ ..] set, their clauses not looked at yet
    uint32_t conflict_ = 0;
    const std::atomic<bool>* stop_ = nullptr;
    bool stopped_ = false;
    unsigned stopPolls_ = 0;

    // Underestimate: the weight left of each clause (equal to weight_ outside it).
    std::vector<uint64_t> resid_;
    std::vector<uint32_t> touched_;
    std::vector<std::pair<uint32_t, int>> units_;  // soft clauses with one literal left
    std::vector<uint32_t> subset_;
    std::vector<uint32_t> stack_;  // collectConflict's clauses to visit
    std::vector<std::pair<uint32_t, int>> groupOrder_;  // chargeGroups' buffers
    std::vector<uint64_t> groupCommon_;
    std::vector<std::vector<uint32_t>> groupMembers_;
    std::vector<uint32_t> seenVar_;
    std::vector<uint32_t> seenClause_;
    uint64_t failedTried_ = 0, failedCut_ = 0;  // nodes failed literals ran on / cut
    uint64_t groupTried_ = 0, groupPaid_ = 0;   // nodes groups were looked for on / charged
    uint32_t stamp_ = 0;     // clauses of the current subset
    // Per literal: probeStamp_ when a probe at this node that did not fail implied it.
    std::vector<uint32_t> holds_;
    uint32_t probeStamp_ = 0;
    uint32_t varStamp_ = 0;  // variables of the current conflict
    // Exclusion rows: bit j of row i set when a hard binary clause forbids
    // literal indices i and j together (empty when there are too many variables).
    size_t rowWords_ = 0;
    std::vector<uint64_t> excl_;

    // Best model.
    bool ownModel_ = false;
    Kortu::Cost modelCost_ = kInfinite;
    std::vector<char> model_;
    std::vector<double> score_;
    double heaviest_ = 1;  // the largest soft weight: what a hard clause counts in the branching score
    std::vector<Kortu::Cost> softScore_;  // per literal: weight of the open soft clauses holding it
    std::vector<Kortu::Cost> unitWeight_; // per literal: weight of the open soft unit clauses on it
    std::vector<uint32_t> hardOpen_;      // per literal: open hard clauses holding it

    static size_t idx(int lit) { return 2 * static_cast<size_t>(lit < 0 ? -lit : lit) + (lit < 0 ? 1 : 0); }
    static unsigned var(int lit) { return static_cast<unsigned>(lit < 0 ? -lit : lit); }
    int value(int lit) const {
        const int v = val_[var(lit)];
        return lit < 0 ? -v : v;
    }
    void growTo(unsigned v);
    void addClause(const int* begin, const int* end, uint64_t weight, bool hard);
    void buildExclusions();

    bool assign(int lit, int32_t reason);
    void unassign(int lit);
    void backtrack(size_t mark);
    bool propagate();
    bool simSet(int lit, int32_t reason);
    bool simExplore(int lit);
    bool simPropagate();
    void simBacktrack(size_t mark);
    void simClearQueues();
    void retract(size_t simStart, bool conflictPending);
    int unassignedLiteral(uint32_t c) const;

    // Inconsistent sets of soft clauses found at one node, one after another.
    struct Subsets {
        std::vector<uint32_t> clauses;
        std::vector<size_t> ends;
    };
    void search(const Subsets* inherited);
    void newModel(const std::vector<signed char>& values, Kortu::Cost cost);
    void localSearch();
    bool flipSymmetric() const;
    // The literal to branch on, 0 when every open clause is decided; sets
    // `dominant` when the literal can be set without trying its negation.
    // Lists the open soft units in units_ on the way (for underestimate()).
    int pickBranch(bool& dominant);
    bool pollStop();

    Kortu::Cost underestimate(Kortu::Cost budget, const Subsets* inherited, Subsets& found);
    Kortu::Cost chargeInherited(const Subsets& inherited, Subsets& found, Kortu::Cost budget);
    Kortu::Cost chargeGroups();
    void collectConflict(size_t simStart, bool fresh);
    Kortu::Cost chargeSubset(Subsets& found);
    bool probe(int lit, size_t base);
    Kortu::Cost chargeUnitConflicts(size_t simStart, Kortu::Cost budget, Subsets& found);
    void lower(uint32_t c, uint64_t amount);
};

}  // namespace VelmoraBnb
