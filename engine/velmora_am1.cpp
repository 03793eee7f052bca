// At-most-one detection and exploitation.
//
// Soft literals that are pairwise exclusive under the hard clauses form a
// group of which at most one can be true, so all but one are false in every
// model: the group costs its size minus one for certain. The engine charges
// that at once and replaces the group by one soft literal meaning "no further
// literal of the group is false". Exclusion is found by unit propagation
// (literal a implies the negation of soft literal b); the exact detector
// collects it into a graph and takes maximum cliques, the greedy one builds a
// group around each soft literal and confirms every pair with a SAT call.
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>

#include "cards/cardincremental.h"
#include "engine/maxclique.h"
#include "engine/velmora.h"

namespace {

unsigned varOf(int lit) { return static_cast<unsigned>(lit < 0 ? -lit : lit); }

// Square boolean matrix in one zeroed block. Rows nobody writes to stay
// untouched pages, which matters for graphs of tens of thousands of vertices
// with few edges.
class BoolMatrix {
public:
    explicit BoolMatrix(size_t n)
        : block(static_cast<bool*>(std::calloc(n * n == 0 ? 1 : n * n, sizeof(bool)))), rows(n), degree(n, 0) {
        if (!block) throw std::bad_alloc();
        for (size_t i = 0; i < n; i++) rows[i] = block + i * n;
    }
    ~BoolMatrix() { std::free(block); }
    BoolMatrix(const BoolMatrix&) = delete;
    BoolMatrix& operator=(const BoolMatrix&) = delete;

    void setEdge(size_t a, size_t b) {
        if (rows[a][b]) return;
        rows[a][b] = rows[b][a] = true;
        degree[a]++;
        degree[b]++;
    }
    // Clears row and column i over the first `count` positions (only entries
    // that are set are written).
    void clearVertex(size_t i, size_t count) {
        for (size_t p = 0; p < count; p++) {
            if (rows[i][p]) {
                rows[i][p] = false;
                degree[i]--;
                degree[p]--;
            }
            if (rows[p][i]) rows[p][i] = false;
        }
    }
    // True when some vertex among the first `count` has two neighbours, the
    // least a clique of three needs.
    bool mayHoldTriangle(size_t count) const {
        for (size_t p = 0; p < count; p++)
            if (degree[p] >= 2) return true;
        return false;
    }
    const bool* const* data() const { return rows.data(); }

private:
    bool* block;
    std::vector<bool*> rows;
    std::vector<unsigned> degree;
};

}  // namespace

std::vector<int> Velmora::processAMk(const std::vector<int>& group, unsigned k, uint64_t w) {
    std::vector<int> result;
    std::vector<int> negated;
    for (int l : group) {
        negated.push_back(-l);
        const int next = relaxLit(l, w);
        if (next != 0) result.push_back(next);
    }
    const unsigned n = static_cast<unsigned>(group.size());
    cost += Kortu::Cost(n - k) * w;
    if (n == 2) {
        result.push_back(addWeightedClause(std::vector<int>{group[0], group[1]}, w));
    } else {
        auto card = std::make_shared<CardIncremental_Lazy>(this, negated, n - k);
        cards.emplace_back(card, static_cast<int>(n - k));
        const int lit = *card <= (n - k);
        const unsigned v = varOf(lit);
        weight[v] = w;
        outputCard[v] = static_cast<int>(cards.size() - 1);
        result.push_back(lit);
    }
    return result;
}

