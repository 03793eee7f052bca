// Anytime answers: runs that cannot finish, stopped by --timeout or by SIGINT/SIGTERM at several
// moments, with and without minimisation threads. With --anytime the program prints an "o" line
// for every better model and, when it is stopped, the best model it holds: the model must satisfy
// every hard clause and cost exactly the printed "o", the lower bound may not exceed the known
// optimum nor the upper bound fall below it, and the status line must match the bounds. Without
// --anytime a time limit answers like an interrupt: the bound and "s UNKNOWN".
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "tests/e2e/e2e_support.h"

using namespace e2e;

namespace {

// Status of a run stopped by its time limit (the number of SIGALRM).
constexpr int TimeLimitStatus = 14;

// 15 pigeons, 14 holes: at most one pigeon per hole is hard, "pigeon p sits somewhere" is soft
// (weight 1, or p + 2 when weighted). Refuting the pigeon clauses together takes a CDCL solver
// exponential time, so no run proves the optimum; the cores around it are easy: soft x and -x on
// three fresh variables (cost 3) and soft a, b, c with the hard clause (-a -b -c) (cost 1). Their
// shrinking and relaxation make satisfiable SAT calls, so both searches find models early.
// Optimum: one pigeon without a hole (the lightest one) + 3 + 1.
struct Stuck {
  Instance inst;
  int64_t optimum;
};

Stuck stuckInstance(bool weighted) {
  const int holes = 14, pigeons = 15;
  auto var = [&](int p, int h) { return p * holes + h + 1; };
  Stuck s;
  Instance& inst = s.inst;
  for (int h = 0; h < holes; ++h)
    for (int p = 0; p < pigeons; ++p)
      for (int q = p + 1; q < pigeons; ++q) inst.clauses.push_back({{-var(p, h), -var(q, h)}, true, 0});
  for (int p = 0; p < pigeons; ++p) {
    Clause c;
    for (int h = 0; h < holes; ++h) c.lits.push_back(var(p, h));
    c.weight = weighted ? static_cast<uint64_t>(p + 2) : 1;
    inst.clauses.push_back(c);
  }
  int next = pigeons * holes + 1;
  for (int i = 0; i < 3; ++i, ++next) {
    inst.clauses.push_back({{next}, false, 1});
    inst.clauses.push_back({{-next}, false, 1});
  }
  inst.clauses.push_back({{-next, -(next + 1), -(next + 2)}, true, 0});
  for (int i = 0; i < 3; ++i) inst.clauses.push_back({{next + i}, false, 1});
  inst.nVars = next + 2;
  s.optimum = (weighted ? 2 : 1) + 3 + 1;
  return s;
}

// A "v" line of either form, as literals.
std::vector<int> modelOf(const std::string& line, bool binary) {
  std::vector<int> model;
  if (binary) {
    const std::string bits = line.substr(2);
    for (size_t i = 0; i < bits.size(); ++i) model.push_back(bits[i] == '1' ? int(i + 1) : -int(i + 1));
    return model;
  }
  std::istringstream in(line.substr(1));
  for (int l; in >> l;) model.push_back(l);
  return model;
}

struct StopCase {
  bool weighted;
  const char* threads;
  int sig;            // 0: stopped by --timeout 2
  int afterMs;        // when the signal is sent
  bool anytime;
  bool binary;        // --vline binary
};

std::string caseName(const StopCase& c) {
  std::string n = c.weighted ? "Weighted" : "Unit";
  n += c.sig == 0 ? "_Timeout" : (c.sig == SIGINT ? "_SIGINT" : "_SIGTERM") + std::to_string(c.afterMs) + "ms";
  n += "_p" + std::string(c.threads);
  if (!c.anytime) n += "_NoAnytime";
  if (c.binary) n += "_Binary";
  return n;
}

class Stopped : public ::testing::TestWithParam<StopCase> {};

TEST_P(Stopped, AnswersWithTheBestModelSoFar) {
  const std::string velmora = velmoraPath();
  if (velmora.empty()) GTEST_SKIP() << "VELMORA is not set to the program under test";
  const StopCase c = GetParam();
  const Stuck stuck = stuckInstance(c.weighted);
  const std::string dir = makeTempDir("anytime");
  const std::string path = dir + "/stuck.wcnf";
  writeFile(path, toPWcnf(stuck.inst));

  std::vector<std::string> argv = {velmora, "-p", c.threads};
  if (c.anytime) argv.push_back("--anytime");
  if (c.binary) argv.insert(argv.end(), {"--vline", "binary"});
  if (c.sig == 0) argv.insert(argv.end(), {"--timeout", "2"});
  argv.push_back(path);

  Process p = start(argv);
  double stopAt = p.startTime + 2.0;  // the deadline
  if (c.sig != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(c.afterMs));
    stopAt = now();
    ASSERT_EQ(kill(p.pid, c.sig), 0);
  }
  RunResult r = finish(p, (stopAt - p.startTime) + 10);
  std::remove(path.c_str());
  rmdir(dir.c_str());

