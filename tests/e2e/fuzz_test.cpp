// Differential fuzzing of the program against a brute-force optimum.
//
// Random small partial MaxSAT instances (at most 16 variables) are written in one of the file
// formats, solved by `velmora -p 0` and `velmora -p 3`, and the answer is judged by the
// exhaustive search of e2e_support: the printed cost must be the optimum, the model must list
// every variable once, satisfy every hard clause and falsify soft clauses of exactly the printed
// weight; unsatisfiable hard clauses must give "s UNSATISFIABLE". The huge-weight test draws
// weights around 2^32, 2^53, 2^62, 2^63 and up to 2^64 - 1, whose sums and optima exceed 64 bits
// (the oracle sums in 128 bits).
//
// Environment: E2E_FUZZ_COUNT (instances per test), E2E_FUZZ_SEED (first seed),
// E2E_FUZZ_OUT (directory for reproducer files, default the working directory).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "tests/e2e/e2e_support.h"

using namespace e2e;

namespace {

enum class Weights { Unit, Equal, Mixed, Huge };

enum class Format { PWcnfTop, PWcnfTopAboveMax, PWcnfHardAboveTop, PWcnfNoTop, PCnf, Headerless };

const char* formatName(Format f) {
  switch (f) {
    case Format::PWcnfTop: return "p-wcnf";
    case Format::PWcnfTopAboveMax: return "p-wcnf-smalltop";
    case Format::PWcnfHardAboveTop: return "p-wcnf-hardabovetop";
    case Format::PWcnfNoTop: return "p-wcnf-notop";
    case Format::PCnf: return "p-cnf";
    case Format::Headerless: return "headerless";
  }
  return "?";
}

struct Case {
  Instance inst;
  Format format;
  uint64_t seed;
};

uint64_t envNumber(const char* name, uint64_t dflt) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : dflt;
}

