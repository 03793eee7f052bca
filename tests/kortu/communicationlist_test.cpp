// The blocking work list with real threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

#include "kortu/communicationlist.h"

namespace {

using List = Kortu::CommunicationList<int>;

// Waits until `n` readers are blocked in pop (fails the test after 10 s).
void waitForReaders(List& list, int n) {
    // The list only reports a snapshot of the count, so this polls; the bound turns a reader that
    // never blocks into a failure instead of a hang.
    for (int i = 0; i < 10000 && list.getNbWaiting() < n; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The loop also ends when more than n readers wait, and this exact check then fails.
    ASSERT_EQ(list.getNbWaiting(), n);
}

TEST(CommunicationList, PopBlocksUntilAnItemArrives) {
    List list;
    std::atomic<bool> returned{false};
    std::optional<int> got;
    std::thread reader([&] {
        got = list.pop();
        returned = true;
    });
    waitForReaders(list, 1);
    // The reader sets the flag only after pop returns, so it must still be false while the list is
    // empty and the reader counts as waiting.
    EXPECT_FALSE(returned.load());
    list.add(7);
    // `got` is not atomic: the join orders the reader's write before the reads below.
    reader.join();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, 7);
    EXPECT_EQ(list.getNbWaiting(), 0);
    EXPECT_EQ(list.size(), 0u);
}

TEST(CommunicationList, CloseReleasesEveryBlockedReader) {
    List list;
    std::atomic<int> empty{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; i++)
        readers.emplace_back([&] {
            if (!list.pop()) empty++;
        });
    waitForReaders(list, 3);
    list.close();
    for (auto& t : readers) t.join();
    EXPECT_EQ(empty.load(), 3);
    EXPECT_EQ(list.getNbWaiting(), 0);
    EXPECT_FALSE(list.pop().has_value());  // closed and empty: does not block
}

TEST(CommunicationList, ClosedListHandsOutItsItemsInOrder) {
    List list;
    list.add(1);
    list.addAll(std::vector<int>{2, 3});
    // Closing before the first pop shows that queued items survive it: the loop still gets 1, 2,
    // 3, and only the fourth pop comes back empty.
    list.close();
    EXPECT_TRUE(list.isClosed());
    EXPECT_EQ(list.size(), 3u);
    for (int expected = 1; expected <= 3; expected++) {
        auto x = list.pop();
        ASSERT_TRUE(x.has_value());
        EXPECT_EQ(*x, expected);
    }
    EXPECT_FALSE(list.pop().has_value());
}

TEST(CommunicationList, WaitIdleReadersTargets) {
    List list;
    // Target 0 never waits, even with no reader at all.
    EXPECT_EQ(list.waitIdleReaders(0), 0u);

    // Target 1 waits for a reader to start waiting.
    std::thread first([&] { list.pop(); });
    EXPECT_EQ(list.waitIdleReaders(1), 1u);
    waitForReaders(list, 1);

    // Two blocked readers and one queued item that one of them may or may not
    // have taken yet: one reader is idle either way.
    std::thread second([&] { list.pop(); });
    waitForReaders(list, 2);
    // Both readers must be blocked before this. Until the item is taken, two wait with one item
    // queued; afterwards one waits with none queued, because a reader pops once and ends.
    list.add(5);
    EXPECT_EQ(list.waitIdleReaders(1), 1u);
    // One reader is still blocked in pop, and its join would hang without this.
    list.close();
    first.join();
    second.join();
}

TEST(CommunicationList, WaitIdleReadersCountsEveryIdleReader) {
    List list;
    std::vector<std::thread> readers;
    // The condition tests the optional, not the number in it, so an item of 0 would not end a
    // reader; only a closed, empty list does.
    for (int i = 0; i < 3; i++)
        readers.emplace_back([&] { while (list.pop()) {} });
    waitForReaders(list, 3);
    EXPECT_EQ(list.waitIdleReaders(3), 3u);
    list.addAll(std::vector<int>{1, 2, 3, 4, 5, 6});
    // Items are drained and all readers wait again.
    unsigned idle = 0;
    // Target 0 returns without blocking, so the loop has to do the waiting.
    for (int i = 0; i < 10000 && idle < 3; i++) {
        idle = list.waitIdleReaders(0);
        if (idle < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(idle, 3u);
    EXPECT_EQ(list.size(), 0u);
    list.close();
    for (auto& t : readers) t.join();
}

TEST(CommunicationList, WaitIdleReadersReturnsWhenALateReaderStartsWaiting) {
    List list;
    std::atomic<bool> started{false};
    // Only one reader ever comes, so a target of 3 must be satisfied by fewer.
    std::thread producer([&] {
        started = true;
        EXPECT_GE(list.waitIdleReaders(3), 1u);  // blocks until the first reader waits
    });
    while (!started) std::this_thread::yield();
    // The flag is set just before the call, so this pause gives the producer time to block in it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::thread reader([&] { list.pop(); });
    producer.join();
    list.close();
    reader.join();
}

TEST(CommunicationList, ManyProducersAndReadersDeliverEachItemOnce) {
    List list;
    constexpr int producers = 4, readers = 4, perProducer = 5000;
    // An item's value is its index here: producer 2 at i = 6 delivers 10006 and 10007.
    std::vector<std::atomic<int>> seen(producers * perProducer);
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; r++)
        threads.emplace_back([&] {
            while (auto x = list.pop()) seen[*x]++;
        });
    std::vector<std::thread> makers;
    for (int p = 0; p < producers; p++)
        makers.emplace_back([&, p] {
            // Pairs alternate between the two ways of adding: 0 and 1 go in singly, 2 and 3
            // together.
            for (int i = 0; i < perProducer; i += 2) {
                if (i % 4 == 0) {
                    list.add(p * perProducer + i);
                    list.add(p * perProducer + i + 1);
                } else {
                    list.addAll(std::vector<int>{p * perProducer + i, p * perProducer + i + 1});
                }
            }
        });
    for (auto& t : makers) t.join();
    // The makers have finished, so nothing is added after closing; the readers drain what is left
    // and end.
    list.close();
    for (auto& t : threads) t.join();
    // A count of 0 means a lost item, 2 one delivered twice.
    for (size_t i = 0; i < seen.size(); i++) ASSERT_EQ(seen[i].load(), 1) << "item " << i;
    EXPECT_EQ(list.size(), 0u);
}

}  // namespace