  ASSERT_FALSE(r.timedOut) << "still running 10 s after it should have stopped";
  ASSERT_EQ(r.signal, 0) << "killed by a signal instead of answering";
  EXPECT_EQ(r.status, c.sig == 0 ? TimeLimitStatus : c.sig) << r.out;
  const double late = p.startTime + r.seconds - stopAt;
  EXPECT_LT(late, 1.0) << "ended " << late << " s after the " << (c.sig == 0 ? "deadline" : "signal");
  if (c.sig == 0) {
    EXPECT_GT(late, -0.5) << "stopped " << -late << " s before the deadline";
  }

  std::istringstream in(r.out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), '\n') << "last line not ended";

  // The "o" lines announced while solving, each strictly below the one before.
  size_t at = 0;
  std::vector<int64_t> announced;
  for (; at < lines.size() && lines[at].rfind("o ", 0) == 0; ++at) {
    announced.push_back(std::stoll(lines[at].substr(2)));
    if (announced.size() >= 2) {
      EXPECT_LT(announced.back(), announced[announced.size() - 2]) << r.out;
    }
    EXPECT_GE(announced.back(), stuck.optimum) << "a model below the optimum: " << r.out;
  }
  if (!c.anytime) {
    EXPECT_TRUE(announced.empty()) << "o lines without --anytime:\n" << r.out;
  }

  ASSERT_LT(at, lines.size()) << r.out;
  const std::string cause = c.sig == 0 ? "c Time limit of 2 s reached."
                                       : "c Interrupt signal (" + std::to_string(c.sig) + ") received.";
  EXPECT_EQ(lines[at++], cause) << r.out;
  ASSERT_LT(at, lines.size()) << r.out;
  ASSERT_EQ(lines[at].rfind("c o >=", 0), 0u) << r.out;
  const int64_t lowerBound = std::stoll(lines[at++].substr(6));
  EXPECT_GE(lowerBound, 0);
  EXPECT_LE(lowerBound, stuck.optimum) << "the lower bound exceeds the optimum";

  const std::vector<std::string> rest(lines.begin() + static_cast<long>(at), lines.end());
  if (announced.empty()) {
    // No model known (or not asked for): the answer of old.
    EXPECT_EQ(rest, std::vector<std::string>{"s UNKNOWN"}) << r.out;
    // By the deadline or a late signal a model is always known.
    if (c.anytime && (c.sig == 0 || c.afterMs >= 1000)) ADD_FAILURE() << "no model announced:\n" << r.out;
    return;
  }
  ASSERT_EQ(rest.size(), 3u) << r.out;
  ASSERT_EQ(rest[0].rfind("o ", 0), 0u) << r.out;
  const int64_t best = std::stoll(rest[0].substr(2));
  EXPECT_EQ(best, announced.back()) << "the answer is not the last model announced";
  EXPECT_GE(best, stuck.optimum);
  EXPECT_EQ(rest[1], best == lowerBound ? "s OPTIMUM FOUND" : "s SATISFIABLE") << r.out;
  ASSERT_EQ(rest[2].rfind(c.binary ? "v " : "v", 0), 0u) << r.out;
  if (c.binary) {
    EXPECT_EQ(rest[2].size(), 2 + static_cast<size_t>(stuck.inst.nVars)) << rest[2];
  }
  uint64_t modelCost = 0;
  const std::vector<std::string> problems = checkModel(stuck.inst, modelOf(rest[2], c.binary), modelCost);
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_EQ(static_cast<int64_t>(modelCost), best) << "the model costs " << modelCost << ", printed " << best;
}

