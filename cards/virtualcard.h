// VirtualCard: the interface of a cardinality constraint "at most k of these
// literals are true" over a VirtualSAT.
//
// The owner never sees the encoding's variables. It asks for one assumption
// literal per bound with atMost(k) (or card <= k); the card adds to its solver
// whatever variables and clauses that literal needs. A result of 0 means no
// literal is needed because the constraint cannot be violated.
#pragma once

#include <ostream>
#include <vector>

#include "cards/virtualsat.h"

class VirtualCard {
public:
    // Receives every variable and clause of the encoding; not owned.
    VirtualSAT* solver;
    // Number of input literals given at construction (never updated).
    unsigned initialSize;
    // Bound given at construction (never updated).
    unsigned bound;

    VirtualCard(VirtualSAT* solver, unsigned initialSize, unsigned bound)
        : solver(solver), initialSize(initialSize), bound(bound) {}
    virtual ~VirtualCard() {}

    // Same as atMost(k).
    virtual int operator<=(unsigned k);
    // Number of inputs; the base answers the construction-time count.
    virtual unsigned size() const;
    // Writes "VirtualCard(size: N, bound: B)" without a newline.
    virtual std::ostream& print(std::ostream& os) const;
    // A literal whose assumption allows at most k inputs to be true, creating
    // what it needs in the solver; 0 when k is at least the number of inputs.
    // Asking again for the same k returns the same literal and adds nothing.
    virtual int atMost(unsigned k) = 0;

    // Forwarders to the solver for the encodings. Encoding variables are
    // created as non-decision variables.
    int newVar() { return solver->newVar(false); }
    void addClause(const std::vector<int>& clause) { solver->addClause(clause); }
    bool getValue(int v) { return solver->getValue(static_cast<unsigned>(v)); }
    void setDecisionVar(unsigned v, bool decision) { solver->setDecisionVar(v, decision); }
};

std::ostream& operator<<(std::ostream& os, const VirtualCard& card);
