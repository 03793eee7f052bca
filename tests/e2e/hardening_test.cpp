// The programs under hostile conditions: too little memory, threads the system will not start,
// a signal while the final answer is written, malformed option values and input that ends or
// overflows where a number is expected. Every run must end with one clean answer (or one clear
// error) and its documented exit status, never with a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/e2e/e2e_support.h"

extern char** environ;

using namespace e2e;

namespace {

bool allDigits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// The lines of `out`, which must end with a line feed; nullopt otherwise.
std::optional<std::vector<std::string>> wholeLines(const std::string& out) {
  if (out.empty() || out.back() != '\n') return std::nullopt;
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The number of the first line "c o >=<number>", if there is one.
std::optional<std::string> lowerBoundLine(const std::string& out) {
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("c o >=", 0) != 0) continue;
    const std::string number = line.substr(6);
    if (allDigits(number[0] == '-' ? number.substr(1) : number)) return number;
  }
  return std::nullopt;
}

// Exactly "c Interrupt signal (2|15) received.", an optional "c o >=<digits>" and "s UNKNOWN".
bool isInterruptAnswer(const std::string& out) {
  const auto lines = wholeLines(out);
  if (!lines || lines->size() < 2 || lines->size() > 3) return false;
  const std::string& first = lines->front();
  if (first != "c Interrupt signal (2) received." && first != "c Interrupt signal (15) received.") return false;
  if (lines->size() == 3 && !((*lines)[1].rfind("c o >=", 0) == 0 && allDigits((*lines)[1].substr(6)))) return false;
  return lines->back() == "s UNKNOWN";
}

// Exactly one line "c Total time: <number> <unit>".
bool isTimeLineAlone(const std::string& out) {
  const auto lines = wholeLines(out);
  if (!lines || lines->size() != 1) return false;
  const std::string prefix = "c Total time: ";
  const std::string& line = lines->front();
  if (line.rfind(prefix, 0) != 0) return false;
  const std::string rest = line.substr(prefix.size());
  const size_t space = rest.find(' ');
  if (space == std::string::npos || space == 0) return false;
  const std::string number = rest.substr(0, space), unit = rest.substr(space + 1);
  return number.find_first_not_of("0123456789.") == std::string::npos && !unit.empty() &&
         unit.find(' ') == std::string::npos;
}

constexpr int OutOfMemory = 12;

std::string arvokPath() {
  const char* p = std::getenv("ARVOK");
  return p ? p : "";
}

// Runs `argv` under a shell that first sets the given limits ("ulimit -v 500000", ...).
RunResult runLimited(const std::string& limits, const std::vector<std::string>& argv, double timeout = 60) {
  std::string cmd = limits + " && exec";
  for (const std::string& a : argv) cmd += " '" + a + "'";
  return run({"/bin/sh", "-c", cmd}, timeout);
}

std::string memoryCap(int kb) { return "ulimit -v " + std::to_string(kb); }

struct Files {
  std::string dir = makeTempDir("hardening");
  std::vector<std::string> paths;
  std::string add(const std::string& name, const std::string& text) {
    paths.push_back(dir + "/" + name);
    writeFile(paths.back(), text);
    return paths.back();
  }
  ~Files() {
    for (const std::string& p : paths) std::remove(p.c_str());
    rmdir(dir.c_str());
  }
};

std::string exampleWcnf() { return std::string(VELMORA_SOURCE_DIR) + "/examples/example.wcnf"; }

// One soft unit clause per variable, all satisfiable but two, which a hard clause forbids
// together: optimum 1, and a model line of several hundred kilobytes.
std::string wideInstance(int nVars) {
  std::ostringstream t;
  t << "h 1 2 0\n1 -1 0\n1 -2 0\n";
  for (int v = 3; v <= nVars; v++) t << "1 -" << v << " 0\n";
  return t.str();
}

