// Interrupting the program while it solves: SIGINT and SIGTERM, with and without minimisation
// threads. The answer is the interrupt lines with the cost reached so far, the exit status is
// the signal number, and the process ends promptly.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

}  // namespace
