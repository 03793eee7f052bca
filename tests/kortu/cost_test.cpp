// Kortu::Cost helpers: decimal output at the edges of the 64- and 128-bit
// ranges, the readers' checked sum, and AtomicCost, whose loads must never
// see half of one store and half of another, also while another thread
// stores, and never wait inside a signal handler that interrupted a store.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <atomic>
#include <thread>

#include "kortu/cost.h"

namespace {

using Kortu::Cost;

TEST(Cost, DecimalFormAtTheEdges) {
    const Cost two64 = Cost(1) << 64;
    const struct {
        Cost value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {-1, "-1"},
        {9, "9"},
        {10, "10"},
        {INT64_MAX, "9223372036854775807"},
        {Cost(INT64_MAX) + 1, "9223372036854775808"},
        {two64 - 1, "18446744073709551615"},
        {two64, "18446744073709551616"},
        {Kortu::MaxTotalWeight, Kortu::MaxTotalWeightText},
        {static_cast<Cost>(~(Kortu::UnsignedCost(1) << 127)), "170141183460469231731687303715884105727"},
        {-(two64 + 5), "-18446744073709551621"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Kortu::costString(c.value), c.text);
        char buf[Kortu::CostDigits];
        const size_t n = Kortu::formatCost(c.value, buf);
        EXPECT_EQ(std::string(buf, n), c.text);
    }
    // The most negative value needs every byte of the buffer but the spare one.
    const Cost lowest = static_cast<Cost>(Kortu::UnsignedCost(1) << 127);
    EXPECT_EQ(Kortu::costString(lowest), "-170141183460469231731687303715884105728");
}

TEST(Cost, AddWithinStopsAtTheLimit) {
    Cost sum = 0;
    const Cost limit = Kortu::MaxTotalWeight;
    EXPECT_TRUE(Kortu::addWithin(sum, limit - 3, limit));
    EXPECT_TRUE(Kortu::addWithin(sum, 3, limit));
    EXPECT_EQ(sum, limit);
    EXPECT_FALSE(Kortu::addWithin(sum, 1, limit));
    EXPECT_EQ(sum, limit) << "a refused addition leaves the sum as it was";
    sum = 5;
    EXPECT_FALSE(Kortu::addWithin(sum, Cost(UINT64_MAX) << 33, limit));
    EXPECT_EQ(sum, 5);
}

// Values whose high word is a function of the low word: a load that mixes
// two stores breaks the relation.
Cost patterned(uint64_t i) {
    return static_cast<Cost>((static_cast<Kortu::UnsignedCost>(~i) << 64) | i);
}
bool isPatterned(Cost c) {
    const auto u = static_cast<Kortu::UnsignedCost>(c);
    return static_cast<uint64_t>(u >> 64) == ~static_cast<uint64_t>(u);
}

TEST(AtomicCost, LoadsSeeWholeStoresWhileAnotherThreadStores) {
    Kortu::AtomicCost cost(patterned(0));
    std::atomic<bool> done{false};
    std::atomic<uint64_t> torn{0}, loads{0};
    std::thread reader([&] {
        while (!done.load()) {
            if (!isPatterned(cost.load())) torn++;
            loads++;
        }
    });
    for (uint64_t i = 1; i <= 2000000; ++i) cost.store(patterned(i * 0x9E3779B97F4A7C15ull));
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0u);
    EXPECT_GT(loads.load(), 0u);
}

TEST(AtomicCost, ArithmeticForms) {
    Kortu::AtomicCost cost;
    EXPECT_EQ(cost.load(), 0);
    cost += Cost(UINT64_MAX);
    cost += Cost(UINT64_MAX);
    EXPECT_EQ(Kortu::costString(cost), "36893488147419103230");
    cost = -1;
    EXPECT_EQ(cost.load(), -1);
}

// A timer signal interrupts the storing thread itself, often in the middle of
// a store: the handler's load must return at once with a whole value.
Kortu::AtomicCost* interrupted = nullptr;
volatile sig_atomic_t handlerLoads = 0, handlerTorn = 0;

void onAlarm(int) {
    if (!isPatterned(interrupted->load())) handlerTorn = handlerTorn + 1;
    handlerLoads = handlerLoads + 1;
}

TEST(AtomicCost, SignalHandlerOnTheStoringThreadReadsAtOnce) {
    Kortu::AtomicCost cost(patterned(0));
    interrupted = &cost;
    struct sigaction action {}, previous{};
    action.sa_handler = onAlarm;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    itimerval timer{{0, 200}, {0, 200}};  // every 200 microseconds
    ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);
    for (uint64_t i = 1; handlerLoads < 200 && i < 4000000000ull; ++i) cost.store(patterned(i));
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_GE(handlerLoads, 200) << "the handler ran too rarely to tell";
    EXPECT_EQ(handlerTorn, 0);
}

}  // namespace