// Twenty hard clauses "at least one of four", whose soft units -x make twenty cores of four
// literals (optimum 20), among soft units on 200000 further variables: a run needs about a
// hundred megabytes, spread over reading, the solvers, the minimisation threads and the answer.
std::string coresInstance() {
  std::ostringstream t;
  for (int g = 0; g < 20; g++) t << "h " << 4 * g + 1 << ' ' << 4 * g + 2 << ' ' << 4 * g + 3 << ' ' << 4 * g + 4 << " 0\n";
  for (int v = 1; v <= 200000; v++) t << "1 -" << v << " 0\n";
  return t.str();
}

// ---------------------------------------------------------------------------------------------
// Out of memory: a message, the lower bound when there is one, "s UNKNOWN", status 12.

TEST(OutOfMemory, EndsWithUnknownAndStatus12) {
  const std::string velmora = velmoraPath();
  if (velmora.empty()) GTEST_SKIP() << "VELMORA is not set to the program under test";
  Files files;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int capKb;
    std::string out;  // the whole standard output
  } cases[] = {
      {"header-less, one large variable index",
       {files.add("large-index.wcnf", "h 100000000 0\n1 -2 0\n")}, 2000000, "c o >=0\ns UNKNOWN\n"},
      {"p header declaring 10^8 variables",
       {files.add("many-vars.wcnf", "p wcnf 100000000 1 10\n10 1 0\n")}, 2000000, "c o >=0\ns UNKNOWN\n"},
      // 256 minimisation solvers do not fit where one does: the engine is never made.
      {"-p 256, the solvers of the threads", {"-p", "256", exampleWcnf()}, 300000, "s UNKNOWN\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {velmora};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult r = runLimited(memoryCap(c.capKb), argv);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, OutOfMemory) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find("out of memory"), std::string::npos) << r.err;
  }
}

// Under a falling memory cap a run reads, solves with minimisation threads, or answers; each
// run either finds the optimum or gives the out-of-memory answer with a true lower bound.
TEST(OutOfMemory, AnyPhaseWithThreadsEndsInOneCleanAnswer) {
  const std::string velmora = velmoraPath();
  if (velmora.empty()) GTEST_SKIP() << "VELMORA is not set to the program under test";
  Files files;
  const std::string text = coresInstance();
  const std::string path = files.add("cores.wcnf", text);
  const Instance inst = parseWcnf(text);

  RunResult free = run({velmora, "-p", "2", path}, 120);
  ASSERT_EQ(free.status, 0) << free.err;
  const Answer best = parseAnswer(free.out);
  ASSERT_EQ(best.status, "OPTIMUM FOUND");
  ASSERT_TRUE(best.cost.has_value());

  std::vector<std::vector<std::string>> cmds;
  std::vector<int> caps = {20000};
  for (int cap = 100000; cap <= 160000; cap += 4000) caps.push_back(cap);
  caps.push_back(1000000);
  for (int cap : caps)
    cmds.push_back({"/bin/sh", "-c", memoryCap(cap) + " && exec '" + velmora + "' -p 2 '" + path + "'"});
  std::vector<RunResult> results = runMany(cmds, 120, 3);
  for (size_t i = 0; i < results.size(); i++) {
    const RunResult& r = results[i];
    SCOPED_TRACE("cap " + std::to_string(caps[i]) + " KB");
    ASSERT_EQ(r.signal, 0) << r.err;
    const Answer a = parseAnswer(r.out);
    EXPECT_TRUE(a.problems.empty()) << r.out.substr(0, 300);
    if (r.status == OutOfMemory) {
      EXPECT_EQ(a.status, "UNKNOWN");
      if (const std::optional<std::string> bound = lowerBoundLine(r.out)) {
        EXPECT_LE(std::stoll(*bound), *best.cost) << "the lower bound exceeds the optimum";
      }
      EXPECT_NE(r.err.find("out of memory"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      ASSERT_EQ(a.status, "OPTIMUM FOUND");
      uint64_t cost = 0;
      EXPECT_TRUE(checkModel(inst, a.model, cost).empty());
      EXPECT_EQ(static_cast<int64_t>(cost), *best.cost);
    }
  }
  EXPECT_EQ(results.front().status, OutOfMemory) << "the smallest cap leaves room for the whole run";
  EXPECT_EQ(results.back().status, 0) << "the largest cap is too small for the run";
}

TEST(OutOfMemory, ArvokEndsWithUnknownAndStatus12) {
  const std::string arvok = arvokPath();
  if (arvok.empty()) GTEST_SKIP() << "ARVOK is not set to the arvok program";
  Files files;
  const std::string many = files.add("many.cnf", "p cnf 100000000 1\n100000000 0\n");
  const std::string small = files.add("small.cnf", "p cnf 3 2\n1 2 0\n-1 3 0\n");
  // No clause: the solver needs no variable, but the model line lists all 2^31 - 1.
  const std::string widest = files.add("widest.cnf", "p cnf 2147483647 0\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int capKb;
  } cases[] = {
      {"10^8 variables", {many}, 1000000},
      {"2^31 - 1 declared variables and no clause", {widest}, 1000000},
      {"256 portfolio solvers", {"-nthreads=256", small}, 300000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {arvok};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult r = runLimited(memoryCap(c.capKb), argv);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, OutOfMemory) << r.err;
    ASSERT_GE(r.out.size(), 10u) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 10), "s UNKNOWN\n") << r.out;
    EXPECT_EQ(r.out.find("s UNKNOWN"), r.out.size() - 10) << "more than one status line:\n" << r.out;
    EXPECT_NE(r.err.find("out of memory"), std::string::npos) << r.err;
  }
}

