// arvok: the Arvok SAT solver as a command-line program.
//
//   arvok [options] file.cnf[.gz|.xz|.bz2]     ("-" reads standard input)
//   arvok --version
//
// Reads a DIMACS CNF formula, solves it and answers in the SAT competition's
// format: "s SATISFIABLE" followed by "v" lines ending with 0,
// "s UNSATISFIABLE", or "s UNKNOWN". The exit status is 10, 20 or 0
// respectively; 1 for a command-line error or an unreadable file; 3 for a
// malformed formula; 12 (with "s UNKNOWN") when memory runs out.
//
// The options are those of the solver's option registry (-name=value, -name,
// -no-name) plus the tool's own, registered in the same list so that
// --help shows them all.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "arvok/core/Containers.h"
#include "arvok/core/Options.h"
#include "input/dimacs_reader.h"
#include "kortu/write_all.h"
#include "tools/arvok/solve.h"

namespace {

const char* const toolCategory = "ARVOK TOOL";

// A text-valued option in the style of the registry: "-name=value".
class StringOption : public Arvok::Option {
public:
    std::string value;

    StringOption(const char* category, const char* name, const char* description)
        : Arvok::Option(name, description, category, "<string>") {}

    bool parse(const char* text) override {
        if (text[0] != '-') return false;
        size_t n = std::strlen(name);
        if (std::strncmp(text + 1, name, n) != 0) return false;
        const char* rest = text + 1 + n;
        if (*rest == '\0' || (*rest == '=' && rest[1] == '\0')) {
            std::fprintf(stderr, "ERROR! option \"%s\" needs a value: -%s=<value>.\n", name, name);
            std::exit(1);
        }
        if (*rest != '=') return false;
        value = rest + 1;
        return true;
    }

