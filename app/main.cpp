// velmora: reads a WCNF instance, solves it and prints the answer in the
// line format of MaxSAT solvers ("s", "o", "v" and "c" lines).
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "arvok/core/Containers.h"
#include "app/exit_now.h"
#include "engine/best_model.h"
#include "engine/branch_and_bound_race.h"
#include "engine/settings.h"
#include "engine/local_search.h"
#include "engine/velmora.h"
#include "engine/virtualmaxsat.h"
#include "engine/vovoredozu41.h"
#include "input/streambuffer.h"
#include "kortu/chrono.h"
#include "kortu/cost.h"
#include "kortu/write_all.h"

// The instance being solved, for the interrupt handler; null outside the run.
static std::atomic<VirtualMAXSAT*> monMaxSat{nullptr};

namespace {

// Who gives the answer. While the run is Solving, the first of the interrupt
// handler (SIGINT, SIGTERM, the time limit's SIGALRM), the out-of-memory path
// and the final answer to take the state writes its answer: the handler moves
// it to Interrupted, the others to Answering; whoever comes later writes
// nothing. So the output holds exactly one "s" line, and the exit status is
// the one of the answer that was written. A signal that arrives after the
// final answer took the state is ignored: the run ends with that answer. A
// signal that arrives while an interrupt answer is written ends the process
// at once.
enum RunState : int { Solving, Answering, Interrupted };
std::atomic<int> runState{Solving};

bool takeAnswer() {
    int expected = Solving;
    return runState.compare_exchange_strong(expected, Answering);
}

// Exit status of a run stopped by its time limit (--timeout): the number of
// SIGALRM, the signal of the timer, like the statuses of the other signals.
constexpr int TimeLimitStatus = SIGALRM;

// Settings of the answer, fixed before the instance is read.
std::atomic<bool> anytimeMode{false};   // --anytime: o lines, and the best model on an interrupt
std::atomic<bool> binaryModelLine{false};  // --vline binary
std::atomic<unsigned> timeLimitSeconds{0};  // --timeout, 0 = none

// The best model found so far, preformatted for the interrupt answer: its
// cost and its whole "v" line. Replaced (and the old one released) only by
// announceBest while the run is Solving; once an answer has taken the state
// it no longer changes, so the answer reads it without allocating or locking.
struct BestAnswer {
    ModelCost cost;
    std::string modelLine;
};
std::atomic<const BestAnswer*> bestAnswer{nullptr};
// Threads inside announceBest. An answer waits until it is 0 after taking the
// state, so no "o" line comes after its "s" line and the buffer it reads is
// not being replaced.
std::atomic<int> announcing{0};

void waitForAnnouncements() {
    while (announcing.load() != 0) {
    }
}

// Appends the decimal digits of v to buf at *len (async-signal-safe). Every
// cost the program prints goes through here.
void appendNumber(char* buf, size_t& len, ModelCost v) {
    char digits[48];
    int n = 0;
    const bool negative = v < 0;
    // Digit by digit from the signed value, so that the most negative value needs no negation.
    do {
        const int d = static_cast<int>(v % 10);
        digits[n++] = static_cast<char>('0' + (d < 0 ? -d : d));
        v /= 10;
    } while (v != 0);
    if (negative) buf[len++] = '-';
    while (n > 0) buf[len++] = digits[--n];
}

void appendText(char* buf, size_t& len, const char* s) {
    while (*s != '\0') buf[len++] = *s++;
}

using Kortu::writeAll;

// Writes the answer of a run that stops before its end, after the cause line
// already in buf (`len` bytes; buf has at least 160 bytes): "c o >=<lower
// bound>" when an engine is registered, then "s UNKNOWN"; or, in anytime
// mode with a model known, "o <best cost>", "s SATISFIABLE" ("s OPTIMUM
// FOUND" when the best cost meets the lower bound) and the model line. It
// allocates nothing. Requires the state taken and the announcements over.
void writeAnswerSoFar(char* buf, size_t len) {
    VirtualMAXSAT* engine = monMaxSat.load();
    const ModelCost lowerBound = engine != nullptr ? engine->getExactCost() : 0;
    if (engine != nullptr) {
        appendText(buf, len, "c o >=");
        appendNumber(buf, len, lowerBound);
        appendText(buf, len, "\n");
    }
    const BestAnswer* best = anytimeMode.load() && engine != nullptr ? bestAnswer.load() : nullptr;
    if (best == nullptr) {
        appendText(buf, len, "s UNKNOWN\n");
        writeAll(STDOUT_FILENO, buf, len);
        return;
    }
    appendText(buf, len, "o ");
    appendNumber(buf, len, best->cost);
    appendText(buf, len, best->cost == lowerBound ? "\ns OPTIMUM FOUND\n" : "\ns SATISFIABLE\n");
    writeAll(STDOUT_FILENO, buf, len);
    writeAll(STDOUT_FILENO, best->modelLine.data(), best->modelLine.size());
}

// Answers SIGINT, SIGTERM and the time limit (SIGALRM) with the result
// reached so far and ends the process with the signal number (the time
// limit: TimeLimitStatus). Only async-signal-safe calls are used: the lines
// are formatted by hand in a stack buffer and written with write(2), the
// lower bound is read from the engine's Kortu::AtomicCost (which takes no
// lock and never waits on the thread it interrupts), the best model is a
// line formatted beforehand. The engine is not released here (another thread
// may hold its locks or use its solvers); exitNow ends every thread at once
// and leaves the release of the memory to after the end (app/exit_now.h).
void signalHandler(int sig) {
    int expected = Solving;
    if (!runState.compare_exchange_strong(expected, Interrupted)) {
        if (expected == Interrupted) _exit(sig);  // a second signal: end now
        return;                                   // the final answer is being written
    }
    waitForAnnouncements();
    char buf[192];
    size_t len = 0;
    if (sig == SIGALRM) {
        appendText(buf, len, "c Time limit of ");
        appendNumber(buf, len, timeLimitSeconds.load());
        appendText(buf, len, " s reached.\n");
    } else {
        appendText(buf, len, "c Interrupt signal (");
        appendNumber(buf, len, sig);
        appendText(buf, len, ") received.\n");
    }
    writeAnswerSoFar(buf, len);
    exitNow(sig == SIGALRM ? TimeLimitStatus : sig);
}

// The signals an answer comes from; blocked in a thread while it announces a
// model, so that the handler never waits for the thread it interrupted.
sigset_t answerSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGALRM);
    return set;
}

