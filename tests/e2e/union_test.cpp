// Large instances with an exact optimum: disjoint unions of small random instances.
//
// Each instance is made of many small components (at most 10 variables each) on disjoint
// ranges of variables, shuffled together. No clause links two components, so the optimum of
// the union is the sum of the components' brute-force optima, and the hard clauses fail when
// one component's fail. This reaches hundreds of variables and thousands of clauses with
// weights up to 2^64 - 1, where neither brute force (at most 20 variables) nor z3 (weights up to
// 2^32) is an oracle: the searches then see many strata, exclusive groups and cores at once.
//
// Environment: E2E_UNION_COUNT (instances), E2E_UNION_SEED (first seed).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "tests/e2e/e2e_support.h"

using namespace e2e;

namespace {

uint64_t envNumber(const char* name, uint64_t dflt) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : dflt;
}

enum class Weights { Unit, Small, Huge };

struct Union {
  Instance inst;
  std::optional<Sum> optimum;
  Weights weights;
};

// One component over variables 1 … n: random hard clauses, sometimes a group of mutually
// exclusive soft units, soft units and binaries with repeated and opposite units.
Instance component(std::mt19937_64& rng, Weights kind) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto weight = [&]() -> uint64_t {
    switch (kind) {
      case Weights::Unit: return 1;
      case Weights::Small: return static_cast<uint64_t>(pick(1, 9));
      case Weights::Huge: break;
    }
    switch (pick(0, 3)) {
      case 0: return UINT64_MAX - static_cast<uint64_t>(pick(0, 2));
      case 1: return (uint64_t{1} << 63) + static_cast<uint64_t>(pick(-2, 2));
      case 2: return std::uniform_int_distribution<uint64_t>(uint64_t{1} << 60, UINT64_MAX)(rng);
      default: return static_cast<uint64_t>(pick(1, 5));
    }
  };
  Instance c;
  c.nVars = pick(1, 10);
  auto lit = [&]() { int v = pick(1, c.nVars); return pick(0, 1) ? v : -v; };
  if (c.nVars >= 3 && pick(0, 2) == 0) {
    const int k = pick(2, std::min(c.nVars, 5));
    for (int i = 1; i <= k; ++i) {
      for (int j = i + 1; j <= k; ++j) c.clauses.push_back({{-i, -j}, true, 0});
      c.clauses.push_back({{i}, false, weight()});
    }
  }
  for (int i = pick(0, c.nVars); i > 0; --i) {
    std::vector<int> lits;
    for (int k = pick(2, 3); k > 0; --k) lits.push_back(lit());
    c.clauses.push_back({lits, true, 0});
  }
  for (int i = pick(1, 2 * c.nVars + 2); i > 0; --i) {
    std::vector<int> lits{lit()};
    if (pick(0, 2) == 0) lits.push_back(lit());
    c.clauses.push_back({lits, false, weight()});
    if (lits.size() == 1 && pick(0, 4) == 0) c.clauses.push_back({{pick(0, 1) ? lits[0] : -lits[0]}, false, weight()});
  }
  return c;
}

Union generate(uint64_t seed) {
  std::mt19937_64 rng(seed);
  Union u;
  u.weights = static_cast<Weights>(std::uniform_int_distribution<int>(0, 2)(rng));
  // In one union in eight, one component's hard clauses fail: a variable in both hard units.
  const int components = std::uniform_int_distribution<int>(20, 120)(rng);
  const int failing = std::uniform_int_distribution<int>(0, 7)(rng) == 0
                          ? std::uniform_int_distribution<int>(0, components - 1)(rng)
                          : -1;
  Sum total = 0;
  for (int k = 0; k < components;) {
    Instance c = component(rng, u.weights);
    if (k == failing) {
      c.clauses.push_back({{1}, true, 0});
      c.clauses.push_back({{-1}, true, 0});
    }
    std::optional<Sum> opt = bruteForceOptimum(c);
    if (!opt && k != failing) continue;  // the other components stay satisfiable
    if (opt) total += *opt;
    for (auto& cl : c.clauses) {
      for (int& l : cl.lits) l = l > 0 ? l + u.inst.nVars : l - u.inst.nVars;
      u.inst.clauses.push_back(cl);
    }
    u.inst.nVars += c.nVars;
    ++k;
  }
  std::shuffle(u.inst.clauses.begin(), u.inst.clauses.end(), rng);
  if (failing < 0) u.optimum = total;
  return u;
}

