// Velmora: the core-guided MaxSAT engine.
//
// The engine is a VirtualMAXSAT: the reader fills it with variables, soft
// literals and hard clauses, then solve() computes an optimum. A soft literal
// is variable v with polarity softValue[v] (v when true, -v when false); it is
// soft while weight[v] != 0.
//
// How it works (unweighted instances, every soft weight equal to w):
//   1. at-most-one detection (velmora_am1.cpp) charges groups of mutually
//      exclusive soft literals and replaces each group by one soft literal;
//   2. every soft literal is assumed true; each unsatisfiable answer of the
//      main SAT solver gives a core, which adds w to the cost, is shrunk
//      (reshuffling, a fast pass, then full minimisation inline or in the
//      minimisation threads, velmora_minimize.cpp) and relaxed through an
//      incremental totalizer whose bound literal becomes a new soft literal
//      (velmora_relax.cpp);
//   3. the first satisfiable answer under all current assumptions is optimal
//      (velmora_solve.cpp).
// Instances whose soft weights differ are handed to solveWeighted(), a
// stratified weight-aware search built from the same blocks.
//
// Every variable and clause reaches the engine through newVar, newSoftVar and
// addClause, which forward them in the same order to the main solver and to
// the solver of every minimisation thread, so all of them hold the same
// formula. The cardinality constraints are built on the engine itself as their
// VirtualSAT for exactly that reason.
//
// Threads: only the thread that runs solve() touches the tables, the cards and
// the main solver; minimisation thread i uses minimizeSolvers[i] only, and
// talks to the main loop through the four work lists. Variables and clauses
// are added (relaxations applied) only while every minimisation thread waits
// idle on an empty core list.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "cards/virtualcard.h"
#include "engine/best_model.h"
#include "engine/search_progress.h"
#include "engine/search_stats.h"
#include "engine/settings.h"
#include "engine/local_search.h"
#include "engine/virtualmaxsat.h"
#include "kortu/chrono.h"
#include "kortu/communicationlist.h"
#include "kortu/cost.h"

namespace VelmoraWeighted {
class WeightedSearch;
}

class Velmora : public VirtualMAXSAT {
public:
    // Order of the engine's literal sets: by variable, the positive literal first.
    struct CompLit {
        bool operator()(int a, int b) const {
            const int va = a < 0 ? -a : a;
            const int vb = b < 0 ? -b : b;
            if (va != vb) return va < vb;
            return a > 0 && b < 0;
        }
    };
    using LitSet = std::set<int, CompLit>;

    // A core waiting for full minimisation.
    struct CoreToMinimize {
        int64_t referenceTimeUs;  // microseconds the SAT call that found it took
        std::list<int> core;      // its soft literals
    };
    // A request for a cardinality constraint over a final core.
    struct CardToAdd {
        bool exhaust;           // raise the bound at once while it is refuted
        std::vector<int> lits;  // negations of the core's soft literals
    };

    // ---- State -------------------------------------------------------------
    unsigned nMinimizeThreads;
    VirtualSAT* solver;                         // main SAT solver, owned
    std::vector<VirtualSAT*> minimizeSolvers;   // one per minimisation thread, owned
    Kortu::Chrono solveChrono;                  // times each SAT call of the main loop
    unsigned timeout_fast;                      // seconds for the fast pass over a core
    unsigned coef_minimize;                     // minimisation budget = this x the core's SAT time
    Kortu::CommunicationList<CoreToMinimize> CL_CoreToMinimize;  // main loop -> threads
    Kortu::CommunicationList<int> CL_LitToRestore;  // literals minimisation took out of a core
    Kortu::CommunicationList<int> CL_LitToRelax;    // soft literals of final cores
    Kortu::CommunicationList<CardToAdd> CL_CardToAdd;  // constraints to create for final cores
    std::atomic<int> busyMinimizers;            // threads the main loop counts as busy
    unsigned nInputVars;                        // variables of the input instance

