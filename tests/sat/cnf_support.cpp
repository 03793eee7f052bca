/*
 * Builds CNF formulas for the solver tests and checks answers without relying on the solver under
 * test. The generators give random formulas and families whose answer is known from their
 * construction. A SAT answer can be checked against its model, a small formula by trying all
 * assignments, and an UNSAT answer through its proof: one of the two parsers turns the bytes into
 * steps, which checkRupProof replays in order on a unit propagator. The last part handles files
 * and child processes, so that an installed reference solver can give a second opinion.
 * Answer::Unknown there means that no verdict was obtained.
 */
#include "tests/sat/cnf_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>
#include <stdexcept>

#include "tests/support/pigeonhole.h"

namespace sattest {

const char* answerName(Answer a) {
    switch (a) {
        case Answer::Sat: return "SAT";
        case Answer::Unsat: return "UNSAT";
        default: return "UNKNOWN";
    }
}

// ---- generators -------------------------------------------------------------

Cnf randomKSat(std::mt19937_64& rng, int vars, int clauses, int k) {
    Cnf f;
    f.vars = vars;
    std::uniform_int_distribution<int> pickVar(1, vars);
    std::bernoulli_distribution negative(0.5);
    for (int c = 0; c < clauses; c++) {
        std::vector<int> clause;
        // Draws are repeated until k different variables are found, so a clause has neither
        // repeated nor opposite literals. This needs vars >= k; with fewer variables the loop
        // would not end.
        while ((int)clause.size() < k) {
            int v = pickVar(rng);
            bool fresh = std::none_of(clause.begin(), clause.end(), [v](int l) { return std::abs(l) == v; });
            if (fresh) clause.push_back(negative(rng) ? -v : v);
        }
        f.add(clause);
    }
    return f;
}

Cnf pigeonhole(int holes, bool extraPigeon) {
    // With extraPigeon the first count is one above the holes, for example 5 against 4, which
    // makes the formula unsatisfiable; without it the counts are equal and everyone fits.
    testsupport::Pigeonhole php = testsupport::pigeonhole(holes + (extraPigeon ? 1 : 0), holes);
    return Cnf{php.vars(), php.clauses()};
}

// t <-> a xor b
static void addXor(Cnf& f, int t, int a, int b) {
    // Each clause rules out one half of the wrong rows: the first two forbid t true when a and b
    // are equal, the last two forbid t false when they differ.
    f.add({-t, a, b});
    f.add({-t, -a, -b});
    f.add({t, -a, b});
    f.add({t, a, -b});
}

// acc holds the xor of the inputs read so far, and the final unit clause fixes its value. Three
// inputs take two new variables and 4 + 4 + 1 = 9 clauses; a single input becomes just a unit
// clause. xs must not be empty.
static void addParityChain(Cnf& f, const std::vector<int>& xs, bool parity) {
    int acc = xs[0];
    for (size_t i = 1; i < xs.size(); i++) {
        int t = f.newVar();
        addXor(f, t, acc, xs[i]);
        acc = t;
    }
    f.add({parity ? acc : -acc});
}

Cnf parityChains(std::mt19937_64& rng, int n, bool contradict) {
    Cnf f;
    std::vector<int> xs(n);
    for (int i = 0; i < n; i++) xs[i] = f.newVar();
    addParityChain(f, xs, true);
    // The parity of a set does not depend on the order, so the shuffled second chain states the
    // same fact with other helper variables. Asking for the opposite parity makes the formula
    // unsatisfiable, asking for the same one keeps it satisfiable.
    std::shuffle(xs.begin(), xs.end(), rng);
    addParityChain(f, xs, !contradict);
    return f;
}

Cnf graphColouring(std::mt19937_64& rng, int vertices, double edgeProbability, int colours) {
    Cnf f;
    // Numbers the pairs of vertex and colour from 1 without gaps: with 3 colours, vertex 2 in
    // colour 1 is variable 2 * 3 + 1 + 1 = 8.
    auto var = [colours](int v, int c) { return v * colours + c + 1; };
    f.vars = vertices * colours;
    for (int v = 0; v < vertices; v++) {
        std::vector<int> some;
        for (int c = 0; c < colours; c++) some.push_back(var(v, c));
        f.add(some);
        // Together with the clause above, this gives every vertex exactly one colour.
        for (int c = 0; c < colours; c++)
            for (int d = c + 1; d < colours; d++) f.add({-var(v, c), -var(v, d)});
    }
    // The generator is asked once for each pair u < v, in a fixed order, so the same generator
    // state yields the same graph.
    std::bernoulli_distribution edge(edgeProbability);
    for (int u = 0; u < vertices; u++)
        for (int v = u + 1; v < vertices; v++)
            if (edge(rng))
                for (int c = 0; c < colours; c++) f.add({-var(u, c), -var(v, c)});
    return f;
}

Cnf queens(int n) {
    Cnf f;
    auto var = [n](int r, int c) { return r * n + c + 1; };
    f.vars = n * n;
    for (int r = 0; r < n; r++) {
        std::vector<int> row;
        for (int c = 0; c < n; c++) row.push_back(var(r, c));
        // Only rows demand a queen. Columns need no such clause, because n queens in n rows that
        // never share a column fill all the columns anyway.
        f.add(row);
    }
    for (int r1 = 0; r1 < n; r1++)
        for (int c1 = 0; c1 < n; c1++)
            for (int r2 = r1; r2 < n; r2++)
                for (int c2 = 0; c2 < n; c2++) {
                    // Within one row only squares further right are paired, and r2 starts at r1,
                    // so each pair of squares is visited once and no clause is added twice.
                    if (r2 == r1 && c2 <= c1) continue;
                    bool attack = r1 == r2 || c1 == c2 || std::abs(r1 - r2) == std::abs(c1 - c2);
                    if (attack) f.add({-var(r1, c1), -var(r2, c2)});
                }
    return f;
}

// States a strict total order on n elements in which each element has another one below it. A
// finite order has a smallest element, so the formula is unsatisfiable for every n >= 1; with n =
// 1 the last loop already adds an empty clause. The variables less(i, i) are counted in f.vars but
// occur in no clause.
Cnf orderingPrinciple(int n) {
    Cnf f;
    // less(i, j): element i is below element j.
    auto less = [n](int i, int j) { return i * n + j + 1; };
    f.vars = n * n;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            if (i == j) continue;
            if (i < j) {
                // Exactly one of less(i, j) and less(j, i) holds; adding this only for i < j
                // avoids the mirrored duplicates.
                f.add({-less(i, j), -less(j, i)});
                f.add({less(i, j), less(j, i)});
            }
            for (int k = 0; k < n; k++)
                if (k != i && k != j) f.add({-less(i, j), -less(j, k), less(i, k)});
        }
    for (int j = 0; j < n; j++) {
        std::vector<int> somethingBelow;
        for (int i = 0; i < n; i++)
            if (i != j) somethingBelow.push_back(less(i, j));
        f.add(somethingBelow);
    }
    return f;
}