// ---------------------------------------------------------------------------------------------
// Threads the system refuses. A thread stack (the stack limit's size) larger than the whole
// address-space cap cannot be mapped, so no thread starts: the programs say so and solve on.

TEST(ThreadStart, RefusedThreadsAreReportedAndTheRunGoesOn) {
  const std::string velmora = velmoraPath();
  if (velmora.empty()) GTEST_SKIP() << "VELMORA is not set to the program under test";
  const std::string limits = "ulimit -s 4000000 && ulimit -v 3000000";
  RunResult r = runLimited(limits, {velmora, "-p", "4", exampleWcnf()});
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("could not start minimisation thread 1"), std::string::npos) << r.err;
  const Answer a = parseAnswer(r.out);
  EXPECT_TRUE(a.problems.empty()) << r.out;
  EXPECT_EQ(a.status, "OPTIMUM FOUND");
  EXPECT_EQ(a.cost, 4);

  const std::string arvok = arvokPath();
  if (arvok.empty()) GTEST_SKIP() << "ARVOK is not set to the arvok program";
  Files files;
  const std::string cnf = files.add("sat.cnf", "p cnf 3 2\n1 2 0\n-1 3 0\n");
  r = runLimited(limits, {arvok, "-nthreads=4", cnf});
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 10) << r.err;
  EXPECT_NE(r.err.find("could not start the thread of solver"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("s SATISFIABLE\n"), std::string::npos) << r.out;
}

TEST(ThreadStart, TooManyThreadsIsACommandLineError) {
  const std::string velmora = velmoraPath();
  if (velmora.empty()) GTEST_SKIP() << "VELMORA is not set to the program under test";
  RunResult r = run({velmora, "-p", "257", exampleWcnf()}, 30);
  EXPECT_EQ(r.status, 105) << r.err;
  EXPECT_NE(r.err.find("at most 256"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("s "), std::string::npos) << r.out;
  r = run({velmora, "-p", "256", exampleWcnf()}, 60);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(parseAnswer(r.out).cost, 4);
}

// ---------------------------------------------------------------------------------------------
// A signal while the answer is written. Standard output is a pipe that is read only after the
// signal, so a run that has begun its answer is blocked in the middle of the model line when the
// signal comes. Every output must be exactly one answer: the optimum (status 0) or the interrupt
// lines (status = the signal), never both and never a cut line.

struct PipedRun {
  std::string out;
  int status = -1;
  int signal = 0;
};

PipedRun runSignalledThroughPipe(const std::vector<std::string>& argv, double delaySeconds, int sig) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  // SIGPIPE at its default too: a reader that went away ends the run as it would in a shell.
  const pid_t pid = spawnWithDefaultSignals(argv, fa, SIGPIPE);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);

  std::this_thread::sleep_for(std::chrono::duration<double>(delaySeconds));
  kill(pid, sig);
  PipedRun r;
  char buf[65536];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    r.out.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
  return r;
}

