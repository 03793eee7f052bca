// Byte-for-byte output of `velmora -p 0` on unit-weight instances: each
// fixtures/golden/NAME.wcnf[.gz] has its recorded output, without the time line, in
// fixtures/golden/NAME.out. rand() is never seeded, but the core-shrinking loops stop on time
// budgets measured against the SAT call that found the core, so on larger instances the model
// can change from run to run; the instances here were chosen because their output stayed the
// same over a hundred runs on a loaded machine.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

using namespace e2e;

namespace {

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
  const auto results = runMany(cmds, 60, 4);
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
  }
}

}  // namespace