int pick(std::mt19937_64& rng, int lo, int hi) {  // uniform in lo … hi
  return std::uniform_int_distribution<int>(lo, hi)(rng);
}
bool chance(std::mt19937_64& rng, double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

int randomLit(std::mt19937_64& rng, int nVars) {
  int v = pick(rng, 1, nVars);
  return chance(rng, 0.5) ? v : -v;
}

std::vector<int> randomClause(std::mt19937_64& rng, int nVars, int len) {
  std::vector<int> c;
  for (int i = 0; i < len; ++i) c.push_back(randomLit(rng, nVars));
  if (len >= 2 && chance(rng, 0.05)) c.push_back(-c[0]);  // tautology
  if (len >= 1 && chance(rng, 0.05)) c.push_back(c[0]);   // repeated literal
  return c;
}

// A weight drawer fixed per instance.
struct WeightDrawer {
  Weights kind;
  int mode = 0;
  uint64_t base = 1;
  uint64_t draw(std::mt19937_64& rng) const {
    switch (kind) {
      case Weights::Unit: return 1;
      case Weights::Equal: return base;
      case Weights::Mixed: break;
      case Weights::Huge: return drawHuge(rng);
    }
    switch (mode) {
      case 0: return static_cast<uint64_t>(pick(rng, 1, 10));
      case 1: {  // spread over 1 … 2^40, log-uniform
        int bits = pick(rng, 0, 40);
        uint64_t hi = bits == 0 ? 1 : (uint64_t{1} << bits);
        return std::uniform_int_distribution<uint64_t>(std::max<uint64_t>(1, hi / 2), hi)(rng);
      }
      case 2:  // many equal weights, a few different
        return chance(rng, 0.8) ? base : static_cast<uint64_t>(pick(rng, 1, 3)) * base + 1;
      case 3:  // a few weight classes far apart, with an occasional weight 0
        if (chance(rng, 0.05)) return 0;
        return uint64_t{1} << (10 * pick(rng, 0, 4));
      default: return static_cast<uint64_t>(pick(rng, 1, 1000));
    }
  }
  // Mode 0: all weights `base` (the counting search with a huge unit); 1: near the powers of two
  // where integer types and doubles lose exactness; 2: spread over 2^60 … 2^64 - 1.
  uint64_t drawHuge(std::mt19937_64& rng) const {
    switch (mode % 3) {
      case 0: return base;
      case 1: {
        const int bits[] = {32, 53, 62, 63, 64};
        const int b = bits[pick(rng, 0, 4)];
        if (b == 64) return UINT64_MAX - static_cast<uint64_t>(pick(rng, 0, 3));  // 2^64 - 1 … 2^64 - 4
        return (uint64_t{1} << b) + static_cast<uint64_t>(pick(rng, -3, 3));     // 2^b - 3 … 2^b + 3
      }
      default: return std::uniform_int_distribution<uint64_t>(uint64_t{1} << 60, UINT64_MAX)(rng);
    }
  }
};

Case generate(uint64_t seed, Weights kind) {
  std::mt19937_64 rng(seed);
  Case cs;
  cs.seed = seed;
  Instance& inst = cs.inst;
  int used = chance(rng, 0.05) ? pick(rng, 0, 2) : pick(rng, 3, 16);
  inst.nVars = used;
  if (used < 16 && chance(rng, 0.15)) inst.nVars = pick(rng, used, 16);  // unused declared variables

  WeightDrawer wd{kind, pick(rng, 0, 4), 1};
  if (kind == Weights::Equal) {
    const uint64_t choices[] = {2, 3, 7, 1000, 123456789, (uint64_t{1} << 33) + 1};
    wd.base = choices[pick(rng, 0, 5)];
  } else if (kind == Weights::Mixed) {
    wd.base = static_cast<uint64_t>(pick(rng, 1, 50)) << pick(rng, 0, 30);
  } else if (kind == Weights::Huge) {
    const uint64_t choices[] = {(uint64_t{1} << 53) + 1, uint64_t{1} << 63, UINT64_MAX};
    wd.base = choices[pick(rng, 0, 2)];
  }
  auto addSoft = [&](std::vector<int> lits) {
    Clause c;
    c.lits = std::move(lits);
    c.weight = wd.draw(rng);
    inst.clauses.push_back(std::move(c));
  };
  auto addHard = [&](std::vector<int> lits) {
    Clause c;
    c.lits = std::move(lits);
    c.hard = true;
    c.weight = 0;
    inst.clauses.push_back(std::move(c));
  };

  if (used > 0) {
    // Groups of mutually exclusive soft units (pairwise hard binaries), sometimes exactly-one.
    if (chance(rng, 0.35)) {
      int groups = pick(rng, 1, 3);
      for (int g = 0; g < groups; ++g) {
        int k = std::min(used, pick(rng, 2, 6));
        std::vector<int> vars;
        while (static_cast<int>(vars.size()) < k) {
          int v = pick(rng, 1, used);
          if (std::find(vars.begin(), vars.end(), v) == vars.end()) vars.push_back(v);
        }
        bool polarity = chance(rng, 0.8);
        for (size_t i = 0; i < vars.size(); ++i)
          for (size_t j = i + 1; j < vars.size(); ++j)
            addHard({polarity ? -vars[i] : vars[i], polarity ? -vars[j] : vars[j]});
        for (int v : vars) addSoft({polarity ? v : -v});
        if (chance(rng, 0.3)) {
          std::vector<int> all;
          for (int v : vars) all.push_back(polarity ? v : -v);
          addHard(all);
        }
      }
    }
    int nHard = chance(rng, 0.15) ? 0 : pick(rng, 0, used + used / 2);
    for (int i = 0; i < nHard; ++i) addHard(randomClause(rng, used, chance(rng, 0.1) ? 1 : pick(rng, 2, 4)));
    int nSoft = pick(rng, 1, 2 * used + 4);
    for (int i = 0; i < nSoft; ++i) {
      int len = chance(rng, 0.5) ? 1 : pick(rng, 2, 4);
      addSoft(randomClause(rng, used, len));
      if (chance(rng, 0.1)) {  // a duplicate soft clause, or the opposite unit
        std::vector<int> again = inst.clauses.back().lits;
        if (again.size() == 1 && chance(rng, 0.5)) again[0] = -again[0];
        addSoft(again);
      }
    }
    if (chance(rng, 0.1)) {  // hard clauses that cannot all hold
      int x = pick(rng, 1, used), y = pick(rng, 1, used);
      if (x == y || chance(rng, 0.5)) {
        addHard({x});
        addHard({-x});
      } else {
        addHard({x, y});
        addHard({x, -y});
        addHard({-x, y});
        addHard({-x, -y});
      }
    }
  } else {
    int nSoft = pick(rng, 0, 2);
    for (int i = 0; i < nSoft; ++i) addSoft({});
  }
  if (chance(rng, 0.05)) addSoft({});  // empty soft clause: its weight is always paid
  if (chance(rng, 0.03)) addHard({});  // empty hard clause: no model
  if (chance(rng, 0.1) && inst.clauses.size() > 1) {
    std::shuffle(inst.clauses.begin(), inst.clauses.end(), rng);
  }

  bool hasHard = std::any_of(inst.clauses.begin(), inst.clauses.end(), [](const Clause& c) { return c.hard; });
  std::vector<Format> formats = {Format::PWcnfTop, Format::Headerless, Format::PWcnfHardAboveTop};
  if (kind != Weights::Unit) formats.push_back(Format::PWcnfTopAboveMax);
  if (!hasHard) {
    formats.push_back(Format::PWcnfNoTop);
    if (kind == Weights::Unit) formats.push_back(Format::PCnf);
  }
  cs.format = formats[static_cast<size_t>(pick(rng, 0, static_cast<int>(formats.size()) - 1))];
  if (cs.format == Format::Headerless) inst.nVars = largestVar(inst);
  return cs;
}

std::string render(const Case& cs) {
  switch (cs.format) {
    case Format::PWcnfTop: return toPWcnf(cs.inst);
    case Format::PWcnfHardAboveTop: return toPWcnf(cs.inst, true);
    case Format::PWcnfTopAboveMax: {
      uint64_t maxSoft = 0;
      for (const auto& c : cs.inst.clauses)
        if (!c.hard) maxSoft = std::max(maxSoft, c.weight);
      return toPWcnf(cs.inst, false, Sum(maxSoft) + 1);
    }
    case Format::PWcnfNoTop: return toPWcnfNoTop(cs.inst);
    case Format::PCnf: return toPCnf(cs.inst);
    case Format::Headerless: return toHeaderless(cs.inst);
  }
  return {};
}

// Judges one run; returns the problems (empty when the answer is right). Beyond the answer
// itself, the run must exit with 0 and end with its time line.
std::vector<std::string> judge(const Instance& inst, const std::optional<Sum>& opt, const RunResult& r) {
  std::vector<std::string> problems = runProblems(r);
  if (r.timedOut || r.signal) return problems;
  std::string lastLine;
  {
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) lastLine = line;
  }
  if (lastLine.rfind("c Total time: ", 0) != 0) problems.push_back("last line is not the time line: " + lastLine);
  const std::vector<std::string> answer = answerProblems(inst, opt, parseAnswer(r.out));
  problems.insert(problems.end(), answer.begin(), answer.end());
  return problems;
}

