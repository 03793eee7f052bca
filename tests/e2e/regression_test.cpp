// The program on the shared regression suite: tiny instances, many of which once made some
// MaxSAT solver answer wrongly, each with its optimum (or "unsatisfiable") in MANIFEST.tsv.
// Every answer is checked against the manifest, and every printed model against the instance
// with the tests' own reader and checker.
//
// The suite lives outside the repository (../shared/bench/regression from the source root, or
// E2E_REGRESSION_DIR); without it the tests skip.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "tests/e2e/e2e_support.h"

using namespace e2e;

namespace {

struct Entry {
  std::string file;
  bool unsat = false;
  std::optional<Sum> optimum;
  std::string text;
  bool unitWeights = false;  // every soft weight is 1 (as read from the instance)
  bool heavy = false;        // the soft weights add up to more than 2^63 - 1
};

std::string suiteDir() {
  const char* d = std::getenv("E2E_REGRESSION_DIR");
  return d && *d ? d : std::string(VELMORA_SOURCE_DIR) + "/../shared/bench/regression";
}

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> f;
  std::string cur;
  for (char ch : line) {
    if (ch == '\t') {
      f.push_back(cur);
      cur.clear();
    } else if (ch != '\r') {
      cur += ch;
    }
  }
  f.push_back(cur);
  return f;
}

// Columns: file, source, format, vars, clauses (hard/soft), known optimum, notes; the notes
// hold "satisfiable=SATISFIABLE|UNSATISFIABLE ...; weighted|unweighted".
std::vector<Entry> readManifest(const std::string& path) {
  std::ifstream in(path);
  std::vector<Entry> entries;
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    auto f = splitTabs(line);
    if (f.size() < 7) throw std::runtime_error("short manifest line: " + line);
    Entry e;
    e.file = f[0];
    e.unsat = f[6].find("satisfiable=UNSATISFIABLE") != std::string::npos;
    if (!e.unsat && f[6].find("satisfiable=SATISFIABLE") == std::string::npos)
      throw std::runtime_error("manifest line without an answer: " + line);
    if (!f[5].empty()) e.optimum = testsupport::parseSum(f[5]);
    if (!e.unsat && !e.optimum) throw std::runtime_error("satisfiable entry without its optimum: " + line);
    entries.push_back(e);
  }
  return entries;
}

// The first thing wrong with a run on the entry, empty when its answer is right.
std::string judge(const Entry& e, const RunResult& r) {
  std::optional<Sum> optimum;
  if (!e.unsat) optimum = *e.optimum;
  const std::vector<std::string> problems = runAnswerProblems(parseWcnf(e.text), optimum, r);
  if (problems.empty()) return "";
  return problems.front() + (problems.size() > 1 ? " (and " + std::to_string(problems.size() - 1) + " more)" : "");
}

// The suite is split by weights: instances whose soft weights are all 1, which the core-guided
// search counts directly, and the others.
void runSuite(bool unitWeights) {
  const std::string velmora = velmoraPath();
  if (velmora.empty()) GTEST_SKIP() << "VELMORA is not set to the program under test";
  const std::string dir = suiteDir();
  struct stat st;
  if (stat((dir + "/MANIFEST.tsv").c_str(), &st) != 0)
    GTEST_SKIP() << "regression suite not found at " << dir << " (set E2E_REGRESSION_DIR)";
  std::vector<Entry> entries;
  for (auto& e : readManifest(dir + "/MANIFEST.tsv")) {
    e.text = readFile(dir + "/" + e.file);
    try {
      Instance inst = parseWcnf(e.text);
      e.unitWeights = inst.unitWeights();
      e.heavy = inst.softTotal() > static_cast<Sum>(INT64_MAX);
    } catch (const std::exception& ex) {
      FAIL() << "the checker cannot read " << e.file << ": " << ex.what();
    }
    if (e.unitWeights == unitWeights) entries.push_back(std::move(e));
  }
  ASSERT_FALSE(entries.empty());

  // Every instance without and with minimisation threads.
  const char* threads[] = {"0", "3"};
  std::vector<std::vector<std::string>> cmds;
  for (size_t i = 0; i < entries.size(); ++i)
    for (const char* t : threads) cmds.push_back({velmora, "-p", t, dir + "/" + entries[i].file});
  const double start = now();
  std::vector<RunResult> results = runMany(cmds, 20);
  const double elapsed = now() - start;

  size_t failed = 0, unsat = 0, heavy = 0;
  double slowest = 0;
  std::string slowestFile;
  for (size_t k = 0; k < cmds.size(); ++k) {
    const Entry& e = entries[k / 2];
    if (k % 2 == 0) {
      if (e.unsat) ++unsat;
      if (e.heavy) ++heavy;
    }
    if (results[k].seconds > slowest) {
      slowest = results[k].seconds;
      slowestFile = e.file;
    }
    std::string problem = judge(e, results[k]);
    if (problem.empty()) continue;
    ++failed;
    ADD_FAILURE() << e.file << " (-p " << cmds[k][2] << "): " << problem;
  }
  std::cout << entries.size() << (unitWeights ? " unit-weight" : " weighted") << " instances (" << unsat
            << " unsatisfiable, " << heavy << " with soft weights adding up beyond 2^63 - 1) in " << elapsed << " s, slowest " << slowest << " s (" << slowestFile << "); "
            << failed << " wrong answers in " << cmds.size() << " runs\n";
}

TEST(Regression, UnitWeights) { runSuite(true); }
TEST(Regression, Weighted) { runSuite(false); }

}  // namespace
