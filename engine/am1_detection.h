// At-most-one detection: finding groups of soft literals that are pairwise
// exclusive under the hard clauses, so that at most one of each group can be
// true.
//
// Exclusion is found by unit propagation: soft literal a excludes soft
// literal b when propagating a alone falsifies b. Both searches of the engine
// find their groups with the pieces below and differ only in the order they
// visit the soft literals and in how they charge a group:
//   * falsifiedSoftVars — the soft literals one literal's propagation
//     falsifies (the question every detector asks);
//   * ExclusionGraph — the exclusion graph over a list of soft literals, built
//     by propagating each of them, and its maximum cliques (the exact search);
//   * greedyGroup — the greedy scan around one soft literal: the literals it
//     falsifies that are also pairwise exclusive.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

class Velmora;

namespace Am1Detection {

// Propagates `lit` alone on the engine's main solver. False when the
// propagation meets a conflict (lit can never be true). Otherwise `vars`
// holds, in the order propagation reached them, the soft variables below
// varLimit whose soft literal an implied literal falsifies; `implied` is the
// propagation's scratch space (the literals it derived).
bool falsifiedSoftVars(const Velmora& engine, int lit, size_t varLimit, std::vector<int>& implied,
                       std::vector<unsigned>& vars);

// Undirected graph over a list of soft literals (the vertices, by position in
// the list): an edge joins two literals that exclude each other. The matrix
// is one zeroed block, so rows that never get an edge stay untouched pages,
// which matters for graphs of tens of thousands of vertices with few edges.
class ExclusionGraph {
public:
    // The vertices are `lits`, in order; varCount bounds their variables.
    ExclusionGraph(std::vector<int> lits, size_t varCount);
    ~ExclusionGraph();
    ExclusionGraph(const ExclusionGraph&) = delete;
    ExclusionGraph& operator=(const ExclusionGraph&) = delete;

    // Vertices still in the graph (a dropped vertex leaves the list).
    size_t size() const { return count; }
    int literal(size_t p) const { return lits[p]; }
    // The vertex holding variable v, or -1.
    long vertexOfVar(unsigned v) const { return v < position.size() ? position[v] : -1; }

    // What buildByPropagation asks about each vertex's literal: the soft
    // variables its propagation falsifies, or false when it is contradictory
    // (the caller hardens it, or skips it for another reason).
    using Falsified = std::function<bool(int lit, std::vector<unsigned>& vars)>;
    // What to do with a vertex whose literal `falsified` refused: keep it
    // without edges of its own, or drop it from the list (the last vertex
    // takes its position, without the edges it had, and is probed there).
    enum class Refused { Keep, Drop };
    // Probes the vertices in order and joins each to the vertices its literal
    // falsifies. Stops early when `inTime` turns false (no limit when empty).
    void buildByPropagation(const Falsified& falsified, Refused refused,
                            const std::function<bool()>& inTime = nullptr);

    bool hasEdge(size_t a, size_t b) const { return rows[a][b]; }
    void setEdge(size_t a, size_t b);
    // Joins vertex p to each vertex holding one of `vars` and accepted by
    // `accept` (every one when empty).
    void connect(size_t p, const std::vector<unsigned>& vars, const std::function<bool(size_t)>& accept = nullptr);
    // Removes every edge of vertex p.
    void isolate(size_t p);
    // The vertex at p leaves the graph: its variable no longer maps to it.
    void forget(size_t p);
    // Literal `lit` takes position p (which has no edges).
    void place(size_t p, int lit);

    // True when some vertex has two neighbours, the least a clique of three
    // needs.
    bool mayHoldTriangle() const;
    // A maximum clique (as far as stepLimit branch-and-bound steps find one),
    // over the whole graph or over the given vertices only; vertices in the
    // clique's order.
    std::vector<size_t> largestClique(int stepLimit) const;
    std::vector<size_t> largestCliqueAmong(const std::vector<size_t>& vertices, int stepLimit) const;

private:
    void dropVertex(size_t j);

    std::vector<int> lits;
    std::vector<long> position;  // per variable: its vertex, or -1
    size_t count;
    bool* block;
    std::vector<bool*> rows;
    std::vector<unsigned> degree;
};

// In which order greedyGroup tests the pairs of candidates. Both keep a
// candidate exactly when it excludes every candidate kept before it; they
// differ in which pairs get tested, which matters when a test has side
// effects (a SAT call leaves learnt clauses, a propagation saved phases).
enum class PairOrder {
    // Each kept candidate in turn against every later candidate still kept.
    EachKeptFirst,
    // Each candidate in turn against the candidates kept before it, up to the
    // first one it does not exclude.
    EachCandidateFirst,
};

// The greedy scan around a seed literal: `candidates` are the soft
// variables the seed falsifies. Returns those kept, in order, after
// `admit(c)` (false: c is dropped untested; empty: every one is admitted)
// and the pairwise tests `exclusive(kept, c)`.
std::vector<unsigned> greedyGroup(const std::vector<unsigned>& candidates, PairOrder order,
                                  const std::function<bool(unsigned)>& admit,
                                  const std::function<bool(unsigned kept, unsigned candidate)>& exclusive);

}  // namespace Am1Detection
