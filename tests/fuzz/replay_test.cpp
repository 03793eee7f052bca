// Runs a fuzz target over its saved corpus and over deterministic mutations
// of it, so the targets are exercised by every ordinary test run.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Replays inputs through whichever fuzz target is linked in, without a fuzzing engine. One test
// feeds the corpus files unchanged, the other 3000 edited copies. The target's result is ignored,
// so a fault shows by the target aborting the process.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::string> corpus() {
    std::vector<std::string> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(FUZZ_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        inputs.push_back(s.str());
    }
    return inputs;
}

void feed(const std::string& s) { LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

TEST(FuzzReplay, SavedCorpus) {
    auto inputs = corpus();
    ASSERT_FALSE(inputs.empty()) << "no corpus in " << FUZZ_CORPUS;
    for (const auto& s : inputs) feed(s);
}

TEST(FuzzReplay, MutatedCorpus) {
    auto inputs = corpus();
    ASSERT_FALSE(inputs.empty());
    // The fixed seed repeats the same random numbers, but directory order is unspecified, so the
    // file an index picks may differ between systems.
    std::mt19937 rng(2024);
    const char alphabet[] = "0123456789 -\nhpwcnf\t\r+x";
    for (int round = 0; round < 3000; round++) {
        std::string s = inputs[rng() % inputs.size()];
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; e++) {
            // The position may equal the size: for "p 1" it runs from 0 to 3. Insert and substr
            // accept the end, while erase and overwrite are skipped there.
            const size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
            switch (rng() % 4) {
            // The -1 leaves out the string's terminating NUL.
            case 0: s.insert(s.begin() + pos, alphabet[rng() % (sizeof alphabet - 1)]); break;
            case 1: if (pos < s.size()) s.erase(pos, 1 + rng() % 3); break;
            case 2: if (pos < s.size()) s[pos] = static_cast<char>(rng()); break;
            default: s = s.substr(0, pos); break;
            }
        }
        feed(s);
    }
}

}  // namespace
