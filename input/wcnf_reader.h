// Reading a weighted MaxSAT instance in the WCNF text format.
//
// Two formats, recognised by the first line that is neither blank nor a
// comment ("c ..."):
//
//   "p wcnf <vars> <clauses> [<top>]" or "p cnf <vars> <clauses>" header:
//       each clause line is "[<weight>] <lits> 0"; a weight of at least <top>
//       makes the clause hard, every other clause is soft ("p cnf": weight 1).
//   no header: "h <lits> 0" is a hard clause, "<weight> <lits> 0" a soft one;
//       the variables are 1 .. the largest variable named by a clause.
//
// The input may be plain or compressed with gzip, xz or bzip2 (see
// input/streambuffer.h). The reader announces the input variables, then
// hands over the clauses in file order. On rejected input the result holds
// one line beginning "o " (a malformed number in the header format: the line
// of Input::malformedNumber); what was already handed over stays with
// the receiver.
#pragma once

#include <cstdint>
#include <vector>

#include "input/clause_sink.h"
#include "input/read_result.h"
#include "input/streambuffer.h"

namespace Input {

// Reads a whole instance from `in` into `sink`.
ReadResult readWcnf(Arvok::StreamBuffer& in, WcnfSink& sink);

}  // namespace Input

// The parts of the two readers.
namespace WcnfReader {

// The format with a "p wcnf" / "p cnf" header; starts on the "p" and reads
// to the end of the input. False when rejected (the reason is in `result`).
bool readWithHeader(Input::WcnfSink& instance, Arvok::StreamBuffer& in, Input::ReadResult& result);

// The format without header ("h" for hard clauses, a weight for soft ones);
// starts on the first clause line, which is line `line` of the input.
bool readHeaderless(Input::WcnfSink& instance, Arvok::StreamBuffer& in, Input::ReadResult& result, uint64_t line);

// Records a rejection with the message `format` (printf style); false.
[[gnu::format(printf, 2, 3)]] bool rejectWith(Input::ReadResult& result, const char* format, ...);

// Records the rejection of an input that stopped on a fault of the stream; false.
bool streamFailure(Input::ReadResult& result, const Arvok::StreamBuffer& in);

// After a format error: true when the input is compressed and turns out to
// be damaged further on; the damage is then reported instead (see
// streamFailure), since it explains the error.
inline bool damagedLater(Arvok::StreamBuffer& in) {
    if (in.compression() == Arvok::Compression::Plain) return false;
    in.skipToEnd();
    return in.failed();
}

// Skips the rest of the current line, its line feed included.
inline void skipLine(Arvok::StreamBuffer& in) {
    for (;;) {
        const int c = *in;
        if (c == EOF) return;
        ++in;
        if (c == '\n') return;
    }
}

}  // namespace WcnfReader
