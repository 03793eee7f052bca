// The statistics record: both searches fill it with their cores and SAT
// calls, and its printer writes "c stats" lines, on standard error at the end
// of a solve only when VELMORA_STATS is set.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/search_stats.h"
#include "engine/velmora.h"
#include "engine/vovoredozu41.h"
#include "tests/engine/engine_support.h"

namespace {

// A soft literal (weight w) that implies a formula unit propagation cannot
// refute: it costs one core of one literal, which no group can charge.
void addLoneCore(Velmora& engine, uint64_t w) {
    const int s = engine.newSoftVar(true, true, w);
    const int y = engine.newVar(true), z = engine.newVar(true);
    for (int sy : {1, -1})
        for (int sz : {1, -1}) engine.addClause({-s, sy * y, sz * z});
}

// The counting search (equal weights) and the weighted one (different
// weights), without and with minimisation threads: each lone core is one
// core of one literal, and every core took a SAT call besides the last one.
// The counting search needs every core; the weighted one may prove the
// last ones by a linear phase.
TEST(EngineStats, BothSearchesCountTheirCores) {
    struct Case {
        std::vector<uint64_t> weights;
        unsigned threads;
        int64_t cost;
        uint64_t leastCores;
    };
    const Case cases[] = {{{1, 1, 1}, 0, 3, 3}, {{1, 1, 1}, 2, 3, 3}, {{2, 5, 9}, 0, 16, 1}, {{2, 5, 9}, 2, 16, 1}};
    for (const Case& c : cases) {
        const std::string where = std::to_string(c.weights[1]) + " " + std::to_string(c.threads);
        Velmora engine(c.threads, new VovOredozu41());
        for (uint64_t w : c.weights) addLoneCore(engine, w);
        ASSERT_TRUE(engine.solve()) << where;
        EXPECT_EQ(engine.getCost(), c.cost) << where;
        const SearchStats& s = engine.stats;
        EXPECT_GE(s.cores, c.leastCores) << where;
        EXPECT_LE(s.cores, c.weights.size()) << where;
        EXPECT_EQ(s.cores < c.weights.size(), s.linearProved) << where;
        EXPECT_EQ(s.coreLiterals, s.cores) << where;
        EXPECT_EQ(s.rawCoreLiterals, s.cores) << where;
        EXPECT_EQ(s.largestCore, 1u) << where;
        EXPECT_GE(s.satCalls, s.cores + 1) << where;
        EXPECT_GE(s.searchSeconds, 0.0) << where;
    }
}

// Shrinking only removes literals: the shrunk sizes never exceed the raw
// ones, and the largest core is one of them.
TEST(EngineStats, CoreSizesAreConsistent) {
    std::mt19937 rng(11);
    for (uint64_t w : {1u, 0u}) {
        for (int round = 0; round < 6; round++) {
            engine_test::Instance inst = engine_test::pigeonholeInstance(rng, 1);
            if (w == 0)
                for (size_t i = 0; i < inst.weights.size(); i++) inst.weights[i] = 1 + i % 4;
            Velmora engine(0, new VovOredozu41());
            engine_test::load(engine, inst);
            ASSERT_TRUE(engine.solve());
            EXPECT_EQ(engine.getCost(), engine_test::bruteForce(inst));
            const SearchStats& s = engine.stats;
            EXPECT_LE(s.coreLiterals, s.rawCoreLiterals);
            EXPECT_LE(s.largestCore, s.coreLiterals);
            EXPECT_EQ(s.cores == 0, s.largestCore == 0);
            EXPECT_GE(s.coreLiterals, s.cores);
        }
    }
}

std::string printed(const SearchStats& s) {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    printSearchStats(s, out);
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

TEST(EngineStats, PrinterWritesCommentLines) {
    SearchStats s;
    s.core(7, 3);
    s.core(2, 2);
    s.satCalls = 41;
    s.linearProved = true;
    s.am1Groups = 5;
    const std::string text = printed(s);
    size_t lines = 0;
    for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
        EXPECT_EQ(text.compare(at, 8, "c stats "), 0) << text;
        lines++;
    }
    EXPECT_EQ(lines, 5u);
    EXPECT_NE(text.find("c stats cores 2 literals 5 raw 9 largest 3 "), std::string::npos) << text;
    EXPECT_NE(text.find("sat calls 41 "), std::string::npos) << text;
    EXPECT_NE(text.find("groups 5 "), std::string::npos) << text;
    EXPECT_NE(text.find("proved yes"), std::string::npos) << text;
}

// The printer runs at the end of solve() only when asked.
TEST(EngineStats, SolvePrintsOnlyWhenAsked) {
    for (bool asked : {false, true}) {
        if (asked)
            setenv("VELMORA_STATS", "1", 1);
        else
            unsetenv("VELMORA_STATS");
        Velmora engine(0, new VovOredozu41());
        addLoneCore(engine, 1);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(engine.solve());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("c stats cores 1 "), asked ? 0 : std::string::npos) << err;
        if (asked) {
            EXPECT_NE(err.find("conflicts main "), std::string::npos) << err;
        }
    }
    unsetenv("VELMORA_STATS");
}

}  // namespace