    // Cost of one falsified soft literal in the counting search: the common
    // weight of all soft literals when solve() starts (1 by default). Every
    // charge of the counting search (a core, an at-most-one group of n with
    // bound k: (n - k), a refuted bound) is a multiple of it, and every soft
    // literal the engine creates gets it as its weight.
    uint64_t unitWeight;
    // When not empty, getValue(var) answers bestModel[var] instead of asking
    // the main solver (the weighted search keeps its best model here).
    std::vector<bool> bestModel;
    // The running minimisation threads (started by startMinimizeThreads).
    std::vector<std::thread> minimizeThreads;
    // The first exception a minimisation thread caught, for the main loop to
    // throw again (rethrowMinimizerError); minimizerFailed says it is set.
    std::atomic<bool> minimizerFailed{false};
    std::mutex minimizerErrorMutex;
    std::exception_ptr minimizerError;
    // The best model any of the solvers found, costed on the file's soft
    // clauses (kept when the instance was read by parse).
    BestModel best;
    // Told where the search stands after each answer of the main loop's SAT
    // solver, in the thread of solve() or, one call at a time, in a thread
    // of the weighted race (set before solving; may be empty).
    ProgressListener progress;
    // What the searches did (engine/search_stats.h): both fill it, the
    // weighted search through its own reference to it.
    SearchStats stats;
    // The developer switches of the settings table (engine/settings.h) that
    // the engine reads: with `stats` on, solve() ends by writing `stats`,
    // with the conflicts of every solver, to standard error (printStats);
    // with `trace_weighted` on, the weighted search traces its work there.
    // Their environment variables set them when the engine is created.
    Settings::Values settings = Settings::Values::withEnvironment();
    void printStats();
    // Hands the listener the counting search's bounds.
    void reportCountingProgress();
    // Local search for the weighted search (engine/local_search.h). With
    // adoptBestModels the weighted search takes `best` as its upper bound
    // and model whenever it is better than its own (models of any solver,
    // or of a local search that runs beside it); with localSearchTurns it
    // also runs the local search itself, before its loop and between its
    // phases, for about localSearchShare of the run. The record must keep
    // its hard clauses for that (SoftClauseRecord::keepHardClauses).
    bool adoptBestModels = false;
    bool localSearchTurns = false;
    double localSearchShare = 0.1;
    std::unique_ptr<LocalSearch> localSearch;  // built at its first turn

    // ---- Construction ------------------------------------------------------
    // Takes ownership of `solver` and creates one fresh VovOredozu41 per
    // minimisation thread. Starts no thread.
    Velmora(unsigned nMinimizeThreads, VirtualSAT* solver);
    // Closes the work lists, joins any thread still running (none once solve()
    // has returned), deletes every solver. Safe whether solve() ran or not.
    ~Velmora() override;

    Velmora(const Velmora&) = delete;
    Velmora& operator=(const Velmora&) = delete;

    // ---- VirtualSAT / VirtualMAXSAT ------------------------------------------
    // Hard clause (the reader's and the encodings' way in). A unit clause on a
    // soft variable is hardenSoft(unit): the variable stops being soft and,
    // when the unit falsifies its literal, its weight is charged.
    void addClause(const std::vector<int>& clause) override;
    // Hard clause to every solver, with no effect on the soft literals (an
    // embedding program's clauses: its soft literals are the search's).
    void addHard(const std::vector<int>& clause);
    unsigned nVars() override;
    unsigned nSoftVar() override;
    unsigned nClauses() override;
    // Computes an optimum: true with the cost in `cost` and the model readable
    // by getValue; false when the hard clauses are unsatisfiable (cost -1).
    bool solve() override;
    void setDecisionVar(unsigned var, bool decision) override;
    bool solve(const std::vector<int>& assumptions) override;  // not used; false
    bool getValue(unsigned var) override;
    int newVar(bool decisionVar = true) override;
    std::vector<int> getConflict() override;  // not used; empty
    int newSoftVar(bool value, bool decisionVar, uint64_t weight) override;
    bool isSoft(unsigned var) override;
    // Makes an existing variable soft (a previous weight is replaced); grows
    // the tables when var lies beyond them.
    void setVarSoft(unsigned var, bool value, uint64_t weight) override;
    int64_t getCost() override;
    Kortu::Cost getExactCost() override;
    void setNInputVars(unsigned n) override;
    SoftClauseRecord* softClauseRecord() override { return &best.record(); }
    void simplify() {}                                         // not used
    int solveLimited(const std::vector<int>&, int) { return 0; }  // not used
    using VirtualSAT::solveLimited;

