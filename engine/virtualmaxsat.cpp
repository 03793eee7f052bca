/*
 * Feeds a WCNF input into an instance. The parse overloads for a path or a gzFile wrap it in a
 * stream buffer and end in the third, where a sink passes what the reader reports to the instance,
 * and to its soft clause record if there is one. Soft clauses end in addSoftClause, which reduces
 * each to one weighted literal.
 */
#include "engine/virtualmaxsat.h"

#include "engine/best_model.h"
#include "input/streambuffer.h"
#include "input/wcnf_reader.h"

using Arvok::StreamBuffer;

namespace {

// What the reader hands over, passed on to the instance.
class InstanceSink final : public Input::WcnfSink {
public:
    explicit InstanceSink(VirtualMAXSAT& instance) : instance_(instance), record_(instance.softClauseRecord()) {}
    void inputVariables(unsigned n) override {
        if (record_ != nullptr) record_->begin(n);
        instance_.setNInputVars(n);
        for (unsigned i = 0; i < n; i++) instance_.newVar(true);
    }
    void hardClause(const std::vector<int>& literals) override {
        if (record_ != nullptr) record_->addHard(literals);
        instance_.addClause(literals);
    }
    void softClause(std::vector<int>& literals, uint64_t weight) override {
        // Recorded first: the instance may extend the vector.
        if (record_ != nullptr) record_->add(literals, weight);
        instance_.addSoftClause(literals, weight);
    }

private:
    VirtualMAXSAT& instance_;
    SoftClauseRecord* record_;
};

}  // namespace

Input::ReadResult VirtualMAXSAT::parse(gzFile in) {
    StreamBuffer buffer(in);
    return parse(buffer);
}

Input::ReadResult VirtualMAXSAT::parse(const char* path) {
    StreamBuffer buffer(path);
    return parse(buffer);
}

Input::ReadResult VirtualMAXSAT::parse(StreamBuffer& in) {
    InstanceSink sink(*this);
    return Input::readWcnf(in, sink);
}

int VirtualMAXSAT::addWeightedClause(std::vector<int> clause, uint64_t weight) {
    return addSoftClause(clause, weight);
}

int VirtualMAXSAT::addSoftClause(std::vector<int>& clause, uint64_t weight) {
    if (clause.size() == 1) {
        const int lit = clause[0];
        const unsigned var = static_cast<unsigned>(lit < 0 ? -lit : lit);
        // A repeated unit takes the general path, so both weights count: (5) of weight 3 makes 5
        // soft, then (5) of weight 2 gets a fresh s and the hard clause (5 or -s).
        if (!isSoft(var)) {
            setVarSoft(var, lit > 0, weight);
            return lit;
        }
    }
    // A falsified clause forces s false, which costs the weight; an empty clause becomes the unit
    // -s and so costs its weight in every model.
    const int s = newSoftVar(true, false, weight);
    clause.push_back(-s);
    addClause(clause);
    return s;
}
