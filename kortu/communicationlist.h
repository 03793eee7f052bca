// Kortu::CommunicationList<T>: a blocking work list shared by threads.
//
// Producers add() items; readers pop() them oldest first and block while the
// list is empty. close() says that no more items will come: blocked readers
// wake up, the items still queued are handed out, and then pop() returns
// nothing. waitIdleReaders() lets a producer learn how many readers are idle
// (waiting with nothing left for them), optionally waiting until a reader
// starts waiting.
//
//   Kortu::CommunicationList<int> work;
//   std::thread reader([&] { while (auto x = work.pop()) use(*x); });
//   work.add(1); work.add(2); work.close(); reader.join();
//
// Every operation is safe from any number of threads and holds the list's one
// mutex (never nested with another lock of this class). Waits have no
// time-out: pop() is released only by an item or close(), waitIdleReaders()
// only by a reader starting to wait. The destructor wakes nobody; destroy a
// list only when no thread uses it any more.
#pragma once

#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>

namespace Kortu {

template <typename T>
class CommunicationList {
public:
    CommunicationList() = default;
    CommunicationList(const CommunicationList&) = delete;
    CommunicationList& operator=(const CommunicationList&) = delete;

    // Number of queued items.
    size_t size() {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.size();
    }

    // Appends one item and wakes one reader.
    void add(T x) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            items_.push_back(std::move(x));
        }
        cvItems_.notify_one();
    }

    // Appends every element of `xs`, in order, as one step and wakes all readers.
    template <typename Sequence>
    void addAll(const Sequence& xs) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (const auto& x : xs) items_.push_back(x);
        }
        cvItems_.notify_all();
    }

    // Takes the oldest item, blocking while the list is empty and open.
    // Returns nothing once the list is closed and empty.
    std::optional<T> pop() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (items_.empty()) {
            if (closed_) return std::nullopt;
            nbWaiting_++;
            readerWaiting_ = true;
            cvWaiters_.notify_all();
            while (items_.empty()) {
                if (closed_) {
                    nbWaiting_--;
                    return std::nullopt;
                }
                cvItems_.wait(lock);
            }
            nbWaiting_--;
        }
        std::optional<T> x(std::move(items_.front()));
        items_.pop_front();
        return x;
    }

    // No more items will come; wakes every reader.
    void close() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        cvItems_.notify_all();
    }

    bool isClosed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return closed_;
    }

    // Number of readers blocked in pop().
    int getNbWaiting() {
        std::lock_guard<std::mutex> lock(mutex_);
        return nbWaiting_;
    }

    // Number of idle readers: blocked readers minus queued items, at least 0.
    // With fewer than `target` idle readers, first waits until a reader starts
    // waiting (or uses the notice of one that started since the last call).
    // A target of 0 never waits.
    unsigned waitIdleReaders(unsigned target) {
        std::unique_lock<std::mutex> lock(mutex_);
        unsigned idle = idleLocked();
        if (idle >= target) return idle;
        if (readerWaiting_) {
            readerWaiting_ = false;
            return idle;
        }
        cvWaiters_.wait(lock, [this] { return readerWaiting_; });
        readerWaiting_ = false;
        return idleLocked();
    }

private:
    unsigned idleLocked() const {
        const long long v = static_cast<long long>(nbWaiting_) - static_cast<long long>(items_.size());
        return v > 0 ? static_cast<unsigned>(v) : 0;
    }

    std::mutex mutex_;
    std::condition_variable cvItems_;    // readers wait here for an item
    std::condition_variable cvWaiters_;  // producers wait here for a reader to start waiting
    bool readerWaiting_ = false;
    bool closed_ = false;
    int nbWaiting_ = 0;
    std::list<T> items_;
};

}  // namespace Kortu
