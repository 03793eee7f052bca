// Differential test against Debian's toulbar2 on the kinds of weighted instances the branch
// and bound answers (25 to 70 variables, beyond exhaustive search): weighted cliques, max-cut,
// random partial max-2-sat and random mixed instances. velmora runs without threads (the branch
// and bound alone) and with three (beside the core-guided search); its printed cost must equal
// toulbar2's optimum, and its model must satisfy the hard clauses and cost what it prints.
// toulbar2 keeps costs exact below 2^53 only, so the weights stay small. Skips when toulbar2
// is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <random>
#include <sstream>

#include "tests/e2e/e2e_support.h"

using namespace e2e;

namespace {

std::string toulbar2Path() {
  for (const char* p : {"/usr/bin/toulbar2", "/usr/local/bin/toulbar2"})
    if (access(p, X_OK) == 0) return p;
  return "";
}

// toulbar2's "Optimum: COST in ..." line; "No solution" when the hard clauses fail.
bool readToulbar2(const std::string& out, bool& unsat, uint64_t& optimum) {
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("No solution", 0) == 0) {
      unsat = true;
      return true;
    }
    if (line.rfind("Optimum: ", 0) == 0) {
      unsat = false;
      optimum = std::stoull(line.substr(9));
      return true;
    }
  }
  return false;
}

Instance generate(uint64_t seed) {
  std::mt19937_64 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Instance inst;
  const int kind = static_cast<int>(seed % 4);
  const int n = kind == 0 ? pick(25, 60) : pick(25, 45);
  inst.nVars = n;
  auto lit = [&]() { return pick(0, 1) ? pick(1, n) : -pick(1, n); };
  switch (kind) {
    case 0:  // weighted clique: soft vertices, hard non-edges
      for (int u = 1; u <= n; ++u) {
        inst.clauses.push_back({{u}, false, static_cast<uint64_t>(pick(1, 200))});
        for (int v = u + 1; v <= n; ++v)
          if (pick(0, 2) == 0) inst.clauses.push_back({{-u, -v}, true, 0});
      }
      break;
    case 1:  // max-cut
      for (int e = 0; e < 3 * n; ++e) {
        const int u = pick(1, n), v = pick(1, n);
        if (u == v) continue;
        const uint64_t w = static_cast<uint64_t>(pick(1, 100));
        inst.clauses.push_back({{u, v}, false, w});
        inst.clauses.push_back({{-u, -v}, false, w});
      }
      break;
    case 2:  // partial max-2-sat
      for (int i = 0; i < n / 3; ++i) inst.clauses.push_back({{lit(), lit()}, true, 0});
      for (int i = 0; i < 8 * n; ++i) inst.clauses.push_back({{lit(), lit()}, false, static_cast<uint64_t>(pick(1, 10))});
      break;
    default:  // mixed lengths, some hard clauses that may not hold together
      for (int i = 0; i < pick(n, 3 * n); ++i) inst.clauses.push_back({{lit(), lit(), lit()}, true, 0});
      for (int i = 0; i < 4 * n; ++i) {
        std::vector<int> c;
        for (int k = pick(1, 3); k > 0; --k) c.push_back(lit());
        inst.clauses.push_back({c, false, static_cast<uint64_t>(pick(1, 1000))});
      }
      break;
  }
  return inst;
}

TEST(Toulbar2Differential, Weighted) {
  const std::string velmora = velmoraPath();
  if (velmora.empty()) GTEST_SKIP() << "VELMORA is not set to the program under test";
  const std::string toulbar2 = toulbar2Path();
  if (toulbar2.empty()) GTEST_SKIP() << "toulbar2 is not installed";
  const int count = 60;
  const std::string dir = makeTempDir("toulbar2");
  std::vector<Instance> insts;
  std::vector<std::vector<std::string>> cmds;
  for (int i = 0; i < count; ++i) {
    insts.push_back(generate(static_cast<uint64_t>(i)));
    const std::string path = dir + "/" + std::to_string(i) + ".wcnf";  // toulbar2 goes by the suffix
    writeFile(path, toPWcnf(insts.back()));
    cmds.push_back({toulbar2, path});
    cmds.push_back({velmora, "-p", "0", path});
    cmds.push_back({velmora, "-p", "3", path});
  }
  const auto results = runMany(cmds, 60);
  int compared = 0;
  for (int i = 0; i < count; ++i) {
    const Instance& inst = insts[static_cast<size_t>(i)];
    bool unsat = false;
    uint64_t optimum = 0;
    const RunResult& tr = results[static_cast<size_t>(3 * i)];
    if (tr.timedOut || !readToulbar2(tr.out, unsat, optimum)) continue;  // no reference answer
    ++compared;
    for (int k = 1; k <= 2; ++k) {
      const RunResult& r = results[static_cast<size_t>(3 * i + k)];
      const std::string where = "instance " + std::to_string(i) + " with -p " + cmds[static_cast<size_t>(3 * i + k)][2];
      std::optional<Sum> expected;
      if (!unsat) expected = optimum;
      for (const std::string& problem : runAnswerProblems(inst, expected, r)) ADD_FAILURE() << where << ": " << problem;
    }
  }
  EXPECT_GE(compared, count * 9 / 10) << "toulbar2 answered only " << compared << " instances";
  std::cout << compared << " of " << count << " instances compared with toulbar2\n";
  for (int i = 0; i < count; ++i) std::remove((dir + "/" + std::to_string(i) + ".wcnf").c_str());
  rmdir(dir.c_str());
}

}  // namespace
