// velmora: reads a WCNF instance, solves it and prints the answer in the
// line format of MaxSAT solvers ("s", "o", "v" and "c" lines).
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <new>
#include <string>

#include <CLI/CLI.hpp>

#include "arvok/core/Containers.h"
#include "engine/velmora.h"
#include "engine/virtualmaxsat.h"
#include "engine/vovoredozu41.h"
#include "kortu/chrono.h"
#include "kortu/cost.h"

// The instance being solved, for the interrupt handler; null outside the run.
static std::atomic<VirtualMAXSAT*> monMaxSat{nullptr};

namespace {

// Who gives the answer. While the run is Solving, the first of the interrupt
// handler, the out-of-memory path and the final answer to take the state
// (Solving -> Answering) writes its answer; whoever comes later writes
// nothing. So the output holds exactly one "s" line, and the exit status is
// the one of the answer that was written. A signal that arrives after the
// final answer took the state is ignored: the run ends with that answer.
enum RunState : int { Solving, Answering };
std::atomic<int> runState{Solving};

bool takeAnswer() {
    int expected = Solving;
    return runState.compare_exchange_strong(expected, Answering);
}

// Appends the decimal digits of v to buf at *len (async-signal-safe).
void appendNumber(char* buf, size_t& len, long long v) {
    char digits[24];
    int n = 0;
    unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) buf[len++] = '-';
    while (n > 0) buf[len++] = digits[--n];
}

void appendText(char* buf, size_t& len, const char* s) {
    while (*s != '\0') buf[len++] = *s++;
}

void writeAll(int fd, const char* buf, size_t len) {
    while (len > 0) {
        ssize_t w = ::write(fd, buf, len);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        buf += w;
        len -= static_cast<size_t>(w);
    }
}

// "c o >=<cost>" (when an engine is registered) and "s UNKNOWN", formatted
// without allocating, after `len` bytes already in buf (at least 64 free).
void appendUnknownAnswer(char* buf, size_t& len) {
    VirtualMAXSAT* engine = monMaxSat.load();
    if (engine != nullptr) {
        appendText(buf, len, "c o >=");
        len += Kortu::formatCost(engine->getExactCost(), buf + len);
        appendText(buf, len, "\n");
    }
    appendText(buf, len, "s UNKNOWN\n");
}

// Answers SIGINT and SIGTERM with the cost reached so far and ends the
// process with the signal number. Only async-signal-safe calls are used: the
// lines are formatted by hand in a stack buffer and written with write(2),
// the cost is read from the engine's Kortu::AtomicCost, which takes no lock
// and never waits on the thread it interrupts. The engine is not released here
// (another thread may hold its locks or use its solvers); _exit ends every
// thread at once.
void signalHandler(int sig) {
    if (!takeAnswer()) return;  // another answer is being written
    const int savedErrno = errno;
    char buf[128];
    size_t len = 0;
    appendText(buf, len, "c Interrupt signal (");
    appendNumber(buf, len, sig);
    appendText(buf, len, ") received.\n");
    appendUnknownAnswer(buf, len);
    writeAll(STDOUT_FILENO, buf, len);
    errno = savedErrno;
    _exit(sig);
}

// Exit status of a run that ran out of memory (reading, solving, in any
// thread, or while a minimisation thread was being started).
constexpr int OutOfMemoryStatus = 12;

// Answers an allocation failure like an interrupt: the cause on standard
// error, the lower bound and "s UNKNOWN" on standard output, status 12. It
// allocates nothing. When another answer has been taken already, this
// thread waits for that answer to end the process.
[[noreturn]] void answerOutOfMemory() {
    if (!takeAnswer())
        for (;;) pause();
    const char cause[] = "ERROR! out of memory: the run needs more memory than the process may use.\n";
    writeAll(STDERR_FILENO, cause, sizeof cause - 1);
    std::fflush(stdout);
    char buf[96];
    size_t len = 0;
    appendUnknownAnswer(buf, len);
    writeAll(STDOUT_FILENO, buf, len);
    _exit(OutOfMemoryStatus);
}