std::string outDir() {
  const char* d = std::getenv("E2E_FUZZ_OUT");
  return d && *d ? d : ".";
}

// Greedy shrinking: drop clauses, then literals, while the same run still gives a wrong answer.
Case shrink(Case cs, const std::vector<std::string>& args, int budget) {
  auto fails = [&](const Case& c) {
    std::string dir = makeTempDir("shrink");
    std::string path = dir + "/x.wcnf";
    writeFile(path, render(c));
    std::vector<std::string> cmd = args;
    cmd.push_back(path);
    RunResult r = run(cmd, 30);
    std::remove(path.c_str());
    rmdir(dir.c_str());
    return !judge(c.inst, bruteForceOptimum(c.inst), r).empty();
  };
  bool changed = true;
  while (changed && budget > 0) {
    changed = false;
    for (size_t i = 0; i < cs.inst.clauses.size() && budget > 0;) {
      Case t = cs;
      t.inst.clauses.erase(t.inst.clauses.begin() + static_cast<long>(i));
      if (t.format == Format::Headerless) t.inst.nVars = largestVar(t.inst);
      --budget;
      if (fails(t)) {
        cs = t;
        changed = true;
      } else {
        ++i;
      }
    }
    for (size_t i = 0; i < cs.inst.clauses.size() && budget > 0; ++i) {
      for (size_t j = 0; j < cs.inst.clauses[i].lits.size() && budget > 0;) {
        Case t = cs;
        t.inst.clauses[i].lits.erase(t.inst.clauses[i].lits.begin() + static_cast<long>(j));
        if (t.format == Format::Headerless) t.inst.nVars = largestVar(t.inst);
        --budget;
        if (fails(t)) {
          cs = t;
          changed = true;
        } else {
          ++j;
        }
      }
    }
  }
  return cs;
}

