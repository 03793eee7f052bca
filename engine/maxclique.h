// Maxclique: a large clique of an undirected graph given as a square boolean
// adjacency matrix, by the MCQ / MaxCliqueDyn branch and bound.
//
// Candidate vertices are greedily coloured; a vertex of colour k can extend
// the current clique by at most k vertices, which prunes every branch that
// cannot beat the best clique found. The dynamic variant re-sorts the
// candidates by their degree inside the candidate set while the search has
// spent few steps near the root (the share of steps at the current level is
// below `resortThreshold`), where better orders pay most. A step limit
// bounds the work; the best clique found so far is the answer.
//
//   Maxclique mc(adjacency, n, 0.025f);
//   int* clique; int size;
//   mc._mcq(clique, size, 100000, true);   // clique[0..size-1], caller frees with delete[]
//
// The matrix (rows adjacency[0..n-1], diagonal false) is not owned and must
// stay unchanged during the search. A Maxclique object runs one search.
#pragma once

#include <algorithm>

class Maxclique {
public:
    class Vertices {
    public:
        struct Vertex {
            int index;   // vertex number
            int degree;  // degree, later the vertex's colour number
        };

        explicit Vertices(int capacity) : items(new Vertex[capacity > 0 ? capacity : 1]), count(0) {}
        ~Vertices() { delete[] items; }
        Vertices(const Vertices&) = delete;
        Vertices& operator=(const Vertices&) = delete;

        int size() const { return count; }
        void push(int index) {
            items[count].index = index;
            items[count].degree = 0;
            count++;
        }
        void pop() { count--; }
        Vertex& at(int i) { return items[i]; }
        const Vertex& at(int i) const { return items[i]; }
        Vertex& end() { return items[count - 1]; }
        const Vertex& end() const { return items[count - 1]; }

        static bool desc_degree(const Vertex& a, const Vertex& b) { return a.degree > b.degree; }
        void sort() { std::sort(items, items + count, desc_degree); }

        // degree of each vertex = its number of neighbours inside this set.
        void set_degrees(Maxclique& m) {
            for (int i = 0; i < count; i++) {
                int d = 0;
                for (int j = 0; j < count; j++)
                    if (m.connected(items[i].index, items[j].index)) d++;
                items[i].degree = d;
            }
        }

        // Initial colours after sorting: position p gets p + 1, capped at the
        // largest degree + 1.
        void init_colors() {
            if (count == 0) return;
            const int maxDegree = items[0].degree;
            for (int p = 0; p < count; p++) items[p].degree = p < maxDegree ? p + 1 : maxDegree + 1;
        }

        Vertex* items;
        int count;
    };

    class ColorClass {
    public:
        ColorClass() : items(nullptr), count(0) {}
        explicit ColorClass(int capacity) : items(new int[capacity > 0 ? capacity : 1]), count(0) {}
        ~ColorClass() { delete[] items; }
        ColorClass(const ColorClass&) = delete;
        ColorClass& operator=(const ColorClass&) = delete;

        void init(int capacity) {
            delete[] items;
            items = new int[capacity > 0 ? capacity : 1];
            count = 0;
        }
        void rewind() { count = 0; }
        void push(int v) { items[count++] = v; }
        void pop() { count--; }
        int size() const { return count; }
        int at(int i) const { return items[i]; }
        void copyFrom(const ColorClass& other) {
            count = other.count;
            std::copy(other.items, other.items + other.count, items);
        }

        int* items;
        int count;
    };

    struct StepCount {
        int levelCount = 0;   // steps counted at this depth
        int parentCount = 0;  // the parent depth's levelCount when this depth was last entered
    };

    Maxclique(const bool* const* adjacency_, int n_, float resortThreshold_)
        : adjacency(adjacency_),
          steps(0),
          depth(1),
          resortThreshold(resortThreshold_),
          vertices(n_),
          colorClasses(new ColorClass[n_ + 2]),
          best(n_),
          current(n_),
          levelSteps(new StepCount[n_ + 2]),
          n(n_) {
        for (int i = 0; i < n + 2; i++) colorClasses[i].init(n + 1);
        for (int i = 0; i < n; i++) vertices.push(i);
    }
    ~Maxclique() {
        delete[] colorClasses;
        delete[] levelSteps;
    }
    Maxclique(const Maxclique&) = delete;
    Maxclique& operator=(const Maxclique&) = delete;

