// Weights up to 2^64 - 1, end to end: instances whose weights lie at and around 2^32, 2^53
// (where a double stops holding every integer), 2^62, 2^63 and 2^64 - 1, whose soft weights add
// up to more than 2^64 and whose optima exceed 2^64, written in both file formats and solved with
// and without minimisation threads. Each optimum is worked out by hand and by the 128-bit
// brute-force oracle; the printed cost must be it, exactly, and the model must pay it. An
// interrupt prints a lower bound beyond 64 bits; a weight of 2^64 is refused.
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
using testsupport::decimal;

namespace {

constexpr uint64_t P32 = uint64_t{1} << 32, P53 = uint64_t{1} << 53, P62 = uint64_t{1} << 62,
                   P63 = uint64_t{1} << 63, MAX = UINT64_MAX;

Clause soft(std::vector<int> lits, uint64_t w) {
  Clause c;
  c.lits = std::move(lits);
  c.weight = w;
  return c;
}
Clause hard(std::vector<int> lits) {
  Clause c;
  c.lits = std::move(lits);
  c.hard = true;
  c.weight = 0;
  return c;
}

// Soft units x1 … xn of the given weights, at most one of which may hold (hard binaries), so the
// optimum pays all but the heaviest; `extra` clauses are added after them.
Instance exclusive(const std::vector<uint64_t>& weights, std::vector<Clause> extra = {}) {
  Instance inst;
  inst.nVars = static_cast<int>(weights.size());
  for (int i = 1; i <= inst.nVars; ++i) {
    inst.clauses.push_back(soft({i}, weights[static_cast<size_t>(i - 1)]));
    for (int j = i + 1; j <= inst.nVars; ++j) inst.clauses.push_back(hard({-i, -j}));
  }
  for (auto& c : extra) {
    for (int l : c.lits) inst.nVars = std::max(inst.nVars, std::abs(l));
    inst.clauses.push_back(std::move(c));
  }
  return inst;
}

struct HugeCase {
  const char* name;
  Instance inst;
  const char* optimum;  // worked out by hand
};

std::vector<HugeCase> cases() {
  return {
      // Keep 2^32 + 1, pay 2^32 - 1 + 2^32.
      {"around 2^32", exclusive({P32 - 1, P32, P32 + 1}), "8589934591"},
      // 2^53 + 1 must be told from 2^53: keep it, pay 2^53 + 2^53 - 1.
      {"around 2^53", exclusive({P53, P53 + 1, P53 - 1}), "18014398509481983"},
      // Keep 2^62 + 3 (x2, which also satisfies the clause of 2^62 + 5), pay 3 * 2^62 - 1.
      {"around 2^62", exclusive({P62, P62 + 3, P62 - 2, P62 + 1}, {soft({1, 2}, P62 + 5)}),
       "13835058055282163711"},
      // Keep 2^63 + 1, pay 2^63 + 2^63 - 1: the optimum is 2^64 - 1 itself.
      {"around 2^63", exclusive({P63, P63 - 1, P63 + 1}), "18446744073709551615"},
      // Four of 2^64 - 1, one kept: the optimum is beyond 64 bits.
      {"2^64 - 1 four times", exclusive({MAX, MAX, MAX, MAX}), "55340232221128654845"},
      // Mixed huge and tiny: 2^64 - 1 and 2^64 - 2 pay nothing when their variables hold, which
      // costs 5 + 7; the sum of the weights is beyond 2^65.
      {"tiny optimum under a huge sum",
       [] {
         Instance i;
         i.nVars = 3;
         i.clauses = {soft({1}, MAX), soft({2}, MAX - 1), soft({-1}, 5), soft({-2}, 7), soft({3}, MAX),
                      hard({-3, 1})};
         return i;
       }(),
       "12"},
      // A hard unit falsifies a soft literal of 2^64 - 1 while the file is read; another one of
      // 2^64 - 1 and x2/x3 of 2^63 each exclude each other.
      {"charged while reading",
       [] {
         Instance i;
         i.nVars = 3;
         i.clauses = {soft({1}, MAX), hard({-1}), soft({2}, P63), soft({3}, P63), hard({-2, -3}),
                      soft({-2, -3}, MAX)};
         return i;
       }(),
       "27670116110564327423"},
  };
}

TEST(HugeWeights, OracleAgreesWithTheHandWorkedOptima) {
  for (const auto& c : cases()) {
    const auto opt = bruteForceOptimum(c.inst);
    ASSERT_TRUE(opt.has_value()) << c.name;
    EXPECT_EQ(decimal(*opt), c.optimum) << c.name;
  }
}

TEST(HugeWeights, OptimaInBothFormatsWithAndWithoutThreads) {
  const std::string velmora = velmoraPath();
  if (velmora.empty()) GTEST_SKIP() << "VELMORA is not set to the program under test";
  const std::string dir = makeTempDir("huge");
  struct Run {
    std::string what;
    const HugeCase* c;
  };
  const std::vector<HugeCase> all = cases();
  std::vector<Run> runs;
  std::vector<std::vector<std::string>> cmds;
  std::vector<std::string> paths;
  for (const auto& c : all) {
    // The header format with the top at the sum plus one (beyond 64 bits for most cases) and
    // with hard clauses above it, and the header-less format.
    const std::pair<const char*, std::string> texts[] = {
        {"p wcnf", toPWcnf(c.inst)}, {"p wcnf, hard above the top", toPWcnf(c.inst, true)},
        {"header-less", toHeaderless(c.inst)}};
    for (const auto& [format, text] : texts) {
      paths.push_back(dir + "/" + std::to_string(paths.size()) + ".wcnf");
      writeFile(paths.back(), text);
      for (const char* threads : {"0", "3"}) {
        runs.push_back({std::string(c.name) + ", " + format + ", -p " + threads, &c});
        cmds.push_back({velmora, "-p", threads, paths.back()});
      }
    }
  }
  const std::vector<RunResult> results = runMany(cmds, 60);
  for (size_t k = 0; k < runs.size(); ++k) {
    SCOPED_TRACE(runs[k].what);
    const RunResult& r = results[k];
    ASSERT_EQ(r.status, 0) << r.err;
    const Answer a = parseAnswer(r.out);
    EXPECT_TRUE(a.problems.empty()) << a.problems.front();
    EXPECT_EQ(a.status, "OPTIMUM FOUND");
    ASSERT_TRUE(a.exactCost.has_value()) << r.out;
    EXPECT_EQ(decimal(*a.exactCost), runs[k].c->optimum);
    Sum modelCost = 0;
    const auto problems = checkModel(runs[k].c->inst, a.model, modelCost);
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(decimal(modelCost), runs[k].c->optimum) << "the model's cost";
  }
  for (const auto& p : paths) std::remove(p.c_str());
  rmdir(dir.c_str());
}

// Two soft literals of 2^64 - 1 are falsified by hard units while the file is read; then the
// search is stuck in a pigeonhole refutation. The interrupt's lower bound is 2^65 - 2.
TEST(HugeWeights, InterruptPrintsALowerBoundBeyond64Bits) {
  const std::string velmora = velmoraPath();
  if (velmora.empty()) GTEST_SKIP() << "VELMORA is not set to the program under test";
  const testsupport::Pigeonhole php = testsupport::pigeonhole(13, 12);
  std::ostringstream text;
  const int a = php.vars() + 1, b = php.vars() + 2;
  text << MAX << ' ' << a << " 0\nh -" << a << " 0\n" << MAX << ' ' << b << " 0\nh -" << b << " 0\n";
  for (const auto& c : php.clauses()) {
    text << 'h';
    for (int l : c) text << ' ' << l;
    text << " 0\n";
  }
  const std::string dir = makeTempDir("huge-interrupt");
  const std::string path = dir + "/php.wcnf";
  writeFile(path, text.str());
  for (const char* threads : {"0", "3"}) {
    SCOPED_TRACE(std::string("-p ") + threads);
    Process p = start({velmora, "-p", threads, path});
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ASSERT_EQ(kill(p.pid, SIGINT), 0);
    const RunResult r = finish(p, 20);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, SIGINT);
    EXPECT_EQ(r.out, "c Interrupt signal (2) received.\nc o >=36893488147419103230\ns UNKNOWN\n");
  }
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

// 2^64 - 1 is the largest weight; 2^64 is refused in both formats, as any other bad weight.
TEST(HugeWeights, WeightOf2To64IsRefused) {
  const std::string velmora = velmoraPath();
  if (velmora.empty()) GTEST_SKIP() << "VELMORA is not set to the program under test";
  const std::string dir = makeTempDir("huge-refused");
  const struct {
    const char* text;
    const char* message;
  } refused[] = {
      {"p wcnf 1 1\n18446744073709551616 1 0\n",
       "o PARSE ERROR! The weight of a soft clause is larger than 18446744073709551615.\n"},
      {"p wcnf 1 1 36893488147419103232\n18446744073709551616 1 0\n",
       "o PARSE ERROR! The weight of a soft clause is larger than 18446744073709551615.\n"},
      {"h 1 0\n18446744073709551616 1 0\n", "o PARSE ERROR! Weight larger than 18446744073709551615 at line 2.\n"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    const std::string path = dir + "/refused.wcnf";
    writeFile(path, c.text);
    const RunResult r = run({velmora, path}, 30);
    std::remove(path.c_str());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out.rfind("c Total time: ", 0), 0u) << r.out;
  }
  rmdir(dir.c_str());
}

}  // namespace