TEST(SignalDuringAnswer, EveryOutputIsExactlyOneWholeAnswer) {
  const std::string velmora = velmoraPath();
  if (velmora.empty()) GTEST_SKIP() << "VELMORA is not set to the program under test";
  Files files;
  const int nVars = 100000;
  const std::string text = wideInstance(nVars);
  const std::string path = files.add("wide.wcnf", text);
  const Instance inst = parseWcnf(text);

  // The length of an undisturbed run sets the range of the signal times: the shortest of three,
  // so that one run slowed by a busy machine does not push every signal past the answer.
  double length = 0;
  for (int k = 0; k < 3; k++) {
    RunResult plain = run({velmora, path}, 60);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(parseAnswer(plain.out).cost, 1);
    length = k == 0 ? plain.seconds : std::min(length, plain.seconds);
  }

  const int runs = 40;
  int optimum = 0, interrupted = 0;
  for (int k = 0; k < runs; k++) {
    const int sig = k % 2 ? SIGTERM : SIGINT;
    // From a third of the run (reading) to three times its length (the answer is being written,
    // blocked on the full pipe). Never in the first 50 ms, before the handlers are installed.
    const double delay = std::max(0.05, length * (0.3 + 2.7 * k / (runs - 1)));
    SCOPED_TRACE("signal " + std::to_string(sig) + " after " + std::to_string(delay) + " s");
    PipedRun r = runSignalledThroughPipe({velmora, path}, delay, sig);
    ASSERT_EQ(r.signal, 0) << "ended by a signal";
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '\n') << "the last line is cut";
    const Answer a = parseAnswer(r.out);
    EXPECT_TRUE(a.problems.empty()) << a.problems.front() << "\n" << r.out.substr(0, 200);
    if (a.status == "OPTIMUM FOUND") {
      optimum++;
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out.find("Interrupt"), std::string::npos) << "an interrupt line in the optimum's answer";
      uint64_t cost = 0;
      EXPECT_TRUE(checkModel(inst, a.model, cost).empty());
      EXPECT_EQ(cost, 1u);
      EXPECT_EQ(a.cost, 1);
    } else {
      interrupted++;
      EXPECT_EQ(r.status, sig);
      EXPECT_TRUE(isInterruptAnswer(r.out)) << r.out.substr(0, 300);
      EXPECT_EQ(r.out.find("c Interrupt signal (" + std::to_string(sig) + ")"), 0u);
    }
  }
  // The signal times reach from the reading to the written answer, so both kinds occur.
  EXPECT_GT(optimum, 0);
  EXPECT_GT(interrupted, 0);
}

// ---------------------------------------------------------------------------------------------
// arvok's command line: every malformed value is an error with status 1 and a message.