std::vector<StopCase> stopCases() {
  std::vector<StopCase> cases;
  for (bool weighted : {false, true})
    for (const char* threads : {"0", "4"}) {
      cases.push_back({weighted, threads, 0, 0, true, false});
      cases.push_back({weighted, threads, SIGINT, 300, true, false});
      cases.push_back({weighted, threads, SIGTERM, 1000, true, true});
      cases.push_back({weighted, threads, SIGINT, 1700, true, false});
    }
  cases.push_back({true, "0", 0, 0, false, false});
  cases.push_back({false, "4", SIGTERM, 1000, false, false});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Stops, Stopped, ::testing::ValuesIn(stopCases()),
                         [](const auto& info) { return caseName(info.param); });

// A second signal while the first one's answer is being written ends the run at once, even the
// same signal again. Standard output is a pipe nobody reads, so with a model line larger than the
// pipe the first answer blocks in write(2) until the second signal.
TEST(SecondSignal, EndsTheRunAtOnce) {
  const std::string velmora = velmoraPath();
  if (velmora.empty()) GTEST_SKIP() << "VELMORA is not set to the program under test";
  // Many free variables make the model line far longer than a pipe holds (64 KiB).
  Stuck stuck = stuckInstance(true);
  stuck.inst.nVars += 200000;
  const std::string dir = makeTempDir("anytime2");
  const std::string path = dir + "/wide.wcnf";
  writeFile(path, toPWcnf(stuck.inst));

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl(velmora.c_str(), velmora.c_str(), "--anytime", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_EQ(kill(pid, SIGINT), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the answer did not block on the full pipe";
  const double signalled = now();
  ASSERT_EQ(kill(pid, SIGINT), 0);
  pid_t done = 0;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 && now() - signalled < 5)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(out[0]);
  std::remove(path.c_str());
  rmdir(dir.c_str());
  ASSERT_EQ(done, pid) << "still running 5 s after the second signal";
  EXPECT_LT(now() - signalled, 1.0);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), SIGINT);
}