void fuzz(Weights kind, const char* tag, uint64_t defaultCount) {
  const std::string velmora = velmoraPath();
  if (velmora.empty()) GTEST_SKIP() << "VELMORA is not set to the program under test";
  const uint64_t count = envNumber("E2E_FUZZ_COUNT", defaultCount);
  const uint64_t seed0 = envNumber("E2E_FUZZ_SEED", 1);
  const std::string dir = makeTempDir(std::string("fuzz-") + tag);

  std::vector<Case> cases;
  std::vector<std::string> paths;
  std::vector<std::optional<Sum>> optima;
  std::vector<std::vector<std::string>> cmds;
  const std::vector<std::vector<std::string>> configs = {{velmora, "-p", "0"}, {velmora, "-p", "3"}};
  size_t unsat = 0;
  for (uint64_t i = 0; i < count; ++i) {
    // Each instance has its own seed, so that one instance can be regenerated alone.
    cases.push_back(generate(seed0 * 1000003u + i, kind));
    paths.push_back(dir + "/" + std::to_string(i) + ".wcnf");
    writeFile(paths.back(), render(cases.back()));
    optima.push_back(bruteForceOptimum(cases.back().inst));
    if (!optima.back()) ++unsat;
    for (const auto& cfg : configs) {
      cmds.push_back(cfg);
      cmds.back().push_back(paths.back());
    }
  }
  // The generator must produce both kinds of instance, or the test would miss half its purpose.
  if (count >= 50) {
    EXPECT_GT(unsat, 0u) << "no instance with unsatisfiable hard clauses";
    EXPECT_GT(count - unsat, count / 2) << "too few satisfiable instances";
  }

  std::vector<RunResult> results = runMany(cmds, 30);
  int reported = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    for (size_t k = 0; k < configs.size(); ++k) {
      auto problems = judge(cases[i].inst, optima[i], results[i * configs.size() + k]);
      if (problems.empty()) continue;
      std::string stem = outDir() + "/fuzz-" + tag + "-seed" + std::to_string(cases[i].seed) + "-p" + configs[k][2];
      std::ostringstream msg;
      msg << "instance " << i << " (seed " << cases[i].seed << ", " << formatName(cases[i].format) << ", "
          << cases[i].inst.nVars << " vars, " << cases[i].inst.clauses.size() << " clauses) with -p "
          << configs[k][2] << ":";
      for (const auto& p : problems) msg << "\n  " << p;
      if (reported < 5) {
        writeFile(stem + ".wcnf", render(cases[i]));
        Case small = shrink(cases[i], configs[k], 400);
        writeFile(stem + "-min.wcnf", render(small));
        msg << "\n  reproducer: " << stem << ".wcnf, shrunk: " << stem << "-min.wcnf (" << small.inst.clauses.size()
            << " clauses)\n  output was:\n" << results[i * configs.size() + k].out;
      }
      ++reported;
      ADD_FAILURE() << msg.str();
    }
  }
  for (const auto& p : paths) std::remove(p.c_str());
  rmdir(dir.c_str());
  std::cout << count << " instances (" << unsat << " with unsatisfiable hard clauses), seed " << seed0 << ", "
            << reported << " wrong answers\n";
}