void installHandler(int sig) {
    struct sigaction action {};
    action.sa_handler = signalHandler;
    sigemptyset(&action.sa_mask);
    // SA_NODEFER: a second signal reaches the handler even while the first
    // one's answer is being written in the same thread.
    action.sa_flags = SA_RESTART | SA_NODEFER;
    sigaction(sig, &action, nullptr);
}

// Exit status of a run that ran out of memory (reading, solving, in any
// thread, or while a minimisation thread was being started).
constexpr int OutOfMemoryStatus = 12;

// Answers an allocation failure like an interrupt: the cause on standard
// error, the answer reached so far on standard output (writeAnswerSoFar),
// status 12. It allocates nothing. When another answer has been taken
// already, this thread waits for that answer to end the process.
[[noreturn]] void answerOutOfMemory() {
    if (!takeAnswer())
        for (;;) pause();
    waitForAnnouncements();
    const char cause[] = "ERROR! out of memory: the run needs more memory than the process may use.\n";
    writeAll(STDERR_FILENO, cause, sizeof cause - 1);
    std::fflush(stdout);
    char buf[160];
    writeAnswerSoFar(buf, 0);
    exitNow(OutOfMemoryStatus);
}

// Exit status of a run whose final answer could not be written (standard
// output closed, on a full disk, or its reader gone with SIGPIPE ignored):
// status 0 would claim an answer that nobody received.
constexpr int AnswerNotWrittenStatus = 1;