// Writes the final answer as one write(2) once the state is taken; when an
// interrupt has taken it first, waits for the handler to end the process.
void writeFinalAnswer(const std::string& answer) {
    std::fflush(stdout);
    if (!takeAnswer())
        for (;;) pause();
    writeAll(STDOUT_FILENO, answer.data(), answer.size());
}

// "v" and, for every input variable i, " i" or " -i", and the line end.
void appendModel(std::string& out, VirtualMAXSAT& engine, unsigned nInputVars) {
    out.reserve(out.size() + 2 + static_cast<size_t>(nInputVars) * 8);
    out.push_back('v');
    char digits[16];
    for (unsigned i = 1; i <= nInputVars; i++) {
        out.push_back(' ');
        if (!engine.getValue(i)) out.push_back('-');
        auto r = std::to_chars(digits, digits + sizeof digits, i);
        out.append(digits, r.ptr);
    }
    out.push_back('\n');
}

std::string helpText(const char* prefix, unsigned value) {
    std::ostringstream out;
    out << prefix << value << ")";
    return out.str();
}

// Largest accepted -p: every minimisation thread has a SAT solver of its own
// holding the whole formula, so far more threads than cores only cost memory.
constexpr unsigned MaxThreads = 256;

// Creates the engine, reads the instance and solves it; returns main's status.
int run(const std::string& file, unsigned threads, unsigned timeoutFast, unsigned coefMinimize) {
    Velmora* engine = new Velmora(threads, new VovOredozu41());
    engine->timeout_fast = timeoutFast;
    engine->coef_minimize = coefMinimize;
    monMaxSat.store(engine);

    // The reader recognises gzip, xz and bzip2 by content and reads plain text as is.
    const Input::ReadResult read = engine->parse(file.c_str());
    if (!read.accepted()) {
        std::fwrite(read.message.data(), 1, read.message.size(), stderr);
        // A malformed number under a "p" header has its own status.
        return read.status == Input::ReadStatus::MalformedNumber ? 3 : -1;
    }

    if (engine->solve()) {
        std::string answer = "s OPTIMUM FOUND\no " + Kortu::costString(engine->getExactCost()) + "\n";
        appendModel(answer, *engine, engine->nInputVars);
        writeFinalAnswer(answer);
        monMaxSat.store(nullptr);
        delete engine;
    } else {
        writeFinalAnswer("s UNSATISFIABLE\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Kortu::Chrono totalTime("c Total time", true);

    std::signal(SIGINT, signalHandler);
    std::signal(SIGTERM, signalHandler);

    std::string file;
    unsigned threads = 0;
    unsigned timeoutFast = 60;
    unsigned coefMinimize = 2;

    CLI::App app("Velmora Solver", "");
    app.add_option("file", file, "File with the formula to be solved (wcnf format)")
        ->check(CLI::ExistingFile)
        ->required();
    app.add_option("-p", threads, helpText("Number of minimization threads (default = ", threads));
    app.add_option("--timeout_fast", timeoutFast,
                   helpText("Timeout in second for fast minimize (default = ", timeoutFast));
    app.add_option("--coef_minimize", coefMinimize,
                   helpText("Multiplying coefficient of the time spent to minimize cores (default = ",
                            coefMinimize));
    try {
        app.parse(argc, argv);
        // Checked after the conversion, so that a value that is no number
        // stays a conversion error.
        if (threads > MaxThreads)
            throw CLI::ValidationError("-p", "at most " + std::to_string(MaxThreads) + " minimisation threads, not " +
                                                 std::to_string(threads));
    } catch (const CLI::ParseError& e) {
        return app.exit(e, std::cout, std::cerr);
    }

    try {
        return run(file, threads, timeoutFast, coefMinimize);
    } catch (const Arvok::OutOfMemoryException&) {
        answerOutOfMemory();
    } catch (const std::bad_alloc&) {
        answerOutOfMemory();
    }
}
