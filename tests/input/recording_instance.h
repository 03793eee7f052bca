// A VirtualMAXSAT that records every call the reader makes, in order, as
// text ("newVar; addClause 1 2; isSoft 3; setVarSoft 3 0 4; ..."), and checks
// that no call names a variable that does not exist.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/virtualmaxsat.h"

class RecordingInstance : public VirtualMAXSAT {
public:
    // With `record` false only the checks and the counters are kept (for big inputs).
    explicit RecordingInstance(bool record = true) : record_(record) {
        grow();  // variable 0 does not exist
    }
    RecordingInstance(const RecordingInstance&) = delete;

    std::string log;             // the calls, separated by "; "
    unsigned nInputVars = 0;
    unsigned nInputVarsCalls = 0;
    uint64_t nHard = 0, nSoft = 0, nLits = 0;
    std::vector<bool> soft;      // indexed by variable
    std::vector<uint64_t> weight;
    bool faulty = false;         // a call named a variable that does not exist
    std::string fault;

    int newVar(bool decision) override {
        note(decision ? "newVar" : "newVar(0)");
        grow();
        return static_cast<int>(soft.size() - 1);
    }
    unsigned nVars() override { return static_cast<unsigned>(soft.size() - 1); }
    void addClause(const std::vector<int>& clause) override {
        nHard++;
        nLits += clause.size();
        for (int l : clause) check(l);
        if (record_) note("addClause" + join(clause));
    }
    int newSoftVar(bool value, bool decision, uint64_t w) override {
        grow();
        const int v = static_cast<int>(soft.size() - 1);
        soft[v] = true;
        weight[v] = w;
        nSoft++;
        if (record_)
            note("newSoftVar " + std::to_string(value) + " " + std::to_string(decision) + " " + std::to_string(w) +
                 " = " + std::to_string(v));
        return v;
    }
    bool isSoft(unsigned var) override {
        check(static_cast<int>(var));
        if (record_) note("isSoft " + std::to_string(var));
        return var < soft.size() && soft[var];
    }
    void setVarSoft(unsigned var, bool value, uint64_t w) override {
        check(static_cast<int>(var));
        nSoft++;
        if (var < soft.size()) {
            soft[var] = true;
            weight[var] = w;
        }
        if (record_) note("setVarSoft " + std::to_string(var) + " " + std::to_string(value) + " " + std::to_string(w));
    }
    int64_t getCost() override { return 0; }
    void setNInputVars(unsigned n) override {
        nInputVars = n;
        nInputVarsCalls++;
        note("setNInputVars " + std::to_string(n));
    }

private:
    void note(const std::string& s) {
        if (!record_) return;
        if (!log.empty()) log += "; ";
        log += s;
    }
    void grow() {
        soft.push_back(false);
        weight.push_back(0);
    }
    void check(int lit) {
        const long long v = lit < 0 ? -static_cast<long long>(lit) : lit;
        if (v == 0 || v >= static_cast<long long>(soft.size())) {
            faulty = true;
            if (fault.empty()) fault = "variable " + std::to_string(v) + " does not exist";
        }
    }
    static std::string join(const std::vector<int>& c) {
        std::string s;
        for (int l : c) {
            s.push_back(' ');
            s.append(std::to_string(l));
        }
        return s;
    }

    bool record_;
};