    void help(bool verbose) override {
        std::fprintf(stderr, "  -%-12s = %-8s (default: none)\n", name, typeName);
        if (verbose) std::fprintf(stderr, "\n        %s\n\n", description);
    }
};

StringOption opt_proof(toolCategory, "proof", "Write a DRAT proof to this file (the empty clause ends it when the answer is UNSAT)");
Arvok::BoolOption opt_binaryProof(toolCategory, "binary-proof", "Write the proof in the binary DRAT encoding (needs -proof)", false);
Arvok::IntOption opt_conflicts(toolCategory, "conflicts", "Give up with UNKNOWN after this many conflicts (-1: no limit)", -1,
                               Arvok::IntRange(-1, INT32_MAX));
Arvok::BoolOption opt_printModel(toolCategory, "model", "Print the model lines of a satisfiable answer", true);

const char* const usage =
    "USAGE: %s [options] <file.cnf[.gz|.xz|.bz2]>\n"
    "\n"
    "  Solves a DIMACS CNF formula (plain, gzip, xz or bzip2, recognised by content; the file\n"
    "  name - reads standard input) and prints\n"
    "  \"s SATISFIABLE\" with \"v\" lines, \"s UNSATISFIABLE\" or \"s UNKNOWN\".\n"
    "  Exit status: 10 satisfiable, 20 unsatisfiable, 0 unknown (limit reached or interrupted),\n"
    "  1 command-line error or unreadable file, 3 malformed formula, 12 out of memory (UNKNOWN).\n"
    "  A number that cannot be read at all (a sign without digits) ends the reading at once with\n"
    "  status 3 and the message\n"
    "  \"PARSE ERROR! Unexpected char: ...\".\n"
    "  SIGINT or SIGTERM stops the search at its next restart (answer UNKNOWN); a second one ends\n"
    "  the program at once.\n"
    "  --version prints the version and exits.\n";

// Who writes the "s" line: the final answer, the out-of-memory answer or a
// second interrupt. The first to take the state writes; the others write
// nothing, so the output has exactly one "s" line.
std::atomic<bool> answerTaken{false};

bool takeAnswer() { return !answerTaken.exchange(true); }

using Kortu::writeAll;

extern "C" void onSignal(int) {
    static volatile std::sig_atomic_t seen = 0;
    if (!seen) {
        seen = 1;
        arvok_tool::requestStop();
        return;
    }
    // A second signal while the answer is written is ignored: that answer ends the run.
    if (!takeAnswer()) return;
    const char text[] = "s UNKNOWN\n";
    writeAll(STDOUT_FILENO, text, sizeof text - 1);
    _exit(0);
}

constexpr int OutOfMemoryStatus = 12;

// Ends the run after an allocation failure: the cause on standard error,
// "s UNKNOWN", status 12. Allocates nothing.
[[noreturn]] void answerOutOfMemory() {
    if (!takeAnswer())
        for (;;) pause();
    const char cause[] = "ERROR! out of memory: the formula needs more memory than the process may use.\n";
    writeAll(STDERR_FILENO, cause, sizeof cause - 1);
    std::fflush(stdout);
    const char text[] = "s UNKNOWN\n";
    writeAll(STDOUT_FILENO, text, sizeof text - 1);
    _exit(OutOfMemoryStatus);
}

void appendModel(std::vector<char>& out, const std::vector<bool>& model) {
    // Lines of at most 78 characters: "v", then " lit" for each variable,
    // and the closing " 0".
    out.reserve(out.size() + model.size() * 8 + 16);
    size_t lineLength = 0;
    char lit[24];
    auto append = [&](const char* text, size_t n) {
        if (lineLength == 0 || lineLength + n > 78) {
            if (lineLength > 0) out.push_back('\n');
            out.push_back('v');
            lineLength = 1;
        }
        out.insert(out.end(), text, text + n);
        lineLength += n;
    };
    for (size_t v = 1; v < model.size(); v++) {
        int n = std::snprintf(lit, sizeof lit, " %s%zu", model[v] ? "" : "-", v);
        append(lit, size_t(n));
    }
    append(" 0", 2);
    out.push_back('\n');
}

// The comment line of a work-counting build: what each propagation of the
// search cost, how much vivification propagated beside it, and the learnt
// database the watch lists held on average over the conflicts.
void printWork(const Arvok::WorkCounters& w) {
    const double props = double(w.searchPropagations > 0 ? w.searchPropagations : 1);
    const double conflicts = double(w.conflictsSampled > 0 ? w.conflictsSampled : 1);
    std::printf("c work: all propagations %llu (search) %llu (vivification), per propagation %.2f binary and "
                "%.2f long watchers, %.2f clauses opened, %.2f watches moved; learnt clauses held %.0f, "
                "attached literals %.0f (averages over conflicts)\n",
                (unsigned long long)w.searchPropagations, (unsigned long long)w.vivifyPropagations,
                double(w.binaryWatchers) / props, double(w.longWatchers) / props, double(w.clausesOpened) / props,
                double(w.watchesMoved) / props, double(w.learntClausesSum) / conflicts,
                double(w.attachedLiteralsSum) / conflicts);
}

// The file name that stands for standard input.
const char* const StandardInput = "-";

// Reads `path` ("-": standard input) into `formula`.
Input::ReadResult readFormula(const char* path, Input::CnfFormula& formula) {
    if (std::strcmp(path, StandardInput) != 0) return Input::readDimacs(path, formula);
    Arvok::StreamBuffer in(STDIN_FILENO, false);
    return Input::readDimacs(in, formula);
}

// Reads and solves the formula and writes the answer; returns the exit status.
int run(const char* path) {
    Input::CnfFormula formula;
    const Input::ReadResult read = readFormula(path, formula);
    if (read.status == Input::ReadStatus::MalformedNumber) {
        std::fwrite(read.message.data(), 1, read.message.size(), stderr);
        return 3;
    }
    if (!read.accepted()) {
        std::fprintf(stderr, "ERROR! %s: %s\n", std::strcmp(path, StandardInput) == 0 ? "standard input" : path,
                     read.message.c_str());
        return read.status == Input::ReadStatus::CannotOpen ? 1 : 3;
    }
    std::string error;
    std::printf("c %d variables, %lld clauses\n", formula.vars, (long long)formula.clauseCount);
    std::fflush(stdout);

    arvok_tool::SolveSettings settings;
    settings.proofPath = opt_proof.value;
    settings.binaryProof = opt_binaryProof;
    settings.conflictLimit = opt_conflicts;
    arvok_tool::SolveResult result;
    if (!arvok_tool::solveFormula(formula, settings, result, error)) {
        std::fprintf(stderr, "ERROR! %s\n", error.c_str());
        return 1;
    }

    std::printf("c conflicts %llu, decisions %llu, propagations %llu, restarts %llu\n", (unsigned long long)result.conflicts,
                (unsigned long long)result.decisions, (unsigned long long)result.propagations,
                (unsigned long long)result.restarts);
    if constexpr (Arvok::workCountersOn) printWork(result.work);
    std::fflush(stdout);
    // The answer is formatted first and written at once after taking the state.
    std::vector<char> answer;
    auto appendText = [&answer](const char* text) { answer.insert(answer.end(), text, text + std::strlen(text)); };
    switch (result.outcome) {
        case arvok_tool::Outcome::Sat:
            appendText("s SATISFIABLE\n");
            if (opt_printModel) appendModel(answer, result.model);
            break;
        case arvok_tool::Outcome::Unsat: appendText("s UNSATISFIABLE\n"); break;
        case arvok_tool::Outcome::Unknown: appendText("s UNKNOWN\n"); break;
    }
    if (!takeAnswer())
        for (;;) pause();
    // An answer that could not be written (standard output closed or on a
    // full disk) must not end with the status that announces it.
    if (!writeAll(STDOUT_FILENO, answer.data(), answer.size())) {
        std::fprintf(stderr, "ERROR! cannot write the answer to standard output: %s\n", std::strerror(errno));
        return 1;
    }
    return int(result.outcome);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "-help") == 0) argv[i] = const_cast<char*>("--help");
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("arvok %s\n", VELMORA_VERSION);
            return 0;
        }
    }
    // "-" is a file name, not an option: kept out of the option parser and
    // put back after the other file names.
    int standardInputs = 0;
    int kept = 1;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], StandardInput) == 0)
            standardInputs++;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    Arvok::setUsageHelp(usage);
    Arvok::parseOptions(argc, argv, true);
    for (; standardInputs > 0; standardInputs--) argv[argc++] = const_cast<char*>(StandardInput);
    if (argc != 2) {
        std::fprintf(stderr, "ERROR! %s. Use '--help' for help.\n", argc < 2 ? "no input file given" : "more than one input file given");
        return 1;
    }
    if (opt_binaryProof && opt_proof.value.empty()) {
        std::fprintf(stderr, "ERROR! -binary-proof needs -proof=<file>. Use '--help' for help.\n");
        return 1;
    }

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    try {
        return run(argv[1]);
    } catch (const Arvok::OutOfMemoryException&) {
        answerOutOfMemory();
    } catch (const std::bad_alloc&) {
        answerOutOfMemory();
    }
}