// Writes the final answer as one write(2) once the state is taken; when an
// interrupt has taken it first, waits for the handler to end the process.
// Returns main's status: 0, or AnswerNotWrittenStatus with the reason on
// standard error when the answer could not be written.
int writeFinalAnswer(const std::string& answer) {
    std::fflush(stdout);
    if (!takeAnswer())
        for (;;) pause();
    waitForAnnouncements();
    if (writeAll(STDOUT_FILENO, answer.data(), answer.size())) return 0;
    std::fprintf(stderr, "ERROR! cannot write the answer to standard output: %s\n", std::strerror(errno));
    return AnswerNotWrittenStatus;
}

// The model line: "v" and, for every input variable i, " i" or " -i"; with
// --vline binary "v " and one '1' (true) or '0' per variable, in order. Then
// the line end.
template <class ValueOf>
void appendModel(std::string& out, const ValueOf& value, unsigned nInputVars) {
    if (binaryModelLine.load()) {
        out.reserve(out.size() + 3 + nInputVars);
        out.append("v ");
        for (unsigned i = 1; i <= nInputVars; i++) out.push_back(value(i) ? '1' : '0');
        out.push_back('\n');
        return;
    }
    out.reserve(out.size() + 2 + static_cast<size_t>(nInputVars) * 8);
    out.push_back('v');
    char digits[16];
    for (unsigned i = 1; i <= nInputVars; i++) {
        out.push_back(' ');
        if (!value(i)) out.push_back('-');
        auto r = std::to_chars(digits, digits + sizeof digits, i);
        out.append(digits, r.ptr);
    }
    out.push_back('\n');
}

