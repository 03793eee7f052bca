/*
 * Parses DIMACS CNF text and passes the variable count and the clauses to a sink as they are read.
 * The entry points differ only in how they set up the stream, and each ends in a fresh CnfReader,
 * whose readAll() goes from token to token until the input ends, a '%' stops it or a check fails.
 * fail() stores the message and returns false, which travels up to read(), where the result is
 * built. Clauses reach the sink before the final checks, so a rejected input may leave it partly
 * filled.
 */
#include "input/dimacs_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "input/streambuffer.h"

namespace Input {

namespace {

class CnfReader {
public:
    CnfReader(Arvok::StreamBuffer& in, ClauseSink& out) : in_(in), out_(out) {}

    ReadResult read() {
        ReadResult result;
        try {
            if (!readAll()) {
                result.status = ReadStatus::Rejected;
                result.message = message_;
            }
        } catch (const Arvok::NumberError& e) {
            // A NumberError leaves readAll() without passing through fail(), so this message has
            // no line number.
            result = malformedNumber(e.byte);
        }
        return result;
    }

private:
    bool fail(const std::string& what) {
        // A stream fault wins over the parse error, since damaged data shows up as odd bytes or an
        // early end.
        if (in_.failed())
            message_ = "cannot read the input (" + in_.error() + ")";
        else
            message_ = "line " + std::to_string(line_) + ": " + what;
        return false;
    }

    // A byte in a message: printable characters in quotes.
    static std::string show(int c) {
        if (c >= 33 && c < 127) return std::string("'") + char(c) + "'";
        return describeByte(c);
    }

    // Every step of the reader over a line feed goes through here, or line_ would fall behind.
    void advance() {
        if (*in_ == '\n') line_++;
        ++in_;
    }
    void skipBlanks() {
        while (Arvok::isBlank(*in_)) advance();
    }
    // Blanks that do not end the line.
    void skipLineBlanks() { Arvok::skipLineBlank(in_); }
    void skipLine() {
        while (*in_ != EOF && *in_ != '\n') advance();
    }
    static bool isDigit(int c) { return c >= '0' && c <= '9'; }

    // A number ends at blank space or at the end of the input: "2-3" is no
    // pair of literals, "5x" no literal.
    bool endOfNumber() {
        if (Arvok::endsNumber(*in_)) return true;
        return fail("unexpected " + show(*in_) + " right after a number");
    }

    // A number of the header, on the header's own line.
    bool headerNumber(const char* what, int64_t& value) {
        skipLineBlanks();
        // Blanks are skipped only up to the line feed, so a count placed on the next line fails
        // here, as does one with a leading '+'.
        if (!isDigit(*in_)) {
            if (*in_ == '-') return fail(std::string("the header's number of ") + what + " is negative");
            return fail(std::string("the header lacks its number of ") + what + " (found " + show(*in_) + ")");
        }
        bool overflow = false;
        int32_t v = Arvok::readInteger<int32_t, uint32_t, false>(in_, overflow);
        if (overflow) return fail(std::string("the header's number of ") + what + " does not fit 32 bits");
        if (!endOfNumber()) return false;
        value = v;
        return true;
    }

    bool header() {
        if (headerSeen_) return fail("a second header");
        headerSeen_ = true;
        advance();  // 'p'
        if (*in_ != ' ' && *in_ != '\t') return fail("the header must read \"p cnf <variables> <clauses>\"");
        skipLineBlanks();
        for (const char* k = "cnf"; *k; k++) {
            if (*in_ != *k) return fail("the header must read \"p cnf <variables> <clauses>\" (found " + show(*in_) + ")");
            advance();
        }
        if (*in_ != ' ' && *in_ != '\t') return fail("the header must read \"p cnf <variables> <clauses>\"");
        int64_t vars = 0;
        if (!headerNumber("variables", vars) || !headerNumber("clauses", declaredClauses_)) return false;
        vars_ = int(vars);
        skipLineBlanks();
        if (*in_ != '\n' && *in_ != EOF) return fail("unexpected " + show(*in_) + " after the header's clause count");
        // Sent only once the whole header is accepted, and before any clause, since readAll()
        // refuses literals until headerSeen_ is set.
        out_.inputVariables(static_cast<unsigned>(vars_));
        return true;
    }