bool Velmora::adapt_am1_exact() {
    std::vector<int> softs = softLiterals();
    if (softs.size() > 30000) return false;
    size_t n = softs.size();
    BoolMatrix matrix(n);

    // Position of each soft literal's variable in `softs`, -1 when absent.
    std::vector<int> position(weight.size(), -1);
    for (size_t p = 0; p < n; p++) position[varOf(softs[p])] = static_cast<int>(p);
    auto positionOf = [&](int lit) -> int {
        const unsigned v = varOf(lit);
        return v < position.size() ? position[v] : -1;
    };

    std::vector<int> implied;
    for (size_t j = 0; j < n;) {
        implied.clear();
        if (solver->propagate(std::vector<int>{softs[j]}, implied)) {
            for (int x : implied) {
                const int p = positionOf(x);
                if (p >= 0 && static_cast<size_t>(p) != j && static_cast<size_t>(p) < n && softs[p] == -x)
                    matrix.setEdge(j, static_cast<size_t>(p));
            }
            j++;
        } else {
            // The soft literal can never be true: harden it to false (paid).
            addClause(std::vector<int>{-softs[j]});
            // The last literal moves to position j without the edges it had.
            matrix.clearVertex(j, n);
            matrix.clearVertex(n - 1, n);
            const int gone = softs[j];
            softs[j] = softs[n - 1];
            softs.pop_back();
            position[varOf(gone)] = -1;
            if (j + 1 < n) position[varOf(softs[j])] = static_cast<int>(j);
            n--;
        }
    }
    if (n == 0) return true;

    std::vector<bool> active(n, true);
    // Without a vertex of degree two no clique reaches three vertices, and
    // the search (which allocates n x n words) would find nothing to use.
    while (matrix.mayHoldTriangle(n)) {
        int* clique = nullptr;
        int size = 0;
        {
            Maxclique search(matrix.data(), static_cast<int>(n), 0.025f);
            search._mcq(clique, size, 100000, true);
        }
        std::unique_ptr<int[]> owned(clique);
        if (size < 3) break;

        std::vector<int> group;
        for (int t = 0; t < size; t++) {
            const size_t c = static_cast<size_t>(clique[t]);
            active[c] = false;
            group.push_back(softs[c]);
            position[varOf(softs[c])] = -1;
            matrix.clearVertex(c, n);
        }
        const std::vector<int> fresh = processAMk(group, 1);
        if (position.size() < weight.size()) position.resize(weight.size(), -1);

        // The new soft literals take the places of the clique's vertices and
        // get the edges their own propagation shows.
        for (size_t t = 0; t < fresh.size() && t < static_cast<size_t>(size); t++) {
            const size_t s = static_cast<size_t>(clique[t]);
            softs[s] = fresh[t];
            active[s] = true;
            position[varOf(fresh[t])] = static_cast<int>(s);
            implied.clear();
            if (solver->propagate(std::vector<int>{fresh[t]}, implied)) {
                for (int x : implied) {
                    const int p = positionOf(x);
                    if (p >= 0 && static_cast<size_t>(p) < n && active[static_cast<size_t>(p)] && softs[p] == -x)
                        matrix.setEdge(s, static_cast<size_t>(p));
                }
            } else {
                addClause(std::vector<int>{-fresh[t]});
            }
        }
    }
    return true;
}

bool Velmora::adapt_am1_FastHeuristicV7() {
    std::vector<int> implied;
    for (unsigned i = 1; i < weight.size(); i++) {
        if (weight[i] == 0) continue;
        const int b = softLit(i);
        implied.clear();
        if (!solver->propagate(std::vector<int>{b}, implied)) {
            addClause(std::vector<int>{-b});
            continue;
        }
        if (implied.size() < 2) continue;

        // Soft literals that b falsifies.
        std::list<int> candidates;
        for (int x : implied) {
            const unsigned v = varOf(x);
            if (v < weight.size() && weight[v] != 0 && (x < 0) == static_cast<bool>(softValue[v]))
                candidates.push_back(x);
        }
        if (candidates.empty()) continue;

        // Keep only candidates whose soft literals are pairwise exclusive.
        for (auto a = candidates.begin(); a != candidates.end(); ++a) {
            for (auto c = std::next(a); c != candidates.end();) {
                if (solver->solveLimited(std::vector<int>{-*a, -*c}, 10000, 0) != -1)
                    c = candidates.erase(c);
                else
                    ++c;
            }
        }
        candidates.push_back(-b);
        std::vector<int> group;
        for (int x : candidates) group.push_back(-x);
        processAMk(group, 1);
    }
    return true;
}
