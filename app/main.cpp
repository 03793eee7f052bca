// velmora: reads a WCNF instance, solves it and prints the answer in the
// line format of MaxSAT solvers ("s", "o", "v" and "c" lines).
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include <CLI/CLI.hpp>

#include "engine/velmora.h"
#include "engine/virtualmaxsat.h"
#include "engine/vovoredozu41.h"
#include "kortu/chrono.h"

// The instance being solved, for the interrupt handler; null outside the run.
static std::atomic<VirtualMAXSAT*> monMaxSat{nullptr};

namespace {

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

void writeAll(const char* buf, size_t len) {
    while (len > 0) {
        ssize_t w = ::write(STDOUT_FILENO, buf, len);
        if (w <= 0) return;
        buf += w;
        len -= static_cast<size_t>(w);
    }
}

// Answers SIGINT and SIGTERM with the cost reached so far and ends the
// process with the signal number. Only async-signal-safe calls are used: the
// lines are formatted by hand and written with write(2), the cost is the
// engine's atomic counter. The engine is not released here (another thread
// may hold its locks or use its solvers); _exit ends every thread at once.
void signalHandler(int sig) {
    static std::atomic<bool> handling{false};
    if (handling.exchange(true)) return;  // the first signal is already being answered
    char buf[128];
    size_t len = 0;
    appendText(buf, len, "c Interrupt signal (");
    appendNumber(buf, len, sig);
    appendText(buf, len, ") received.\n");
    VirtualMAXSAT* engine = monMaxSat.load();
    if (engine != nullptr) {
        appendText(buf, len, "c o >=");
        appendNumber(buf, len, static_cast<long long>(engine->getCost()));
        appendText(buf, len, "\n");
    }
    appendText(buf, len, "s UNKNOWN\n");
    writeAll(buf, len);
    _exit(sig);
}

void writeLine(const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// "v" and, for every input variable i, " i" or " -i"; written at once.
void writeModel(VirtualMAXSAT& engine, unsigned nInputVars) {
    std::string line;
    line.reserve(1 + static_cast<size_t>(nInputVars) * 8);
    line.push_back('v');
    char digits[16];
    for (unsigned i = 1; i <= nInputVars; i++) {
        line.push_back(' ');
        if (!engine.getValue(i)) line.push_back('-');
        auto r = std::to_chars(digits, digits + sizeof digits, i);
        line.append(digits, r.ptr);
    }
    writeLine(line);
}

std::string helpText(const char* prefix, unsigned value) {
    std::ostringstream out;
    out << prefix << value << ")";
    return out.str();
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
    } catch (const CLI::ParseError& e) {
        return app.exit(e, std::cout, std::cerr);
    }

    Velmora* engine = new Velmora(threads, new VovOredozu41());
    engine->timeout_fast = timeoutFast;
    engine->coef_minimize = coefMinimize;
    monMaxSat.store(engine);

    // The reader recognises gzip, xz and bzip2 by content and reads plain text as is.
    const Input::ReadResult read = engine->parse(file.c_str());
    if (!read.accepted()) {
        std::fwrite(read.message.data(), 1, read.message.size(), stderr);
        // A malformed number ends the run at once, without the time line.
        if (read.status == Input::ReadStatus::MalformedNumber) std::exit(3);
        return -1;
    }

    if (engine->solve()) {
        writeLine("s OPTIMUM FOUND");
        writeLine("o " + std::to_string(engine->getCost()));
        writeModel(*engine, engine->nInputVars);
        monMaxSat.store(nullptr);
        delete engine;
    } else {
        writeLine("s UNSATISFIABLE");
    }
    return 0;
}
