// SolveInstance: the instance as it stands at one incremental solve, as a
// dense record of clauses for the searches that work on the clauses
// themselves (the local search, the branch and bound).
//
// The record holds the hard clauses of the instance, every assumption of the
// solve as a hard unit clause (so each model found meets them), and one soft
// unit clause per soft literal of the engine (its stand-in, paid when false)
// with its weight. Only the variables those clauses use take part, numbered
// densely in the order the clauses mention them.
//
// With foldSoftClauses, a soft clause that the instance states as a hard
// clause (C or b) with b paid when true, b in no other clause, assumption or
// soft literal, is recorded as the soft clause C of b's weight (and b left
// out): the form the branch and bound reads best. The two forms have the
// same optimum; a model maps back with b true exactly when C is false.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/best_model.h"

class SolveInstance {
public:
    // clauses: hard clauses in engine literals; assumptions: the solve's;
    // soft: the engine's soft literals (paid when false) with their weights.
    SolveInstance(const std::vector<std::vector<int>>& clauses, const std::vector<int>& assumptions,
                  const std::vector<std::pair<int, uint64_t>>& soft, bool foldSoftClauses = false);

    // The best model over the dense variables; its record is the instance.
    BestModel& best() { return best_; }
    const SoftClauseRecord& record() const { return best_.record(); }

    // Whether dense values (index 0 unused) satisfy every hard clause and
    // assumption.
    bool satisfies(const std::vector<char>& values) const;
    // An engine model (indexed by engine variable) in dense values.
    std::vector<char> fromEngine(const std::vector<bool>& engineModel) const;
    // Dense values as a model of engine variables 1 .. engineVars; the
    // variables outside the record are false.
    std::vector<bool> toEngine(const std::vector<char>& values, unsigned engineVars) const;

private:
    std::vector<int> engineOf_;      // dense variable -> engine variable
    std::vector<uint32_t> denseOf_;  // engine variable -> dense variable (0: not used)
    BestModel best_;
    // The folded soft clauses: each one's engine variable b and its clause C
    // in dense literals.
    std::vector<std::pair<int, std::vector<int>>> folded_;

    int dense(int engineLit);
};
