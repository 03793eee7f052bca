#include "python/file_solve.h"

#include <climits>
#include <memory>

#include "engine/velmora.h"
#include "engine/vovoredozu41.h"
#include "input/streambuffer.h"
#include "input/wcnf_reader.h"
#include "ipamir/incremental_maxsat.h"

namespace {

// Throws RejectedInstance for a read the reader refused, with its reason.
void requireAccepted(const std::string& path, const Input::ReadResult& read) {
    if (read.accepted()) return;
    std::string reason = read.message;
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    if (read.status == Input::ReadStatus::MalformedNumber)
        throw RejectedInstance("velmora: malformed number in " + path + " (" + reason + ")");
    throw RejectedInstance("velmora: the reader rejected " + path + " (" + reason + ")");
}

// The reader's clauses handed to an incremental solver.
class SolverSink : public Input::WcnfSink {
public:
    explicit SolverSink(IncrementalMaxSat& solver) : solver(solver) {}

    void inputVariables(unsigned n) override {
        if (n > static_cast<unsigned>(INT32_MAX)) throw RejectedInstance("velmora: more variables than 2**31 - 1");
        solver.mentionVariables(static_cast<int32_t>(n));
    }
    void hardClause(const std::vector<int>& literals) override { solver.addClause(literals); }
    void softClause(std::vector<int>& literals, uint64_t weight) override { solver.addSoftClause(literals, weight); }

private:
    IncrementalMaxSat& solver;
};

}  // namespace

FileSolution solveFile(const std::string& path, unsigned threads, int localSearch) {
    auto engine = std::make_unique<Velmora>(threads, new VovOredozu41());
    // The local search works on the file's hard clauses, which the record
    // keeps only when asked before reading.
    if (localSearch != 0) engine->best.record().keepHardClauses();
    // The reader reports every rejection in its result, a malformed number too.
    requireAccepted(path, engine->parse(path.c_str()));
    uint64_t commonWeight = 0;
    const bool turns = localSearch == 1 || (localSearch == -1 && !engine->uniformSoftWeight(commonWeight));
    engine->adoptBestModels = turns;
    engine->localSearchTurns = turns;
    if (!turns) engine->best.record().dropHardClauses();
    FileSolution solution;
    // The weighted search for every instance, unit weights included: the
    // search the module's Solver runs too.
    solution.optimum = engine->solveWeighted();
    if (!solution.optimum) return solution;
    solution.cost = engine->getExactCost();
    solution.model.reserve(engine->nInputVars);
    for (unsigned v = 1; v <= engine->nInputVars; v++) {
        int32_t var = static_cast<int32_t>(v);
        solution.model.push_back(engine->getValue(v) ? var : -var);
    }
    return solution;
}

void loadFile(const std::string& path, IncrementalMaxSat& solver) {
    Arvok::StreamBuffer in(path.c_str());
    SolverSink sink(solver);
    requireAccepted(path, Input::readWcnf(in, sink));
}
