// The stream buffer: block refills, sources, compressions recognised by
// content, and faults of compressed data; and the same instance read in both
// formats and every compression; the DIMACS reader on a named pipe.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "input/dimacs_reader.h"
#include "input/streambuffer.h"
#include "engine/virtualmaxsat.h"
#include "tests/input/compress.h"
#include "tests/input/recording_instance.h"

namespace {

// Gives one test its own directory, made in the constructor and removed with its contents in the
// destructor, so files created through it need no cleanup of their own.
class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X in place, so the template has to be a writable array and
        // not a pointer to a literal. The name it returns points into this local array, and path_
        // keeps a copy of it.
        char tmpl[] = "/tmp/velmora-stream-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    // The temporary ofstream is destroyed at the end of its statement, which flushes and closes
    // the file before the path is handed out. An existing file of that name is truncated, so a
    // loop can reuse one name for each of its cases.
    std::string file(const std::string& name, const std::string& content) const {
        const std::string p = path_ + "/" + name;
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    const std::string& path() const { return path_; }
private:
    std::string path_;
};

// Collects bytes until the buffer shows EOF. A failed source shows EOF as well, so the result
// alone does not tell a complete read from one that was cut short; callers look at failed() for
// that.
std::string drain(Arvok::StreamBuffer& in) {
    std::string s;
    while (*in != EOF) {
        s.push_back(static_cast<char>(*in));
        ++in;
    }
    return s;
}

// A pseudo-random instance without header of about `bytes` bytes, and the same with a header.
struct Instance {
    std::string headerless, withHeader;
};
// Builds both texts from the same random draws, so they hold the same clauses and comments in the
// same order and differ only in the header and in how a hard clause is marked. The seed fixes the
// content, which makes a failing run repeatable.
Instance makeInstance(size_t bytes, unsigned seed) {
    std::mt19937 rng(seed);
    const int n = 300;
    std::string body, hl;
    int clauses = 0;
    while (hl.size() < bytes) {
        const bool hard = rng() % 3 == 0;
        // Soft weights lie in 1..1000, well below the top weight 1000000 of the header, so no soft
        // clause can be taken for a hard one in the header format.
        const uint64_t w = 1 + rng() % 1000;
        std::string lits;
        // The length is 0 to 4, so clauses without literals occur too. Literals are drawn
        // independently, so a clause may repeat a variable or hold it in both signs.
        const int len = static_cast<int>(rng() % 5);
        for (int i = 0; i < len; i++) {
            int v = 1 + static_cast<int>(rng() % n);
            lits += (rng() % 2 ? " -" : " ") + std::to_string(v);
        }
        // Without a header the number of variables can only come from the clauses. Putting 300
        // into the first clause makes that number equal to the 300 declared in the header, which
        // the comparison of the call logs depends on.
        if (clauses == 0) lits += " " + std::to_string(n);  // the largest variable occurs
        lits += " 0\n";
        // With the literals " -4 300 0", a hard clause becomes "h -4 300 0" here and "1000000 -4
        // 300 0" in body; a soft one of weight 57 becomes "57 -4 300 0" in both.
        hl += (hard ? std::string("h") : std::to_string(w)) + lits;
        body += (hard ? std::string("1000000") : std::to_string(w)) + lits;
        clauses++;
        // Comment lines go into both texts and leave the clause counter alone, so the count in the
        // header stays right.
        if (rng() % 50 == 0) {
            hl += "c a comment\n";
            body += "c a comment\n";
        }
    }
    // The header is put in front only now because the number of clauses is not known until the
    // loop has ended.
    return {hl, "c header format\np wcnf " + std::to_string(n) + " " + std::to_string(clauses) + " 1000000\n" + body};
}

// Parses into a fresh recorder and returns its calls. The log is returned for a rejected input
// too, so a caller that relies on a complete read has to pass `accepted` and check it.
std::string logOf(Arvok::StreamBuffer& in, bool* accepted = nullptr) {
    RecordingInstance inst;
    const bool ok = inst.parse(in).accepted();
    if (accepted) *accepted = ok;
    EXPECT_FALSE(inst.faulty) << inst.fault;
    return inst.log;
}

TEST(StreamBuffer, NumbersAcrossBlockBoundariesAndSources) {
    // Several blocks of numbers, so numbers straddle each refill.
    std::string text;
    std::vector<int64_t> expected;
    std::mt19937_64 rng(1);
    while (text.size() < 3 * Arvok::StreamBuffer::BlockSize + 1000) {
        // The random shift of 0 to 63 bits spreads the magnitudes: a shift by 60 leaves 0..15,
        // while a shift by 0 keeps all 64 bits and can turn negative in the cast. Numbers of many
        // lengths therefore meet the block boundaries.
        int64_t v = static_cast<int64_t>(rng() >> (rng() % 64));
        if (rng() % 2) v = -v;
        expected.push_back(v);
        text += std::to_string(v) + (rng() % 3 ? " " : "\n");
    }
    TempDir dir;
    const std::string path = dir.file("numbers.txt", text);

    auto check = [&](Arvok::StreamBuffer& in, const char* what) {
        SCOPED_TRACE(what);
        // ASSERT leaves only this lambda, at the first wrong number; after one misread number the
        // following ones would be out of step and just repeat the failure.
        for (size_t i = 0; i < expected.size(); i++) ASSERT_EQ(Arvok::parseInt64(in), expected[i]) << "number " << i;
        // The text ends with a separator, and parsing stops right after the digits, so one blank
        // byte is still waiting before EOF can show.
        Arvok::skipBlank(in);
        EXPECT_EQ(*in, EOF);
        EXPECT_FALSE(in.failed());
        EXPECT_EQ(in.bytesDelivered(), text.size());
    };
    {
        Arvok::StreamBuffer in(text.data(), text.size());
        check(in, "memory");
    }
    {
        Arvok::StreamBuffer in(path.c_str());
        check(in, "path");
    }
    {
        // gzopen passes a file that is not gzip through unchanged, so the plain text can serve
        // here. The test keeps ownership of the handle and closes it after the check.
        gzFile gz = gzopen(path.c_str(), "rb");
        Arvok::StreamBuffer in(gz);
        check(in, "gzFile");
        gzclose(gz);
    }
    {
        // A pipe delivers short reads, even shorter than the magic bytes.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // The writer needs its own thread: a pipe holds a limited amount, and a write beyond that
        // blocks until the reader has taken some bytes.
        std::thread writer([&] {
            size_t pos = 0, chunk = 1;
            while (pos < text.size()) {
                size_t n = std::min(chunk, text.size() - pos);
                ssize_t w = write(fds[1], text.data() + pos, n);
                if (w <= 0) break;
                pos += static_cast<size_t>(w);
                // The chunk sizes run 1, 4, 13, 40 and so on up to 88573; the next would be
                // 265720, which is over the limit, so they start again from 7. The very first
                // write is a single byte.
                chunk = chunk * 3 + 1;
                if (chunk > 100000) chunk = 7;
            }
            // Closing the write end is what gives the reader its EOF; without it the final check
            // would wait forever.
            close(fds[1]);
        });
        Arvok::StreamBuffer in(fds[0], true);
        check(in, "pipe");
        writer.join();
    }
}

TEST(StreamBuffer, ParseIntEdgeCases) {
    struct Case {
        const char* text;
        // The 32-bit result is the low half of the number: 4294967297 is 2^32 + 1 and gives 1, and
        // 9223372036854775807 has 32 one bits at the bottom and gives -1. 18446744073709551617 is
        // 2^64 + 1, so the 64-bit reader gives 1 as well.
        int64_t value32, value64;
        int next;  // byte left after the number
    } cases[] = {
        {"0", 0, 0, EOF},
        {"  \t\n-0 ", 0, 0, ' '},
        {"+17\n", 17, 17, '\n'},
        {"-12\r\n", -12, -12, '\r'},
        {"2147483647 ", 2147483647, 2147483647, ' '},
        {"-2147483648", -2147483647 - 1, -2147483648LL, EOF},
        {"4294967297", 1, 4294967297LL, EOF},  // 32-bit reader wraps
        {"9223372036854775807", -1, 9223372036854775807LL, EOF},
        {"18446744073709551617", 1, 1, EOF},   // both wrap
    };
    for (const Case& c : cases) {
        std::string t = c.text;
        {
            Arvok::StreamBuffer in(t.data(), t.size());
            EXPECT_EQ(Arvok::parseInt(in), c.value32) << t;
            EXPECT_EQ(*in, c.next) << t;
        }
        {
            // Parsing consumes the buffer, so the 64-bit reader gets a new one over the same text.
            Arvok::StreamBuffer in(t.data(), t.size());
            EXPECT_EQ(Arvok::parseInt64(in), c.value64) << t;
        }
    }
}

TEST(StreamBuffer, NumberMustEndAtBlankSpace) {
    // A byte other than blank space right after the digits is refused with
    // that byte: "-12-3" is no pair of numbers, "+17x" no number.
    struct Case {
        const char* text;
        int byte;
    } cases[] = {
        {"+17x", 'x'}, {"-12-3", '-'}, {"5+1", '+'}, {"0x10", 'x'}, {"7.5", '.'}, {"12345678901234567890123c", 'c'},
    };
    for (const Case& c : cases) {
        for (bool wide : {false, true}) {
            const std::string t = c.text;
            Arvok::StreamBuffer in(t.data(), t.size());
            // Stays 0 when nothing is thrown. No case expects 0, so a number that is wrongly
            // accepted fails the comparison below.
            int byte = 0;
            try {
                if (wide)
                    Arvok::parseInt64(in);
                else
                    Arvok::parseInt(in);
            } catch (const Arvok::NumberError& e) {
                byte = e.byte;
            }
            EXPECT_EQ(byte, c.byte) << t << (wide ? " (64 bits)" : " (32 bits)");
        }
    }
}

TEST(StreamBuffer, UnsupportedCompressionsAreNamedNotReadAsText) {
    // The magic bytes of each format, then bytes that would read as a valid instance.
    const std::string body = "p cnf 1 1\n1 0\n";
    struct Case {
        const char* name;
        // Magic bytes that contain a zero need an explicit length, since construction from a plain
        // literal stops at the first zero byte: the zip entry would come out as 5 bytes instead of
        // 6.
        std::string magic;
    } cases[] = {
        {"zstd", "\x28\xb5\x2f\xfd"},
        {"lz4", std::string("\x04\x22\x4d\x18", 4)},
        {"lz4 legacy", std::string("\x02\x21\x4c\x18", 4)},
        {"lzip", "LZIP\x01"},
        {"lzop", std::string("\x89LZO\0\r\n\x1a\n", 9)},
        {"compress", "\x1f\x9d\x90"},
        {"7z", "7z\xbc\xaf\x27\x1c"},
        {"zip", std::string("PK\x03\x04\x14\0", 6)},
        {"rar", "Rar!\x1a\x07"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = c.magic + body;
        const std::string path = dir.file("instance.wcnf", bytes);
        const std::string error = std::string(" is compressed with an unsupported format (") + c.name + ")";
        {
            Arvok::StreamBuffer in(path.c_str());
            EXPECT_EQ(*in, EOF);
            // The message starts with what the buffer knows of its source: the path here, "the
            // input" for memory, and the name passed in for a descriptor.
            EXPECT_TRUE(in.failed());
            EXPECT_EQ(in.error(), path + error);
        }
        {
            Arvok::StreamBuffer in(bytes.data(), bytes.size());
            EXPECT_EQ(*in, EOF);
            EXPECT_EQ(in.error(), "the input" + error);
        }
        const int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        Arvok::StreamBuffer named(fd, true, "standard input");
        // The error is checked without reading a byte first, so the format has to be recognised by
        // the time the buffer is asked.
        EXPECT_EQ(named.error(), "standard input" + error);
        // Both readers refuse it with that reason.
        RecordingInstance inst;
        const Input::ReadResult read = inst.parse(path.c_str());
        EXPECT_EQ(read.status, Input::ReadStatus::Rejected);
        EXPECT_EQ(read.message, "o READ ERROR! " + path + error + ".\n");
        // An empty log shows that the refusal came before any call reached the instance.
        EXPECT_EQ(inst.log, "");
        Input::CnfFormula formula;
        const Input::ReadResult cnf = Input::readDimacs(path.c_str(), formula);
        EXPECT_EQ(cnf.status, Input::ReadStatus::Rejected);
        EXPECT_EQ(cnf.message, "cannot read the input (the input" + error + ")");
    }
    // Text that merely starts like one of them is read as text.
    const std::string text = "c PK\np cnf 1 1\n1 0\n";
    // The letters PK stand after "c " here, and magic bytes count only at the very start of the
    // input.
    Arvok::StreamBuffer in(text.data(), text.size());
    EXPECT_EQ(drain(in), text);
    EXPECT_FALSE(in.failed());
}

TEST(StreamBuffer, CompressionIsRecognisedByContent) {
    const std::string text = makeInstance(200000, 2).withHeader;
    struct Case {
        const char* name;
        // The entries with several members or streams are separate compressions joined end to end.
        // Decoding has to go on after the first one ends; stopping there would deliver only the
        // first 70001 bytes of the gzip case, or a single byte of the xz case.
        std::string bytes;
        Arvok::Compression kind;
    } cases[] = {
        {"plain", text, Arvok::Compression::Plain},
        {"gzip", gzipBytes(text), Arvok::Compression::Gzip},
        {"xz", xzBytes(text), Arvok::Compression::Xz},
        {"bzip2", bzip2Bytes(text), Arvok::Compression::Bzip2},
        {"gzip members", gzipBytes(text.substr(0, 70001)) + gzipBytes(text.substr(70001)), Arvok::Compression::Gzip},
        {"xz streams", xzBytes(text.substr(0, 1)) + xzBytes(text.substr(1)), Arvok::Compression::Xz},
        {"bzip2 streams", bzip2Bytes(text.substr(0, 99999)) + bzip2Bytes(text.substr(99999)),
         Arvok::Compression::Bzip2},
        {"short plain", "c", Arvok::Compression::Plain},
        {"empty", "", Arvok::Compression::Plain},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the "short plain" and "empty" entries are shorter than 2 bytes, and they stand for
        // themselves; the others decode to the full text.
        const std::string expected = c.bytes.size() < 2 ? c.bytes : text;
        {
            Arvok::StreamBuffer in(c.bytes.data(), c.bytes.size());
            EXPECT_EQ(in.compression(), c.kind);
            EXPECT_EQ(drain(in), expected);
            EXPECT_FALSE(in.failed()) << in.error();
        }
        // The file name says nothing: the same bytes under a misleading name.
        const std::string path = dir.file("instance.txt", c.bytes);
        Arvok::StreamBuffer in(path.c_str());
        EXPECT_EQ(in.compression(), c.kind);
        EXPECT_EQ(drain(in), expected);
        EXPECT_FALSE(in.failed()) << in.error();
    }
}

TEST(StreamBuffer, FaultsOfTheSourceAreReportedNotSwallowed) {
    const std::string text = makeInstance(300000, 3).withHeader;
    std::string badGzip = gzipBytes(text);
    // Flipping bits in the middle damages the compressed data itself, far from the header, so the
    // format is still recognised and the fault shows up during decoding.
    badGzip[badGzip.size() / 2] ^= 0x55;
    badGzip[badGzip.size() / 2 + 1] ^= 0x55;
    std::string badGzipCrc = gzipBytes(text);
    // A gzip member ends with a 4-byte checksum and a 4-byte length, so the sixth byte from the
    // end belongs to the checksum. The data decodes completely and only the final comparison can
    // notice the change.
    badGzipCrc[badGzipCrc.size() - 6] ^= 1;  // checksum of the member
    std::string badXz = xzBytes(text);
    badXz[badXz.size() / 2] ^= 0x55;
    std::string badBz = bzip2Bytes(text);
    badBz[badBz.size() / 2] ^= 0x55;
    const std::string gz = gzipBytes(text), xz = xzBytes(text), bz = bzip2Bytes(text);
    struct Case {
        const char* name;
        std::string bytes;
        // Compared as a prefix of the reported message, because the text after it may carry
        // further detail.
        std::string error;
    } cases[] = {
        {"corrupt gzip", badGzip, "gzip data is corrupt"},
        {"gzip with a wrong checksum", badGzipCrc, "gzip data is corrupt (incorrect data check)"},
        {"truncated gzip", gz.substr(0, gz.size() / 2), "gzip data is truncated"},
        {"gzip without its trailer", gz.substr(0, gz.size() - 4), "gzip data is truncated"},
        {"corrupt xz", badXz, "xz data is corrupt"},
        {"truncated xz", xz.substr(0, xz.size() / 2), "xz data is truncated"},
        {"xz without its last byte", xz.substr(0, xz.size() - 1), "xz data is truncated"},
        {"xz magic only", xz.substr(0, 6), "xz data is truncated"},
        {"corrupt bzip2", badBz, "bzip2 data is corrupt"},
        {"truncated bzip2", bz.substr(0, bz.size() / 2), "bzip2 data is truncated"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("bad", c.bytes);
        Arvok::StreamBuffer in(path.c_str());
        // The drained bytes are ignored, as a source may deliver good data before the fault. What
        // counts is that the end is then marked as a failure and EOF persists.
        drain(in);
        EXPECT_TRUE(in.failed());
        EXPECT_EQ(in.error().substr(0, c.error.size()), c.error) << in.error();
        EXPECT_EQ(*in, EOF);

        // The reader turns the fault into a rejection, whatever it read before.
        RecordingInstance inst(false);
        Arvok::StreamBuffer again(c.bytes.data(), c.bytes.size());
        const Input::ReadResult read = inst.parse(again);
        EXPECT_EQ(read.status, Input::ReadStatus::Rejected);
        const std::string& err = read.message;
        // "o READ ERROR! " has 14 characters, so the comparison covers that prefix and the
        // expected error, and leaves out whatever detail follows.
        EXPECT_EQ(err.substr(0, 14 + c.error.size()), "o READ ERROR! " + c.error)
            << err;
        // Clauses read before the fault may already have reached the instance; they must still
        // name only existing variables.
        EXPECT_FALSE(inst.faulty) << inst.fault;
    }
}

TEST(StreamBuffer, GzFileSourceReportsTruncation) {
    const std::string text = makeInstance(300000, 4).withHeader;
    const std::string gz = gzipBytes(text);
    TempDir dir;
    const std::string path = dir.file("cut.gz", gz.substr(0, gz.size() / 2));
    gzFile f = gzopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    RecordingInstance inst(false);
    const Input::ReadResult read = inst.parse(f);
    EXPECT_EQ(read.status, Input::ReadStatus::Rejected);
    EXPECT_EQ(read.message, "o READ ERROR! gzip data is truncated.\n");
    gzclose(f);
}

TEST(StreamBuffer, UnreadablePaths) {
    TempDir dir;
    // A missing file fails when it is opened, whereas a directory can be opened for reading and
    // fails at the first read, hence the two different messages.
    struct Case {
        std::string path;
        std::string error;
    } cases[] = {
        {dir.path() + "/missing", "cannot open " + dir.path() + "/missing: No such file or directory"},
        {dir.path(), "read error: Is a directory"},
    };
    for (const Case& c : cases) {
        Arvok::StreamBuffer in(c.path.c_str());
        EXPECT_EQ(*in, EOF);
        EXPECT_TRUE(in.failed());
        EXPECT_EQ(in.error(), c.error);
        RecordingInstance inst;
        const Input::ReadResult read = inst.parse(c.path.c_str());
        EXPECT_EQ(read.status, Input::ReadStatus::Rejected);
        EXPECT_EQ(read.message, "o READ ERROR! " + c.error + ".\n");
        EXPECT_EQ(inst.log, "");
    }
}

// A named pipe delivers its bytes to the reader that is open when they are
// written; a reader that opened the path twice (to probe it first) loses them
// when the writer is quick, and then waits for a writer forever. The writer
// here closes at once; if the read has not ended two seconds later, it looks
// for a second opening and serves that one too, so that a second opening is
// counted instead of hanging the test.
TEST(DimacsReader, ReadsANamedPipeThroughOneOpening) {
    TempDir dir;
    const std::string fifo = dir.path() + "/formula.cnf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string text = "p cnf 2 2\n1 -2 0\n2 0\n";
    std::atomic<bool> readEnded{false};
    // A plain int is enough: only the writer thread changes it, and the test reads it after
    // join().
    int openings = 0;
    std::thread writer([&] {
        auto serve = [&](int fd) {
            openings++;
            (void)!write(fd, text.data(), text.size());
            close(fd);
        };
        const int fd = open(fifo.c_str(), O_WRONLY);  // waits for the reader
        if (fd < 0) return;
        serve(fd);
        // 200 waits of 10 ms make up the two seconds; the flag ends them early once the read is
        // over.
        for (int k = 0; k < 200 && !readEnded.load(); k++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (readEnded.load()) return;
        const int again = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // fails unless a reader is there
        if (again >= 0) serve(again);
    });
    Input::CnfFormula formula;
    const Input::ReadResult read = Input::readDimacs(fifo.c_str(), formula);
    // Set before join(), so that the writer stops waiting instead of sitting out its two seconds.
    readEnded.store(true);
    writer.join();
    EXPECT_TRUE(read.accepted()) << read.message;
    // The literals are stored flat, with the 0 that ends each clause kept.
    EXPECT_EQ(formula.literals, (std::vector<int>{1, -2, 0, 2, 0}));
    EXPECT_EQ(openings, 1);
}

TEST(Formats, SameInstanceInBothFormatsAndEveryCompressionGivesTheSameCalls) {
    const Instance inst = makeInstance(300000, 5);
    std::string reference;
    {
        Arvok::StreamBuffer in(inst.withHeader.data(), inst.withHeader.size());
        bool ok = false;
        reference = logOf(in, &ok);
        ASSERT_TRUE(ok);
        // These checks make sure the reference contains each kind of call; otherwise logs that
        // lack one of them could agree and prove little.
        ASSERT_NE(reference.find("setNInputVars 300; newVar"), std::string::npos);
        ASSERT_NE(reference.find("addClause"), std::string::npos);
        ASSERT_NE(reference.find("setVarSoft"), std::string::npos);
        ASSERT_NE(reference.find("newSoftVar"), std::string::npos);
    }
    TempDir dir;
    for (const std::string* text : {&inst.withHeader, &inst.headerless}) {
        const std::pair<const char*, std::string> variants[] = {
            {"plain", *text}, {"gzip", gzipBytes(*text)}, {"xz", xzBytes(*text)}, {"bzip2", bzip2Bytes(*text)}};
        for (const auto& [name, bytes] : variants) {
            SCOPED_TRACE(std::string(name) + (text == &inst.headerless ? " header-less" : " with header"));
            Arvok::StreamBuffer mem(bytes.data(), bytes.size());
            bool ok = false;
            EXPECT_EQ(logOf(mem, &ok), reference);
            EXPECT_TRUE(ok);
            const std::string path = dir.file("x", bytes);
            RecordingInstance byPath;
            EXPECT_TRUE(byPath.parse(path.c_str()).accepted());
            EXPECT_EQ(byPath.log, reference);
            // zlib decodes gzip and passes plain text through, but it would hand over xz and bzip2
            // data still compressed, so the gzFile route is tried for these two only. The names
            // are wrapped in std::string to compare their text and not their pointers.
            if (std::string(name) == "plain" || std::string(name) == "gzip") {
                gzFile f = gzopen(path.c_str(), "rb");
                RecordingInstance byGz;
                EXPECT_TRUE(byGz.parse(f).accepted());
                EXPECT_EQ(byGz.log, reference);
                gzclose(f);
            }
        }
    }
}

}  // namespace
