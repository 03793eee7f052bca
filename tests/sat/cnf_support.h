// Test support for the SAT layer: formulas in DIMACS numbering, instance
// generators, a model checker, a RUP proof checker and access to the
// reference solvers installed on the machine.
//
// Nothing here uses the solver under test, so every verdict these helpers give
// is independent of it.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace sattest {

// A CNF formula with DIMACS literals: variable v (from 1) is v or -v.
struct Cnf {
    int vars = 0;
    std::vector<std::vector<int>> clauses;

    int newVar() { return ++vars; }
    void add(std::vector<int> clause) { clauses.push_back(std::move(clause)); }
};

// Expected answers, with the exit codes of SAT competition solvers.
enum class Answer { Sat = 10, Unsat = 20, Unknown = 0 };
const char* answerName(Answer a);

// ---- generators -------------------------------------------------------------

// Uniform random k-SAT: each clause has k distinct variables with random signs.
Cnf randomKSat(std::mt19937_64& rng, int vars, int clauses, int k = 3);

// n + 1 pigeons in n holes (unsatisfiable), or n pigeons in n holes (satisfiable)
// when `extraPigeon` is false.
Cnf pigeonhole(int holes, bool extraPigeon = true);

// A chain x1 xor x2 xor ... xor xn = parity, encoded with auxiliary variables,
// together with the same chain over a shuffled variable order asked for the
// opposite parity when `contradict` holds (unsatisfiable), else for the same
// parity (satisfiable).
Cnf parityChains(std::mt19937_64& rng, int n, bool contradict);

// Proper colouring of a random graph (vertices, edge probability) with k colours.
Cnf graphColouring(std::mt19937_64& rng, int vertices, double edgeProbability, int colours);

// n queens on an n x n board (satisfiable for n = 1 and n >= 4).
Cnf queens(int n);

// The ordering principle on n elements: a total strict order without a minimum
// (unsatisfiable for every n >= 1).
Cnf orderingPrinciple(int n);

// ---- checks -----------------------------------------------------------------

// True when `model` (index v holds the value of variable v; index 0 unused)
// satisfies every clause of the formula.
bool satisfies(const Cnf& f, const std::vector<bool>& model);

// Brute force for small formulas (at most 24 variables).
Answer bruteForce(const Cnf& f);

// DRAT proof as a sequence of steps.
struct ProofStep {
    bool deletion = false;
    std::vector<int> lits;
};

// Parsers for the two proof encodings. On a malformed proof they return false
// and say why in `error`.
bool parseTextProof(const std::string& bytes, std::vector<ProofStep>& steps, std::string& error);
bool parseBinaryProof(const std::string& bytes, std::vector<ProofStep>& steps, std::string& error);

// Checks that every added lemma is RUP with respect to the formula and the
// lemmas before it, that every deletion names a clause present at that point,
// and, when `requireEmptyClause` holds, that the empty clause is derived.
// Deleted clauses stay available for the RUP checks, which keeps the check
// sound while tolerating the usual deletion of reason clauses. Returns an
// empty string on success, else the reason of the failure.
std::string checkRupProof(const Cnf& f, const std::vector<ProofStep>& steps, bool requireEmptyClause = true);

// True when the environment asks for the short version of the tests
// (SAT_TEST_SCALE=small), as the sanitizer runs do.
bool smallScale();

// ---- files and processes ----------------------------------------------------

std::string toDimacs(const Cnf& f);
void writeFile(const std::string& path, const std::string& contents);
std::string readFile(const std::string& path);

// A fresh directory under the system's temporary directory, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

// Runs a shell command; returns the exit status (or 128 + signal).
// Standard output and standard error are captured when the pointers are given.
int runCommand(const std::string& command, std::string* out = nullptr, std::string* err = nullptr);

// The installed reference solver ("/usr/bin/cadical" or "/usr/bin/minisat"),
// or an empty string when neither is installed or SAT_TEST_REFERENCE=none.
std::string referenceSolver();

// The reference solver's answer on the formula (Unknown if it gave none).
Answer referenceAnswer(const Cnf& f, const TempDir& tmp);

}  // namespace sattest
