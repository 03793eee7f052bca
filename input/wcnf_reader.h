// The two WCNF text readers behind VirtualMAXSAT::parse. Both start on the
// first byte of the first line that is neither blank nor a comment and read
// to the end of the input; messages and results are those of parse.
#pragma once

#include "input/streambuffer.h"
#include "engine/virtualmaxsat.h"

namespace WcnfReader {

// The format with a "p wcnf" / "p cnf" header.
bool readWithHeader(VirtualMAXSAT& instance, Arvok::StreamBuffer& in);

// The format without header ("h" for hard clauses, a weight for soft ones).
bool readHeaderless(VirtualMAXSAT& instance, Arvok::StreamBuffer& in);

// Writes the message of an input that stopped on a fault of the stream.
bool streamFailure(const Arvok::StreamBuffer& in);

// After a format error: true when the input is compressed and turns out to
// be damaged further on; the damage is then reported instead (see
// streamFailure), since it explains the error.
inline bool damagedLater(Arvok::StreamBuffer& in) {
    if (in.compression() == Arvok::Compression::Plain) return false;
    in.skipToEnd();
    return in.failed();
}

// The steps of VirtualMAXSAT::addWeightedClause on the reader's own literal
// vector, which may be extended: the same calls without copying the clause.
inline int addSoftClause(VirtualMAXSAT& instance, std::vector<int>& clause, uint64_t weight) {
    if (clause.size() == 1) {
        const int lit = clause[0];
        const unsigned var = static_cast<unsigned>(lit < 0 ? -lit : lit);
        if (!instance.isSoft(var)) {
            instance.setVarSoft(var, lit > 0, weight);
            return lit;
        }
    }
    const int s = instance.newSoftVar(true, false, weight);
    clause.push_back(-s);
    instance.addClause(clause);
    return s;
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
