#include "arvok/parallel/SimpSolver.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace Arvok {

SimpSolver::SimpSolver(const SimpSolver& from) : Solver(from), useSimplification(from.useSimplification) {
    from.frozen.copyTo(frozen);
}

Var SimpSolver::newVar(bool polarity, bool decision) {
    Var v = Solver::newVar(polarity, decision);
    frozen.growTo(v + 1, char(0));
    return v;
}

bool SimpSolver::eliminate(bool turnOffSimp) {
    if (turnOffSimp) useSimplification = false;
    return ok;
}

double memUsed() {
    // The resident set from /proc is the memory the process holds now; the
    // peak from getrusage is the fallback where /proc is not mounted.
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        long total = 0, resident = 0;
        int read = std::fscanf(f, "%ld %ld", &total, &resident);
        std::fclose(f);
        if (read == 2) return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    }
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace Arvok
