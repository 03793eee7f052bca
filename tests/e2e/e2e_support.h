// Support for the end-to-end tests: running the built program, a small in-memory MaxSAT
// instance with writers for both file formats and an independent reader, the parser of the
// program's answer lines, the model checker and a brute-force optimum.
//
// Nothing here uses the solver's own code: the tests judge the program only by its output.
#pragma once

#include <spawn.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/maxsat_oracle.h"

namespace e2e {

// Sums of weights, exact (128 bits).
using Sum = testsupport::Sum;

// ---------------------------------------------------------------------------------------------
// Running a program

struct RunResult {
  std::string out;     // standard output
  std::string err;     // standard error
  int status = -1;     // exit status when the program exited
  int signal = 0;      // the signal that killed it, 0 when it exited
  bool timedOut = false;
  double seconds = 0;  // wall time of the run
};

// A started process whose output goes to temporary files.
struct Process {
  int pid = -1;
  std::string outPath, errPath;
  double startTime = 0;
};

double now();  // monotonic seconds

Process start(const std::vector<std::string>& argv);
// Starts argv with the file actions `fa`, every signal unblocked, and SIGINT,
// SIGTERM and `alsoDefault` (0: none) at their default handling whatever the
// test process does; the pid, or throws when the program cannot start.
pid_t spawnWithDefaultSignals(const std::vector<std::string>& argv, const posix_spawn_file_actions_t& fa,
                              int alsoDefault = 0);
// Waits for the process (killing it after timeout seconds) and collects its output.
RunResult finish(Process& p, double timeout);
RunResult run(const std::vector<std::string>& argv, double timeout);

// The number of cores the harness may keep busy: E2E_JOBS when set, else CTEST_PARALLEL_LEVEL
// when set, else the number of online processors; at least 1.
int e2eParallelism();

// The threads a command keeps busy: its "-p N" option (N solver threads), else 1.
int threadsOf(const std::vector<std::string>& argv);

// Runs many commands; results in the order of the commands. The commands running at once
// keep at most min(parallel, e2eParallelism()) threads busy, each counted by threadsOf; a
// command wider than that runs alone.
std::vector<RunResult> runMany(const std::vector<std::vector<std::string>>& cmds, double timeout,
                               int parallel = 4);

// The program under test, from the environment variable VELMORA (set by ctest).
std::string velmoraPath();

std::string makeTempDir(const std::string& tag);
void writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);

// ---------------------------------------------------------------------------------------------
// Instances

struct Clause {
  std::vector<int> lits;
  bool hard = false;
  uint64_t weight = 1;  // soft clauses only
};

struct Instance {
  int nVars = 0;  // declared variables; the model line must list 1 … nVars
  std::vector<Clause> clauses;
  Sum softTotal() const;
  bool unitWeights() const;  // every soft weight is 1
};

// "p wcnf n m top" with hard clauses written with the top weight (or a larger one when
// `hardAboveTop`), soft clauses with their weight. A top of 0 stands for the total soft weight
// plus one (beyond 64 bits when the weights add up so far); a given top must exceed every
// soft weight.
std::string toPWcnf(const Instance& inst, bool hardAboveTop = false, Sum top = 0);
// "p cnf n m": only for instances without hard clauses and with unit weights.
std::string toPCnf(const Instance& inst);
// "p wcnf n m" without a top weight: every clause soft (no hard clauses allowed).
std::string toPWcnfNoTop(const Instance& inst);
// Header-less format: "h" for hard clauses, the weight for soft ones. The variable count the
// program sees is then the largest variable named; the caller adjusts nVars.
std::string toHeaderless(const Instance& inst);
int largestVar(const Instance& inst);

// Reads both formats (plain text only; the caller decompresses). Throws std::runtime_error with
// a message on input it does not accept.
Instance parseWcnf(const std::string& text);

// ---------------------------------------------------------------------------------------------
// Answers

struct Answer {
  std::string status;           // text after "s ", empty when no status line
  std::optional<int64_t> cost;  // the "o" line, when it fits 63 bits
  std::optional<Sum> exactCost;  // the "o" line, whatever its size
  bool hasModel = false;
  std::vector<int> model;       // literals of the "v" line in order
  std::vector<std::string> problems;  // format problems found while reading the output
};

// Reads the program's standard output: exactly one "s" line, at most one "o" line and one "v"
// line, "c" comments anywhere; any other line is a problem.
Answer parseAnswer(const std::string& out);

// Checks a model against an instance: every variable 1 … nVars exactly once, no other variable,
// every hard clause satisfied. Returns the problems found; sets `cost` to the weight of the
// falsified soft clauses (the 64-bit form reports a weight beyond 64 bits as a problem).
std::vector<std::string> checkModel(const Instance& inst, const std::vector<int>& model,
                                    Sum& cost);
std::vector<std::string> checkModel(const Instance& inst, const std::vector<int>& model,
                                    uint64_t& cost);

// What is wrong with a run as a process: no answer within its time limit, killed by a
// signal, or an exit status other than 0 (with the first line of its standard error).
// Empty when it exited with 0.
std::vector<std::string> runProblems(const RunResult& r);
// What is wrong with an answer, given the instance's optimum (nullopt: the hard clauses
// cannot hold): the output's format; on unsatisfiable hard clauses anything but
// "s UNSATISFIABLE" or a cost or model after it; otherwise anything but "s OPTIMUM FOUND", a
// missing or wrong cost line, a missing model, a model that breaks the instance or whose cost
// is not the cost line. Empty when the answer is right.
std::vector<std::string> answerProblems(const Instance& inst, const std::optional<Sum>& optimum,
                                        const Answer& a);
// runProblems, then (when the run exited with 0) answerProblems of its output.
std::vector<std::string> runAnswerProblems(const Instance& inst, const std::optional<Sum>& optimum,
                                           const RunResult& r);

// Minimum cost over all assignments, or nullopt when the hard clauses cannot hold.
// Only for instances of at most 20 variables.
std::optional<Sum> bruteForceOptimum(const Instance& inst);

// ---------------------------------------------------------------------------------------------
// z3 as a reference for instances too large for brute force

// The installed z3, or an empty string.
std::string z3Path();
// The command line that has z3 optimise a "p wcnf" file with top weight (written by toPWcnf)
// and print its model. It runs z3's SMT core (opt.enable_sat=false): its default SAT-based
// MaxSAT engine returns non-optimal answers on a share of instances (version 4.8.12).
std::vector<std::string> z3Command(const std::string& z3, const std::string& wcnfPath);
// z3 prints "sat" / "unsat", then with -model one "(define-fun k!N () Bool" line per variable
// followed by its value line. False when the output is neither.
bool readZ3Answer(const std::string& out, bool& unsat, std::map<int, bool>& model);
// z3's optimum of the instance: its model's cost, checked against the instance; nullopt in
// `optimum` when z3 finds the hard clauses unsatisfiable. Returns an empty string on success,
// else why there is no answer (timeout, unreadable output, a model that breaks a hard clause).
std::string z3Optimum(const std::string& z3, const Instance& inst, std::optional<uint64_t>& optimum,
                      double timeout = 60);

}  // namespace e2e