// ---- checks -----------------------------------------------------------------

bool satisfies(const Cnf& f, const std::vector<bool>& model) {
    // The model is indexed by variable from 1, with entry 0 unused, hence the extra element. A
    // shorter model, such as the empty one of a solver without an answer, is refused rather than
    // read past its end.
    if ((int)model.size() < f.vars + 1) return false;
    for (const auto& clause : f.clauses) {
        bool sat = false;
        for (int l : clause) {
            int v = std::abs(l);
            if (v > f.vars) return false;
            if (model[v] == (l > 0)) {
                sat = true;
                break;
            }
        }
        if (!sat) return false;
    }
    return true;
}

Answer bruteForce(const Cnf& f) {
    // Keeps the search to at most 2^24 assignments, about 16.8 million, and the shift in the loop
    // below within 32 bits.
    if (f.vars > 24) throw std::invalid_argument("bruteForce: too many variables");
    // Each clause as two bit masks: an assignment (bit v-1 = value of v)
    // satisfies it when it sets a positive or clears a negative literal.
    std::vector<std::pair<uint32_t, uint32_t>> masks;
    for (const auto& clause : f.clauses) {
        uint32_t pos = 0, neg = 0;
        // The clause (1 or -3) becomes pos = 1 and neg = 4. An empty clause gives two zero masks,
        // which no assignment satisfies.
        for (int l : clause) (l > 0 ? pos : neg) |= uint32_t{1} << (std::abs(l) - 1);
        masks.push_back({pos, neg});
    }
    // Without variables the loop still runs once, for the empty assignment, so a formula with no
    // clauses is satisfiable.
    for (uint32_t bits = 0; bits < (uint32_t{1} << f.vars); bits++) {
        bool all = true;
        for (auto [pos, neg] : masks)
            if (!((bits & pos) | (~bits & neg))) {
                all = false;
                break;
            }
        if (all) return Answer::Sat;
    }
    return Answer::Unsat;
}