    // ---- The soft-literal table ---------------------------------------------
    // Per variable: its weight (0 = not soft), the polarity of its soft
    // literal and, for the bound literal atMost(k) of a cardinality
    // constraint, the index of that constraint; the constraints with their
    // current bounds; the proven cost. Only the operations below change
    // them, and each one says what it does to the cost: the only ones that
    // charge are charge, hardenSoft (a falsified literal), addCard (refuted
    // bounds) and processAMk (a group); setCost replaces the cost with a
    // bound the weighted search proved.

    // Weight of variable v; 0 when v is not soft or lies beyond the table.
    uint64_t weightOf(unsigned v) const { return v < weight.size() ? weight[v] : 0; }
    // The soft literal of variable v (v or -v by its polarity). Requires v < tableSize().
    int softLit(unsigned v) const { return softValue[v] ? static_cast<int>(v) : -static_cast<int>(v); }
    // Index of the constraint whose bound literal v is, or -1.
    int outputCardOf(unsigned v) const { return outputCard[v]; }
    // Variables the table covers (0 is a placeholder): one more than the last.
    size_t tableSize() const { return weight.size(); }
    // The constraints: how many, the current bound of one, and its bound
    // literal atMost(bound) (0 when bound reaches its number of inputs;
    // creates what it needs, so it requires idle threads unless built).
    size_t nCards() const { return cards.size(); }
    int cardBound(size_t i) const { return cards[i].second; }
    int cardBoundLit(size_t i, unsigned bound) { return *cards[i].first <= bound; }

    // Literal lit becomes the soft literal of its variable, with weight w and
    // card as its constraint (-1: none). Charges nothing.
    void makeSoft(int lit, uint64_t w, int card = -1);
    // Adds d to the weight of lit's variable; one that was not soft becomes
    // soft with lit's polarity. Charges nothing.
    void addWeight(int lit, uint64_t d);
    // Variable v gives up w of its weight (w at most its weight) and returns
    // what is left. Charges nothing: the caller charges the core or group
    // that used it.
    uint64_t spendWeight(unsigned v, uint64_t w);
    // Variable v stops being soft, nothing charged and nothing in its place:
    // its literal was hardened, or its weight is accounted for elsewhere.
    void dropSoft(unsigned v) { weight[v] = 0; }
    // Adds amount to the proven cost.
    void charge(Kortu::Cost amount) { cost += amount; }
    // The proven cost becomes c (the weighted search's bounds).
    void setCost(Kortu::Cost c) { cost.store(c); }
    // The hard clauses are unsatisfiable: the cost reads -1.
    void markUnsatisfiable() { cost.store(-1); }
    // The hard unit clause `unit` to every solver; when its variable is soft,
    // it stops being soft and, when `unit` falsifies its literal, its weight
    // is charged. Returns the charge (0 when none).
    Kortu::Cost hardenSoft(int unit);
    // Every variable stops being soft and no constraint is left (their
    // clauses stay in the solvers: they only define their own variables).
    // Polarities stay. Charges nothing; the cost is left as it is.
    void clearSoftTable();
    // A copy of the table without the cost (the constraints by their
    // bounds), and its restoration: variables created since are not soft,
    // constraints created since are forgotten (their clauses stay).
    struct SoftTableCopy {
        std::vector<uint64_t> weight;
        std::vector<bool> softValue;
        std::vector<int> outputCard;
        std::vector<int> cardBounds;
    };
    SoftTableCopy copySoftTable() const;
    void restoreSoftTable(const SoftTableCopy& copy);