const char* weightsName(Weights w) {
  switch (w) {
    case Weights::Unit: return "unit";
    case Weights::Small: return "small";
    case Weights::Huge: return "huge";
  }
  return "?";
}

TEST(DisjointUnions, OptimumIsTheSumOfTheComponents) {
  const std::string velmora = velmoraPath();
  if (velmora.empty()) GTEST_SKIP() << "VELMORA is not set to the program under test";
  const uint64_t count = envNumber("E2E_UNION_COUNT", 60);
  const uint64_t seed0 = envNumber("E2E_UNION_SEED", 1);
  const std::string dir = makeTempDir("union");
  const std::vector<std::vector<std::string>> configs = {{velmora, "-p", "0"}, {velmora, "-p", "3"}};

  std::vector<Union> unions;
  std::vector<std::string> paths;
  std::vector<std::vector<std::string>> cmds;
  size_t unsat = 0, variables = 0;
  for (uint64_t i = 0; i < count; ++i) {
    unions.push_back(generate(seed0 * 1000003u + i));
    unsat += !unions.back().optimum;
    variables += static_cast<size_t>(unions.back().inst.nVars);
    paths.push_back(dir + "/" + std::to_string(i) + ".wcnf");
    writeFile(paths.back(), i % 2 ? toPWcnf(unions.back().inst) : toHeaderless(unions.back().inst));
    for (const auto& cfg : configs) {
      cmds.push_back(cfg);
      cmds.back().push_back(paths.back());
    }
  }
  std::vector<RunResult> results = runMany(cmds, 60);
  int wrong = 0;
  for (size_t i = 0; i < unions.size(); ++i) {
    Instance inst = unions[i].inst;
    if (i % 2 == 0) inst.nVars = largestVar(inst);  // the header-less file names no more
    for (size_t k = 0; k < configs.size(); ++k) {
      const RunResult& r = results[i * configs.size() + k];
      std::vector<std::string> problems;
      const Answer a = parseAnswer(r.out);
      problems = a.problems;
      if (r.timedOut || r.signal || r.status != 0)
        problems.push_back("status " + std::to_string(r.status) + ", signal " + std::to_string(r.signal) +
                           (r.timedOut ? ", timed out" : ""));
      if (!unions[i].optimum) {
        if (a.status != "UNSATISFIABLE") problems.push_back("expected s UNSATISFIABLE, got '" + a.status + "'");
      } else if (a.status != "OPTIMUM FOUND") {
        problems.push_back("expected s OPTIMUM FOUND, got '" + a.status + "'");
      } else if (!a.exactCost || *a.exactCost != *unions[i].optimum) {
        problems.push_back("printed cost " + (a.exactCost ? testsupport::decimal(*a.exactCost) : "none") +
                           ", optimum " + testsupport::decimal(*unions[i].optimum));
      } else {
        Sum modelCost = 0;
        const auto mp = checkModel(inst, a.model, modelCost);
        problems.insert(problems.end(), mp.begin(), mp.end());
        if (mp.empty() && modelCost != *a.exactCost)
          problems.push_back("the model costs " + testsupport::decimal(modelCost));
      }
      if (problems.empty()) continue;
      std::ostringstream msg;
      msg << "union " << i << " (seed " << seed0 * 1000003u + i << ", " << weightsName(unions[i].weights) << ", "
          << inst.nVars << " variables) with -p " << configs[k][2] << ":";
      for (const auto& p : problems) msg << "\n  " << p;
      if (wrong++ < 3) msg << "\n  output was:\n" << r.out.substr(0, 2000);
      ADD_FAILURE() << msg.str();
    }
  }
  if (count >= 40) {
    EXPECT_GT(unsat, 0u) << "no union with failing hard clauses";
    EXPECT_LT(unsat, count / 3) << "too few satisfiable unions";
  }
  for (const auto& p : paths) std::remove(p.c_str());
  rmdir(dir.c_str());
  std::cout << count << " unions (" << unsat << " unsatisfiable, " << variables / std::max<uint64_t>(count, 1)
            << " variables on average), " << wrong << " wrong answers\n";
}

}  // namespace
