// BestModel: the best model of the instance found so far, an upper bound on
// its optimum whichever search runs.
//
// Every satisfying answer of one of the engine's SAT solvers is a model of the
// hard clauses (the solvers hold them, besides clauses that only define or
// restrict new variables). It is costed on the soft clauses as the file gave
// them: the reader keeps a record of them (SoftClauseRecord), and a soft clause
// C counts its weight when no literal of C is true. So the cost of a kept
// model is exactly what the file says it costs, whatever the engine made of
// the clause (a soft variable s with the hard clause C or -s, a group, a
// relaxation).
//
// offer() may run in any thread at once. A model that is not better costs one
// pass over the soft clauses at most (the pass stops as soon as the cost
// reaches the best one) and copies nothing; a better one is copied under a
// lock and handed to the listener, so the listener sees strictly decreasing
// costs, one call at a time.
//
// A keeper whose models are costed elsewhere uses no record: its owner
// offers each model with its cost (offerCosted) and forgets the model when it
// is no longer one of the instance. The weighted search keeps its cheapest
// model across solves this way, costed on its own soft literals, whose
// weights change between solves.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "kortu/cost.h"

class VirtualSAT;

// Cost of a model: the sum of the weights of the soft clauses it falsifies.
using ModelCost = Kortu::Cost;

// The soft clauses of the input file, in file order, with their weights, and
// the number of input variables; and, when asked before reading (the local
// search needs them), the hard clauses too.
class SoftClauseRecord {
public:
    // Above every cost.
    static constexpr ModelCost NoBound =
        static_cast<ModelCost>((static_cast<Kortu::UnsignedCost>(1) << 127) - 1);

    // Called by the reader before any clause; starts the record.
    void begin(unsigned nInputVars);
    void add(const std::vector<int>& lits, uint64_t weight);
    // Hard clauses are kept only after keepHardClauses().
    void keepHardClauses() { keepHard_ = true; }
    // Forgets the hard clauses and keeps no more (when no local search runs).
    void dropHardClauses();
    void addHard(const std::vector<int>& lits);

    bool started() const { return started_; }
    bool keepsHardClauses() const { return keepHard_; }
    unsigned inputVars() const { return nInputVars_; }
    size_t size() const { return weights_.size(); }
    size_t hardSize() const { return hardStarts_.size() - 1; }

    // Soft clause c: its literals [first, last) and its weight.
    const int* softBegin(size_t c) const { return lits_.data() + starts_[c]; }
    const int* softEnd(size_t c) const { return lits_.data() + starts_[c + 1]; }
    uint64_t weight(size_t c) const { return weights_[c]; }
    // Hard clause c: its literals [first, last).
    const int* hardBegin(size_t c) const { return hardLits_.data() + hardStarts_[c]; }
    const int* hardEnd(size_t c) const { return hardLits_.data() + hardStarts_[c + 1]; }

    // Cost of the assignment value(v) (v = 1 .. inputVars), or the first
    // partial sum that reaches `stopAt` (the assignment is then no better).
    template <class ValueOf>
    ModelCost cost(const ValueOf& value, ModelCost stopAt = NoBound) const {
        ModelCost total = 0;
        for (size_t c = 0; c < weights_.size(); c++) {
            bool satisfied = false;
            for (uint32_t i = starts_[c]; i < starts_[c + 1] && !satisfied; i++) {
                const int l = lits_[i];
                satisfied = value(static_cast<unsigned>(l < 0 ? -l : l)) == (l > 0);
            }
            if (satisfied) continue;
            total += static_cast<ModelCost>(weights_[c]);
            if (total >= stopAt) return total;
        }
        return total;
    }

private:
    bool started_ = false;
    bool keepHard_ = false;
    unsigned nInputVars_ = 0;
    std::vector<int> lits_;          // the literals of every clause, one after another
    std::vector<uint32_t> starts_{0};  // clause c is lits_[starts_[c] .. starts_[c + 1])
    std::vector<uint64_t> weights_;
    std::vector<int> hardLits_;          // likewise for the hard clauses
    std::vector<size_t> hardStarts_{0};
};

class BestModel {
public:
    // Called with each strictly better model: its cost and the values of the
    // input variables (index 1 .. n; index 0 unused), under the lock.
    using Listener = std::function<void(ModelCost cost, const std::vector<char>& values)>;

    SoftClauseRecord& record() { return record_; }
    const SoftClauseRecord& record() const { return record_; }

    // Set before solving starts (not while offers may run).
    void setListener(Listener listener) { listener_ = std::move(listener); }

    // The last satisfying answer of `solver`, if it is better than the best
    // one. Does nothing until the record was started by a reader.
    void offer(VirtualSAT& solver);
    // The assignment values[v] (v = 1 .. inputVars), which must satisfy the
    // hard clauses, if it is better than the best one. True when it was kept.
    bool offer(const std::vector<char>& values);
    // For a keeper without a record: the assignment `values` (index 0
    // unused, kept as given), whose cost the caller computed, if it is
    // cheaper than the best one. True when it was kept.
    bool offerCosted(const std::vector<char>& values, ModelCost cost);
    // No model is known any more (its owner's instance changed); the
    // listener is not told.
    void forget();

    bool known() const { return best_.load() != None; }
    // The best cost; only meaningful when known().
    ModelCost cost() const { return best_.load(); }
    // A copy of the best model's input values (index 0 unused); empty when none is known.
    std::vector<char> values() const;
    // The best model and its cost, read together under the lock: an offer from
    // another thread may replace the model between a cost() and a values()
    // call, which would pair one model's cost with another model's values.
    // values is empty (and cost NoBound) when none is known.
    struct Snapshot {
        ModelCost cost = SoftClauseRecord::NoBound;
        std::vector<char> values;
    };
    Snapshot snapshot() const;

private:
    static constexpr ModelCost None = SoftClauseRecord::NoBound;
    template <class ValueOf>
    bool offerWith(const ValueOf& value);
    SoftClauseRecord record_;
    // Read without the lock (the quick test of an offer, known()), written
    // under it, so by one thread at a time.
    Kortu::AtomicCost best_{None};
    mutable std::mutex mutex_;
    std::vector<char> values_;
    Listener listener_;
};
