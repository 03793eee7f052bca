// The maximum-clique search against small graphs and a brute-force oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "engine/maxclique.h"

namespace {

class Graph {
public:
    explicit Graph(int n) : n_(n), cells_(new bool[n * n > 0 ? n * n : 1]()), rows_(n) {
        for (int i = 0; i < n; i++) rows_[i] = cells_.get() + i * n;
    }
    void edge(int a, int b) { cells_[a * n_ + b] = cells_[b * n_ + a] = true; }
    bool has(int a, int b) const { return cells_[a * n_ + b]; }
    const bool* const* matrix() const { return rows_.data(); }
    int size() const { return n_; }

private:
    int n_;
    std::unique_ptr<bool[]> cells_;
    std::vector<const bool*> rows_;
};

std::vector<int> search(const Graph& g, int stepLimit, bool dynamic) {
    Maxclique mc(g.matrix(), g.size(), 0.025f);
    int* clique = nullptr;
    int size = -1;
    mc._mcq(clique, size, stepLimit, dynamic);
    std::vector<int> result(clique, clique + size);
    delete[] clique;
    return result;
}

bool isClique(const Graph& g, const std::vector<int>& c) {
    for (size_t i = 0; i < c.size(); i++) {
        if (c[i] < 0 || c[i] >= g.size()) return false;
        for (size_t j = i + 1; j < c.size(); j++)
            if (c[i] == c[j] || !g.has(c[i], c[j])) return false;
    }
    return true;
}

int bruteForceMaximum(const Graph& g) {
    const int n = g.size();
    int best = 0;
    for (unsigned mask = 1; mask < (1u << n); mask++) {
        const int bits = __builtin_popcount(mask);
        if (bits <= best) continue;
        bool ok = true;
        for (int a = 0; a < n && ok; a++)
            if (mask >> a & 1)
                for (int b = a + 1; b < n && ok; b++)
                    if ((mask >> b & 1) && !g.has(a, b)) ok = false;
        if (ok) best = bits;
    }
    return best;
}

TEST(Maxclique, SmallGraphs) {
    for (bool dynamic : {false, true}) {
        SCOPED_TRACE(dynamic ? "dynamic" : "static");
        // No edges: one vertex.
        Graph empty(5);
        auto c = search(empty, 100000, dynamic);
        EXPECT_EQ(c.size(), 1u);

        // Complete graph: every vertex.
        Graph complete(7);
        for (int a = 0; a < 7; a++)
            for (int b = a + 1; b < 7; b++) complete.edge(a, b);
        c = search(complete, 100000, dynamic);
        std::sort(c.begin(), c.end());
        EXPECT_EQ(c, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));

        // Two disjoint triangles and an isolated vertex.
        Graph two(7);
        two.edge(0, 1), two.edge(1, 2), two.edge(0, 2);
        two.edge(3, 4), two.edge(4, 5), two.edge(3, 5);
        c = search(two, 100000, dynamic);
        EXPECT_EQ(c.size(), 3u);
        EXPECT_TRUE(isClique(two, c));

        // A 4-clique hidden among triangles.
        Graph hidden(9);
        for (int a : {2, 4, 6, 8})
            for (int b : {2, 4, 6, 8})
                if (a < b) hidden.edge(a, b);
        hidden.edge(0, 1), hidden.edge(1, 3), hidden.edge(0, 3), hidden.edge(5, 7), hidden.edge(2, 5);
        c = search(hidden, 100000, dynamic);
        std::sort(c.begin(), c.end());
        EXPECT_EQ(c, (std::vector<int>{2, 4, 6, 8}));
    }
}

TEST(Maxclique, NoVerticesGiveAnEmptyClique) {
    Graph none(0);
    EXPECT_TRUE(search(none, 100000, true).empty());
    EXPECT_TRUE(search(none, 100000, false).empty());
}

TEST(Maxclique, StepLimitZeroStopsAtTheFirstSubproblem) {
    // The last vertex of the sorted order has a neighbour, so the search
    // stops before any clique is recorded.
    Graph path(4);
    path.edge(0, 1), path.edge(1, 2), path.edge(2, 3);
    EXPECT_TRUE(search(path, 0, true).empty());
    // Without edges no subproblem is ever expanded: a clique of one vertex.
    Graph empty(3);
    EXPECT_EQ(search(empty, 0, true).size(), 1u);
    // The static search has no limit.
    EXPECT_EQ(search(path, 0, false).size(), 2u);
}

TEST(Maxclique, RandomGraphsAgainstBruteForce) {
    std::mt19937 rng(12345);
    int cutShort = 0, large = 0;  // step-limited searches below the maximum; maxima of 5 or more
    for (int n = 1; n <= 14; n++)
        for (int density : {10, 30, 50, 70, 90})
            for (int rep = 0; rep < 6; rep++) {
                Graph g(n);
                for (int a = 0; a < n; a++)
                    for (int b = a + 1; b < n; b++)
                        if (static_cast<int>(rng() % 100) < density) g.edge(a, b);
                const int maximum = bruteForceMaximum(g);
                large += maximum >= 5;
                for (bool dynamic : {false, true}) {
                    auto c = search(g, 1000000, dynamic);
                    ASSERT_TRUE(isClique(g, c)) << "n=" << n << " density=" << density;
                    ASSERT_EQ(static_cast<int>(c.size()), maximum)
                        << "n=" << n << " density=" << density << (dynamic ? " dynamic" : " static");
                    // Any step limit still yields a clique.
                    auto limited = search(g, static_cast<int>(rng() % 4), dynamic);
                    ASSERT_TRUE(isClique(g, limited));
                    ASSERT_LE(static_cast<int>(limited.size()), maximum);
                    cutShort += static_cast<int>(limited.size()) < maximum;
                }
            }
    // The graphs must hold cliques worth searching for, and the limits must
    // stop some searches early, or the checks above prove little.
    EXPECT_GT(large, 50);
    EXPECT_GT(cutShort, 100);
}

}  // namespace
