// Reading a DIMACS CNF file into memory for the arvok tool.
//
// Accepted input: comment lines (first non-blank byte "c") anywhere, exactly
// one header "p cnf <variables> <clauses>" before the first clause, then
// clauses as literals ended by 0; line structure is free inside the clause
// section. A line holding only "%" ends the clause section (SATLIB files end
// this way); whatever follows it is ignored. The file may be plain or
// compressed with gzip, xz or bzip2 (recognised by its content).
//
// Everything else is rejected with a message naming the line: a missing,
// repeated or malformed header, a clause before the header, a literal whose
// variable exceeds the header's count, a number that does not fit 32 bits, a
// last clause without its closing 0, and a clause count that differs from the
// header's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace arvok_tool {

struct CnfFormula {
    int vars = 0;                 // from the header
    int64_t declaredClauses = 0;  // from the header
    // All clauses, each ended by 0, in DIMACS numbering.
    std::vector<int> literals;
    int64_t clauseCount = 0;
};

enum class ReadStatus {
    Ok,
    CannotOpen,  // the file is missing or unreadable
    Malformed,   // the content is not an acceptable CNF
};

// Reads `path`; on failure `error` holds a one-line description (without
// the file name).
ReadStatus readCnf(const char* path, CnfFormula& formula, std::string& error);

// The same over bytes in memory.
ReadStatus readCnfFromMemory(const std::string& bytes, CnfFormula& formula, std::string& error);

}  // namespace arvok_tool