    // ---- Building blocks ---------------------------------------------------
    // Each runs in the thread of solve() unless said otherwise. "Idle threads"
    // below means: no minimisation thread is running, or every one waits on an
    // empty CL_CoreToMinimize (see syncMinimizers).

    // Every soft literal, by ascending variable.
    std::vector<int> softLiterals() const;
    // True, with w set, when every soft weight in the table is w (w = 1 when
    // nothing is soft); false when two soft weights differ.
    bool uniformSoftWeight(uint64_t& w) const;

    // Relaxes soft literal l: weight 0; if l is the bound literal of cards[i],
    // that bound rises by one and its new literal (returned) becomes soft with
    // weight newWeight and outputCard i. Returns 0 when nothing replaces l.
    // Requires idle threads (the constraint may add variables and clauses).
    int relaxLit(int l, uint64_t newWeight);
    // A new constraint "at most `bound` of negLits are true" (negLits: the
    // negations of soft literals, at least bound + 1 of them), appended to
    // cards. With exhaust, its bound is raised while the main solver refutes
    // the bound literal alone within exhaustConflicts conflicts, each
    // refutation adding chargePerBound to the cost. Returns the bound literal
    // that remains (soft with weight newWeight, outputCard set), or 0 when the
    // bound reached the number of inputs. Requires idle threads.
    int addCard(const std::vector<int>& negLits, unsigned bound, bool exhaust, uint64_t newWeight,
                Kortu::Cost chargePerBound, int exhaustConflicts = 10000);
    // Drain CL_LitToRelax (relaxLit with unitWeight) and CL_CardToAdd (addCard
    // with bound 1, charge and weight unitWeight); new soft literals join
    // `assumptions`. Require idle threads.
    void apply_CL_LitToRelax(LitSet& assumptions);
    void apply_CL_CardToAdd(LitSet& assumptions);
    // Moves every literal queued in CL_LitToRestore back into `assumptions`.
    // Any thread state.
    void restoreLits(LitSet& assumptions);

    // Shrinks `core` (soft literals that cannot all hold) on `s` and posts the
    // result: removed literals to CL_LitToRestore (one batch, possibly empty),
    // a CardToAdd for a final core of two or more literals (exhaust = some
    // test was undecided), then the final core's literals to CL_LitToRelax.
    // In fast mode no SAT call is made and the core stays as it is. Safe in a
    // minimisation thread on its own solver, or inline on the main solver.
    void minimize(VirtualSAT* s, std::list<int>& core, long referenceTimeUs, bool fast);
    // Removes from `core` the largest set of literals found that can leave it
    // together (randomised greedy tries within budgetUs, scaled by
    // busyMinimizers + 1), records them in `removed`; true when no SAT call
    // reached its 1000-conflict budget. Requires `removed` empty.
    bool fullMinimize(VirtualSAT* s, std::set<int>& core, std::vector<int>& removed, long budgetUs);
    // What a minimisation thread does with a queued core, on its own solver.
    using MinimizeJob = std::function<void(VirtualSAT* solver, CoreToMinimize& record)>;
    // Body of minimisation thread num: runs `job` on queued cores until the
    // core list is closed and empty.
    void threadMinimize(unsigned num, const MinimizeJob& job);
    // The minimisation solvers are dropped (no variable or clause goes to
    // them any more) and made by copyMinimizeSolvers once a search needs
    // them: a program that reads an instance before it knows which search
    // runs feeds one solver instead of 1 + nMinimizeThreads, and a search
    // that starts its threads late gives them what the main solver learnt
    // meanwhile. False (nothing done) when the main solver cannot be copied
    // or threads run.
    bool deferMinimizeSolvers();
    // One copy of the main solver (its clauses, learnt ones included) per
    // minimisation thread still missing its solver. Made before the main
    // solver has searched, a copy searches exactly as a fresh solver fed the
    // same variables and clauses.
    void copyMinimizeSolvers();
    uint64_t copiedConflicts = 0;  // conflicts the copies had when made (left out of the statistics)
    // Starts the nMinimizeThreads threads, each running `job` (copying the
    // main solver for those whose solver was deferred); the searches give
    // their own way of shrinking a core. When the system refuses a
    // thread, says so on standard error and lowers nMinimizeThreads to the
    // threads started.
    void startMinimizeThreads(MinimizeJob job);
    // The counting search's threads: minimize, posting to the work lists
    // (fast: without SAT calls).
    void startMinimizeThreads(bool fast);
    // Closes CL_CoreToMinimize and joins every thread (each finishes the cores
    // still queued). The threads cannot be started again. Then throws what a
    // thread caught, if any.
    void stopMinimizeThreads();
    // Waits until every minimisation thread waits on an empty core list and
    // returns true, or returns false as soon as literals wait in
    // CL_LitToRestore. Updates busyMinimizers while it waits. Throws what a
    // thread caught, once every thread is idle.
    bool syncMinimizers();
    // Throws again the exception a minimisation thread caught, if any.
    void rethrowMinimizerError();

