// Problem generators, an independent model checker and the reference
// solver for the portfolio tests.  Nothing here uses the solver under test.
#pragma once

#include <unistd.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/support/pigeonhole.h"

namespace fixtures {

struct Cnf {
    std::string name;
    int vars = 0;
    std::vector<std::vector<int>> clauses;  // DIMACS literals
};

// Uniform random k-SAT: distinct variables per clause, random signs.
inline Cnf random3Sat(int vars, int clauses, unsigned seed) {
    std::mt19937 rng(seed);
    Cnf f;
    f.name = "random3sat-v" + std::to_string(vars) + "-c" + std::to_string(clauses) + "-s" + std::to_string(seed);
    f.vars = vars;
    for (int i = 0; i < clauses; i++) {
        std::vector<int> c;
        while (c.size() < 3) {
            int v = 1 + int(rng() % unsigned(vars));
            bool dup = false;
            for (int l : c) dup = dup || std::abs(l) == v;
            if (!dup) c.push_back(rng() % 2 ? v : -v);
        }
        f.clauses.push_back(c);
    }
    return f;
}

// `pigeons` pigeons in `holes` holes, each hole holding at most one pigeon:
// unsatisfiable exactly when pigeons > holes.
inline Cnf pigeonHole(int pigeons, int holes) {
    Cnf f;
    f.name = "php-" + std::to_string(pigeons) + "-" + std::to_string(holes);
    const testsupport::Pigeonhole php = testsupport::pigeonhole(pigeons, holes);
    f.vars = php.vars();
    f.clauses = php.clauses();
    return f;
}

// Colouring a random graph with `colours` colours (one colour per vertex,
// adjacent vertices differ).
inline Cnf graphColouring(int vertices, int edges, int colours, unsigned seed) {
    std::mt19937 rng(seed);
    Cnf f;
    f.name = "colour-v" + std::to_string(vertices) + "-e" + std::to_string(edges) + "-k" + std::to_string(colours) +
             "-s" + std::to_string(seed);
    f.vars = vertices * colours;
    auto x = [colours](int v, int c) { return v * colours + c + 1; };
    for (int v = 0; v < vertices; v++) {
        std::vector<int> c;
        for (int k = 0; k < colours; k++) c.push_back(x(v, k));
        f.clauses.push_back(c);
        for (int k = 0; k < colours; k++)
            for (int l = k + 1; l < colours; l++) f.clauses.push_back({-x(v, k), -x(v, l)});
    }
    for (int e = 0; e < edges; e++) {
        int a = int(rng() % unsigned(vertices)), b = int(rng() % unsigned(vertices));
        if (a == b) continue;
        for (int k = 0; k < colours; k++) f.clauses.push_back({-x(a, k), -x(b, k)});
    }
    return f;
}

// A chain of XORs over random subsets with a random parity target (Tseitin
// style with auxiliary variables); satisfiable or not depending on the
// system, which the reference solver decides.
inline Cnf xorChains(int vars, int equations, unsigned seed) {
    std::mt19937 rng(seed);
    Cnf f;
    f.name = "xor-v" + std::to_string(vars) + "-e" + std::to_string(equations) + "-s" + std::to_string(seed);
    int next = vars;
    for (int e = 0; e < equations; e++) {
        std::vector<int> xs;
        while (xs.size() < 4) {
            int v = 1 + int(rng() % unsigned(vars));
            bool dup = false;
            for (int y : xs) dup = dup || y == v;
            if (!dup) xs.push_back(v);
        }
        // t1 = x0 ^ x1, t2 = t1 ^ x2, x3 ^ t2 = parity
        int acc = xs[0];
        for (size_t i = 1; i + 1 < xs.size(); i++) {
            int t = ++next;
            int a = acc, b = xs[i];
            f.clauses.push_back({-t, a, b});
            f.clauses.push_back({-t, -a, -b});
            f.clauses.push_back({t, -a, b});
            f.clauses.push_back({t, a, -b});
            acc = t;
        }
        int last = xs.back();
        if (rng() % 2) {  // acc ^ last = 1
            f.clauses.push_back({acc, last});
            f.clauses.push_back({-acc, -last});
        } else {  // acc ^ last = 0
            f.clauses.push_back({-acc, last});
            f.clauses.push_back({acc, -last});
        }
    }
    f.vars = next;
    return f;
}

// True when `model` (index v - 1 holds variable v: 1 true, 0 false)
// satisfies every clause.
inline bool satisfies(const Cnf& f, const std::vector<int>& model) {
    for (const std::vector<int>& c : f.clauses) {
        bool sat = false;
        for (int l : c) {
            int v = std::abs(l);
            if (v > int(model.size())) return false;
            if ((model[size_t(v - 1)] == 1) == (l > 0)) sat = true;
        }
        if (!sat) return false;
    }
    return true;
}

inline const char* cadicalPath() { return "/usr/bin/cadical"; }
inline bool haveCadical() { return access(cadicalPath(), X_OK) == 0; }

// Status of the reference solver on `f`: 10 satisfiable, 20 unsatisfiable,
// anything else a failure.
inline int cadicalStatus(const Cnf& f) {
    char path[] = "/tmp/velmora-parallel-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return -1;
    FILE* out = fdopen(fd, "w");
    fprintf(out, "p cnf %d %zu\n", f.vars, f.clauses.size());
    for (const std::vector<int>& c : f.clauses) {
        for (int l : c) fprintf(out, "%d ", l);
        fprintf(out, "0\n");
    }
    fclose(out);
    std::string cmd = std::string(cadicalPath()) + " -q " + path + " > /dev/null 2>&1";
    int rc = system(cmd.c_str());
    unlink(path);
    if (rc == -1 || !WIFEXITED(rc)) return -1;
    return WEXITSTATUS(rc);
}

}  // namespace fixtures
