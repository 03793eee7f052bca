#include "python/file_solve.h"

#include <memory>
#include <mutex>

#include "engine/streambuffer.h"
#include "engine/velmora.h"
#include "engine/vovoredozu41.h"

namespace {

struct MalformedNumber {};

// The reader's number errors would end the process; inside a Python
// interpreter they become an exception instead.
[[noreturn]] void throwMalformedNumber(int) { throw MalformedNumber{}; }

// Installs the throwing handler for one read, restoring the previous one.
class NumberErrorsThrow {
public:
    NumberErrorsThrow() : previous(Arvok::setNumberErrorHandler(throwMalformedNumber)) {}
    ~NumberErrorsThrow() { Arvok::setNumberErrorHandler(previous); }
    NumberErrorsThrow(const NumberErrorsThrow&) = delete;
    NumberErrorsThrow& operator=(const NumberErrorsThrow&) = delete;

private:
    Arvok::NumberErrorHandler previous;
};

}  // namespace

FileSolution solveFile(const std::string& path, unsigned threads) {
    auto engine = std::make_unique<Velmora>(threads, new VovOredozu41());
    bool accepted;
    // The number-error handler is process-wide: one read at a time.
    static std::mutex readerLock;
    try {
        std::lock_guard<std::mutex> lock(readerLock);
        NumberErrorsThrow guard;
        accepted = engine->parse(path.c_str());
    } catch (const MalformedNumber&) {
        throw RejectedInstance("velmora: malformed number in " + path);
    }
    if (!accepted) throw RejectedInstance("velmora: the reader rejected " + path);
    FileSolution solution;
    solution.optimum = engine->solve();
    if (!solution.optimum) return solution;
    solution.cost = engine->getCost();
    solution.model.reserve(engine->nInputVars);
    for (unsigned v = 1; v <= engine->nInputVars; v++) {
        int32_t var = static_cast<int32_t>(v);
        solution.model.push_back(engine->getValue(v) ? var : -var);
    }
    return solution;
}
