// Reading a DIMACS CNF file (the arvok tool reads its formulas this way).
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
// header's. A number must end at blank space or at the end of the input;
// anything else right after its digits ("2-3", "5x") is a malformed number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input/clause_sink.h"
#include "input/read_result.h"
#include "input/streambuffer.h"

namespace Input {

// A whole formula in memory, as the DIMACS reader fills it.
struct CnfFormula final : ClauseSink {
    int vars = 0;  // from the header
    // All clauses, each ended by 0, in DIMACS numbering.
    std::vector<int> literals;
    int64_t clauseCount = 0;

    void inputVariables(unsigned n) override { vars = static_cast<int>(n); }
    void hardClause(const std::vector<int>& clause) override {
        literals.insert(literals.end(), clause.begin(), clause.end());
        literals.push_back(0);
        clauseCount++;
    }
};

// Reads `path` into `sink`. A rejection's message is one line without line
// feed and without the file name; a file that cannot be opened is CannotOpen,
// a malformed number MalformedNumber (see Input::malformedNumber).
ReadResult readDimacs(const char* path, ClauseSink& sink);

// The same over a stream (standard input, for instance).
ReadResult readDimacs(Arvok::StreamBuffer& in, ClauseSink& sink);

// The same over bytes in memory.
ReadResult readDimacsFromMemory(const std::string& bytes, ClauseSink& sink);

}  // namespace Input
