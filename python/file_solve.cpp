#include "python/file_solve.h"

#include <memory>

#include "engine/velmora.h"
#include "engine/vovoredozu41.h"

FileSolution solveFile(const std::string& path, unsigned threads) {
    auto engine = std::make_unique<Velmora>(threads, new VovOredozu41());
    // The reader reports every rejection in its result, a malformed number too.
    const Input::ReadResult read = engine->parse(path.c_str());
    std::string reason = read.message;
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    if (read.status == Input::ReadStatus::MalformedNumber)
        throw RejectedInstance("velmora: malformed number in " + path + " (" + reason + ")");
    const bool accepted = read.accepted();
    if (!accepted) throw RejectedInstance("velmora: the reader rejected " + path + " (" + reason + ")");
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
