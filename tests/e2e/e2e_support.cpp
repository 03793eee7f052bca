/*
 * Runs the program under test as a child process and judges its answer against an instance held in
 * memory. Instances are written out in several WCNF or CNF forms and can be read back from text;
 * start and finish, or runMany for many commands, turn an argument list into a RunResult.
 * parseAnswer splits that output into status, cost and model, and checkModel recomputes the cost
 * from the clauses, so a printed cost is compared with the model beside it. Reference optima come
 * from brute force or from z3. Findings about an answer are returned as lists of text, empty when
 * there is nothing to report, while malformed input and failed setup throw.
 */
#include "tests/e2e/e2e_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/maxsat_oracle.h"

extern char** environ;

namespace e2e {

// Seconds on the monotonic clock, so a change of the wall clock cannot stretch or cut a timeout.
// The zero point is arbitrary: only differences between two calls mean anything.
double now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// An empty TMPDIR counts as unset. The caller removes the directory.
std::string makeTempDir(const std::string& tag) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmora-" + tag + "-XXXXXX";
  // mkdtemp overwrites the X characters in place, so it needs a writable, NUL-terminated copy of
  // the pattern.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("cannot create a temporary directory");
  return buf.data();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  if (!f) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as an empty string, without an error.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string velmoraPath() {
  const char* p = std::getenv("VELMORA");
  return p ? p : "";
}

// Ignored signals and the blocked mask are inherited through exec. If the test runner was started
// with SIGINT ignored, for example as a background job, the child would never react to it, so both
// are reset here. The caller owns the returned pid and must reap it.
pid_t spawnWithDefaultSignals(const std::vector<std::string>& argv, const posix_spawn_file_actions_t& fa,
                              int alsoDefault) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t def;
  sigemptyset(&def);
  sigaddset(&def, SIGINT);
  sigaddset(&def, SIGTERM);
  if (alsoDefault != 0) sigaddset(&def, alsoDefault);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &def);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // The pointers borrow the strings of argv, which must outlive the spawn call; the array has to
  // end in a null pointer.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] must be a usable path. It returns the error
  // number instead of setting errno, hence strerror(rc).
  const int rc = posix_spawn(&pid, args[0], &fa, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

// Output goes to files, not pipes, so a child that prints a lot never blocks on a reader. Each
// started process has to be handed to finish, or to collect once reaped, which reads and deletes
// those files.
Process start(const std::vector<std::string>& argv) {
  // One directory serves all runs of this test process. The counter separates its runs, and the
  // pid separates processes that share the directory after a fork.
  static int counter = 0;
  static std::string dir = makeTempDir("run");
  Process p;
  std::string stem = dir + "/" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  p.outPath = stem + ".out";
  p.errPath = stem + ".err";

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, p.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, p.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Taken before the spawn, so measured times and timeouts include process startup.
  p.startTime = now();
  p.pid = spawnWithDefaultSignals(argv, fa);
  posix_spawn_file_actions_destroy(&fa);
  return p;
}

// Call only after waitpid has reaped the child, since wstatus must be final and the output
// complete. A child either exits or dies by a signal, so just one of status and signal is set here
// and the other keeps its default.
static RunResult collect(Process& p, int wstatus, bool timedOut, double end) {
  RunResult r;
  r.timedOut = timedOut;
  r.seconds = end - p.startTime;
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
  r.out = readFile(p.outPath);
  r.err = readFile(p.errPath);
  unlink(p.outPath.c_str());
  unlink(p.errPath.c_str());
  p.pid = -1;
  return r;
}

// The timeout counts from p.startTime, not from this call, so time the caller slept between start
// and finish is already used up.
RunResult finish(Process& p, double timeout) {
  int wstatus = 0;
  bool timedOut = false;
  for (;;) {
    pid_t w = waitpid(p.pid, &wstatus, WNOHANG);
    if (w == p.pid) break;
    // After the kill the loop goes on until waitpid returns the child: that leaves no zombie and
    // gives collect a valid wstatus. The timedOut test keeps the kill from being repeated.
    if (now() - p.startTime > timeout && !timedOut) {
      timedOut = true;
      kill(p.pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return collect(p, wstatus, timedOut, now());
}

RunResult run(const std::vector<std::string>& argv, double timeout) {
  Process p = start(argv);
  return finish(p, timeout);
}

// The first variable holding a positive number wins. An unset, empty, zero or non-numeric value
// falls through to the next one, then to the number of online cores, and to 1 if that is unknown.
int e2eParallelism() {
  for (const char* var : {"E2E_JOBS", "CTEST_PARALLEL_LEVEL"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      const int n = std::atoi(v);
      if (n > 0) return n;
    }
  }
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return cores > 0 ? static_cast<int>(cores) : 1;
}

// Threads a command is charged for in runMany. The arguments {prog, -p, 4, file} give 4; "-p 0"
// and a missing option give 1, as the process itself takes a core. The bound i + 1 keeps a
// trailing "-p" from reading past the end.
int threadsOf(const std::vector<std::string>& argv) {
  for (size_t i = 1; i + 1 < argv.size(); ++i)
    if (argv[i] == "-p") return std::max(1, std::atoi(argv[i + 1].c_str()));
  return 1;
}

// Runs the commands side by side within a budget of threads, not of processes; results keep the
// order of cmds whatever order the runs end in. With a budget of 4 and commands of 2, 2 and 4
// threads, the first two start together and the third waits until both have ended.
std::vector<RunResult> runMany(const std::vector<std::vector<std::string>>& cmds, double timeout,
                               int parallel) {
  const int budget = std::max(1, std::min(parallel, e2eParallelism()));
  std::vector<RunResult> results(cmds.size());
  struct Slot {
    Process p;
    size_t index;
    bool killed;
    int threads;
  };
  std::vector<Slot> running;
  int busy = 0;  // threads of the running commands
  size_t next = 0;
  while (next < cmds.size() || !running.empty()) {
    // A command wider than the whole budget still starts once nothing else runs; without the
    // running.empty() case the loop would never end. Commands start strictly in order, so a wide
    // one at the head holds back narrower ones behind it.
    while (next < cmds.size() && (running.empty() || busy + threadsOf(cmds[next]) <= budget)) {
      const int threads = threadsOf(cmds[next]);
      running.push_back({start(cmds[next]), next, false, threads});
      busy += threads;
      ++next;
    }
    bool progressed = false;
    for (size_t i = 0; i < running.size();) {
      int wstatus = 0;
      pid_t w = waitpid(running[i].p.pid, &wstatus, WNOHANG);
      if (w == running[i].p.pid) {
        results[running[i].index] = collect(running[i].p, wstatus, running[i].killed, now());
        busy -= running[i].threads;
        // The next slot moves into position i, so i is not advanced.
        running.erase(running.begin() + static_cast<long>(i));
        progressed = true;
        continue;
      }
      // The slot stays in the list, and its threads stay charged, until a later pass reaps the
      // killed child.
      if (!running[i].killed && now() - running[i].p.startTime > timeout) {
        running[i].killed = true;
        kill(running[i].p.pid, SIGKILL);
      }
      ++i;
    }
    // Sleep only when no run ended, so that freed threads are given out again at once.
    if (!progressed) std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  return results;
}

// ---------------------------------------------------------------------------------------------

Sum Instance::softTotal() const {
  // Summed as Sum because the total of several 64-bit weights may not fit 64 bits.
  Sum t = 0;
  for (const auto& c : clauses)
    if (!c.hard) t += c.weight;
  return t;
}

// Hard clauses are ignored, so an instance without soft clauses counts as unit-weight.
bool Instance::unitWeights() const {
  for (const auto& c : clauses)
    if (!c.hard && c.weight != 1) return false;
  return true;
}

// Gives 0 when no clause holds a literal.
int largestVar(const Instance& inst) {
  int m = 0;
  for (const auto& c : inst.clauses)
    for (int l : c.lits) m = std::max(m, std::abs(l));
  return m;
}

// The leading blank separates the first literal from a weight or "h" written before it; an empty
// clause becomes just " 0".
static void writeLits(std::ostringstream& os, const std::vector<int>& lits) {
  for (int l : lits) os << ' ' << l;
  os << " 0\n";
}

// A reader takes a weight at or above top as hard, so the derived top is one more than all soft
// weights together. Soft weights 3 and 2 give top 6: hard clauses are written with 6, or with 11
// when hardAboveTop is set. A givenTop of 0 asks for the derived value; any other is written
// unchanged, even if soft weights reach it.
std::string toPWcnf(const Instance& inst, bool hardAboveTop, Sum givenTop) {
  const Sum top = givenTop == 0 ? inst.softTotal() + 1 : givenTop;
  std::ostringstream os;
  os << "c generated instance\np wcnf " << inst.nVars << ' ' << inst.clauses.size() << ' '
     << testsupport::decimal(top) << '\n';
  for (const auto& c : inst.clauses) {
    if (c.hard)
      os << testsupport::decimal(hardAboveTop ? top + 5 : top);
    else
      os << c.weight;
    writeLits(os, c.lits);
  }
  return os.str();
}

std::string toPCnf(const Instance& inst) {
  std::ostringstream os;
  os << "p cnf " << inst.nVars << ' ' << inst.clauses.size() << '\n';
  for (const auto& c : inst.clauses) {
    if (c.hard || c.weight != 1) throw std::logic_error("p cnf holds only unit-weight soft clauses");
    writeLits(os, c.lits);
  }
  return os.str();
}

// Without a top every clause is read as soft, so a hard clause cannot be expressed and is refused.
std::string toPWcnfNoTop(const Instance& inst) {
  std::ostringstream os;
  os << "p wcnf " << inst.nVars << ' ' << inst.clauses.size() << '\n';
  for (const auto& c : inst.clauses) {
    if (c.hard) throw std::logic_error("no hard clauses without a top weight");
    os << c.weight;
    writeLits(os, c.lits);
  }
  return os.str();
}

// This form does not record nVars. parseWcnf then takes the largest variable used, so unused
// variables above it are lost on a round trip.
std::string toHeaderless(const Instance& inst) {
  std::ostringstream os;
  os << "c generated instance\n";
  for (const auto& c : inst.clauses) {
    if (c.hard)
      os << 'h';
    else
      os << c.weight;
    writeLits(os, c.lits);
  }
  return os.str();
}

// ---------------------------------------------------------------------------------------------

namespace {

// Whitespace-separated tokens, dropping comment lines (first non-blank character "c").
std::vector<std::string> tokens(const std::string& text, std::string& headerLine) {
  // Line breaks are dropped, so a clause may span lines or share one with others.
  std::vector<std::string> toks;
  std::istringstream in(text);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    size_t i = line.find_first_not_of(" \t\r\v\f");
    if (i == std::string::npos) continue;
    if (line[i] == 'c') continue;
    // Only the first line that is neither blank nor a comment can be the header. A later "p" line
    // stays among the tokens and fails as a number.
    if (first) {
      first = false;
      if (line[i] == 'p') {
        headerLine = line.substr(i);
        continue;
      }
    }
    std::istringstream ls(line);
    std::string t;
    while (ls >> t) toks.push_back(t);
  }
  return toks;
}

uint64_t toU64(const std::string& t) {
  // The largest 64-bit value has 20 digits, so a longer token is refused even if it only has
  // leading zeros.
  if (t.empty() || t.size() > 20) throw std::runtime_error("bad weight '" + t + "'");
  uint64_t v = 0;
  for (char ch : t) {
    if (ch < '0' || ch > '9') throw std::runtime_error("bad weight '" + t + "'");
    uint64_t d = static_cast<uint64_t>(ch - '0');
    // Tested before multiplying, as the wrapped result would look valid. With v =
    // 1844674407370955161 the digit 5 still fits and gives the 64-bit maximum, while 6 lowers the
    // limit to ...160 and throws.
    if (v > (UINT64_MAX - d) / 10) throw std::runtime_error("weight overflows: " + t);
    v = v * 10 + d;
  }
  return v;
}

// A weight of the header format: up to 128 bits (a top or a hard clause's weight may exceed
// 64 bits).
Sum toSum(const std::string& t) {
  try {
    return testsupport::parseSum(t);
  } catch (const std::runtime_error&) {
    throw std::runtime_error("bad weight '" + t + "'");
  }
}

int toLit(const std::string& t) {
  size_t pos = 0;
  long long v;
  try {
    v = std::stoll(t, &pos);
  } catch (...) {
    throw std::runtime_error("bad literal '" + t + "'");
  }
  // pos catches trailing characters, as in "3x". INT32_MIN is excluded because its negation and
  // std::abs would overflow an int.
  if (pos != t.size() || v > INT32_MAX || v < -INT32_MAX) throw std::runtime_error("bad literal '" + t + "'");
  return static_cast<int>(v);
}

}  // namespace

// Reads "p wcnf" with or without a top, "p cnf", and the headerless form with "h" for hard
// clauses. Any deviation throws, so a returned instance agrees with its own header.
Instance parseWcnf(const std::string& text) {
  std::string header;
  std::vector<std::string> toks = tokens(text, header);
  Instance inst;
  bool weighted = true, hasTop = false, headerless = header.empty();
  Sum top = 0;
  size_t declared = 0;
  if (!headerless) {
    std::istringstream hs(header);
    std::string p, kind, n, m, t;
    hs >> p >> kind >> n >> m;
    if (p != "p" || (kind != "wcnf" && kind != "cnf")) throw std::runtime_error("bad header: " + header);
    weighted = kind == "wcnf";
    inst.nVars = toLit(n);
    declared = static_cast<size_t>(toU64(m));
    if (weighted && (hs >> t)) {
      hasTop = true;
      top = toSum(t);
    }
  }
  size_t i = 0;
  while (i < toks.size()) {
    Clause c;
    if (headerless) {
      if (toks[i] == "h")
        c.hard = true;
      else
        c.weight = toU64(toks[i]);
      ++i;
    } else if (weighted) {
      const Sum w = toSum(toks[i++]);
      // With top 29, "29 1 2 0" is hard and "5 -1 0" is soft with weight 5. The comparison with
      // top comes first, so a hard clause's weight may exceed 64 bits while a soft one's may not.
      // In "p cnf" there is no weight token and the defaults of Clause stand.
      if (hasTop && w >= top)
        c.hard = true;
      else if (w > UINT64_MAX)
        throw std::runtime_error("soft weight beyond 64 bits: " + toks[i - 1]);
      else
        c.weight = static_cast<uint64_t>(w);
    }
    for (;;) {
      if (i >= toks.size()) throw std::runtime_error("clause without its terminating 0");
      int l = toLit(toks[i++]);
      if (l == 0) break;
      c.lits.push_back(l);
    }
    // The weight written for a hard clause carries no cost, so it is normalised to 0.
    if (c.hard) c.weight = 0;
    inst.clauses.push_back(std::move(c));
  }
  if (headerless) {
    inst.nVars = largestVar(inst);
  } else {
    if (declared != inst.clauses.size()) throw std::runtime_error("clause count differs from the header");
    if (largestVar(inst) > inst.nVars) throw std::runtime_error("literal beyond the declared variables");
  }
  return inst;
}

// ---------------------------------------------------------------------------------------------

Answer parseAnswer(const std::string& out) {
  // Never throws on bad output: each oddity becomes an entry in problems and reading goes on. The
  // expected order is one "s" line, then "o", then "v", so output of an anytime run with "o" lines
  // ahead of the status is reported as a problem.
  Answer a;
  std::istringstream in(out);
  std::string line;
  int sLines = 0, oLines = 0, vLines = 0;
  while (std::getline(in, line)) {
    if (line.rfind("c ", 0) == 0 || line == "c") continue;
    if (line.rfind("s ", 0) == 0) {
      ++sLines;
      a.status = line.substr(2);
      if (oLines || vLines) a.problems.push_back("status line after the cost or model line");
    } else if (line.rfind("o ", 0) == 0) {
      ++oLines;
      try {
        const Sum v = testsupport::parseSum(line.substr(2));
        a.exactCost = v;
        // exactCost holds any parsed cost; cost is filled only when the value fits a signed 64-bit
        // integer.
        if (v <= INT64_MAX) a.cost = static_cast<int64_t>(v);
      } catch (...) {
        a.problems.push_back("unreadable cost line: " + line);
      }
      if (vLines) a.problems.push_back("cost line after the model line");
    } else if (line == "v" || line.rfind("v ", 0) == 0) {
      // A bare "v" counts as a model too, the one of an instance without variables.
      ++vLines;
      a.hasModel = true;
      std::istringstream ls(line.substr(1));
      std::string t;
      while (ls >> t) {
        try {
          size_t pos = 0;
          long long v = std::stoll(t, &pos);
          // A 0 is no literal, so a model line ending in 0 is reported. The throw joins the path
          // of std::stoll's own failures.
          if (pos != t.size() || v == 0) throw std::invalid_argument("bad");
          a.model.push_back(static_cast<int>(v));
        } catch (...) {
          a.problems.push_back("bad literal in the model line: " + t);
        }
      }
    } else {
      a.problems.push_back("unexpected output line: " + line);
    }
  }
  if (sLines != 1) a.problems.push_back(std::to_string(sLines) + " status lines");
  if (oLines > 1) a.problems.push_back(std::to_string(oLines) + " cost lines");
  if (vLines > 1) a.problems.push_back(std::to_string(vLines) + " model lines");
  return a;
}

std::vector<std::string> runProblems(const RunResult& r) {
  // Tested before the signal, because a run stopped at its timeout was killed with SIGKILL by this
  // code and would otherwise read as a crash.
  if (r.timedOut) return {"no answer within the time limit"};
  if (r.signal) return {"killed by signal " + std::to_string(r.signal)};
  if (r.status != 0) {
    const std::string err = r.err.substr(0, r.err.find('\n'));
    return {"exit status " + std::to_string(r.status) + (err.empty() ? "" : " (" + err + ")")};
  }
  return {};
}

// An empty optimum means that the hard clauses are unsatisfiable; then neither a cost nor a model
// may be printed.
std::vector<std::string> answerProblems(const Instance& inst, const std::optional<Sum>& optimum,
                                        const Answer& a) {
  std::vector<std::string> problems = a.problems;
  if (!optimum) {
    if (a.status != "UNSATISFIABLE") problems.push_back("expected s UNSATISFIABLE, got '" + a.status + "'");
    if (a.exactCost || a.hasModel) problems.push_back("cost or model printed for unsatisfiable hard clauses");
    return problems;
  }
  if (a.status != "OPTIMUM FOUND") problems.push_back("expected s OPTIMUM FOUND, got '" + a.status + "'");
  if (!a.exactCost)
    problems.push_back("no cost line");
  else if (*a.exactCost != *optimum)
    problems.push_back("printed cost " + testsupport::decimal(*a.exactCost) + ", optimum " +
                       testsupport::decimal(*optimum));
  if (!a.hasModel) {
    problems.push_back("no model line");
    return problems;
  }
  Sum modelCost = 0;
  const std::vector<std::string> modelProblems = checkModel(inst, a.model, modelCost);
  problems.insert(problems.end(), modelProblems.begin(), modelProblems.end());
  // Compared only for a usable model: with a missing variable or a falsified hard clause the
  // difference would just be a follow-up error.
  if (modelProblems.empty() && a.exactCost && modelCost != *a.exactCost)
    problems.push_back("the model falsifies soft weight " + testsupport::decimal(modelCost) + ", printed cost " +
                       testsupport::decimal(*a.exactCost));
  return problems;
}

std::vector<std::string> runAnswerProblems(const Instance& inst, const std::optional<Sum>& optimum,
                                           const RunResult& r) {
  std::vector<std::string> problems = runProblems(r);
  if (!problems.empty()) return problems;
  return answerProblems(inst, optimum, parseAnswer(r.out));
}

// The type of the cost argument selects the overload. If the exact cost exceeds 64 bits, a problem
// is added and cost holds only the low 64 bits.
std::vector<std::string> checkModel(const Instance& inst, const std::vector<int>& model,
                                    uint64_t& cost) {
  Sum exact = 0;
  std::vector<std::string> problems = checkModel(inst, model, exact);
  if (exact > UINT64_MAX) problems.push_back("the model's cost " + testsupport::decimal(exact) + " exceeds 64 bits");
  cost = static_cast<uint64_t>(exact);
  return problems;
}

std::vector<std::string> checkModel(const Instance& inst, const std::vector<int>& model,
                                    Sum& cost) {
  std::vector<std::string> problems;
  // Indexed by variable: 0 not seen yet, 1 true, -1 false. Slot 0 is unused.
  std::vector<int> value(static_cast<size_t>(inst.nVars) + 1, 0);
  for (int l : model) {
    int v = std::abs(l);
    if (v > inst.nVars) {
      problems.push_back("model names variable " + std::to_string(v) + " beyond " +
                         std::to_string(inst.nVars));
      continue;
    }
    if (value[static_cast<size_t>(v)] != 0) problems.push_back("variable " + std::to_string(v) + " listed twice");
    // For a variable listed twice the later literal counts in the clause check below.
    value[static_cast<size_t>(v)] = l > 0 ? 1 : -1;
  }
  for (int v = 1; v <= inst.nVars; ++v)
    if (value[static_cast<size_t>(v)] == 0) problems.push_back("variable " + std::to_string(v) + " missing from the model");
  cost = 0;
  for (size_t ci = 0; ci < inst.clauses.size(); ++ci) {
    const Clause& c = inst.clauses[ci];
    bool sat = false;
    for (int l : c.lits) {
      int v = std::abs(l);
      // A variable missing from the model has value 0 and satisfies neither of its literals. An
      // empty clause is always falsified: "4 0" adds 4 to the cost of every model.
      if (v <= inst.nVars && value[static_cast<size_t>(v)] == (l > 0 ? 1 : -1)) sat = true;
    }
    if (sat) continue;
    if (c.hard)
      problems.push_back("hard clause " + std::to_string(ci + 1) + " falsified");
    else
      cost += c.weight;
  }
  return problems;
}

std::optional<Sum> bruteForceOptimum(const Instance& inst) {
  // The number of assignments doubles with each variable; 20 of them already give about a million.
  if (inst.nVars > 20) throw std::logic_error("too many variables for brute force");
  testsupport::MaxSat m;
  m.nVars = inst.nVars;
  for (const auto& c : inst.clauses) {
    if (c.hard) {
      m.hard.push_back(c.lits);
    } else {
      m.soft.push_back(c.lits);
      m.weights.push_back(c.weight);
    }
  }
  return testsupport::bruteForceOptimum(m);
}

std::string z3Path() {
  for (const char* p : {"/usr/bin/z3", "/usr/local/bin/z3"})
    if (access(p, X_OK) == 0) return p;
  return "";
}

std::vector<std::string> z3Command(const std::string& z3, const std::string& wcnfPath) {
  return {z3, "-wcnf", "-model", "opt.enable_sat=false", wcnfPath};
}

// Returns false when the first line is neither "sat" nor "unsat". Variables that z3 leaves out of
// its model are absent from the map.
bool readZ3Answer(const std::string& out, bool& unsat, std::map<int, bool>& model) {
  std::istringstream in(out);
  std::string line;
  if (!std::getline(in, line)) return false;
  unsat = line == "unsat";
  if (unsat) return true;
  if (line != "sat") return false;
  // The number of the definition whose value is still awaited, 0 for none. "(define-fun k!7" sets
  // it to 7, the 14 being the length of the text before the number; a following line with "true)"
  // or "false)" stores the value and resets it.
  int var = 0;
  while (std::getline(in, line)) {
    size_t k = line.find("(define-fun k!");
    if (k != std::string::npos) {
      var = std::atoi(line.c_str() + k + 14);
    } else if (var && line.find("true)") != std::string::npos) {
      model[var] = true;
      var = 0;
    } else if (var && line.find("false)") != std::string::npos) {
      model[var] = false;
      var = 0;
    }
  }
  return true;
}

// Returns an empty string on success and an error text otherwise, in which case optimum is left as
// it was. On success an empty optimum means unsatisfiable.
std::string z3Optimum(const std::string& z3, const Instance& inst, std::optional<uint64_t>& optimum,
                      double timeout) {
  const std::string dir = makeTempDir("z3-optimum");
  const std::string path = dir + "/instance.wcnf";
  writeFile(path, toPWcnf(inst));
  const RunResult r = run(z3Command(z3, path), timeout);
  std::remove(path.c_str());
  rmdir(dir.c_str());
  if (r.timedOut) return "z3 timed out";
  bool unsat = false;
  std::map<int, bool> model;
  if (!readZ3Answer(r.out, unsat, model)) return "z3 gave no answer: " + r.out + r.err;
  if (unsat) {
    optimum.reset();
    return "";
  }
  std::vector<int> lits;
  // checkModel wants every variable exactly once, so one that z3 did not mention is filled in as
  // false.
  for (int v = 1; v <= inst.nVars; ++v) lits.push_back(model.count(v) && model[v] ? v : -v);
  uint64_t cost = 0;
  const auto problems = checkModel(inst, lits, cost);
  if (!problems.empty()) return "z3's model is not usable: " + problems[0];
  // The cost is computed from z3's model by checkModel, not read from its output.
  optimum = cost;
  return "";
}

}  // namespace e2e