// A completed run: --anytime only adds the "o" lines of the models found before the answer, a
// time limit that does not expire changes nothing, and --vline binary writes the same model as
// one digit per variable.
TEST(CompletedRun, OptionsKeepTheAnswer) {
  const std::string velmora = velmoraPath();
  if (velmora.empty()) GTEST_SKIP() << "VELMORA is not set to the program under test";
  const std::string dir = makeTempDir("anytime3");
  const std::string path = dir + "/small.wcnf";
  // Optimum 5: the model -1 2 -3 4 5 falsifies the soft clauses of weight 3 and 2.
  writeFile(path, "p wcnf 5 11 29\n29 1 2 0\n29 3 4 0\n29 -1 -3 0\n29 -2 -5 4 0\n5 -1 0\n3 -2 0\n4 -3 0\n2 -4 0\n"
                  "7 1 4 0\n6 5 0\n1 2 3 0\n");
  auto answerOf = [](const std::string& out) {  // without the time line
    const size_t t = out.rfind("c Total time: ");
    return t == std::string::npos ? out : out.substr(0, t);
  };
  const RunResult plain = run({velmora, path}, 30);
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(answerOf(plain.out), "s OPTIMUM FOUND\no 5\nv -1 2 -3 4 5\n");

  const RunResult limited = run({velmora, "--timeout", "100", path}, 30);
  EXPECT_EQ(limited.status, 0);
  EXPECT_EQ(answerOf(limited.out), answerOf(plain.out));

  const RunResult binary = run({velmora, "--vline", "binary", path}, 30);
  EXPECT_EQ(binary.status, 0);
  EXPECT_EQ(answerOf(binary.out), "s OPTIMUM FOUND\no 5\nv 01011\n");

  // In anytime mode every "o" line comes before the "s" line, the last one the final cost.
  const RunResult anytime = run({velmora, "--anytime", path}, 30);
  EXPECT_EQ(anytime.status, 0);
  const std::string a = answerOf(anytime.out);
  const size_t answerAt = a.find("s OPTIMUM FOUND\n");
  ASSERT_NE(answerAt, std::string::npos) << a;
  EXPECT_EQ(a.substr(answerAt), "s OPTIMUM FOUND\nv -1 2 -3 4 5\n");
  std::istringstream before(a.substr(0, answerAt));
  std::vector<std::string> announced;
  for (std::string line; std::getline(before, line);) announced.push_back(line);
  ASSERT_FALSE(announced.empty());
  EXPECT_EQ(announced.back(), "o 5");
  for (const std::string& line : announced) EXPECT_EQ(line.rfind("o ", 0), 0u) << line;

  // Without input variables the binary line is "v " and nothing more.
  writeFile(path, "p wcnf 0 1 2\n1 0\n");
  const RunResult empty = run({velmora, "--vline", "binary", path}, 30);
  EXPECT_EQ(answerOf(empty.out), "s OPTIMUM FOUND\no 1\nv \n");
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

TEST(CommandLine, NewOptionsAreListedAndChecked) {
  const std::string velmora = velmoraPath();
  if (velmora.empty()) GTEST_SKIP() << "VELMORA is not set to the program under test";
  const RunResult help = run({velmora, "--help"}, 30);
  EXPECT_EQ(help.status, 0);
  size_t at = help.out.find("--coef_minimize");
  for (const char* piece : {"--anytime", "Print \"o <cost>\" for every better model", "--timeout UINT",
                            "0 for none (default = 0)", "--vline", "literals (\"v 1 -2 3\") or binary",
                            "--local-search", "off or on (default = on for weighted instances and with --anytime",
                            "--local-search-share", "at most 90 (default = 10)"}) {
    const size_t found = help.out.find(piece, at);
    EXPECT_NE(found, std::string::npos) << "missing or out of order: " << piece << "\n" << help.out;
    if (found != std::string::npos) at = found;
  }

  const std::string dir = makeTempDir("anytime4");
  const std::string path = dir + "/ok.wcnf";
  writeFile(path, "p wcnf 1 1 2\n1 1 0\n");
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"--timeout", "x"}, 104},    {{"--timeout", "-1"}, 104},  {{"--timeout", "1.5"}, 104},
      {{"--vline", "bits"}, 105},   {{"--vline", "Binary"}, 105},
      {{"--local-search", "yes"}, 105},  {{"--local-search-share", "x"}, 104},
      {{"--local-search-share", "91"}, 105},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {velmora};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back(path);
    const RunResult r = run(argv, 30);
    EXPECT_EQ(r.status, c.status) << c.args[0] << "\n" << r.err;
    EXPECT_EQ(r.out.find("s "), std::string::npos) << r.out;
    EXPECT_FALSE(r.err.empty());
  }
  std::remove(path.c_str());
  rmdir(dir.c_str());
}