    // Reshuffle loop of a core: re-solves shuffled `assumptions` (which must be
    // unsatisfiable) on the main solver while it finds smaller conflicts and
    // the time spent stays within the core's reference time (at least
    // minTries tries, at most 10000 and 60 s). `conflict` is replaced by
    // any smaller conflict found.
    void reshuffleCore(std::vector<int>& assumptions, std::vector<int>& conflict, unsigned minTries,
                       int64_t referenceTimeUs);
    // Fast pass: drops from `core` each literal without which the rest is
    // refuted within 1 conflict. False when timeout_fast ran out first.
    bool fastPass(std::list<int>& core);

    // A group of soft literals of which at most k can be true: charges
    // (n - k) x w, relaxes the group's literals and creates one soft literal
    // of weight w for "no further literal of the group is false". Returns the
    // new soft literals (replacements of relaxed bound literals first).
    // Requires idle threads.
    std::vector<int> processAMk(const std::vector<int>& group, unsigned k, uint64_t w);
    std::vector<int> processAMk(const std::vector<int>& group, unsigned k) {
        return processAMk(group, k, unitWeight);
    }
    // At-most-one detection, with the engine's Am1Detection: exact
    // (mutual-exclusion graph + maximum clique; skipped above 30000 soft
    // literals) and greedy. Both run before threads are started; both harden
    // soft literals whose propagation conflicts.
    bool adapt_am1_exact();
    bool adapt_am1_FastHeuristicV7();

    // The core-guided search counting unitWeight per falsified soft literal.
    bool solveCounting();
    // The weight-aware search for instances whose soft weights differ: one
    // solve of weightedSearch() on the soft literals as they stand.
    bool solveWeighted();
    // The engine's weighted search, kept from one solve to the next (created
    // on first use; embedding programs solve through it incrementally).
    VelmoraWeighted::WeightedSearch& weightedSearch();
    // One turn of the local search: from the best model, for `seconds`, until
    // the best model costs `target` (a lower bound) or until *stop is raised
    // (stop may be null).
    void runLocalSearch(double seconds, Kortu::Cost target, const std::atomic<bool>* stop);

private:
    // Tests read the table through their accessor (tests/engine/engine_support.h).
    friend struct VelmoraTestAccess;

    // The soft-literal table (see its operations above).
    std::vector<uint64_t> weight;    // per variable; 0 = not soft
    std::vector<bool> softValue;     // per variable: polarity of the soft literal
    std::vector<int> outputCard;     // per variable: index in cards of the
                                     // constraint it is the bound literal of, or -1
    std::vector<std::pair<std::shared_ptr<VirtualCard>, int>> cards;  // constraint, current bound
    Kortu::AtomicCost cost;          // proven cost; -1 when the hard clauses are unsatisfiable

    std::unique_ptr<VelmoraWeighted::WeightedSearch> weighted;
};
