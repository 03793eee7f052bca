// Containers of the Arvok SAT solver: the growable array `vec`, the sort
// routine, the bounded averaging window used by restarts, the activity heap
// and the lazily cleaned per-literal watcher lists.
//
// None of them is thread-safe; every solver owns its own instances.  Growth
// that cannot be satisfied throws OutOfMemoryException (no message attached).
#pragma once

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace Arvok {

// Thrown whenever a vector or the clause arena cannot grow.
class OutOfMemoryException {};

// realloc that turns an out-of-memory failure into OutOfMemoryException.
inline void* xrealloc(void* ptr, size_t bytes) {
    void* mem = std::realloc(ptr, bytes);
    if (mem == nullptr && errno == ENOMEM) throw OutOfMemoryException();
    return mem;
}

// Growable array of plain values.  Elements are moved with realloc, so T must
// be trivially relocatable (all element types of the solver are, including
// vec itself).  Copying makes a deep copy.
template <class T>
class vec {
    T* data = nullptr;
    int sz = 0;
    int cap = 0;

public:
    vec() = default;
    explicit vec(int n) { growTo(n); }
    vec(int n, const T& pad) { growTo(n, pad); }
    vec(const vec& other) { other.copyTo(*this); }
    vec(vec&& other) noexcept : data(other.data), sz(other.sz), cap(other.cap) {
        other.data = nullptr;
        other.sz = other.cap = 0;
    }
    vec& operator=(const vec& other) {
        if (this != &other) other.copyTo(*this);
        return *this;
    }
    vec& operator=(vec&& other) noexcept {
        if (this != &other) {
            clear(true);
            data = other.data; sz = other.sz; cap = other.cap;
            other.data = nullptr;
            other.sz = other.cap = 0;
        }
        return *this;
    }
    ~vec() { clear(true); }

    operator T*() { return data; }
    operator const T*() const { return data; }

    int size() const { return sz; }
    int capacity() const { return cap; }

    // Makes room for at least `min` elements.  The increment is the larger
    // of what is missing and half the capacity, both rounded down to even.
    void capacity(int min) {
        if (cap >= min) return;
        int add = std::max((min - cap + 1) & ~1, ((cap >> 1) + 2) & ~1);
        if (add > INT_MAX - cap) throw OutOfMemoryException();
        int newCap = cap + add;
        T* mem = static_cast<T*>(xrealloc(data, sizeof(T) * size_t(newCap)));
        if (mem == nullptr) throw OutOfMemoryException();
        data = mem;
        cap = newCap;
    }

    void shrink(int k) {
        for (int i = 0; i < k; i++) data[--sz].~T();
    }
    void shrink_(int k) { sz -= k; }  // for trivially destructible T only
    void pop() { data[--sz].~T(); }

    void push() {
        if (sz == cap) capacity(sz + 1);
        new (&data[sz]) T();
        sz++;
    }
    void push(const T& elem) {
        if (sz == cap) capacity(sz + 1);
        new (&data[sz]) T(elem);
        sz++;
    }
    void push_(const T& elem) { new (&data[sz++]) T(elem); }  // capacity known to suffice
    // Sets the size directly, for trivially copyable T whose elements up to
    // n were written through begin() within the capacity.
    void setSize_(int n) { sz = n; }

    const T& last() const { return data[sz - 1]; }
    T& last() { return data[sz - 1]; }
    const T& operator[](int i) const { return data[i]; }
    T& operator[](int i) { return data[i]; }

    void growTo(int n) {
        if (sz >= n) return;
        capacity(n);
        for (int i = sz; i < n; i++) new (&data[i]) T();
        sz = n;
    }
    void growTo(int n, const T& pad) {
        if (sz >= n) return;
        capacity(n);
        for (int i = sz; i < n; i++) new (&data[i]) T(pad);
        sz = n;
    }

    void clear(bool dealloc = false) {
        if (data == nullptr) return;
        for (int i = 0; i < sz; i++) data[i].~T();
        sz = 0;
        if (dealloc) {
            std::free(data);
            data = nullptr;
            cap = 0;
        }
    }

    void copyTo(vec<T>& copy) const {
        copy.clear();
        copy.growTo(sz);
        for (int i = 0; i < sz; i++) copy[i] = data[i];
    }
    void moveTo(vec<T>& dest) {
        dest.clear(true);
        dest.data = data; dest.sz = sz; dest.cap = cap;
        data = nullptr;
        sz = cap = 0;
    }

    T* begin() { return data; }
    T* end() { return data + sz; }
    const T* begin() const { return data; }
    const T* end() const { return data + sz; }
};

// ---------------------------------------------------------------------------
// Sorting: quicksort with a middle pivot, selection sort below 16 elements.
// Not stable; the clause orders of the reduction rely on exactly this sort.

template <class T>
struct LessThan_default {
    bool operator()(const T& x, const T& y) const { return x < y; }
};

template <class T, class LessThan>
void selectionSort(T* array, int size, LessThan lt) {
    for (int i = 0; i < size - 1; i++) {
        int best = i;
        for (int j = i + 1; j < size; j++)
            if (lt(array[j], array[best])) best = j;
        T tmp = array[i];
        array[i] = array[best];
        array[best] = tmp;
    }
}

template <class T, class LessThan>
void sort(T* array, int size, LessThan lt) {
    while (size > 15) {
        T pivot = array[size / 2];
        int i = -1;
        int j = size;
        for (;;) {
            do i++; while (lt(array[i], pivot));
            do j--; while (lt(pivot, array[j]));
            if (i >= j) break;
            T tmp = array[i];
            array[i] = array[j];
            array[j] = tmp;
        }
        sort(array, i, lt);
        array += i;
        size -= i;
    }
    selectionSort(array, size, lt);
}
template <class T>
void sort(T* array, int size) { sort(array, size, LessThan_default<T>()); }
template <class T, class LessThan>
void sort(vec<T>& v, LessThan lt) { sort((T*)v, v.size(), lt); }
template <class T>
void sort(vec<T>& v) { sort(v, LessThan_default<T>()); }

// ---------------------------------------------------------------------------
// Bounded FIFO of unsigned values with a running sum; restarts compare the
// average of the recent LBDs (and trail sizes) with long-term averages.

class MovingWindow {
public:
    vec<unsigned> elements;
    int first = 0;      // next write slot
    int last = 0;       // oldest slot
    uint64_t sum = 0;
    int maxSize = 0;
    int count = 0;      // number of values held

    void initSize(int n) {
        maxSize = n;
        elements.growTo(n, 0);
        first = last = 0;
        count = 0;
        sum = 0;
    }
    void push(unsigned x) {
        if (count == maxSize) {
            sum -= elements[last++];
            if (last == maxSize) last = 0;
        } else {
            count++;
        }
        sum += x;
        elements[first++] = x;
        if (first == maxSize) first = last = 0;
    }
    bool isValid() const { return count == maxSize; }
    // Integer average: the fractional part is dropped on purpose.
    unsigned average() const { return unsigned(sum / uint64_t(count)); }
    void fastClear() {
        first = last = 0;
        count = 0;
        sum = 0;
    }
};

// ---------------------------------------------------------------------------
// Binary heap of non-negative ints ordered by `Comp` (a strict order; the
// element that "comes before" every other one sits at the top).

template <class Comp>
class Heap {
    Comp lt;
    vec<int> heap;     // the heap itself
    vec<int> indices;  // position of each element in `heap`, -1 when absent

    static int left(int i) { return 2 * i + 1; }
    static int right(int i) { return 2 * i + 2; }
    static int parent(int i) { return (i - 1) >> 1; }

    void percolateUp(int i) {
        int x = heap[i];
        while (i != 0 && lt(x, heap[parent(i)])) {
            int p = parent(i);
            heap[i] = heap[p];
            indices[heap[p]] = i;
            i = p;
        }
        heap[i] = x;
        indices[x] = i;
    }
    void percolateDown(int i) {
        int x = heap[i];
        while (left(i) < heap.size()) {
            int child = right(i) < heap.size() && lt(heap[right(i)], heap[left(i)]) ? right(i) : left(i);
            if (!lt(heap[child], x)) break;
            heap[i] = heap[child];
            indices[heap[i]] = i;
            i = child;
        }
        heap[i] = x;
        indices[x] = i;
    }

public:
    explicit Heap(const Comp& c) : lt(c) {}
    // Copy of another heap's content under a new comparator (the comparator
    // refers to the owner's activity array).
    Heap(const Heap& other, const Comp& c) : lt(c), heap(other.heap), indices(other.indices) {}

    int size() const { return heap.size(); }
    bool empty() const { return heap.size() == 0; }
    bool inHeap(int n) const { return n < indices.size() && indices[n] >= 0; }
    int operator[](int i) const { return heap[i]; }

    void decrease(int n) { percolateUp(indices[n]); }
    void increase(int n) { percolateDown(indices[n]); }

    void insert(int n) {
        indices.growTo(n + 1, -1);
        indices[n] = heap.size();
        heap.push(n);
        percolateUp(indices[n]);
    }
    int removeMin() {
        int x = heap[0];
        heap[0] = heap.last();
        indices[heap[0]] = 0;
        indices[x] = -1;
        heap.pop();
        if (heap.size() > 1) percolateDown(0);
        return x;
    }
    void build(const vec<int>& ns) {
        for (int i = 0; i < heap.size(); i++) indices[heap[i]] = -1;
        heap.clear();
        for (int i = 0; i < ns.size(); i++) {
            indices.growTo(ns[i] + 1, -1);
            indices[ns[i]] = i;
            heap.push(ns[i]);
        }
        for (int i = heap.size() / 2 - 1; i >= 0; i--) percolateDown(i);
    }
    void clear(bool dealloc = false) {
        for (int i = 0; i < heap.size(); i++) indices[heap[i]] = -1;
        heap.clear(dealloc);
    }
};

// ---------------------------------------------------------------------------
// Per-literal lists with lazy deletion: removing a clause only smudges the
// lists that watch it; cleanAll() drops the deleted entries in one pass.

template <class Idx, class Vec, class Deleted>
class OccLists {
    vec<Vec> occs;
    vec<char> dirty;
    vec<Idx> dirties;
    Deleted deleted;

public:
    explicit OccLists(const Deleted& d) : deleted(d) {}
    OccLists(const OccLists& other, const Deleted& d)
        : occs(other.occs), dirty(other.dirty), dirties(other.dirties), deleted(d) {}

    void init(const Idx& idx) {
        occs.growTo(toInt(idx) + 1);
        dirty.growTo(toInt(idx) + 1, 0);
    }
    Vec& operator[](const Idx& idx) { return occs[toInt(idx)]; }
    const Vec& operator[](const Idx& idx) const { return occs[toInt(idx)]; }
    int size() const { return occs.size(); }
    bool isDirty(const Idx& idx) const { return dirty[toInt(idx)]; }

    Vec& lookup(const Idx& idx) {
        if (dirty[toInt(idx)]) clean(idx);
        return occs[toInt(idx)];
    }

    void smudge(const Idx& idx) {
        if (dirty[toInt(idx)] == 0) {
            dirty[toInt(idx)] = 1;
            dirties.push(idx);
        }
    }
    void clean(const Idx& idx) {
        Vec& v = occs[toInt(idx)];
        int j = 0;
        for (int i = 0; i < v.size(); i++)
            if (!deleted(v[i])) v[j++] = v[i];
        v.shrink(v.size() - j);
        dirty[toInt(idx)] = 0;
    }
    void cleanAll() {
        for (int i = 0; i < dirties.size(); i++)
            if (dirty[toInt(dirties[i])]) clean(dirties[i]);
        dirties.clear();
    }
    void clear(bool dealloc = true) {
        occs.clear(dealloc);
        dirty.clear(dealloc);
        dirties.clear(dealloc);
    }
};

}  // namespace Arvok
