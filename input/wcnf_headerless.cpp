// Reader of the header-less WCNF format:
//
//   c a comment
//   h 1 -2 0        hard clause
//   5 2 3 0         soft clause of weight 5
//
// Every clause is one line: its mark or weight, its literals and the closing
// 0 stand on the same line (a line may hold more than one clause, and a
// comment may follow the 0). A line that ends before the 0 is refused, never
// joined with the next one.
//
// The input variables are 1 .. the largest variable that a clause names, and
// they must exist before the first soft variable is created. So the clauses
// are first stored in two flat chunked buffers (literals with their
// terminating 0, and one weight per clause), then handed to the instance in
// file order. Chunks avoid the copy of a growing vector: the memory in use is
// the stored data plus at most one chunk of each kind.
//
// Every fault is reported with its line number; no number error is raised in
// this format.
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <vector>

#include "input/wcnf_reader.h"

using Arvok::StreamBuffer;
using Input::ReadResult;

namespace WcnfReader {

namespace {

// Append-only storage in chunks, read back front to back. Chunks start small
// and double up to a fixed size, so small inputs stay cheap.
template <typename T>
class ChunkedStore {
public:
    static constexpr size_t FirstChunk = size_t(1) << 10;
    static constexpr size_t LargestChunk = size_t(1) << 18;

    void push(T x) {
        if (used_ == capacity_) grow();
        chunks_.back()[used_++] = x;
    }

    class Cursor {
    public:
        explicit Cursor(const ChunkedStore& store) : store_(store), capacity_(FirstChunk) {}
        T next() {
            if (i_ == capacity_) {
                chunk_++;
                i_ = 0;
                if (capacity_ < LargestChunk) capacity_ *= 2;
            }
            return store_.chunks_[chunk_][i_++];
        }
    private:
        const ChunkedStore& store_;
        size_t chunk_ = 0;
        size_t i_ = 0;
        size_t capacity_;
    };

    void clear() {
        chunks_.clear();
        used_ = capacity_ = 0;
    }

private:
    void grow() {
        capacity_ = capacity_ == 0 ? FirstChunk : (capacity_ < LargestChunk ? capacity_ * 2 : LargestChunk);
        chunks_.emplace_back(new T[capacity_]);
        used_ = 0;
    }

    std::vector<std::unique_ptr<T[]>> chunks_;
    size_t used_ = 0;
    size_t capacity_ = 0;
};

// Marks a hard clause in the literal store, before its literals (no literal
// is below -2147483647). Only soft clauses have a weight slot, since every
// 64-bit value is a soft weight.
constexpr int HardClause = INT32_MIN;
constexpr uint32_t MaxVariable = 2147483647;

class Reader {
public:
    Reader(Input::WcnfSink& instance, StreamBuffer& in, ReadResult& result, uint64_t line)
        : instance_(instance), in_(in), result_(result), line_(line) {}

    bool run() {
        if (!store()) return false;
        feed();
        return true;
    }

private:
    // Skips blank space, counting lines.
    void skipBlank() {
        for (;;) {
            const unsigned char* p = in_.cursor();
            const unsigned char* end = in_.limit();
            if (p == end) return;  // end of input
            for (; p != end; ++p) {
                if (*p == '\n') line_++;
                else if (!Arvok::isBlank(*p)) break;
            }
            const bool found = p != end;
            in_.moveTo(p);
            if (found) return;
        }
    }

    bool fail(const char* what, uint64_t line) {
        if (in_.failed() || damagedLater(in_)) return streamFailure(result_, in_);
        return rejectWith(result_, "o PARSE ERROR! %s at line %" PRIu64 ".\n", what, line);
    }
    bool fail(const char* what) { return fail(what, line_); }

    bool strayChar() {
        if (in_.failed()) return streamFailure(result_, in_);
        const int c = *in_;
        if (damagedLater(in_)) return streamFailure(result_, in_);
        if (c == 'p')
            return rejectWith(result_, "o PARSE ERROR! A \"p\" header after clause lines at line %" PRIu64 ".\n", line_);
        if (c >= 32 && c <= 126)
            return rejectWith(result_, "o PARSE ERROR! Unexpected char '%c' at line %" PRIu64 ".\n", c, line_);
        return rejectWith(result_, "o PARSE ERROR! Unexpected byte 0x%02x at line %" PRIu64 ".\n", c, line_);
    }

