// Reader of the WCNF format with a "p wcnf" / "p cnf" header line.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "input/wcnf_reader.h"

using Arvok::StreamBuffer;
using Input::ReadResult;

namespace WcnfReader {

namespace {

bool reject(ReadResult& result, StreamBuffer& in, const char* message) {
    if (damagedLater(in)) return streamFailure(result, in);
    return rejectWith(result, "o PARSE ERROR! %s\n", message);
}

bool unexpectedChar(ReadResult& result, StreamBuffer& in) {
    if (in.failed()) return streamFailure(result, in);
    const int c = *in;
    if (damagedLater(in)) return streamFailure(result, in);
    result.status = Input::ReadStatus::Rejected;
    result.message = "o PARSE ERROR! Unexpected char: " + Input::describeByte(c) + "\n";
    return false;
}

// The common case of a clause line: its literals and the closing 0 lie in the
// current block, every literal is in range and has at most 9 digits. They are
// scanned with local pointers and appended to `lits`; true when the clause was
// completed. Otherwise the position is left on the first literal not taken and
// the general loop reads on from there (block ends, errors, long numbers).
// A literal must end at blank space: the first byte after its digits is
// tested as the first blank before the next literal, so the check costs the
// scan no extra step; a byte glued to a literal ("2-3", "5x") is a malformed
// number.
bool scanClauseInBlock(StreamBuffer& in, int nVars, std::vector<int>& lits) {
    const unsigned char* p = in.cursor();
    const unsigned char* const end = in.limit();
    const unsigned char* q = p;
    while (q != end && Arvok::isBlank(*q)) ++q;
    bool complete = false;
    while (q != end) {
        const bool negative = *q == '-';
        const unsigned char* const digits = q + ((*q == '-' || *q == '+') ? 1 : 0);
        const unsigned char* d = digits;
        uint32_t value = 0;
        for (unsigned digit; d != end && (digit = static_cast<unsigned>(*d) - '0') <= 9; ++d) value = value * 10 + digit;
        if (d == end || d == digits || d - digits > 9) break;
        if (!Arvok::isBlank(*d)) {
            if (value == 0) break;  // "0x": refused by the general loop
            in.moveTo(d);
            Arvok::numberError(in);
            return false;  // (damaged compressed data: the general loop reports it)
        }
        if (value == 0) {
            p = d;
            complete = true;
            break;
        }
        const int lit = negative ? -static_cast<int>(value) : static_cast<int>(value);
        if (lit < -nVars || lit > nVars) break;
        lits.push_back(lit);
        p = d;
        q = d + 1;  // past the blank that ends the literal
        while (q != end && Arvok::isBlank(*q)) ++q;
    }
    in.moveTo(p);
    return complete;
}

// Reads a weight or the top after blank space: an optionally signed decimal
// number, exact in 128 bits. `overflow` is set when its magnitude exceeds
// 2^127 - 1 (the value is then meaningless), `negative` tells its sign. The
// common case, at most 19 digits ending at blank space inside the current
// block, is scanned with 64-bit arithmetic; the rest takes the 128-bit number
// reader (which also refuses a number that does not end at blank space).
[[gnu::noinline]] Kortu::Cost readWeightSlowly(StreamBuffer& in, bool& negative, bool& overflow) {
    Arvok::skipBlank(in);
    negative = *in == '-';
    return Arvok::readInteger<Kortu::Cost, Kortu::UnsignedCost>(in, overflow);
}

[[gnu::always_inline]] inline Kortu::Cost readWeight(StreamBuffer& in, bool& negative, bool& overflow) {
    const unsigned char* p = in.cursor();
    const unsigned char* const end = in.limit();
    while (p != end && Arvok::isBlank(*p)) ++p;
    if (p != end) {
        negative = *p == '-';
        const unsigned char* q = p + ((*p == '-' || *p == '+') ? 1 : 0);
        const unsigned char* const start = q;
        uint64_t value = 0;
        for (unsigned digit; q != end && (digit = static_cast<unsigned>(*q) - '0') <= 9; ++q)
            value = value * 10 + digit;  // may wrap: then longer than 19 digits, read again below
        if (q != start && q != end && q - start <= 19 && Arvok::isBlank(*q)) {
            in.moveTo(q);
            overflow = false;
            return negative ? -Kortu::Cost(value) : Kortu::Cost(value);
        }
    }
    return readWeightSlowly(in, negative, overflow);
}

// Reads the count `what` of the header line into `count`, telling its sign
// before the number is read, so that one beyond the 32-bit range is still
// told negative. False (with the reason in `result`) when the line ends
// before the count.
bool headerCount(StreamBuffer& in, const char* what, int& count, bool& negative, bool& overflow, ReadResult& result) {
    Arvok::skipLineBlank(in);
    if (*in == '\n') {
        if (damagedLater(in)) return streamFailure(result, in);
        return rejectWith(result, "o PARSE ERROR! The \"p\" header line ends before its number of %s.\n", what);
    }
    negative = *in == '-';
    count = Arvok::readInteger<int32_t, uint32_t>(in, overflow);
    if (in.failed()) return streamFailure(result, in);
    return true;
}

}  // namespace

bool readWithHeader(Input::WcnfSink& instance, StreamBuffer& in, ReadResult& result) {
    // Weights and the top are read as signed 128-bit numbers, so that a hard
    // clause's weight compares exactly with a top beyond 64 bits.
    Kortu::Cost weight = 1;
    bool weighted = false;
    bool topKnown = false;
    Kortu::Cost top = 0;
    bool topBeyond = false;  // the top exceeds every 128-bit number: no weight reaches it
    bool header = false;
    int nVars = 0;
    int64_t clausesRead = 0;
    int clausesDeclared = 0;
    Kortu::Cost totalSoft = 0;
    std::vector<int> lits;  // reused for every clause line
    bool overflow = false;

    for (;;) {
        Arvok::skipBlank(in);
        const int c = *in;
        if (c == EOF) {
            if (in.failed()) return streamFailure(result, in);
            if (clausesRead != clausesDeclared) {  // (the whole input was read: no damage)
                return rejectWith(result, "o WARNING! DIMACS header mismatch: wrong number of clauses.\n");
            }
            return true;
        }

        if (c == 'p') {
            if (header) return reject(result, in, "A second \"p\" header line.");
            header = true;
            ++in;
            if (*in != ' ') return unexpectedChar(result, in);
            ++in;
            if (*in == 'w') {
                weighted = true;
                ++in;
            }
            for (const char* k = "cnf"; *k != '\0'; ++k) {
                if (*in != *k) return unexpectedChar(result, in);
                ++in;
            }
            // The header is one line: its numbers are read from that line
            // only (blank space before its line end is ignored), so that no
            // number of the next line is taken for one of them.
            bool negative = false;
            if (!headerCount(in, "variables", nVars, negative, overflow, result)) return false;
            if (negative && (overflow || nVars != 0))
                return reject(result, in, "The number of variables in the header is negative.");
            if (overflow)
                return reject(result, in, "The number of variables in the header is larger than 2147483647.");
            instance.inputVariables(static_cast<unsigned>(nVars));
            if (!headerCount(in, "clauses", clausesDeclared, negative, overflow, result)) return false;
            if (negative && (overflow || clausesDeclared != 0))
                return reject(result, in, "The number of clauses in the header is negative.");
            if (overflow)
                return reject(result, in, "The number of clauses in the header is larger than 2147483647.");
            // An optional top weight follows on the same line.
            Arvok::skipLineBlank(in);
            if (weighted && *in != '\n' && *in != EOF) {
                top = readWeight(in, negative, overflow);
                if (in.failed()) return streamFailure(result, in);
                if (overflow && negative) return reject(result, in, "The top weight is below -2^127.");
                topBeyond = overflow;
                topKnown = true;
                Arvok::skipLineBlank(in);
            }
            if (*in != '\n' && *in != EOF) {
                if (damagedLater(in)) return streamFailure(result, in);
                return rejectWith(result, "o PARSE ERROR! The \"p\" header line goes on after its last number: %s.\n",
                                  Input::describeByte(*in).c_str());
            }
            continue;
        }

        if (c == 'c') {
            skipLine(in);
            continue;
        }

        // A clause line. (Without a header the file is read by the other
        // reader, so this is a safeguard for direct callers.)
        if (!header) return reject(result, in, "Clause line before the \"p\" header.");
        clausesRead++;
        // A weight beyond the 128-bit range: above a known top it is hard;
        // otherwise it is rejected below (too heavy or negative).
        bool weightBeyond = false;
        if (weighted) {
            bool negative;
            weight = readWeight(in, negative, overflow);
            if (in.failed()) return streamFailure(result, in);
            if (overflow) {
                if (topBeyond && !negative)
                    return reject(result, in,
                                  "A weight and the top weight are both beyond 2^127 - 1 and are not compared.");
                weightBeyond = true;
                weight = negative ? -1 : Kortu::Cost(Input::MaxWeight) + 1;  // stands for the direction only
            }
        }
        lits.clear();
        if (scanClauseInBlock(in, nVars, lits)) goto clauseRead;
        for (;;) {
            const int lit = Arvok::readInteger<int32_t, uint32_t>(in, overflow);
            if (in.failed()) return streamFailure(result, in);
            if (lit == 0 && !overflow) break;
            if (overflow || lit < -nVars || lit > nVars) {
                if (damagedLater(in)) return streamFailure(result, in);
                if (overflow)
                    return rejectWith(result,
                                      "o PARSE ERROR! A literal beyond the 32-bit range names a variable outside "
                                      "1..%d declared in the header.\n",
                                      nVars);
                return rejectWith(result,
                                  "o PARSE ERROR! Literal %d names a variable outside 1..%d declared in the header.\n",
                                  lit, nVars);
            }
            lits.push_back(lit);
        }

    clauseRead:
        if (topKnown && !topBeyond && (weightBeyond ? weight > 0 : weight >= top)) {
            instance.hardClause(lits);
        } else {
            if (weight < 0) {
                if (damagedLater(in)) return streamFailure(result, in);
                if (weightBeyond) return rejectWith(result, "o PARSE ERROR! Negative weight below -2^127 of a soft clause.\n");
                return rejectWith(result, "o PARSE ERROR! Negative weight %s of a soft clause.\n",
                                  Kortu::costString(weight).c_str());
            }
            if (weightBeyond || weight > Kortu::Cost(Input::MaxWeight))
                return reject(result, in, "The weight of a soft clause is larger than 18446744073709551615.");
            if (!Kortu::addWithin(totalSoft, weight, Input::MaxTotalWeight))
                return reject(result, in, "The soft weights add up to more than 79228162514264337593543950335.");
            instance.softClause(lits, static_cast<uint64_t>(weight));
        }
    }
}

}  // namespace WcnfReader