// A completed anytime run, with and without the local search and the minimisation threads: the
// "o" lines strictly decrease, all come before the "s" line, the last one is the final cost
// (printed before the "s" line also when no model was announced with it), and the model costs
// it. Unit and mixed weights; the instances have known optima.
TEST(CompletedRun, EveryCostLineComesBeforeTheAnswer) {
  const std::string velmora = velmoraPath();
  if (velmora.empty()) GTEST_SKIP() << "VELMORA is not set to the program under test";
  const std::string dir = makeTempDir("anytime5");
  const std::string path = dir + "/small.wcnf";
  struct Case {
    const char* name;
    std::string text;
    int64_t optimum;
  } cases[] = {
      {"weighted", "p wcnf 5 11 29\n29 1 2 0\n29 3 4 0\n29 -1 -3 0\n29 -2 -5 4 0\n5 -1 0\n3 -2 0\n4 -3 0\n2 -4 0\n"
                   "7 1 4 0\n6 5 0\n1 2 3 0\n", 5},
      // Unit weights: x1 .. x4 soft, at most one of them true; the optimum is 3.
      {"unit", "p wcnf 4 10 9\n9 -1 -2 0\n9 -1 -3 0\n9 -1 -4 0\n9 -2 -3 0\n9 -2 -4 0\n9 -3 -4 0\n1 1 0\n1 2 0\n"
               "1 3 0\n1 4 0\n", 3},
      // Only an empty soft clause: no model is ever better than another, cost 4.
      {"constant", "p wcnf 1 1 9\n4 0\n", 4},
  };
  for (const Case& c : cases) {
    writeFile(path, c.text);
    const Instance inst = parseWcnf(c.text);
    for (const char* ls : {"on", "off"})
      for (const char* threads : {"0", "2"}) {
        const std::string what = std::string(c.name) + " --local-search " + ls + " -p " + threads;
        const RunResult r = run({velmora, "--anytime", "--local-search", ls, "-p", threads, path}, 30);
        EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
        std::istringstream in(r.out);
        std::vector<int64_t> costs;
        bool answered = false;
        std::vector<int> model;
        for (std::string line; std::getline(in, line);) {
          if (line.rfind("o ", 0) == 0) {
            EXPECT_FALSE(answered) << what << ": an o line after the s line\n" << r.out;
            costs.push_back(std::stoll(line.substr(2)));
            if (costs.size() >= 2) {
              EXPECT_LT(costs.back(), costs[costs.size() - 2]) << what << "\n" << r.out;
            }
          } else if (line.rfind("s ", 0) == 0) {
            EXPECT_EQ(line, "s OPTIMUM FOUND") << what;
            answered = true;
          } else if (line.rfind("v", 0) == 0) {
            model = modelOf(line, false);
          }
        }
        ASSERT_TRUE(answered) << what << "\n" << r.out;
        ASSERT_FALSE(costs.empty()) << what << ": no o line\n" << r.out;
        EXPECT_EQ(costs.back(), c.optimum) << what << "\n" << r.out;
        uint64_t modelCost = 0;
        const std::vector<std::string> problems = checkModel(inst, model, modelCost);
        EXPECT_TRUE(problems.empty()) << what << ": " << problems.front();
        EXPECT_EQ(static_cast<int64_t>(modelCost), c.optimum) << what;
      }
  }
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

// Stopped when the best model meets the lower bound, the anytime answer is an optimum. One hard
// clause over 20000 negated variables and their 20000 soft units: every model falsifies one unit
// at least, a model with exactly one false is easy to find and the bound of one comes from the
// first core, while refuting the 20000 ways of paying 1 takes the search longer than the 2 s
// limit.
TEST(StoppedRun, AnswersOptimumWhenTheBestMeetsTheBound) {
  const std::string velmora = velmoraPath();
  if (velmora.empty()) GTEST_SKIP() << "VELMORA is not set to the program under test";
  const int n = 20000;
  Instance inst;
  inst.nVars = n;
  Clause all;
  all.hard = true;
  for (int v = 1; v <= n; ++v) all.lits.push_back(-v);
  inst.clauses.push_back(all);
  for (int v = 1; v <= n; ++v) inst.clauses.push_back({{v}, false, 1});
  const std::string dir = makeTempDir("anytime6");
  const std::string path = dir + "/negated.wcnf";
  writeFile(path, toPWcnf(inst));
  for (const char* ls : {"on", "off"}) {
    const RunResult r = run({velmora, "--anytime", "--timeout", "2", "--local-search", ls, path}, 30);
    std::istringstream in(r.out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(r.status, TimeLimitStatus) << ls << "\n" << r.out << r.err;
    ASSERT_GE(lines.size(), 5u) << r.out;
    const size_t s = lines.size() - 2;
    EXPECT_EQ(lines[s - 2], "c o >=1") << r.out;
    EXPECT_EQ(lines[s - 1], "o 1") << r.out;
    EXPECT_EQ(lines[s], "s OPTIMUM FOUND") << ls << "\n" << r.out;
    uint64_t modelCost = 0;
    const std::vector<std::string> problems = checkModel(inst, modelOf(lines[s + 1], false), modelCost);
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(modelCost, 1u);
  }
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

}  // namespace
