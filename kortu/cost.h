// Kortu::Cost: the type of every cost of a MaxSAT instance (sums of soft
// weights, lower and upper bounds, charges, gaps), with its decimal output,
// the checked sums the readers use, and AtomicCost, a cost that a signal
// handler may read.
//
// A soft weight is at most 2^64 - 1 and an instance has fewer than 2^32 soft
// clauses, so every sum of weights is below 2^96. Cost is a signed 128-bit
// integer: every such sum, and every difference or bound derived from them,
// is exact, and -1 can still stand for "the hard clauses are unsatisfiable".
// The readers refuse an instance whose soft weights add up to more than
// MaxTotalWeight (2^96 - 1), which leaves 2^31 of headroom for the engine's
// arithmetic on bounds.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Kortu {

__extension__ typedef __int128 Cost;
__extension__ typedef unsigned __int128 UnsignedCost;

// The largest soft weight of one clause.
constexpr uint64_t MaxWeight = UINT64_MAX;
// The largest admissible sum of the soft weights of one instance: 2^96 - 1.
constexpr Cost MaxTotalWeight = (Cost(1) << 96) - 1;
// Its decimal form, for messages.
constexpr const char* MaxTotalWeightText = "79228162514264337593543950335";

// The decimal digits of c ("-" first when negative) written to buf, which
// holds at least CostDigits bytes; returns their number. No terminating
// zero. Allocates nothing and calls nothing: safe in a signal handler.
constexpr size_t CostDigits = 41;  // sign and 39 digits of 2^127, and one to spare
inline size_t formatCost(Cost c, char* buf) {
    char digits[CostDigits];
    size_t n = 0;
    UnsignedCost u = c < 0 ? UnsignedCost(0) - static_cast<UnsignedCost>(c) : static_cast<UnsignedCost>(c);
    do {
        digits[n++] = static_cast<char>('0' + static_cast<unsigned>(u % 10));
        u /= 10;
    } while (u != 0);
    size_t len = 0;
    if (c < 0) buf[len++] = '-';
    while (n > 0) buf[len++] = digits[--n];
    return len;
}

// The decimal form of c.
inline std::string costString(Cost c) {
    char buf[CostDigits];
    return std::string(buf, formatCost(c, buf));
}

// Adds w to sum unless the result would exceed limit; false (sum unchanged)
// then. Requires 0 <= sum <= limit.
inline bool addWithin(Cost& sum, Cost w, Cost limit) {
    if (w > limit - sum) return false;
    sum += w;
    return true;
}

// A cost written by one thread at a time and read by any thread or signal
// handler. A 128-bit std::atomic is not lock-free (it takes a lock inside
// libatomic, which a signal handler must not), so the value is kept in two
// slots of two lock-free 64-bit words each: a store fills the slot that
// readers do not use and then publishes it by its version number; a load
// reads the published slot and retries only when a store published another
// version meanwhile. A handler that interrupts a store on the same thread
// therefore reads the previous value at once and never waits.
class AtomicCost {
public:
    AtomicCost(Cost c = 0) { store(c); }
    AtomicCost(const AtomicCost&) = delete;
    AtomicCost& operator=(const AtomicCost&) = delete;

    Cost load() const {
        for (;;) {
            const uint64_t v = version_.load();
            const unsigned s = static_cast<unsigned>(v & 1);
            const uint64_t lo = lo_[s].load();
            const uint64_t hi = hi_[s].load();
            if (version_.load() == v)
                return static_cast<Cost>((static_cast<UnsignedCost>(hi) << 64) | lo);
        }
    }
    void store(Cost c) {
        const uint64_t v = version_.load() + 1;
        const unsigned s = static_cast<unsigned>(v & 1);
        lo_[s].store(static_cast<uint64_t>(static_cast<UnsignedCost>(c)));
        hi_[s].store(static_cast<uint64_t>(static_cast<UnsignedCost>(c) >> 64));
        version_.store(v);
    }
    operator Cost() const { return load(); }
    AtomicCost& operator=(Cost c) {
        store(c);
        return *this;
    }
    AtomicCost& operator+=(Cost c) {
        store(load() + c);
        return *this;
    }

private:
    static_assert(std::atomic<uint64_t>::is_always_lock_free, "a signal handler reads these words");
    std::atomic<uint64_t> version_{0};
    std::atomic<uint64_t> lo_[2] = {0, 0};
    std::atomic<uint64_t> hi_[2] = {0, 0};
};

}  // namespace Kortu