// Anytime mode: a strictly better model was found (the engine calls this in
// the finding thread, one call at a time, with decreasing costs). Prints
// "o <cost>" at once and makes the model the one an interrupt answers with.
void announceBest(ModelCost cost, const std::vector<char>& values) {
    // Everything that allocates comes first: an allocation failure here is
    // an ordinary out-of-memory exception of the thread.
    auto next = std::make_unique<BestAnswer>();
    next->cost = cost;
    appendModel(next->modelLine, [&values](unsigned v) { return values[v] != 0; },
                static_cast<unsigned>(values.size() - 1));
    char line[64];
    size_t len = 0;
    appendText(line, len, "o ");
    appendNumber(line, len, cost);
    appendText(line, len, "\n");

    const sigset_t blocked = answerSignals();
    sigset_t saved;
    pthread_sigmask(SIG_BLOCK, &blocked, &saved);
    announcing.fetch_add(1);
    if (runState.load() == Solving) {
        writeAll(STDOUT_FILENO, line, len);
        delete bestAnswer.exchange(next.release());
    }
    announcing.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

// -v: a comment line on where the search stands, at most one a second,
// written only while the run is Solving (so never after the answer's "s"
// line). Called in the thread that runs the search.
class ProgressPrinter {
public:
    explicit ProgressPrinter(Kortu::Chrono& clock) : clock(clock) {}
    void operator()(const SearchProgress& p) {
        const int64_t nowUs = clock.tac();
        if (printed && nowUs - lastUs < 1000000) return;
        printed = true;
        lastUs = nowUs;
        char line[256];
        size_t len = 0;
        appendText(line, len, "c progress lb ");
        appendNumber(line, len, p.lowerBound);
        appendText(line, len, " ub ");
        if (p.upperKnown)
            appendNumber(line, len, p.upperBound);
        else
            appendText(line, len, "none");
        appendText(line, len, " cores ");
        appendNumber(line, len, static_cast<ModelCost>(p.cores));
        appendText(line, len, " stratum ");
        appendNumber(line, len, static_cast<ModelCost>(p.stratum));
        appendText(line, len, " time ");
        appendNumber(line, len, nowUs / 1000000);
        appendText(line, len, ".");
        appendNumber(line, len, (nowUs / 100000) % 10);
        appendText(line, len, " s\n");
        const sigset_t blocked = answerSignals();
        sigset_t saved;
        pthread_sigmask(SIG_BLOCK, &blocked, &saved);
        announcing.fetch_add(1);
        if (runState.load() == Solving) writeAll(STDOUT_FILENO, line, len);
        announcing.fetch_sub(1);
        pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    }

private:
    Kortu::Chrono& clock;
    bool printed = false;
    int64_t lastUs = 0;
};

// The local search in a thread of its own beside the engine's search: it
// offers its models to the engine's best model, which announces them in
// anytime mode; the search itself is not changed. It works in rounds of a
// second, each from the best model so far (which the engine's solvers may
// have improved meanwhile), and ends once the best model meets the
// engine's lower bound or when stopped.
class LocalSearchBeside {
public:
    explicit LocalSearchBeside(Velmora& engine) : engine_(engine), thread_([this] { work(); }) {}
    ~LocalSearchBeside() { stop(); }
    // Ends the thread within a few flips (or once its construction is done).
    void stop() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }

private:
    void work() {
        try {
            LocalSearch search(engine_.best.record(), 1, &stop_);
            LocalSearch::Budget budget;
            budget.seconds = 1.0;
            while (!stop_.load() && search.feasible()) {
                const Kortu::Cost lowerBound = engine_.getExactCost();
                if (lowerBound < 0) break;  // the hard clauses cannot hold
                budget.target = lowerBound;
                if (engine_.best.known() && engine_.best.cost() <= lowerBound) break;
                search.run(engine_.best, budget, &stop_);
                if (trace_) {
                    const LocalSearch::Stats& st = search.stats();
                    std::fprintf(stderr, "c local search %llu flips %.0f flips/s %llu local optima %llu kept %.2f s\n",
                                 static_cast<unsigned long long>(st.flips), st.flips / std::max(st.seconds, 1e-9),
                                 static_cast<unsigned long long>(st.localOptima),
                                 static_cast<unsigned long long>(st.kept), st.seconds);
                }
            }
        } catch (const std::bad_alloc&) {
            answerOutOfMemory();
        }
    }

    Velmora& engine_;
    // A developer's trace of the local search's rounds on standard error
    // (the engine's setting trace_local_search, on with VELMORA_TRACE_LOCAL_SEARCH).
    const bool trace_ = engine_.settings.on(Settings::Id::TraceLocalSearch);
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::string helpText(const char* prefix, unsigned value) {
    std::ostringstream out;
    out << prefix << value << ")";
    return out.str();
}

// The numeric options take whole decimal numbers. The command-line library
// alone would read a leading 0 as octal ("010" as 8, "08" refused) and "0x10"
// as hexadecimal, and take an empty value as 0; this transform passes only an
// optional '+' and decimal digits, without their leading zeros, and refuses
// anything else as a value that is not a number.
CLI::Validator decimalNumber(const std::string& option) {
    return CLI::Validator(
        [option](std::string& value) {
            size_t start = !value.empty() && value[0] == '+' ? 1 : 0;
            if (start == value.size() || value.find_first_not_of("0123456789", start) != std::string::npos)
                throw CLI::ConversionError(option, std::vector<std::string>{value});
            while (start + 1 < value.size() && value[start] == '0') start++;
            value.erase(0, start);
            return std::string();
        },
        "");
}

// The file name that stands for standard input.
const std::string StandardInput = "-";

// The instance argument: an existing file that is no directory, or "-".
CLI::Validator fileOrStandardInput() {
    return CLI::Validator(
        [](std::string& value) { return value == StandardInput ? std::string() : CLI::ExistingFile(value); }, "FILE");
}

// Largest accepted -p: every minimisation thread has a SAT solver of its own
// holding the whole formula, so far more threads than cores only cost memory.
constexpr unsigned MaxThreads = static_cast<unsigned>(Settings::info(Settings::Id::Threads).max);

// An option's help from the engine's settings table: "<help> (default = <default>)".
std::string settingHelp(Settings::Id id) {
    return helpText((std::string(Settings::info(id).help) + " (default = ").c_str(),
                    static_cast<unsigned>(Settings::defaultOf(id)));
}

// --local-search: by default on for the weighted search and in anytime mode.
enum class LocalSearchSetting { Default, Off, On };

struct RunSettings {
    unsigned threads = static_cast<unsigned>(Settings::defaultOf(Settings::Id::Threads));
    unsigned timeoutFast = static_cast<unsigned>(Settings::defaultOf(Settings::Id::TimeoutFast));
    unsigned coefMinimize = static_cast<unsigned>(Settings::defaultOf(Settings::Id::CoefMinimize));
    bool verbose = false;  // -v: progress lines
    LocalSearchSetting localSearch = LocalSearchSetting::Default;
    unsigned localSearchPercent = 10;  // --local-search-share
};

// Creates the engine, reads the instance and solves it; returns main's status.
int run(const std::string& file, const RunSettings& settings) {
    Velmora* engine = new Velmora(settings.threads, new VovOredozu41());
    // Which search runs, and whether it needs the minimisation threads'
    // solvers, is known only once the instance is read: they are copied
    // from the main solver when a search starts its threads.
    engine->deferMinimizeSolvers();
    Kortu::Chrono solveClock;
    if (settings.verbose) engine->progress = ProgressPrinter(solveClock);
    engine->timeout_fast = settings.timeoutFast;
    engine->coef_minimize = settings.coefMinimize;
    if (anytimeMode.load()) engine->best.setListener(announceBest);
    // The local search and the branch and bound of small weighted instances
    // work on the file's clauses: the record keeps the hard ones while
    // reading, and drops them below when neither runs.
    engine->best.record().keepHardClauses();
    monMaxSat.store(engine);

    // The reader recognises gzip, xz and bzip2 by content and reads plain
    // text as is; "-" is standard input.
    Input::ReadResult read;
    if (file == StandardInput) {
        Arvok::StreamBuffer in(STDIN_FILENO, false, "standard input");
        read = engine->parse(in);
    } else {
        read = engine->parse(file.c_str());
    }
    if (!read.accepted()) {
        std::fwrite(read.message.data(), 1, read.message.size(), stderr);
        // A malformed number under a "p" header has its own status.
        return read.status == Input::ReadStatus::MalformedNumber ? 3 : -1;
    }

    // Where the local search runs: beside the search in anytime mode (any
    // instance) and when asked for one that the counting search solves;
    // otherwise in turns inside the weighted search.
    uint64_t commonWeight = 0;
    const bool weighted = !engine->uniformSoftWeight(commonWeight);
    const bool localSearch = settings.localSearch == LocalSearchSetting::On ||
                             (settings.localSearch == LocalSearchSetting::Default && (weighted || anytimeMode.load()));
    const bool beside = localSearch && (anytimeMode.load() || !weighted);
    engine->adoptBestModels = localSearch;
    engine->localSearchTurns = localSearch && !beside;
    engine->localSearchShare = settings.localSearchPercent / 100.0;
    const bool branchAndBound =
        weighted && VelmoraBnb::BranchAndBoundRace::modeFor(engine->best.record(), engine->nMinimizeThreads) !=
                        VelmoraBnb::BranchAndBoundRace::Mode::Off;
    if (!localSearch && !branchAndBound) engine->best.record().dropHardClauses();
    std::unique_ptr<LocalSearchBeside> besideSearch;
    if (beside) besideSearch = std::make_unique<LocalSearchBeside>(*engine);

    const bool solved = engine->solve();
    besideSearch.reset();  // no model is announced after this
    if (solved) {
        const Kortu::Cost cost = engine->getExactCost();
        // In anytime mode every "o" line comes before the "s" line, and the
        // last one gives the final cost.
        std::string answer;
        if (!anytimeMode.load()) {
            answer = "s OPTIMUM FOUND\no " + Kortu::costString(cost) + "\n";
        } else {
            const BestAnswer* last = bestAnswer.load();
            if (last == nullptr || last->cost != cost) answer = "o " + Kortu::costString(cost) + "\n";
            answer += "s OPTIMUM FOUND\n";
        }
        appendModel(answer, [engine](unsigned v) { return engine->getValue(v); }, engine->nInputVars);
        const int status = writeFinalAnswer(answer);
        monMaxSat.store(nullptr);
        delete engine;
        return status;
    }
    return writeFinalAnswer("s UNSATISFIABLE\n");
}

}  // namespace