// Reads one step per line: "1 -2 0" adds a clause, "d 1 -2 0" deletes it, and a lone "0" is the
// empty clause. On an error it returns false with the steps read so far left in the vector.
bool parseTextProof(const std::string& bytes, std::vector<ProofStep>& steps, std::string& error) {
    std::istringstream in(bytes);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        lineNo++;
        std::istringstream words(line);
        ProofStep step;
        std::string word;
        bool first = true, ended = false;
        while (words >> word) {
            if (first && word == "d") {
                step.deletion = true;
                first = false;
                continue;
            }
            first = false;
            if (ended) {
                error = "text after the closing 0 on line " + std::to_string(lineNo);
                return false;
            }
            char* end = nullptr;
            long value = std::strtol(word.c_str(), &end, 10);
            // strtol stops at the first character that is not part of a number, so "3x" is caught
            // by end not pointing at the terminator.
            if (*end != '\0' || word.empty()) {
                error = "not a literal on line " + std::to_string(lineNo) + ": " + word;
                return false;
            }
            if (value == 0)
                ended = true;
            else
                step.lits.push_back((int)value);
        }
        // first is still true only when the line held no word at all. A line with just "d" has
        // cleared it and is reported as lacking its 0.
        if (first) continue;  // blank line
        if (!ended) {
            error = "line " + std::to_string(lineNo) + " does not end with 0";
            return false;
        }
        steps.push_back(step);
    }
    // getline also accepts a last line without a line end, so a proof cut off right after a 0
    // would pass the loop unnoticed.
    if (!bytes.empty() && bytes.back() != '\n') {
        error = "the proof does not end with a line end";
        return false;
    }
    return true;
}

bool parseBinaryProof(const std::string& bytes, std::vector<ProofStep>& steps, std::string& error) {
    size_t i = 0;
    while (i < bytes.size()) {
        ProofStep step;
        unsigned char kind = bytes[i++];
        if (kind != 'a' && kind != 'd') {
            error = "step at byte " + std::to_string(i - 1) + " starts with neither 'a' nor 'd'";
            return false;
        }
        step.deletion = kind == 'd';
        for (;;) {
            uint64_t number = 0;
            int shift = 0;
            unsigned char byte;
            // Seven bits per byte, lowest group first; a set high bit means that another byte
            // follows. The bytes 0x82 0x01 give 2 + 128 = 130, which is variable 65.
            do {
                if (i >= bytes.size()) {
                    error = "the proof ends inside a step";
                    return false;
                }
                byte = bytes[i++];
                number |= uint64_t(byte & 0x7f) << shift;
                shift += 7;
                // After five bytes shift is exactly 35, which is still accepted; a sixth byte
                // brings it to 42 and is refused. The limit also keeps the shift above well inside
                // 64 bits.
                if (shift > 35) {
                    error = "literal encoding longer than five bytes";
                    return false;
                }
            } while (byte & 0x80);
            if (number == 0) break;
            if (number < 2) {
                error = "literal code 1 does not name a variable";
                return false;
            }
            // The code is twice the variable plus 1 for a negative literal: 4 is 2 and 5 is -2. A
            // code of 0 ended the step above, and 1 would be variable 0.
            int var = int(number >> 1);
            step.lits.push_back((number & 1) ? -var : var);
        }
        steps.push_back(step);
    }
    return true;
}

namespace {

// Forward RUP checking with two watched literals. Watches survive between the
// checks because every check starts and ends on the empty assignment.
class RupChecker {
public:
    explicit RupChecker(int vars) { grow(vars); }

    // Adds a clause (after removing repeated literals); tautologies are kept
    // out of the watch lists since they can never propagate.
    void add(std::vector<int> lits) {
        // Sorting has to come first: the tautology test uses a binary search, and without repeated
        // literals the two watched ones are sure to differ.
        normalise(lits);
        for (int l : lits) grow(std::abs(l));
        if (isTautology(lits)) return;
        if (lits.empty()) {
            hasEmpty_ = true;
            return;
        }
        // A unit clause has no second literal to watch, so it is kept aside and assigned anew at
        // the start of each check.
        if (lits.size() == 1) {
            units_.push_back(lits[0]);
            return;
        }
        int index = (int)clauses_.size();
        clauses_.push_back(lits);
        // Any two literals may be watched, because clauses are added while nothing is assigned.
        // The lists are indexed by the watched literal itself and are visited when that literal
        // becomes false.
        watches_[code(lits[0])].push_back(index);
        watches_[code(lits[1])].push_back(index);
    }

