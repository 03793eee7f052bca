// Stopwatch, strided view and bit helpers.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <thread>

#include "kortu/bits.h"
#include "kortu/chrono.h"
#include "kortu/view.h"

namespace {

// The stopwatch's readings are judged against windows measured on the
// monotonic clock around them: a sleep only ever lasts longer, so lower bounds
// come from the sleeps, and upper bounds from the measured windows, which grow
// with the machine's load. The slack covers the microsecond rounding of the
// two clocks.
void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class Window {
public:
    Window() : start_(std::chrono::steady_clock::now()) {}
    // Microseconds since construction, plus the slack.
    int64_t us() const {
        using namespace std::chrono;
        return duration_cast<microseconds>(steady_clock::now() - start_).count() + kSlackUs;
    }
    static constexpr int64_t kSlackUs = 50;

private:
    std::chrono::steady_clock::time_point start_;
};

// The microseconds a line "<name>: <number> <unit>\n" stands for, -1 if it is no such line.
double lineUs(const std::string& out, const std::string& name) {
    const std::string head = name + ": ";
    if (out.rfind(head, 0) != 0) return -1;
    size_t end = 0;
    const double value = std::stod(out.substr(head.size()), &end);
    const std::string unit = out.substr(head.size() + end);
    if (unit == " \xC2\xB5s\n") return value;
    if (unit == " ms\n") return value * 1000;
    if (unit == " sec\n") return value * 1000000;
    return -1;
}

// True when `out` is the line "<name>: <number> <unit>\n" with one of `units`.
bool isTimeLine(const std::string& out, const std::string& name, std::initializer_list<const char*> units) {
    const std::string head = name + ": ";
    if (out.rfind(head, 0) != 0) return false;
    size_t i = head.size(), digits = 0;
    while (i < out.size() && (std::isdigit(static_cast<unsigned char>(out[i])) || out[i] == '.')) i++, digits++;
    if (digits == 0) return false;
    for (const char* unit : units)
        if (out.substr(i) == std::string(" ") + unit + "\n") return true;
    return false;
}

TEST(Chrono, LineChoosesUnitBySize) {
    struct Case {
        double us;
        const char* line;
    } cases[] = {
        {0, "c Total time: 0 \xC2\xB5s"},
        {999, "c Total time: 999 \xC2\xB5s"},
        {1000, "c Total time: 1 ms"},
        {1500, "c Total time: 1.5 ms"},
        {999999, "c Total time: 999.999 ms"},
        {1000000, "c Total time: 1 sec"},
        {2314520, "c Total time: 2.31452 sec"},
        {61000000, "c Total time: 61 sec"},
        {123456789, "c Total time: 123.457 sec"},
    };
    for (const Case& c : cases) EXPECT_EQ(Kortu::Chrono::line("c Total time", c.us), c.line) << c.us;
}

TEST(Chrono, DestructorPrintsOnlyWhenNamedAndAsked) {
    testing::internal::CaptureStdout();
    { Kortu::Chrono silent; }
    { Kortu::Chrono emptyName("", true); }
    { Kortu::Chrono notAsked("c quiet", false); }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    testing::internal::CaptureStdout();
    {
        Kortu::Chrono c("c Total time", true);
        sleepMs(2);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(isTimeLine(out, "c Total time", {"ms", "sec"})) << out;
}

TEST(Chrono, PauseBanksOnceAndFreezesReadings) {
    Window running;
    Kortu::Chrono c;
    sleepMs(20);
    c.pause();
    const int64_t window = running.us();
    const int64_t banked = c.tac();
    EXPECT_GE(banked, 19000);
    EXPECT_LE(banked, window);
    sleepMs(20);
    c.pause();  // already paused: nothing more is banked
    EXPECT_EQ(c.tac(), banked);
    // Whole-second parts only: a stretch banks the second boundaries it crossed.
    const int64_t bankedSec = c.tacSec();
    EXPECT_LE(bankedSec, window / 1000000 + 1);
    sleepMs(20);
    EXPECT_EQ(c.tacSec(), bankedSec);

    // A paused stopwatch prints its banked time, not the time until destruction.
    testing::internal::CaptureStdout();
    int64_t bankedWindow = 0;
    {
        Window toPause;
        Kortu::Chrono p("c t", true);
        p.pause();
        bankedWindow = toPause.us();
        sleepMs(30);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const double printed = lineUs(out, "c t");
    EXPECT_GE(printed, 0) << out;
    EXPECT_LE(printed, double(bankedWindow)) << out;

    Window fresh;
    c.tic();  // restarts from zero and resumes
    EXPECT_FALSE(c.isPaused());
    const int64_t restarted = c.tac();
    EXPECT_LE(restarted, fresh.us()) << "tic() kept the banked " << banked << " us";
    sleepMs(5);
    EXPECT_GE(c.tac(), 4000);
}

TEST(Chrono, TacSecCountsWholeSecondsOfTheReadings) {
    Window window;
    Kortu::Chrono c;
    const int64_t us = c.tac();
    const int64_t sec = c.tacSec();
    const int64_t elapsed = window.us();
    EXPECT_GE(us, 0);
    EXPECT_LE(us, elapsed);
    EXPECT_GE(sec, 0);
    EXPECT_LE(sec, elapsed / 1000000 + 1);
}

TEST(View, SizeAndElements) {
    const std::vector<int> v{10, 11, 12, 13, 14};
    struct Case {
        unsigned begin, end, step;
        std::vector<int> elements;
    } cases[] = {
        {1, Kortu::View<int>::npos, 2, {11, 13}},
        {0, 3, 1, {10, 11, 12}},
        {0, Kortu::View<int>::npos, 1, {10, 11, 12, 13, 14}},
        {0, Kortu::View<int>::npos, 3, {10, 13}},
        {4, Kortu::View<int>::npos, 1, {14}},
        {5, Kortu::View<int>::npos, 1, {}},
        {7, Kortu::View<int>::npos, 1, {}},
        {3, 2, 1, {}},
        {1, 4, 2, {11, 13}},
        {0, 100, 4, {10, 14}},
    };
    for (const Case& c : cases) {
        Kortu::View<int> view(v, c.begin, c.end, c.step);
        ASSERT_EQ(view.size(), c.elements.size()) << c.begin << " " << c.end << " " << c.step;
        std::vector<int> got(view.begin(), view.end());
        EXPECT_EQ(got, c.elements);
        for (unsigned i = 0; i < view.size(); i++) EXPECT_EQ(view[i], c.elements[i]);
    }
}

TEST(View, EvenAndOddSplitAView) {
    std::vector<int> v{0, 1, 2, 3, 4, 5, 6, 7, 8};
    Kortu::View<int> all(v, 1, 8, 1);  // 1..7
    std::vector<int> even(all.even().begin(), all.even().end());
    std::vector<int> odd(all.odd().begin(), all.odd().end());
    EXPECT_EQ(even, (std::vector<int>{1, 3, 5, 7}));
    EXPECT_EQ(odd, (std::vector<int>{2, 4, 6}));
    std::vector<int> oddOfOdd(all.odd().odd().begin(), all.odd().odd().end());
    EXPECT_EQ(oddOfOdd, (std::vector<int>{4}));
    // The view reads the vector when accessed.
    v[3] = 42;
    EXPECT_EQ(all.even()[1], 42);
}

TEST(Bits, Pow2AndBin2int) {
    EXPECT_EQ(Kortu::pow2(0), 1u);
    EXPECT_EQ(Kortu::pow2(5), 32u);
    EXPECT_EQ(Kortu::pow2(31), 2147483648u);
    EXPECT_EQ(Kortu::bin2int({true, false, true}), 5u);
    EXPECT_EQ(Kortu::bin2int({}), 0u);
    EXPECT_EQ(Kortu::bin2int({false, false, false, true}), 8u);
    std::vector<bool> wide(40, false);
    wide[31] = true;
    wide[35] = true;  // beyond the result's width
    EXPECT_EQ(Kortu::bin2int(wide), 2147483648u);
    for (unsigned n = 0; n < 32; n++) {
        std::vector<bool> bits(n + 1, false);
        bits[n] = true;
        EXPECT_EQ(Kortu::bin2int(bits), Kortu::pow2(n));
    }
}

}  // namespace
