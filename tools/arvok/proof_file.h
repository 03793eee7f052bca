// The DRAT proof file of the arvok tool.
//
// The solver writes the proof through a FILE* and closes it itself, ignoring
// what fclose reports, and it ends the process with status 1 when a write
// fails in the middle of the search. So that a proof that could not be
// written (a full disk, say) never goes unnoticed, the tool hands the solver
// a stream of its own over the file's descriptor that remembers the first
// failed write or close: solveFormula asks for it after the solve, and an
// exit handler reports it when the solver ended the process.
#pragma once

#include <cstdio>
#include <string>

namespace arvok_tool {

// Opens `path` for writing (truncating it) as a stream that records its
// failures; null when the file cannot be opened. At most one proof file is
// open at a time.
FILE* openProofFile(const std::string& path);

// Empty while every write and the close succeeded; else the reason, as
// "cannot write the proof file <path>: <system message>". Once asked for,
// the reason counts as reported and the exit handler stays silent.
std::string takeProofFailure();

}  // namespace arvok_tool