    // True when assigning the negation of every literal leads unit
    // propagation to a conflict.
    bool isRup(std::vector<int> lits) {
        // With the unit 1 and the clause (-1 or 2), the lemma (2) is checked by assigning 1 and
        // -2. Propagating 1 makes -1 false, the clause then needs 2, which is already false, and
        // this conflict proves the lemma.
        normalise(lits);
        for (int l : lits) grow(std::abs(l));
        if (hasEmpty_ || isTautology(lits)) return true;
        bool conflict = false;
        for (int u : units_)
            if (!assign(u)) {
                conflict = true;
                break;
            }
        if (!conflict)
            for (int l : lits)
                if (!assign(-l)) {
                    conflict = true;
                    break;
                }
        if (!conflict) conflict = !propagate();
        // Runs after an early conflict too, so the next check starts with nothing assigned. The
        // moved watches need no repair, since any pair is valid on the empty assignment.
        for (int l : trail_) value_[std::abs(l)] = 0;
        trail_.clear();
        head_ = 0;
        return conflict;
    }

private:
    static void normalise(std::vector<int>& lits) {
        std::sort(lits.begin(), lits.end());
        lits.erase(std::unique(lits.begin(), lits.end()), lits.end());
    }
    static bool isTautology(const std::vector<int>& sorted) {
        for (int l : sorted)
            if (l > 0 && std::binary_search(sorted.begin(), sorted.end(), -l)) return true;
        return false;
    }
    // Neighbouring slots for the two signs: 3 gets 6 and -3 gets 7. Slots 0 and 1 stay unused,
    // which is why grow allocates 2 * (var + 1) lists.
    static size_t code(int lit) { return 2 * size_t(std::abs(lit)) + (lit < 0); }
    void grow(int var) {
        if ((int)value_.size() <= var) {
            value_.resize(var + 1, 0);
            watches_.resize(2 * (var + 1));
        }
    }
    // +1 true, -1 false, 0 unassigned
    int litValue(int lit) const {
        int v = value_[std::abs(lit)];
        return lit > 0 ? v : -v;
    }
    // false when the literal is already false
    bool assign(int lit) {
        int v = litValue(lit);
        if (v == 1) return true;
        if (v == -1) return false;
        value_[std::abs(lit)] = lit > 0 ? 1 : -1;
        trail_.push_back(lit);
        return true;
    }
    // false on conflict
    bool propagate() {
        while (head_ < trail_.size()) {
            int falseLit = -trail_[head_++];
            // The reference stays valid while watches move: the new watch is not false, so it goes
            // to a different list, and the outer vector is not resized during propagation.
            auto& list = watches_[code(falseLit)];
            size_t keep = 0;
            bool conflict = false;
            for (size_t i = 0; i < list.size(); i++) {
                int index = list[i];
                // After a conflict the remaining entries are still copied down; otherwise the
                // resize below would drop their watches for all later checks.
                if (conflict) {
                    list[keep++] = index;
                    continue;
                }
                auto& c = clauses_[index];
                if (c[0] == falseLit) std::swap(c[0], c[1]);
                // c[1] is the false watch now.
                if (litValue(c[0]) == 1) {
                    list[keep++] = index;
                    continue;
                }
                bool moved = false;
                for (size_t k = 2; k < c.size(); k++)
                    if (litValue(c[k]) != -1) {
                        std::swap(c[1], c[k]);
                        watches_[code(c[1])].push_back(index);
                        moved = true;
                        break;
                    }
                if (moved) continue;
                // No replacement was found, so all literals but c[0] are false. The clause keeps
                // its watch and either implies c[0] or, if that is false as well, is the conflict.
                list[keep++] = index;
                if (!assign(c[0])) conflict = true;
            }
            list.resize(keep);
            if (conflict) return false;
        }
        return true;
    }

    std::vector<std::vector<int>> clauses_;
    std::vector<std::vector<int>> watches_;
    std::vector<int> units_;
    std::vector<signed char> value_;
    std::vector<int> trail_;
    size_t head_ = 0;
    bool hasEmpty_ = false;
};

// Gives a clause one form regardless of order and repetition, so that a deletion written as "d 2 1
// 0" finds a clause added as "1 2 0".
std::vector<int> sortedSet(std::vector<int> lits) {
    std::sort(lits.begin(), lits.end());
    lits.erase(std::unique(lits.begin(), lits.end()), lits.end());
    return lits;
}

std::string describe(const std::vector<int>& lits) {
    std::string s;
    for (int l : lits) s += std::to_string(l) + " ";
    return s + "0";
}

}  // namespace

