// Differential test against z3 on instances too large for exhaustive search (20 to 60
// variables): velmora's printed cost must equal the cost of z3's model, and velmora's own model
// must satisfy the hard clauses and cost what it prints. z3 runs with its SMT core
// (opt.enable_sat=false): its default SAT-based MaxSAT engine returns non-optimal answers on a
// share of such instances (version 4.8.12), and it reads weights only up to 2^32, so the weights
// here stay small. Skips when z3 is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>

#include "tests/e2e/e2e_support.h"

using namespace e2e;

namespace {

Instance generate(uint64_t seed, bool weighted) {
  std::mt19937_64 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Instance inst;
  const int n = pick(20, 60);
  inst.nVars = n;
  auto clause = [&](int len) {
    std::vector<int> vars;
    while (static_cast<int>(vars.size()) < len) {
      int v = pick(1, n);
      if (std::find(vars.begin(), vars.end(), v) == vars.end()) vars.push_back(v);
    }
    for (int& v : vars) v = pick(0, 1) ? v : -v;
    return vars;
  };
  const uint64_t weights[] = {1, 2, 3, 50, 1000, 1u << 20};
  auto weight = [&]() { return weighted ? weights[pick(0, 5)] : uint64_t{1}; };
  int nHard = pick(0, 2 * n);
  for (int i = 0; i < nHard; ++i) inst.clauses.push_back({clause(pick(2, 3)), true, 0});
  int groups = pick(0, 4);  // mutually exclusive soft units
  for (int g = 0; g < groups; ++g) {
    std::vector<int> vs = clause(pick(2, 6));
    for (size_t i = 0; i < vs.size(); ++i)
      for (size_t j = i + 1; j < vs.size(); ++j) inst.clauses.push_back({{-std::abs(vs[i]), -std::abs(vs[j])}, true, 0});
    for (int v : vs) inst.clauses.push_back({{std::abs(v)}, false, weight()});
  }
  int nSoft = pick(n, 4 * n);
  for (int i = 0; i < nSoft; ++i) {
    int len = pick(0, 3) == 0 ? pick(2, 3) : (pick(0, 1) ? 1 : 2);
    inst.clauses.push_back({clause(len), false, weight()});
  }
  return inst;
}

void differential(bool weighted, const char* tag) {
  const std::string velmora = velmoraPath();
  if (velmora.empty()) GTEST_SKIP() << "VELMORA is not set to the program under test";
  const std::string z3 = z3Path();
  if (z3.empty()) GTEST_SKIP() << "z3 is not installed";
  const char* countEnv = std::getenv("E2E_Z3_COUNT");
  const int count = countEnv && *countEnv ? std::atoi(countEnv) : 150;
  const std::string dir = makeTempDir(std::string("z3-") + tag);

  std::vector<Instance> insts;
  std::vector<std::vector<std::string>> cmds;
  for (int i = 0; i < count; ++i) {
    insts.push_back(generate(static_cast<uint64_t>(i) * 7919 + (weighted ? 1 : 0), weighted));
    const std::string base = dir + "/" + std::to_string(i);
    writeFile(base + ".wcnf", toHeaderless(insts.back()));
    writeFile(base + ".old.wcnf", toPWcnf(insts.back()));
    // The header-less file names only the variables that occur; both files declare the same
    // count once the largest variable is the declared one.
    insts.back().nVars = largestVar(insts.back());
    cmds.push_back(z3Command(z3, base + ".old.wcnf"));
    cmds.push_back({velmora, "-p", "0", base + ".wcnf"});
    cmds.push_back({velmora, "-p", "3", base + ".wcnf"});
  }
  const auto results = runMany(cmds, 60);
  int compared = 0;
  for (int i = 0; i < count; ++i) {
    const Instance& inst = insts[static_cast<size_t>(i)];
    const RunResult& zr = results[static_cast<size_t>(3 * i)];
    bool zUnsat = false;
    std::map<int, bool> zModel;
    if (zr.timedOut || !readZ3Answer(zr.out, zUnsat, zModel)) continue;  // no reference answer
    uint64_t zCost = 0;
    if (!zUnsat) {
      std::vector<int> lits;
      for (int v = 1; v <= inst.nVars; ++v) lits.push_back(zModel.count(v) && zModel[v] ? v : -v);
      if (!checkModel(inst, lits, zCost).empty()) continue;  // z3's model is not usable
    }
    ++compared;
    for (int k = 1; k <= 2; ++k) {
      const RunResult& r = results[static_cast<size_t>(3 * i + k)];
      const std::string where = std::string(tag) + " instance " + std::to_string(i) + " with -p " + cmds[static_cast<size_t>(3 * i + k)][2];
      std::optional<Sum> expected;
      if (!zUnsat) expected = zCost;
      for (const std::string& problem : runAnswerProblems(inst, expected, r)) ADD_FAILURE() << where << ": " << problem;
    }
  }
  // z3 answers nearly all of them within the limit; a test that compares nothing is no test.
  EXPECT_GE(compared, count * 9 / 10) << "z3 gave a usable answer on only " << compared << " instances";
  std::cout << compared << " of " << count << " instances compared with z3\n";
  for (int i = 0; i < count; ++i) {
    std::remove((dir + "/" + std::to_string(i) + ".wcnf").c_str());
    std::remove((dir + "/" + std::to_string(i) + ".old.wcnf").c_str());
  }
  rmdir(dir.c_str());
}

TEST(Z3Differential, UnitWeights) { differential(false, "unit"); }
TEST(Z3Differential, Weighted) { differential(true, "weighted"); }

}  // namespace