// The oracle itself on instances whose optimum is known by hand.
TEST(Fuzz, OracleOnKnownInstances) {
  struct Known {
    const char* text;
    std::optional<uint64_t> optimum;
  };
  const Known known[] = {
      {"h 1 2 0\n1 -1 3 0\n2 -2 -3 0\n", 0},
      {"h 1 2 0\n1 -1 0\n2 -2 0\n", 1},
      {"1 1 0\n1 -1 0\n", 1},
      {"h 1 0\nh -1 0\n", std::nullopt},
      {"h 0\n", std::nullopt},
      {"2 0\n1 0\nh 1 0\n3 -1 0\n2 1 0\n", 6},
      {"1 1 -1 0\n", 0},
      {"p wcnf 3 4 100\n100 -1 -2 0\n100 -1 -3 0\n100 -2 -3 0\n100 1 2 3 0\n", 0},
      // three pigeons, two holes: unsatisfiable
      {"p wcnf 6 9 9\n9 1 2 0\n9 3 4 0\n9 5 6 0\n9 -1 -3 0\n9 -1 -5 0\n9 -3 -5 0\n9 -2 -4 0\n9 -2 -6 0\n9 -4 -6 0\n",
       std::nullopt},
      // the same with the pigeons soft: one of them stays out
      {"p wcnf 6 9 9\n4 1 2 0\n5 3 4 0\n6 5 6 0\n9 -1 -3 0\n9 -1 -5 0\n9 -3 -5 0\n9 -2 -4 0\n9 -2 -6 0\n9 -4 -6 0\n",
       4},
      {"p cnf 2 4\n1 2 0\n-1 2 0\n1 -2 0\n-1 -2 0\n", 1},
  };
  for (const auto& k : known) {
    Instance inst = parseWcnf(k.text);
    EXPECT_EQ(bruteForceOptimum(inst), k.optimum) << k.text;
  }
  // The checker recomputes the cost of a model and notices missing and repeated variables.
  Instance inst = parseWcnf("p wcnf 3 3 10\n10 1 2 0\n3 -1 0\n4 3 0\n");
  uint64_t cost = 0;
  EXPECT_TRUE(checkModel(inst, {1, -2, 3}, cost).empty());
  EXPECT_EQ(cost, 3u);
  EXPECT_EQ(checkModel(inst, {-1, -2, 3}, cost).size(), 1u);  // hard clause falsified
  EXPECT_EQ(checkModel(inst, {1, -2}, cost).size(), 1u);      // variable 3 missing
  EXPECT_EQ(checkModel(inst, {1, -2, 3, -3}, cost).size(), 1u);
}

