// Byte-for-byte output of `velmora -p 0` on unit-weight instances: each
// fixtures/golden/NAME.wcnf[.gz] has its recorded output, without the time line, in
// fixtures/golden/NAME.out. rand() is never seeded, but the core-shrinking loops stop on time
// budgets measured against the SAT call that found the core, so on larger instances the model
// can change from run to run; the instances here were chosen because their output stayed the
// same over a hundred runs on a loaded machine.
//
// The recorded outputs are not trusted either: each output's model is checked against the
// instance (read by the test's own reader) and its cost against an optimum found without
// velmora (brute force up to 20 variables, z3 above), so that a changed output can be told
// apart as an equally optimal model or a wrong one.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

using namespace e2e;

namespace {

std::string join(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += "\n  " + l;
  return all;
}

const std::string kDir = std::string(VELMORA_SOURCE_DIR) + "/tests/e2e/fixtures/golden";

std::vector<std::string> instances() {
  std::vector<std::string> names;
  if (DIR* d = opendir(kDir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 5 && (n.ends_with(".wcnf") || n.ends_with(".wcnf.gz"))) names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Golden, UnitWeightOutputUnchanged) {
  const std::string velmora = velmoraPath();
  if (velmora.empty()) GTEST_SKIP() << "VELMORA is not set to the program under test";
  const auto names = instances();
  ASSERT_GE(names.size(), 8u) << "fixtures missing in " << kDir;
  std::vector<std::vector<std::string>> cmds;
  for (const auto& n : names) cmds.push_back({velmora, "-p", "0", kDir + "/" + n});
  const auto results = runMany(cmds, 60);
  const std::string z3 = z3Path();
  std::vector<std::string> unjudged;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string stem = names[i].substr(0, names[i].find(".wcnf"));
    const std::string expected = readFile(kDir + "/" + stem + ".out");
    ASSERT_FALSE(expected.empty()) << "no recorded output for " << names[i];
    const RunResult& r = results[i];
    EXPECT_EQ(r.status, 0) << names[i];
    std::string out = r.out;
    // The time line is last; it alone varies from run to run.
    size_t last = out.rfind('\n', out.size() >= 2 ? out.size() - 2 : 0);
    last = last == std::string::npos ? 0 : last + 1;
    EXPECT_EQ(out.compare(last, 14, "c Total time: "), 0) << names[i] << ": no time line at the end:\n" << out;
    out.resize(last);
    EXPECT_EQ(out, expected) << names[i];

    // The instance, read without velmora's reader; the optimum, found without velmora.
    const std::string path = kDir + "/" + names[i];
    std::string text = readFile(path);
    if (names[i].ends_with(".gz")) {
      const RunResult unpacked = run({"/bin/sh", "-c", "gzip -dc \"$0\"", path}, 60);
      if (unpacked.status == 127) {  // no gzip
        unjudged.push_back(names[i] + " (gzip is not installed)");
        continue;
      }
      ASSERT_EQ(unpacked.status, 0) << "gzip -dc " << path << ": " << unpacked.err;
      text = unpacked.out;
    }
    const Instance inst = parseWcnf(text);
    std::optional<uint64_t> optimum;
    if (inst.nVars <= 20) {
      optimum = bruteForceOptimum(inst);
    } else if (z3.empty()) {
      unjudged.push_back(names[i] + " (z3 is not installed)");
      continue;
    } else {
      const std::string why = z3Optimum(z3, inst, optimum);
      ASSERT_EQ(why, "") << names[i];
    }
    std::optional<Sum> exact;
    if (optimum) exact = *optimum;
    EXPECT_EQ(join(answerProblems(inst, exact, parseAnswer(expected))), "") << "recorded output " << stem << ".out";
    EXPECT_EQ(join(answerProblems(inst, exact, parseAnswer(out))), "") << "output of velmora on " << names[i];
  }
  if (!unjudged.empty())
    GTEST_SKIP() << "not checked against an independent optimum:" << join(unjudged);
}

}  // namespace
