// The main function of every GoogleTest executable. It runs the tests as
// gtest_main does, then lists each skipped test with its reason and exits with
// status 77 when some test skipped and none failed, which ctest reports as
// "Skipped" (SKIP_RETURN_CODE). A failure always wins over a skip.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Collects the message of every GTEST_SKIP() as the tests run.
class SkipReasons : public testing::EmptyTestEventListener {
public:
    // The name is kept here: asking the UnitTest for the current test while a
    // result is being reported would take a lock it already holds.
    void OnTestStart(const testing::TestInfo& test) override {
        current = std::string(test.test_suite_name()) + "." + test.name();
    }
    void OnTestEnd(const testing::TestInfo&) override { current = "(environment)"; }
    void OnTestPartResult(const testing::TestPartResult& part) override {
        if (!part.skipped()) return;
        reasons.push_back(current + ": " + (part.message() && *part.message() ? part.message() : "no reason given"));
    }
    std::string current = "(environment)";
    std::vector<std::string> reasons;
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    auto* skips = new SkipReasons;  // owned by the listener list
    testing::UnitTest::GetInstance()->listeners().Append(skips);
    const int status = RUN_ALL_TESTS();
    if (status != 0 || skips->reasons.empty()) return status;
    std::printf("\nSKIPPED %zu test(s); the other tests passed:\n", skips->reasons.size());
    for (const std::string& r : skips->reasons) std::printf("  SKIPPED %s\n", r.c_str());
    std::fflush(stdout);
    return 77;
}