// Replays the steps in order and returns an empty string on success, otherwise a message naming
// the step. Clauses are counted in a multiset, so a clause present twice can be deleted twice. A
// deletion only lowers that count; the checker keeps the clause for later propagation.
std::string checkRupProof(const Cnf& f, const std::vector<ProofStep>& steps, bool requireEmptyClause) {
    RupChecker checker(f.vars);
    std::map<std::vector<int>, int> present;
    for (const auto& c : f.clauses) {
        checker.add(c);
        present[sortedSet(c)]++;
    }
    for (size_t i = 0; i < steps.size(); i++) {
        const auto& step = steps[i];
        std::string where = "step " + std::to_string(i + 1) + " (" + (step.deletion ? "d " : "") + describe(step.lits) + ")";
        if (step.deletion) {
            auto it = present.find(sortedSet(step.lits));
            if (it == present.end() || it->second == 0) return where + ": deletes a clause that is not present";
            it->second--;
            continue;
        }
        if (!checker.isRup(step.lits)) return where + ": lemma is not RUP";
        // A confirmed empty clause completes the proof, and steps after it are not looked at.
        if (step.lits.empty()) return "";
        checker.add(step.lits);
        present[sortedSet(step.lits)]++;
    }
    return requireEmptyClause ? "the proof never derives the empty clause" : "";
}

bool smallScale() {
    const char* scale = std::getenv("SAT_TEST_SCALE");
    return scale && std::string(scale) == "small";
}

// ---- files and processes ----------------------------------------------------

std::string toDimacs(const Cnf& f) {
    std::string s = "p cnf " + std::to_string(f.vars) + " " + std::to_string(f.clauses.size()) + "\n";
    for (const auto& c : f.clauses) {
        for (int l : c) s += std::to_string(l) + " ";
        s += "0\n";
    }
    return s;
}

void writeFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary);
    out << contents;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
    // A file that cannot be opened gives an empty string, not an exception, so callers cannot tell
    // it from an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sat-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the Xs, so it needs a writable buffer with a closing
    // zero.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = buf.data();
}

TempDir::~TempDir() {
    // The overload with an error code is used because a destructor must not throw; a directory
    // that cannot be removed is left behind.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

int runCommand(const std::string& command, std::string* out, std::string* err) {
    TempDir tmp;
    std::string outPath = tmp.path("stdout"), errPath = tmp.path("stderr");
    // The parentheses make the redirections cover the whole command, even one with several parts.
    // Input comes from /dev/null, so a program that reads it sees the end at once and does not
    // wait.
    std::string full = "( " + command + " ) >'" + outPath + "' 2>'" + errPath + "' </dev/null";
    int status = std::system(full.c_str());
    if (out) *out = readFile(outPath);
    if (err) *err = readFile(errPath);
    if (status == -1) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // The same convention as in a shell: a process ended by signal 9 is reported as 137. A result
    // of -1 means that no exit status was available.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

std::string referenceSolver() {
    // SAT_TEST_REFERENCE=none runs the tests as on a machine without one.
    const char* override = std::getenv("SAT_TEST_REFERENCE");
    if (override && std::string(override) == "none") return "";
    // The first executable path in this order wins; an empty result means that there is no
    // reference to compare with.
    for (const char* path : {"/usr/bin/cadical", "/usr/bin/minisat"})
        if (access(path, X_OK) == 0) return path;
    return "";
}

Answer referenceAnswer(const Cnf& f, const TempDir& tmp) {
    std::string solver = referenceSolver();
    if (solver.empty()) return Answer::Unknown;
    std::string file = tmp.path("reference.cnf");
    writeFile(file, toDimacs(f));
    bool cadical = solver.find("cadical") != std::string::npos;
    std::string command = solver + (cadical ? " -q '" : " -verb=0 '") + file + "'";
    int status = runCommand(command);
    // 10 and 20 are the usual exit codes of SAT solvers for satisfiable and unsatisfiable. Any
    // other status, including a crash, counts as no answer.
    if (status == 10) return Answer::Sat;
    if (status == 20) return Answer::Unsat;
    return Answer::Unknown;
}

}  // namespace sattest
