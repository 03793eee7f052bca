// Extension hooks (no-ops in the single solver; the parallel portfolio
// overrides them) and the DRAT proof writer.
//
// Text proof lines are DIMACS literals ended by 0, deletions prefixed "d ".
// Binary lines start with 'a' or 'd', then each literal as the unsigned
// number 2 * (v + 1) + sign in little-endian base 128, then a zero byte.
#include <cstdlib>

#include "arvok/core/Solver.h"

namespace Arvok {

void Solver::parallelImportClauseDuringConflictAnalysis(Clause&, ClauseRef) {}
bool Solver::parallelImportClauses() { return false; }
void Solver::parallelImportUnaryClauses() {}
void Solver::parallelExportUnaryClause(Lit) {}
void Solver::parallelExportClauseDuringSearch(Clause&) {}
bool Solver::parallelJobIsFinished() { return false; }
bool Solver::panicModeIsEnabled() { return false; }

static void putProofByte(FILE* f, int byte) {
    if (putc_unlocked(byte, f) == EOF) exit(1);
}

void Solver::startProofLine(bool deletion) {
    if (proofBinary) putProofByte(proofOutput, deletion ? 'd' : 'a');
    else if (deletion && fputs("d ", proofOutput) == EOF) exit(1);
}

void Solver::writeProofLit(Lit p) {
    if (proofBinary) {
        unsigned u = 2u * unsigned(var(p) + 1) + unsigned(sign(p));
        while (u > 127) {
            putProofByte(proofOutput, int(128 | (u & 127)));
            u >>= 7;
        }
        putProofByte(proofOutput, int(u));
    } else if (fprintf(proofOutput, "%i ", Arvok::toDimacs(p)) < 0) {
        exit(1);
    }
}

void Solver::endProofLine() {
    if (proofBinary) putProofByte(proofOutput, 0);
    else if (fputs("0\n", proofOutput) == EOF) exit(1);
}

}  // namespace Arvok