    // Runs the search and returns, in a new array owned by the caller, the
    // best clique found (`size` vertices). Without vertices the clique is empty.
    void _mcq(int*& clique, int& size, const int& stepLimit, bool dynamic) {
        vertices.set_degrees(*this);
        vertices.sort();
        vertices.init_colors();
        if (dynamic) {
            for (int i = 0; i <= n; i++) levelSteps[i] = StepCount();
            expand_dyn(vertices, stepLimit);
        } else {
            expand(vertices);
        }
        clique = new int[best.size() > 0 ? best.size() : 1];
        std::copy(best.items, best.items + best.size(), clique);
        size = best.size();
    }

    int getSteps() const { return steps; }

    bool connected(int a, int b) const { return adjacency[a][b]; }

    // True when p has a neighbour in class A.
    bool cut1(int p, const ColorClass& A) const {
        for (int i = 0; i < A.size(); i++)
            if (connected(p, A.at(i))) return true;
        return false;
    }

    // B = the vertices of A except the last that are neighbours of A's last vertex.
    void cut2(const Vertices& A, Vertices& B) const {
        const int last = A.end().index;
        for (int i = 0; i < A.size() - 1; i++)
            if (connected(A.at(i).index, last)) B.push(A.at(i).index);
    }

    // Greedy colouring of R. Vertices whose colour cannot lead past the best
    // clique keep their place at the front (the last of them with degree 0);
    // the others follow by ascending colour, kept in their degree field.
    void color_sort(Vertices& R) {
        int j = 0;
        int maxno = 1;
        int min_k = best.size() - current.size() + 1;
        colorClasses[1].rewind();
        colorClasses[2].rewind();
        for (int i = 0; i < R.size(); i++) {
            const int p = R.at(i).index;
            int k = 1;
            while (cut1(p, colorClasses[k])) k++;
            if (k > maxno) {
                maxno = k;
                colorClasses[maxno + 1].rewind();
            }
            colorClasses[k].push(p);
            if (k < min_k) {
                R.at(j++).index = p;
            }
        }
        if (j > 0) R.at(j - 1).degree = 0;
        if (min_k <= 0) min_k = 1;
        for (int k = min_k; k <= maxno; k++)
            for (int i = 0; i < colorClasses[k].size(); i++) {
                R.at(j).index = colorClasses[k].at(i);
                R.at(j).degree = k;
                j++;
            }
    }

    // Static search without a step limit.
    void expand(Vertices& R) {
        while (R.size() > 0 && current.size() + R.end().degree > best.size()) {
            current.push(R.end().index);
            Vertices Rp(R.size());
            cut2(R, Rp);
            if (Rp.size() > 0) {
                color_sort(Rp);
                steps++;
                expand(Rp);
            } else if (current.size() > best.size()) {
                best.copyFrom(current);
            }
            current.pop();
            R.pop();
        }
    }

    // Dynamic search with re-sorting near the root and a step limit.
    void expand_dyn(Vertices& R, const int& stepLimit) {
        StepCount& L = levelSteps[depth];
        const StepCount& P = levelSteps[depth - 1];
        L.levelCount += P.levelCount - L.parentCount;
        L.parentCount = P.levelCount;
        if (R.size() == 0 || steps > stepLimit) return;
        while (current.size() + R.end().degree > best.size()) {
            current.push(R.end().index);
            Vertices Rp(R.size());
            cut2(R, Rp);
            if (Rp.size() > 0) {
                steps++;
                if (static_cast<float>(levelSteps[depth].levelCount) / static_cast<float>(steps) < resortThreshold) {
                    Rp.set_degrees(*this);
                    Rp.sort();
                }
                color_sort(Rp);
                levelSteps[depth].levelCount++;
                depth++;
                expand_dyn(Rp, stepLimit);
                depth--;
            } else if (current.size() > best.size()) {
                best.copyFrom(current);
            }
            current.pop();
            R.pop();
            if (R.size() == 0 || steps > stepLimit) break;
        }
    }

    const bool* const* adjacency;
    int steps;
    int depth;
    float resortThreshold;
    Vertices vertices;
    ColorClass* colorClasses;
    ColorClass best;
    ColorClass current;
    StepCount* levelSteps;
    int n;
};
