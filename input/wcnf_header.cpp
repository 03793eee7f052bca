#include "engine/virtualmaxsat.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "input/streambuffer.h"
#include "input/wcnf_reader.h"

using Arvok::StreamBuffer;

bool VirtualMAXSAT::parse(gzFile in) {
    StreamBuffer buffer(in);
    return parse(buffer);
}

bool VirtualMAXSAT::parse(const char* path) {
    StreamBuffer buffer(path);
    return parse(buffer);
}

bool VirtualMAXSAT::parse(StreamBuffer& in) {
    // Leading blank space and comments belong to both formats; the first
    // other line decides which one the file is in.
    for (;;) {
        Arvok::skipBlank(in);
        if (*in != 'c') break;
        WcnfReader::skipLine(in);
    }
    if (*in == 'p') return WcnfReader::readWithHeader(*this, in);
    return WcnfReader::readHeaderless(*this, in);
}

int VirtualMAXSAT::addWeightedClause(std::vector<int> clause, uint64_t weight) {
    return WcnfReader::addSoftClause(*this, clause, weight);
}

namespace WcnfReader {

bool streamFailure(const StreamBuffer& in) {
    std::fprintf(stderr, "o READ ERROR! %s.\n", in.error().c_str());
    return false;
}

namespace {

bool reject(StreamBuffer& in, const char* message) {
    if (damagedLater(in)) return streamFailure(in);
    std::fprintf(stderr, "o PARSE ERROR! %s\n", message);
    return false;
}

bool unexpectedChar(StreamBuffer& in) {
    if (in.failed()) return streamFailure(in);
    const int c = *in;
    if (damagedLater(in)) return streamFailure(in);
    std::fputs("o PARSE ERROR! Unexpected char: ", stderr);
    std::fputc(c == EOF ? 255 : c, stderr);
    std::fputc('\n', stderr);
    return false;
}

// The common case of a clause line: its literals and the closing 0 lie in the
// current block, every literal is in range and has at most 9 digits. They are
// scanned with local pointers and appended to `lits`; true when the clause was
// completed. Otherwise the position is left on the first literal not taken and
// the general loop reads on from there (block ends, errors, long numbers).
bool scanClauseInBlock(StreamBuffer& in, int nVars, std::vector<int>& lits) {
    const unsigned char* p = in.cursor();
    const unsigned char* const end = in.limit();
    bool complete = false;
    for (;;) {
        const unsigned char* q = p;
        while (q != end && Arvok::isBlank(*q)) ++q;
        if (q == end) break;
        const bool negative = *q == '-';
        const unsigned char* const digits = q + ((*q == '-' || *q == '+') ? 1 : 0);
        const unsigned char* d = digits;
        uint32_t value = 0;
        for (unsigned digit; d != end && (digit = static_cast<unsigned>(*d) - '0') <= 9; ++d) value = value * 10 + digit;
        if (d == end || d == digits || d - digits > 9) break;
        if (value == 0) {
            p = d;
            complete = true;
            break;
        }
        const int lit = negative ? -static_cast<int>(value) : static_cast<int>(value);
        if (lit < -nVars || lit > nVars) break;
        lits.push_back(lit);
        p = d;
    }
    in.moveTo(p);
    return complete;
}

}  // namespace

bool readWithHeader(VirtualMAXSAT& instance, StreamBuffer& in) {
    int64_t weight = 1;
    bool weighted = false;
    bool topKnown = false;
    int64_t top = 0;
    bool header = false;
    int nVars = 0;
    int64_t clausesRead = 0;
    int clausesDeclared = 0;
    uint64_t totalSoft = 0;
    std::vector<int> lits;  // reused for every clause line
    bool overflow = false;

    for (;;) {
        Arvok::skipBlank(in);
        const int c = *in;
        if (c == EOF) {
            if (in.failed()) return streamFailure(in);
            if (clausesRead != clausesDeclared) {  // (the whole input was read: no damage)
                std::fputs("o WARNING! DIMACS header mismatch: wrong number of clauses.\n", stderr);
                return false;
            }
            return true;
        }

        if (c == 'p') {
            if (header) return reject(in, "A second \"p\" header line.");
            header = true;
            ++in;
            if (*in != ' ') return unexpectedChar(in);
            ++in;
            if (*in == 'w') {
                weighted = true;
                ++in;
            }
            for (const char* k = "cnf"; *k != '\0'; ++k) {
                if (*in != *k) return unexpectedChar(in);
                ++in;
            }
            nVars = Arvok::parseInt(in);
            if (in.failed()) return streamFailure(in);
            if (nVars < 0) return reject(in, "The number of variables in the header is negative.");
            instance.setNInputVars(static_cast<unsigned>(nVars));
            for (int i = 0; i < nVars; i++) instance.newVar(true);
            clausesDeclared = Arvok::parseInt(in);
            if (in.failed()) return streamFailure(in);
            // A top weight follows on the header line. A carriage return
            // right before the line feed (a file with DOS line ends) ends
            // the line as well.
            if (weighted && *in == '\r') ++in;
            if (weighted && *in != '\n') {
                top = Arvok::readInteger<int64_t, uint64_t>(in, overflow);
                if (in.failed()) return streamFailure(in);
                if (overflow) return reject(in, "The top weight does not fit in a signed 64-bit integer.");
                topKnown = true;
            }
            continue;
        }

        if (c == 'c') {
            skipLine(in);
            continue;
        }

        // A clause line. (Without a header the file is read by the other
        // reader, so this is a safeguard for direct callers.)
        if (!header) return reject(in, "Clause line before the \"p\" header.");
        clausesRead++;
        if (weighted) {
            weight = Arvok::readInteger<int64_t, uint64_t>(in, overflow);
            if (in.failed()) return streamFailure(in);
            if (overflow) return reject(in, "A weight does not fit in a signed 64-bit integer.");
        }
        lits.clear();
        if (scanClauseInBlock(in, nVars, lits)) goto clauseRead;
        for (;;) {
            const int lit = Arvok::readInteger<int32_t, uint32_t>(in, overflow);
            if (in.failed()) return streamFailure(in);
            if (lit == 0 && !overflow) break;
            if (overflow || lit < -nVars || lit > nVars) {
                if (damagedLater(in)) return streamFailure(in);
                std::fprintf(stderr,
                             "o PARSE ERROR! Literal %s%d names a variable outside 1..%d declared in the header.\n",
                             overflow ? "(too large) " : "", lit, nVars);
                return false;
            }
            lits.push_back(lit);
        }

    clauseRead:
        if (topKnown && weight >= top) {
            instance.addClause(lits);
        } else {
            if (weight < 0) {
                if (damagedLater(in)) return streamFailure(in);
                std::fprintf(stderr, "o PARSE ERROR! Negative weight %" PRId64 " of a soft clause.\n", weight);
                return false;
            }
            if (static_cast<uint64_t>(weight) > VirtualMAXSAT::MaxTotalWeight - totalSoft)
                return reject(in, "The soft weights add up to more than 9223372036854775807.");
            totalSoft += static_cast<uint64_t>(weight);
            addSoftClause(instance, lits, static_cast<uint64_t>(weight));
        }
    }
}

}  // namespace WcnfReader
