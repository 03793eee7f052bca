// Arvok::StreamBuffer: the byte stream that the instance readers scan.
//
// The buffer delivers the bytes of an input one at a time (operator*, then
// ++) and refills itself in blocks of 1048576 bytes. The input may be plain
// text or compressed; the compression is recognised by the first bytes of the
// content, never by the file name:
//
//   1f 8b             gzip (zlib; several concatenated members are read in turn)
//   fd 37 7a 58 5a 00 xz   (liblzma; concatenated streams too)
//   "BZh" + digit     bzip2 (libbz2; concatenated streams too)
//   anything else     plain text
//
// Other compressed or archive formats (zstd, lz4, lzip, lzop, compress, 7z,
// zip, rar), recognised by their magic bytes, are not read: the input then
// fails at once with the error "<name> is compressed with an unsupported
// format (zstd)", where <name> is the path, the name given with a
// descriptor, or "the input".
//
// Sources:
//   StreamBuffer(path)       opens the file itself and closes it at the end;
//   StreamBuffer(fd, owner[, name])  an already-open descriptor (for instance
//                            0 for standard input, named "standard input");
//                            closed at the end when `owner`;
//   StreamBuffer(data, size) bytes in memory (not copied, must outlive the buffer);
//   StreamBuffer(gzFile)     an already-open zlib stream read with gzread
//                            (plain or gzip, as zlib decides); not closed.
//
// Errors. A source that cannot be opened or read, and compressed data that is
// corrupt or ends before its stream is complete, end the input at the point
// where the fault is met: from then on operator* is EOF and failed() is true,
// with a one-line description in error() (for instance "xz data is
// truncated"). Nothing is printed and the process is not ended; a reader that
// meets EOF must ask failed() to tell a damaged input from a complete one.
// Bytes decoded before the fault are still delivered.
//
// Typical loop:
//   Arvok::StreamBuffer in("instance.cnf.xz");
//   while (*in != EOF) { ...; ++in; }
//   if (in.failed()) report(in.error());
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace Arvok {

enum class Compression { Plain, Gzip, Xz, Bzip2, Zlib };

// Name of a compression for messages ("plain", "gzip", "xz", "bzip2", "zlib stream").
const char* compressionName(Compression c);

class StreamBuffer {
public:
    static constexpr int BlockSize = 1048576;

    explicit StreamBuffer(const char* path);
    StreamBuffer(int fd, bool owner, const char* name = "the input");
    StreamBuffer(const void* data, size_t size);
    explicit StreamBuffer(gzFile in);
    ~StreamBuffer();
    StreamBuffer(const StreamBuffer&) = delete;
    StreamBuffer& operator=(const StreamBuffer&) = delete;

    // The current byte (0..255), or EOF at the end of the input.
    int operator*() const { return pos_ < size_ ? block_[pos_] : EOF; }

    // Moves to the next byte, refilling the block when it is used up.
    void operator++() {
        if (++pos_ >= size_) refill();
    }

    // Direct access for scanning loops: the unread bytes of the current block
    // are [cursor(), limit()); moveTo(p) with p in that range makes p the
    // current byte, loading the next block when p reaches the limit. At the
    // end of the input cursor() == limit().
    const unsigned char* cursor() const { return block_ + pos_; }
    const unsigned char* limit() const { return block_ + size_; }
    void moveTo(const unsigned char* p) {
        pos_ = static_cast<int>(p - block_);
        if (pos_ >= size_) refill();
    }

    bool failed() const { return failed_; }

    // Reads on to the end of the input, discarding the bytes. Used after a
    // format error in compressed data: a fault found further on (a bad
    // checksum, say) is the better explanation and is then in failed().
    void skipToEnd() {
        while (size_ > 0) refill();
    }
    const std::string& error() const { return error_; }

    // The compression recognised in the content (Zlib for a gzFile source).
    Compression compression() const { return compression_; }

    // Number of (decompressed) bytes delivered so far, including the current block.
    uint64_t bytesDelivered() const { return delivered_; }

    // Inside the implementation: the source and its decoder.
    class Source;

private:
    void start();
    void refill();

    std::unique_ptr<Source> source_;
    std::unique_ptr<unsigned char[]> buffer_;  // decoded bytes (not used for plain memory)
    const unsigned char* block_ = nullptr;      // the current block: buffer_ or the memory itself
    int pos_ = 0;
    int size_ = 0;
    uint64_t delivered_ = 0;
    bool failed_ = false;
    std::string error_;
    Compression compression_ = Compression::Plain;
};

// Thrown by the number readers when a number is expected and the current byte
// is neither a sign nor a digit, or when a number's digits are followed by a
// byte that is not blank; `byte` is that byte (EOF at the end of the input).
// The readers of whole instances turn it into their result.
struct NumberError {
    int byte;
};

// Throws NumberError for the current byte. In compressed input it first
// reads on to the end (skipToEnd): when the data turns out to be damaged, it
// returns instead (the number reader then returns 0 with failed() set), since
// the damage is the fault to report.
void numberError(StreamBuffer& in);

// Blank space: tab, line feed, vertical tab, form feed, carriage return, space.
inline bool isBlank(int c) { return c == 32 || static_cast<unsigned>(c - 9) < 5; }

// Blank space inside one line: every blank but the line feed (a carriage
// return too, so that DOS line ends end a line like plain ones).
inline bool isLineBlank(int c) { return c != '\n' && isBlank(c); }

// Moves past the bytes for which `blank` holds.
template <class Blank>
inline void skipWhile(StreamBuffer& in, Blank blank) {
    for (;;) {
        const unsigned char* p = in.cursor();
        const unsigned char* end = in.limit();
        if (p == end) return;  // end of input
        while (p != end && blank(*p)) ++p;
        const bool found = p != end;
        in.moveTo(p);
        if (found) return;
    }
}

inline void skipBlank(StreamBuffer& in) {
    skipWhile(in, [](int c) { return isBlank(c); });
}

// Skips blank space up to the end of the line; stops on its line feed.
inline void skipLineBlank(StreamBuffer& in) {
    skipWhile(in, [](int c) { return isLineBlank(c); });
}

// A number ends at blank space or at the end of the input.
inline bool endsNumber(int c) { return c == EOF || isBlank(c); }

// Number of decimal digits that any number up to `max` can have, minus one:
// a string of that many digits cannot exceed `max`.
template <typename Unsigned>
constexpr int safeDigits(Unsigned max) {
    int digits = 0;
    for (; max != 0; max /= 10) digits++;
    return digits - 1;
}

// Adds the digits [from, to) to `value` with a check against Max.
template <typename Unsigned, Unsigned Max>
inline void addDigitsChecked(const unsigned char* from, const unsigned char* to, Unsigned& value, bool& over) {
    for (; from != to; ++from) {
        const unsigned digit = static_cast<unsigned>(*from) - '0';
        if (value > Max / 10 || (value == Max / 10 && digit > Max % 10)) over = true;
        value = static_cast<Unsigned>(value * 10 + digit);
    }
}

// Accumulates the decimal digits at the current position into `value`
// (wrapping unsigned arithmetic) and sets `over` when the number exceeds
// Max. Stops on the first byte that is not a digit. Digits are added
// without a check while the number is too short to exceed Max.
template <typename Unsigned, Unsigned Max>
inline void readDigits(StreamBuffer& in, Unsigned& value, bool& over) {
    constexpr int safe = safeDigits(Max);
    int count = value == 0 ? 0 : safe;  // a value carried over from a previous block is checked
    for (;;) {
        const unsigned char* p = in.cursor();
        const unsigned char* end = in.limit();
        if (p == end) return;  // end of input
        const unsigned char* start = p;
        const Unsigned before = value;
        for (unsigned digit; p != end && (digit = static_cast<unsigned>(*p) - '0') <= 9; ++p)
            value = static_cast<Unsigned>(value * 10 + digit);
        const int n = static_cast<int>(p - start);
        if (count + n > safe) {  // long enough to overflow: redo with checks
            value = before;
            addDigitsChecked<Unsigned, Max>(start, p, value, over);
        }
        count += n;
        const bool stopped = p != end;
        in.moveTo(p);
        if (stopped) return;
    }
}

// The general path of readInteger: numbers across block boundaries and errors.
template <typename Signed, typename Unsigned, bool EndAtBlank>
[[gnu::noinline]] Signed readIntegerSlowly(StreamBuffer& in, bool& overflow) {
    constexpr Unsigned maxPositive = static_cast<Unsigned>(static_cast<Unsigned>(-1) >> 1);
    overflow = false;
    skipBlank(in);
    bool negative = false;
    if (*in == '-') {
        negative = true;
        ++in;
    } else if (*in == '+') {
        ++in;
    }
    if (*in < '0' || *in > '9') {
        if (*in == EOF && in.failed()) return 0;
        numberError(in);
        return 0;
    }
    Unsigned value = 0;
    if (negative)
        readDigits<Unsigned, maxPositive + 1>(in, value, overflow);
    else
        readDigits<Unsigned, maxPositive>(in, value, overflow);
    if (EndAtBlank && !endsNumber(*in)) {  // "2-3", "5x": not a number
        numberError(in);
        return 0;
    }
    return negative ? static_cast<Signed>(Unsigned(0) - value) : static_cast<Signed>(value);
}

// Reads an optionally signed decimal integer after blank space. The number
// must end at blank space or at the end of the input: any other byte after
// its digits (a sign, a letter) throws NumberError with that byte, as does a
// byte that cannot start a number. `overflow` is set when the value does not
// fit the type; the value then wraps. At the end of a failed stream, 0 is
// returned without throwing NumberError (the caller reports the stream's
// error). With EndAtBlank false the number ends at its last digit, whatever
// follows; the caller then checks that byte itself (to report it its own way).
//
// The common case, a number that ends inside the current block, is scanned
// inline with local pointers; everything else takes readIntegerSlowly.
template <typename Signed, typename Unsigned, bool EndAtBlank = true>
[[gnu::always_inline]] inline Signed readInteger(StreamBuffer& in, bool& overflow) {
    constexpr Unsigned maxPositive = static_cast<Unsigned>(static_cast<Unsigned>(-1) >> 1);
    const unsigned char* p = in.cursor();
    const unsigned char* end = in.limit();
    while (p != end && isBlank(*p)) ++p;
    if (p == end) return readIntegerSlowly<Signed, Unsigned, EndAtBlank>(in, overflow);
    const bool negative = *p == '-';
    const unsigned char* q = p + ((*p == '-' || *p == '+') ? 1 : 0);
    const unsigned char* start = q;
    Unsigned value = 0;
    for (unsigned digit; q != end && (digit = static_cast<unsigned>(*q) - '0') <= 9; ++q)
        value = static_cast<Unsigned>(value * 10 + digit);
    if (q == end || q == start || (EndAtBlank && !isBlank(*q)))
        return readIntegerSlowly<Signed, Unsigned, EndAtBlank>(in, overflow);
    overflow = false;
    if (q - start > safeDigits(maxPositive)) {  // long enough to overflow: redo with checks
        value = 0;
        if (negative)
            addDigitsChecked<Unsigned, maxPositive + 1>(start, q, value, overflow);
        else
            addDigitsChecked<Unsigned, maxPositive>(start, q, value, overflow);
    }
    in.moveTo(q);
    return negative ? static_cast<Signed>(Unsigned(0) - value) : static_cast<Signed>(value);
}

// Signed 32-bit and 64-bit numbers; an overflow wraps without notice.
inline int parseInt(StreamBuffer& in) {
    bool overflow;
    return readInteger<int32_t, uint32_t>(in, overflow);
}
inline int64_t parseInt64(StreamBuffer& in) {
    bool overflow;
    return readInteger<int64_t, uint64_t>(in, overflow);
}

}  // namespace Arvok