    // Comments, headers and '%' are recognised only between clauses: once a literal sets inClause,
    // only numbers may follow until the 0.
    bool readAll() {
        bool inClause = false;
        for (;;) {
            skipBlanks();
            int c = *in_;
            if (c == EOF) break;
            if (!inClause && c == 'c') {
                skipLine();
                continue;
            }
            if (!inClause && c == 'p') {
                if (!header()) return false;
                continue;
            }
            // The checks after the loop still run, so the clause count must match here too.
            if (!inClause && c == '%') break;
            if (!isDigit(c) && c != '-' && c != '+') return fail("unexpected " + show(c) + " where a literal was expected");
            if (!headerSeen_) return fail("a clause before the header \"p cnf <variables> <clauses>\"");
            bool overflow = false;
            int lit = Arvok::readInteger<int32_t, uint32_t, false>(in_, overflow);
            if (overflow) return fail("a literal that does not fit 32 bits");
            if (!endOfNumber()) return false;
            // "1 -2 0" delivers {1, -2}; a 0 with no literal before it delivers an empty clause.
            if (lit == 0) {
                out_.hardClause(clause_);
                clause_.clear();
                clauseCount_++;
                inClause = false;
                continue;
            }
            // INT32_MIN is tested first because std::abs() of it overflows.
            if (lit == INT32_MIN || std::abs(lit) > vars_)
                return fail("literal " + std::to_string(lit) + " is out of range: the header declares " + std::to_string(vars_) +
                            " variables");
            clause_.push_back(lit);
            inClause = true;
        }
        // Needed although fail() looks at the stream too: data cut right after the last declared
        // clause would pass the tests below. The empty text is not used, as the stream's error
        // takes its place.
        if (in_.failed()) return fail("");
        if (!headerSeen_) return fail("no header \"p cnf <variables> <clauses>\"");
        if (inClause) return fail("the last clause is not ended by 0");
        if (clauseCount_ != declaredClauses_)
            return fail("the header declares " + std::to_string(declaredClauses_) + " clauses but the file has " +
                        std::to_string(clauseCount_));
        return true;
    }

    Arvok::StreamBuffer& in_;
    ClauseSink& out_;
    std::vector<int> clause_;  // the literals of the clause being read
    int vars_ = 0;
    int64_t declaredClauses_ = 0;
    int64_t clauseCount_ = 0;
    bool headerSeen_ = false;
    int line_ = 1;
    std::string message_;
};

}  // namespace

ReadResult readDimacs(const char* path, ClauseSink& sink) {
    // The file is opened once and read through that descriptor: a named pipe
    // opened a second time would have lost what its writer sent to the first.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ReadResult{ReadStatus::CannotOpen, "cannot open the file"};
    struct stat info;
    // Opening a directory for reading succeeds and only the reads fail, so it is caught here. The
    // descriptor has no owner yet and is closed by hand.
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return ReadResult{ReadStatus::CannotOpen, "is a directory, not a file"};
    }
    // The flag hands the descriptor to the buffer, which closes it.
    Arvok::StreamBuffer in(fd, true);
    return readDimacs(in, sink);
}

ReadResult readDimacs(Arvok::StreamBuffer& in, ClauseSink& sink) { return CnfReader(in, sink).read(); }

ReadResult readDimacsFromMemory(const std::string& bytes, ClauseSink& sink) {
    // The bytes are borrowed, not copied, and may be compressed as well.
    Arvok::StreamBuffer in(bytes.data(), bytes.size());
    return readDimacs(in, sink);
}

}  // namespace Input
