// At-most-one detection by unit propagation: the exclusion graph with its
// maximum cliques, and the greedy scan.
#include "engine/am1_detection.h"

#include <cstdlib>
#include <list>
#include <memory>
#include <new>

#include "engine/maxclique.h"
#include "engine/velmora.h"

namespace Am1Detection {

namespace {

unsigned varOf(int lit) { return static_cast<unsigned>(lit < 0 ? -lit : lit); }

// Branch-and-bound steps between two re-sortings of the colour classes, as
// a fraction of the vertices (the dynamic search).
constexpr float kResortThreshold = 0.025f;

// Runs the search on an n by n adjacency matrix given as row pointers and returns the vertices it
// found as indices into those rows. The array handed back through found is owned here and released
// with delete[], after the search object has gone out of scope.
std::vector<size_t> cliqueOf(const bool* const* rows, size_t n, int stepLimit) {
    int* found = nullptr;
    int size = 0;
    {
        Maxclique search(rows, static_cast<int>(n), kResortThreshold);
        search._mcq(found, size, stepLimit, true);
    }
    std::unique_ptr<int[]> owned(found);
    std::vector<size_t> clique;
    for (int t = 0; t < size; t++) clique.push_back(static_cast<size_t>(owned[t]));
    return clique;
}

}  // namespace

// On a conflict it returns before vars is cleared, so vars still holds the previous call's result
// and must be read only after true.
bool falsifiedSoftVars(const Velmora& engine, int lit, size_t varLimit, std::vector<int>& implied,
                       std::vector<unsigned>& vars) {
    implied.clear();
    if (!engine.solver->propagate(std::vector<int>{lit}, implied)) return false;
    vars.clear();
    for (int x : implied) {
        const unsigned u = varOf(x);
        // The limit is tested first, so weightOf and softLit are asked only about variables below
        // varLimit; a weight of 0 marks a variable that is not soft now.
        if (u >= varLimit || engine.weightOf(u) == 0) continue;
        // The sign decides: with soft literal -7, an implied 7 falsifies it and 7 is pushed, while
        // an implied -7 satisfies it and is passed over.
        if (x == -engine.softLit(u)) vars.push_back(u);
    }
    return true;
}

// lits is declared before the other members, so it is already filled when count, rows and degree
// read its size. Should two literals share a variable, position keeps the later vertex.
ExclusionGraph::ExclusionGraph(std::vector<int> lits_, size_t varCount)
    : lits(std::move(lits_)), position(varCount, -1), count(lits.size()), rows(lits.size()), degree(lits.size(), 0) {
    const size_t n = lits.size();
    // At least one byte is requested, so a null result means failure even for an empty list. The
    // row stride stays at this initial n when count shrinks later.
    block = static_cast<bool*>(std::calloc(n * n == 0 ? 1 : n * n, sizeof(bool)));
    if (!block) throw std::bad_alloc();
    for (size_t i = 0; i < n; i++) rows[i] = block + i * n;
    for (size_t p = 0; p < n; p++) {
        const unsigned v = varOf(lits[p]);
        if (v >= position.size()) position.resize(v + 1, -1);
        position[v] = static_cast<long>(p);
    }
}

ExclusionGraph::~ExclusionGraph() { std::free(block); }

// The early return keeps degree exact when both literals exclude each other and the pair arrives
// twice. a and b must differ, which connect ensures by skipping p itself.
void ExclusionGraph::setEdge(size_t a, size_t b) {
    if (rows[a][b]) return;
    rows[a][b] = rows[b][a] = true;
    degree[a]++;
    degree[b]++;
}

void ExclusionGraph::connect(size_t p, const std::vector<unsigned>& vars, const std::function<bool(size_t)>& accept) {
    for (unsigned u : vars) {
        const long q = vertexOfVar(u);
        if (q < 0 || static_cast<size_t>(q) == p || static_cast<size_t>(q) >= count) continue;
        if (accept && !accept(static_cast<size_t>(q))) continue;
        setEdge(p, static_cast<size_t>(q));
    }
}

// Only entries that are set are written, so untouched rows stay untouched.
void ExclusionGraph::isolate(size_t i) {
    for (size_t p = 0; p < count; p++) {
        if (rows[i][p]) {
            rows[i][p] = false;
            degree[i]--;
            degree[p]--;
        }
        if (rows[p][i]) rows[p][i] = false;
    }
}

// Only the variable's mapping goes: the literal, the edges and count stay, so isolate must be
// called separately if the edges should vanish too.
void ExclusionGraph::forget(size_t p) { position[varOf(lits[p])] = -1; }

// The mapping of the literal that held p before is not cleared here; without a forget(p) first,
// its variable would still lead to this position.
void ExclusionGraph::place(size_t p, int lit) {
    lits[p] = lit;
    const unsigned v = varOf(lit);
    if (v >= position.size()) position.resize(v + 1, -1);
    position[v] = static_cast<long>(p);
}

// Fills the hole with the last vertex so positions stay contiguous. With count 5 and j = 1, the
// literal at 4 moves to 1 and count becomes 4. Both vertices lose their edges first, since matrix
// rows are not moved along with literals.
void ExclusionGraph::dropVertex(size_t j) {
    isolate(j);
    isolate(count - 1);
    const int gone = lits[j];
    lits[j] = lits[count - 1];
    lits.pop_back();
    position[varOf(gone)] = -1;
    // When j was itself the last vertex, lits[j] no longer exists after the pop, and nothing needs
    // remapping.
    if (j + 1 < count) position[varOf(lits[j])] = static_cast<long>(j);
    count--;
}

void ExclusionGraph::buildByPropagation(const Falsified& falsified, Refused refused,
                                        const std::function<bool()>& inTime) {
    std::vector<unsigned> vars;
    // After a drop j stays put, because another literal now sits there; the loop still ends since
    // count shrank. Running out of time leaves a usable graph that lacks the edges only later
    // probes would have found.
    for (size_t j = 0; j < count;) {
        if (inTime && !inTime()) return;
        if (falsified(lits[j], vars)) {
            connect(j, vars);
            j++;
        } else if (refused == Refused::Drop) {
            dropVertex(j);
        } else {
            j++;
        }
    }
}

bool ExclusionGraph::mayHoldTriangle() const {
    for (size_t p = 0; p < count; p++)
        if (degree[p] >= 2) return true;
    return false;
}

std::vector<size_t> ExclusionGraph::largestClique(int stepLimit) const {
    return cliqueOf(rows.data(), count, stepLimit);
}

std::vector<size_t> ExclusionGraph::largestCliqueAmong(const std::vector<size_t>& vertices, int stepLimit) const {
    const size_t k = vertices.size();
    std::unique_ptr<bool[]> sub(new bool[k * k == 0 ? 1 : k * k]);
    std::vector<const bool*> subRows(k, nullptr);
    for (size_t a = 0; a < k; ++a) {
        bool* row = sub.get() + a * k;
        // The diagonal is forced to false, so a vertex is not its own neighbour even if it is
        // listed twice.
        for (size_t b = 0; b < k; ++b) row[b] = a != b && rows[vertices[a]][vertices[b]];
        subRows[a] = row;
    }
    std::vector<size_t> clique = cliqueOf(subRows.data(), k, stepLimit);
    // The search numbers vertices within the submatrix: for vertices {2, 5, 9}, a clique {0, 2}
    // becomes {2, 9}.
    for (size_t& c : clique) c = vertices[c];
    return clique;
}

std::vector<unsigned> greedyGroup(const std::vector<unsigned>& candidates, PairOrder order,
                                  const std::function<bool(unsigned)>& admit,
                                  const std::function<bool(unsigned kept, unsigned candidate)>& exclusive) {
    std::vector<unsigned> kept;
    // Here every admit call comes before the first pair test; in the other order they alternate.
    // For mutually exclusive 1, 2, 3, 4 this tests 1-2, 1-3, 1-4, 2-3, whereas the other goes 1-2,
    // 1-3, 2-3, 1-4. A list lets c be erased without invalidating a.
    if (order == PairOrder::EachKeptFirst) {
        std::list<unsigned> left;
        for (unsigned c : candidates)
            if (!admit || admit(c)) left.push_back(c);
        for (auto a = left.begin(); a != left.end(); ++a) {
            for (auto c = std::next(a); c != left.end();) {
                if (!exclusive(*a, *c))
                    c = left.erase(c);
                else
                    ++c;
            }
        }
        kept.assign(left.begin(), left.end());
        return kept;
    }
    for (unsigned c : candidates) {
        if (admit && !admit(c)) continue;
        bool joins = true;
        for (unsigned k : kept)
            if (!exclusive(k, c)) {
                joins = false;
                break;
            }
        if (joins) kept.push_back(c);
    }
    return kept;
}

}  // namespace Am1Detection
