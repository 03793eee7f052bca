// Shared part of the reader fuzz targets: feeds bytes to VirtualMAXSAT::parse
// and aborts when the reader hands the instance anything inconsistent.
//
// Inputs that would create more than a few million variables are cut short
// by an exception (they are valid, only slow).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "input/streambuffer.h"
#include "engine/virtualmaxsat.h"

namespace fuzzing {

// Parses bytes into an instance that stores no clauses and instead checks each callback as it
// arrives: setNInputVars once and before any variable, then the input variables, then clauses and
// soft weights. A breach prints its message and aborts, which a fuzzer records as a crash. Stop
// unwinds out of the parser and counts as a normal end.
struct Stop {};  // an instance too large to be worth it

[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "reader fault: %s\n", what);
    std::abort();
}

class CheckingInstance : public VirtualMAXSAT {
public:
    static constexpr unsigned MaxVars = 100000;

    unsigned nVarsMade = 0;
    unsigned inputVars = 0;
    int inputCalls = 0;
    Kortu::Cost totalWeight = 0;
    std::unordered_set<unsigned> soft;

    int newVar(bool) override {
        // The counter rises before the test, so variable 100000 is still made and the next request
        // throws.
        if (++nVarsMade > MaxVars) throw Stop{};
        return static_cast<int>(nVarsMade);
    }
    unsigned nVars() override { return nVarsMade; }
    void addClause(const std::vector<int>& c) override {
        // With 3 input variables, a clause arriving after two newVar calls aborts; later variables
        // may still be made between clauses.
        if (inputCalls != 1 || nVarsMade < inputVars) broken("clause before the input variables");
        for (int l : c) check(l);
    }
    int newSoftVar(bool value, bool decision, uint64_t w) override {
        int v = newVar(decision);
        setVarSoft(static_cast<unsigned>(v), value, w);
        return v;
    }
    bool isSoft(unsigned var) override {
        check(static_cast<int>(var));
        return soft.count(var) != 0;
    }
    void setVarSoft(unsigned var, bool, uint64_t w) override {
        check(static_cast<int>(var));
        if (inputCalls != 1 || nVarsMade < inputVars) broken("soft variable before the input variables");
        if (!soft.insert(var).second) broken("variable made soft twice");
        // Subtracting from the maximum avoids overflow in the sum. Earlier calls kept totalWeight
        // within the maximum, so the difference cannot go below zero, and a weight that lands
        // exactly on it passes.
        if (w > VirtualMAXSAT::MaxTotalWeight - totalWeight) broken("soft weights beyond 2^96 - 1");
        totalWeight += w;
    }
    int64_t getCost() override { return 0; }
    void setNInputVars(unsigned n) override {
        if (++inputCalls > 1) broken("setNInputVars called twice");
        if (nVarsMade != 0) broken("variables before setNInputVars");
        inputVars = n;
    }

private:
    void check(int lit) {
        // INT32_MIN has to be caught before the negation below, which would overflow int.
        if (lit == 0 || lit == INT32_MIN) broken("literal 0 or INT_MIN");
        const unsigned v = static_cast<unsigned>(lit < 0 ? -lit : lit);
        if (v > nVarsMade) broken("literal names a variable that does not exist");
    }
};

inline void parseBytes(const std::string& bytes) {
    CheckingInstance inst;
    bool accepted = false;
    try {
        Arvok::StreamBuffer in(bytes.data(), bytes.size());
        accepted = inst.parse(in).accepted();
        // A stream error counts as a fault only together with an accepted parse; rejecting damaged
        // input is a correct outcome.
        if (accepted && in.failed()) broken("accepted a damaged input");
    } catch (const Stop&) {
        return;
    }
    // The callbacks cannot notice a call that never came, so both conditions are tested again
    // after the parse.
    if (accepted && inst.inputCalls != 1) broken("accepted without fixing the input variables");
    if (accepted && inst.nVarsMade < inst.inputVars) broken("input variables missing");
}

}  // namespace fuzzing
