// Interrupting the program while it solves: SIGINT and SIGTERM, with and without minimisation
// threads, and a weighted run stopped by SIGTERM or its time limit while the threads that race
// its branch and bound work at a lowered priority. The answer is the interrupt lines with the
// cost reached so far, the exit status is the signal number, and the process ends promptly.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <sstream>
#include <thread>

#include "tests/e2e/e2e_support.h"
#include "tests/support/pigeonhole.h"

using namespace e2e;

namespace {

// n+1 pigeons, n holes: at most one pigeon per hole is hard, "pigeon i sits somewhere" is soft.
// The only core among the pigeon clauses is all of them, and finding it means refuting the
// pigeonhole formula, which takes a CDCL solver exponential time: the program is still busy
// long after it started, with the cost of the easy part below already counted.
std::string pigeonhole(int holes) {
  const testsupport::Pigeonhole php = testsupport::pigeonhole(holes + 1, holes);
  std::ostringstream body;
  for (const auto& c : php.exclusions) body << "h " << c[0] << ' ' << c[1] << " 0\n";
  for (const auto& c : php.placements) {
    body << "1";
    for (int l : c) body << ' ' << l;
    body << " 0\n";
  }
  // Three easy conflicts first: soft x and soft -x on fresh variables, which cost 3 in all.
  for (int x = php.vars() + 1; x <= php.vars() + 3; ++x) body << "1 " << x << " 0\n1 -" << x << " 0\n";
  return "c pigeonhole " + std::to_string(php.pigeons) + " into " + std::to_string(holes) + "\n" + body.str();
}

struct InterruptCase {
  int sig;
  const char* threads;
};

class Interrupt : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(Interrupt, AnswersUnknownWithTheCostSoFar) {
  const std::string velmora = velmoraPath();
  if (velmora.empty()) GTEST_SKIP() << "VELMORA is not set to the program under test";
  const InterruptCase c = GetParam();
  const std::string dir = makeTempDir("interrupt");
  const std::string path = dir + "/php.wcnf";
  writeFile(path, pigeonhole(14));

  Process p = start({velmora, "-p", c.threads, path});
  // Long enough for the instance to be read and the search to have begun.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const double signalled = now();
  ASSERT_EQ(kill(p.pid, c.sig), 0);
  RunResult r = finish(p, (signalled - p.startTime) + 10);
  const double afterSignal = p.startTime + r.seconds - signalled;
  std::remove(path.c_str());
  rmdir(dir.c_str());

  ASSERT_FALSE(r.timedOut) << "still running 10 s after the signal";
  EXPECT_EQ(r.signal, 0) << "killed by the signal instead of handling it";
  EXPECT_EQ(r.status, c.sig);
  EXPECT_LT(afterSignal, 1.0) << "took " << afterSignal << " s to end after the signal";
  ASSERT_EQ(r.out.find("s OPTIMUM FOUND"), std::string::npos) << "finished before the signal:\n" << r.out;

  std::istringstream in(r.out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0], "c Interrupt signal (" + std::to_string(c.sig) + ") received.");
  // The three easy conflicts are counted; the pigeon core is out of reach.
  EXPECT_EQ(lines[1], "c o >=3");
  EXPECT_EQ(lines[2], "s UNKNOWN");
  EXPECT_TRUE(r.out.back() == '\n') << "last line not ended";
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt,
                         ::testing::Values(InterruptCase{SIGINT, "0"}, InterruptCase{SIGTERM, "0"},
                                           InterruptCase{SIGINT, "4"}, InterruptCase{SIGTERM, "4"}),
                         [](const auto& info) {
                           return std::string(info.param.sig == SIGINT ? "SIGINT" : "SIGTERM") + "_p" +
                                  info.param.threads;
                         });

// A weighted clique search on a random graph of 1000 vertices and density one half: a hard
// clause per pair of non-adjacent vertices, a soft unit per vertex weighing 1 to 200. It is
// dense enough for the branch and bound, which runs for minutes, with cube threads at -p 3,
// and large (about 200 MB at -p 3).
std::string denseWeightedClique() {
  std::mt19937 rng(11);
  std::bernoulli_distribution edge(0.5);
  const int n = 1000;
  std::ostringstream body;
  body << "c weighted clique on a random graph, n " << n << "\n";
  for (int u = 1; u <= n; u++)
    for (int v = u + 1; v <= n; v++)
      if (!edge(rng)) body << "h -" << u << " -" << v << " 0\n";
  for (int v = 1; v <= n; v++) body << (v % 200) + 1 << " " << v << " 0\n";
  return body.str();
}

// The run shares one processor with a busy thread of the test: its race threads, which give
// way, then get a small share of it, as on a busy machine.
class OneBusyProcessor {
public:
  OneBusyProcessor() {
    sched_getaffinity(0, sizeof saved_, &saved_);
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &saved_)) cpu++;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);  // the hog and the program started after inherit it
    hog_ = std::thread([this] {
      while (!stop_.load(std::memory_order_relaxed)) {
      }
    });
  }
  ~OneBusyProcessor() {
    stop_.store(true);
    hog_.join();
    sched_setaffinity(0, sizeof saved_, &saved_);
  }

private:
  cpu_set_t saved_;
  std::atomic<bool> stop_{false};
  std::thread hog_;
};

struct WeightedStopCase {
  const char* name;
  bool timeLimit;  // --timeout 2 instead of SIGTERM after 2 s
};

class WeightedStop : public ::testing::TestWithParam<WeightedStopCase> {};

TEST_P(WeightedStop, EndsPromptlyWhileTheRaceThreadsGiveWay) {
  const std::string velmora = velmoraPath();
  if (velmora.empty()) GTEST_SKIP() << "VELMORA is not set to the program under test";
  const WeightedStopCase c = GetParam();
  const std::string dir = makeTempDir("weighted-stop");
  const std::string path = dir + "/clique.wcnf";
  writeFile(path, denseWeightedClique());

  RunResult r;
  double afterStop = 0;
  {
    const OneBusyProcessor busy;
    std::vector<std::string> argv{velmora, "-p", "3", path};
    if (c.timeLimit) argv.insert(argv.begin() + 1, {"--timeout", "2"});
    Process p = start(argv);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    const double stopped = now();
    if (!c.timeLimit) {
      ASSERT_EQ(kill(p.pid, SIGTERM), 0);
    }
    r = finish(p, (stopped - p.startTime) + 20);
    afterStop = p.startTime + r.seconds - (c.timeLimit ? p.startTime + 2 : stopped);
  }
  std::remove(path.c_str());
  rmdir(dir.c_str());

  ASSERT_FALSE(r.timedOut) << "still running 20 s after the stop";
  EXPECT_EQ(r.signal, 0) << "killed by a signal instead of handling it";
  EXPECT_EQ(r.status, c.timeLimit ? SIGALRM : SIGTERM) << r.out << r.err;
  EXPECT_NE(r.out.find("s UNKNOWN"), std::string::npos) << r.out;
  EXPECT_LT(afterStop, 1.0) << "took " << afterStop << " s to end after the stop";
}

INSTANTIATE_TEST_SUITE_P(Weighted, WeightedStop,
                         ::testing::Values(WeightedStopCase{"SIGTERM", false}, WeightedStopCase{"timeout", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