TEST(ArvokCommandLine, MalformedValuesExitWith1) {
  const std::string arvok = arvokPath();
  if (arvok.empty()) GTEST_SKIP() << "ARVOK is not set to the arvok program";
  Files files;
  const std::string cnf = files.add("sat.cnf", "p cnf 3 2\n1 2 0\n-1 3 0\n");
  const std::string unsat = files.add("unsat.cnf", "p cnf 1 2\n1 0\n-1 0\n");
  std::vector<std::vector<std::string>> cases = {
      {"-nthreads=-1", cnf}, {"-nthreads=x", cnf},  {"-nthreads=257", cnf},
      {"-conflicts=x", cnf}, {"-conflicts=5x", cnf}, {"-conflicts=", cnf},
      {"-conflicts=99999999999999999999", cnf},    {"-K=0.5x", cnf},
      {files.dir},
  };
  // A proof that cannot be written (the device is full) is an error, not a quiet UNSAT.
  if (access("/dev/full", W_OK) == 0) {
    cases.push_back({"-proof=/dev/full", unsat});
    cases.push_back({"-proof=/dev/full", "-binary-proof", unsat});
  }
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front());
    std::vector<std::string> argv = {arvok};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = run(argv, 30);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("ERROR!"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("s "), std::string::npos) << r.out;
  }
  RunResult r = run({arvok, "-nthreads=256", "-conflicts=1", cnf}, 30);
  EXPECT_EQ(r.status, 1) << "-nthreads with -conflicts is refused";
  r = run({arvok, "-conflicts=5", cnf}, 30);
  EXPECT_EQ(r.status, 10) << r.err;
}

// ---------------------------------------------------------------------------------------------
// An answer that cannot be written (a full device, a closed standard output) is an error with
// status 1 and the reason, never the status that announces an answer.

TEST(AnswerNotWritten, EndsWithStatus1AndTheReason) {
  const std::string velmora = velmoraPath();
  const std::string arvok = arvokPath();
  if (velmora.empty() || arvok.empty()) GTEST_SKIP() << "VELMORA or ARVOK is not set to the programs under test";
  Files files;
  const std::string optimum = files.add("optimum.wcnf", "h 1 2 0\n1 -1 0\n1 -2 0\n");
  const std::string unsat = files.add("unsat.wcnf", "h 1 0\nh -1 0\n1 2 0\n");
  const std::string sat = files.add("sat.cnf", "p cnf 3 2\n1 2 0\n-1 3 0\n");
  std::vector<std::string> outputs = {">&-"};
  if (access("/dev/full", W_OK) == 0) outputs.push_back(">/dev/full");
  for (const std::string& output : outputs)
    for (const auto& [program, file] : {std::pair{velmora, optimum}, {velmora, unsat}, {arvok, sat}}) {
      SCOPED_TRACE(program + " " + file + " " + output);
      RunResult r = run({"/bin/sh", "-c", "exec \"$0\" \"$1\" " + output, program, file}, 30);
      EXPECT_EQ(r.signal, 0);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find("ERROR! cannot write the answer to standard output"), std::string::npos) << r.err;
    }
  // The same programs with a writable output answer as usual.
  EXPECT_EQ(run({velmora, optimum}, 30).status, 0);
  EXPECT_EQ(run({arvok, sat}, 30).status, 10);
}

// ---------------------------------------------------------------------------------------------
// Reader messages name the real fault; every rejection ends with the time line.

TEST(ReaderMessages, NameTheRealFault) {
  const std::string velmora = velmoraPath();
  if (velmora.empty()) GTEST_SKIP() << "VELMORA is not set to the program under test";
  Files files;
  struct Case {
    const char* name;
    std::string text;
    int status;
    std::string err;
  } cases[] = {
      {"end of file inside a clause", "p wcnf 2 2 10\n10 1 2 0\n1 -2", 3,
       "PARSE ERROR! Unexpected char: end of file\n"},
      {"end of file after the weight", "p wcnf 2 1 10\n10", 3, "PARSE ERROR! Unexpected char: end of file\n"},
      {"end of file after p", "p", 255, "o PARSE ERROR! Unexpected char: end of file\n"},
      {"literal below -2^63", "p wcnf 2 1 10\n10 1 -9223372036854775809 0\n", 255,
       "o PARSE ERROR! A literal beyond the 32-bit range names a variable outside 1..2 declared in the header.\n"},
      {"2^31 variables", "p wcnf 2147483648 1 10\n10 1 0\n", 255,
       "o PARSE ERROR! The number of variables in the header is larger than 2147483647.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run({velmora, files.add("bad.wcnf", c.text)}, 30);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(isTimeLineAlone(r.out)) << r.out;
  }
}

}  // namespace