// Anytime mode on the same instances: the "o" lines printed while solving only decrease, all of
// them come before the "s" line, the last of them is the cost of the final answer (the best
// model of a completed run is the one printed), and the rest of the output is a right answer as
// above.
void fuzzAnytime(Weights kind, const char* tag, uint64_t defaultCount) {
  const std::string velmora = velmoraPath();
  if (velmora.empty()) GTEST_SKIP() << "VELMORA is not set to the program under test";
  const uint64_t count = envNumber("E2E_FUZZ_COUNT", defaultCount);
  const uint64_t seed0 = envNumber("E2E_FUZZ_SEED", 1);
  const std::string dir = makeTempDir(std::string("fuzz-anytime-") + tag);
  const std::vector<std::vector<std::string>> configs = {{velmora, "-p", "0", "--anytime"},
                                                         {velmora, "-p", "3", "--anytime"}};
  std::vector<Case> cases;
  std::vector<std::string> paths;
  std::vector<std::optional<Sum>> optima;
  std::vector<std::vector<std::string>> cmds;
  for (uint64_t i = 0; i < count; ++i) {
    cases.push_back(generate(seed0 * 1000003u + i, kind));
    paths.push_back(dir + "/" + std::to_string(i) + ".wcnf");
    writeFile(paths.back(), render(cases.back()));
    optima.push_back(bruteForceOptimum(cases.back().inst));
    for (const auto& cfg : configs) {
      cmds.push_back(cfg);
      cmds.back().push_back(paths.back());
    }
  }
  std::vector<RunResult> results = runMany(cmds, 30);
  int wrong = 0;
  uint64_t improvements = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    for (size_t k = 0; k < configs.size(); ++k) {
      RunResult r = results[i * configs.size() + k];
      // The announced costs: every "o" line before the "s" line.
      std::vector<std::string> problems;
      std::vector<Sum> announced;  // exact, whatever the weights
      std::istringstream in(r.out);
      std::string rest;
      bool answered = false;
      for (std::string line; std::getline(in, line);) {
        if (line.rfind("o ", 0) == 0) {
          if (answered) {
            problems.push_back("o line after the s line: " + line);
            continue;
          }
          announced.push_back(testsupport::parseSum(line.substr(2)));
          if (announced.size() >= 2 && announced.back() >= announced[announced.size() - 2])
            problems.push_back("o " + line.substr(2) + " after o " + testsupport::decimal(announced[announced.size() - 2]));
          continue;
        }
        const bool status = line.rfind("s ", 0) == 0;
        answered = answered || status;
        rest += line + "\n";
        // The final cost is the last "o" line: judged as the answer's cost line.
        if (status && !announced.empty()) rest += "o " + testsupport::decimal(announced.back()) + "\n";
      }
      if (!announced.empty()) improvements += announced.size() - 1;
      r.out = rest;
      const std::vector<std::string> judged = judge(cases[i].inst, optima[i], r);
      problems.insert(problems.end(), judged.begin(), judged.end());
      if (!optima[i] && !announced.empty()) problems.push_back("o lines for unsatisfiable hard clauses");
      if (optima[i] && announced.empty()) problems.push_back("no o line before the optimum");
      if (problems.empty()) continue;
      std::ostringstream msg;
      msg << "instance " << i << " (seed " << cases[i].seed << ", " << formatName(cases[i].format) << ") with -p "
          << configs[k][2] << " --anytime:";
      for (const auto& p : problems) msg << "\n  " << p;
      if (wrong++ < 5) msg << "\n  output was:\n" << results[i * configs.size() + k].out;
      ADD_FAILURE() << msg.str();
    }
  }
  for (const auto& p : paths) std::remove(p.c_str());
  rmdir(dir.c_str());
  // Enough runs improve on their first model for the decreasing order to be tested at all.
  if (count >= 50) {
    EXPECT_GT(improvements, count / 10);
  }
  std::cout << count << " instances, " << improvements << " improvements announced, " << wrong << " wrong answers\n";
}

TEST(Fuzz, UnitWeights) { fuzz(Weights::Unit, "unit", 300); }
TEST(Fuzz, EqualWeights) { fuzz(Weights::Equal, "equal", 120); }
TEST(Fuzz, MixedWeights) { fuzz(Weights::Mixed, "mixed", 300); }
TEST(Fuzz, HugeWeights) { fuzz(Weights::Huge, "huge", 200); }
TEST(Fuzz, AnytimeUnitWeights) { fuzzAnytime(Weights::Unit, "unit", 300); }
TEST(Fuzz, AnytimeMixedWeights) { fuzzAnytime(Weights::Mixed, "mixed", 300); }
TEST(Fuzz, AnytimeHugeWeights) { fuzzAnytime(Weights::Huge, "huge", 200); }

}  // namespace