    // A number must end at blank space or at the end of the input.
    bool endsHere() const { return Arvok::endsNumber(*in_); }

    // Reads the clauses into the stores; false after a fault (reported).
    bool store() {
        for (;;) {
            skipBlank();
            int c = *in_;
            if (c == EOF) break;
            if (c == 'c') {
                skipLine(in_);
                line_++;
                continue;
            }

            const uint64_t clauseLine = line_;
            if (c == 'h') {
                ++in_;
                if (!endsHere()) return strayChar();
                lits_.push(HardClause);
            } else if ((c >= '0' && c <= '9') || c == '-') {
                // A weight; with a sign only -0, a weight of 0, is not negative.
                const bool minus = c == '-';
                if (minus) {
                    ++in_;
                    if (*in_ < '0' || *in_ > '9') return strayChar();
                }
                uint64_t weight = 0;
                bool tooLarge = false;
                Arvok::readDigits<uint64_t, Input::MaxWeight>(in_, weight, tooLarge);
                if (minus && (weight != 0 || tooLarge)) return fail("Negative weight");
                if (tooLarge) return fail("Weight larger than 18446744073709551615");
                if (!endsHere()) return strayChar();
                if (!Kortu::addWithin(totalSoft_, weight, Input::MaxTotalWeight))
                    return fail("The soft weights add up to more than 79228162514264337593543950335");
                weights_.push(weight);
            } else {
                return strayChar();
            }

            // Literals up to the terminating 0, on the same line.
            for (;;) {
                Arvok::skipLineBlank(in_);
                c = *in_;
                if (c == EOF || c == '\n') {
                    if (in_.failed()) return streamFailure(result_, in_);
                    return fail("Missing terminating 0 of the clause starting", clauseLine);
                }
                bool negative = false;
                if (c == '-') {
                    negative = true;
                    ++in_;
                }
                if (*in_ < '0' || *in_ > '9') return strayChar();
                uint32_t var = 0;
                bool tooLarge = false;
                Arvok::readDigits<uint32_t, MaxVariable>(in_, var, tooLarge);
                if (tooLarge) return fail("Variable number larger than 2147483647");
                if (!endsHere()) return strayChar();
                if (var == 0) {
                    lits_.push(0);
                    break;
                }
                if (static_cast<int>(var) > maxVar_) maxVar_ = static_cast<int>(var);
                lits_.push(negative ? -static_cast<int>(var) : static_cast<int>(var));
                nLits_++;
            }
            nClauses_++;
        }
        if (in_.failed()) return streamFailure(result_, in_);
        return true;
    }

    // Hands the stored instance over: input variables first, then the clauses in file order.
    void feed() {
        instance_.inputVariables(static_cast<unsigned>(maxVar_));
        typename ChunkedStore<int>::Cursor lit(lits_);
        typename ChunkedStore<uint64_t>::Cursor weight(weights_);
        std::vector<int> clause;
        for (uint64_t k = 0; k < nClauses_; k++) {
            clause.clear();
            int l = lit.next();
            const bool hard = l == HardClause;
            if (hard) l = lit.next();
            for (; l != 0; l = lit.next()) clause.push_back(l);
            if (hard)
                instance_.hardClause(clause);
            else
                instance_.softClause(clause, weight.next());
        }
        lits_.clear();
        weights_.clear();
    }

    Input::WcnfSink& instance_;
    StreamBuffer& in_;
    ReadResult& result_;
    uint64_t line_;
    ChunkedStore<int> lits_;
    ChunkedStore<uint64_t> weights_;
    uint64_t nClauses_ = 0;
    uint64_t nLits_ = 0;
    Kortu::Cost totalSoft_ = 0;
    int maxVar_ = 0;
};

}  // namespace

bool readHeaderless(Input::WcnfSink& instance, StreamBuffer& in, ReadResult& result, uint64_t line) {
    Reader reader(instance, in, result, line);
    return reader.run();
}

}  // namespace WcnfReader