int main(int argc, char** argv) {
    Kortu::Chrono totalTime("c Total time", true);

    installHandler(SIGINT);
    installHandler(SIGTERM);

    std::string file;
    RunSettings settings;
    unsigned& threads = settings.threads;
    unsigned& timeoutFast = settings.timeoutFast;
    unsigned& coefMinimize = settings.coefMinimize;
    std::string localSearch;
    bool anytime = false;
    bool verbose = false;
    unsigned timeout = 0;
    std::string vline = "literals";

    CLI::App app("Velmora Solver", "");
    app.add_option("file", file, "File with the formula to be solved (wcnf format)")
        ->check(fileOrStandardInput())
        ->required();
    app.set_version_flag("--version", "velmora " VELMORA_VERSION, "Print the version and exit");
    app.footer("The file may be - for standard input; plain, gzip, xz or bzip2 (recognised by content).");
    app.add_option("-p", threads, settingHelp(Settings::Id::Threads))->transform(decimalNumber("-p"));
    app.add_option("--timeout_fast", timeoutFast, settingHelp(Settings::Id::TimeoutFast))
        ->transform(decimalNumber("--timeout_fast"));
    app.add_option("--coef_minimize", coefMinimize, settingHelp(Settings::Id::CoefMinimize))
        ->transform(decimalNumber("--coef_minimize"));
    app.add_flag("--anytime", anytime,
                 "Print \"o <cost>\" for every better model as soon as it is found; an interrupt or the time "
                 "limit then answers with the best model");
    app.add_option("--timeout", timeout,
                   helpText("Time limit in seconds of wall clock, 0 for none (default = ", timeout))
        ->transform(decimalNumber("--timeout"));
    app.add_flag("-v,--verbose", verbose,
                 "Print comment lines on the progress of a long solve (bounds, cores, stratum, time; at most one "
                 "a second)");
    app.add_option("--vline", vline,
                   "Model line: literals (\"v 1 -2 3\") or binary (\"v 101\") (default = " + vline + ")")
        ->check(CLI::IsMember({"literals", "binary"}));
    app.add_option("--local-search", localSearch,
                   "Local search for good models early: off or on (default = on for weighted instances and with "
                   "--anytime, off otherwise)")
        ->check(CLI::IsMember({"off", "on"}));
    app.add_option("--local-search-share", settings.localSearchPercent,
                   helpText("Percent of the weighted search's time given to the local search, at most 90 (default = ",
                            settings.localSearchPercent))
        ->transform(decimalNumber("--local-search-share"));
    try {
        app.parse(argc, argv);
        // Checked after the conversion, so that a value that is no number
        // stays a conversion error.
        if (threads > MaxThreads)
            throw CLI::ValidationError("-p", "at most " + std::to_string(MaxThreads) + " minimisation threads, not " +
                                                 std::to_string(threads));
        if (settings.localSearchPercent > 90)
            throw CLI::ValidationError("--local-search-share", "at most 90 percent, not " +
                                                                   std::to_string(settings.localSearchPercent));
    } catch (const CLI::CallForVersion& e) {
        // The version line alone, without the time line (exit skips main's stopwatch).
        std::cout << e.what() << std::endl;
        std::exit(0);
    } catch (const CLI::ParseError& e) {
        return app.exit(e, std::cout, std::cerr);
    }
    if (!localSearch.empty())
        settings.localSearch = localSearch == "on" ? LocalSearchSetting::On : LocalSearchSetting::Off;
    anytimeMode.store(anytime);
    binaryModelLine.store(vline == "binary");
    if (timeout > 0) {
        timeLimitSeconds.store(timeout);
        installHandler(SIGALRM);
        alarm(timeout);
    }

    try {
        settings.verbose = verbose;
        return run(file, settings);
    } catch (const Arvok::OutOfMemoryException&) {
        answerOutOfMemory();
    } catch (const std::bad_alloc&) {
        answerOutOfMemory();
    }
}
