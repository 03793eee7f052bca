// VirtualMAXSAT: a weighted MaxSAT instance, that is a VirtualSAT that also
// knows soft variables, their weights and the cost, and the reader that fills
// it from a WCNF file.
//
// A soft variable v with polarity `value` and weight w stands for the soft
// unit clause v (value true) or -v (value false): the cost grows by w when
// that literal is false. Weight 0 means "not soft". Weights are unsigned
// 64-bit; the reader guarantees that the soft weights of one instance add up
// to at most 2^96 - 1, so any sum of them is an exact Kortu::Cost.
//
// parse reads a WCNF file (see input/wcnf_reader.h for the formats): it
// first creates the input variables 1..n (newVar(true) n times, after
// setNInputVars(n)), then hands over the clauses in file order: hard ones to
// addClause, soft ones to addWeightedClause. A rejected input is reported in
// the result; what was already handed to the instance stays there.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

#include "cards/virtualsat.h"
#include "input/clause_sink.h"
#include "input/read_result.h"
#include "kortu/cost.h"

namespace Arvok {
class StreamBuffer;
}
class SoftClauseRecord;

class VirtualMAXSAT : public VirtualSAT {
public:
    virtual ~VirtualMAXSAT() {}

    // Creates the next variable (as newVar(decisionVar)), soft with polarity
    // `value` and weight `weight`; returns its number.
    virtual int newSoftVar(bool value, bool decisionVar, uint64_t weight) = 0;

    // True when the variable is already soft.
    virtual bool isSoft(unsigned var) = 0;

    // Makes an existing variable soft with that polarity and weight.
    virtual void setVarSoft(unsigned var, bool value, uint64_t weight) = 0;

    // The cost reached so far (-1 once the hard clauses are proven
    // unsatisfiable), for costs that fit 64 bits: a larger one reads as
    // INT64_MAX. getExactCost gives every cost.
    virtual int64_t getCost() = 0;

    // The cost reached so far, exact. Safe in a signal handler when the
    // instance keeps its cost in a Kortu::AtomicCost (the engine does). By
    // default the value of getCost.
    virtual Kortu::Cost getExactCost() { return getCost(); }

    // Records the number of input variables (the model covers 1..n).
    virtual void setNInputVars(unsigned n) = 0;

    // Where parse keeps the soft clauses of the file as they are written,
    // for costing models on them; null (the default) when nobody needs them.
    virtual SoftClauseRecord* softClauseRecord() { return nullptr; }

    // Reads a whole instance. The stream is not closed.
    Input::ReadResult parse(gzFile in);

    // Opens the file (plain, gzip, xz or bzip2, recognised by content) and
    // reads it. A file that cannot be opened or read is reported like a
    // format error.
    Input::ReadResult parse(const char* path);

    // Reads from an already set-up stream buffer.
    Input::ReadResult parse(Arvok::StreamBuffer& in);

    // Adds one soft clause and returns the soft literal that stands for it:
    // a unit clause on a variable that is not yet soft makes that variable
    // soft; any other clause gets a fresh soft variable s and becomes the hard
    // clause (clause or -s).
    int addWeightedClause(std::vector<int> clause, uint64_t weight);

    // Adds one soft clause given in a vector that may be extended: the steps
    // of addWeightedClause without copying the clause.
    int addSoftClause(std::vector<int>& clause, uint64_t weight);

    // The largest admissible sum of soft weights.
    static constexpr Kortu::Cost MaxTotalWeight = Input::MaxTotalWeight;
};
