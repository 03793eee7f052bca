// Sizes and costs of the cardinality encodings.
//
//  Totalizer/*: a constraint over 100000 inputs built with bound 1, then asked
//    atMost(1), ..., atMost(50) in turn, lazy against eager (same calls);
//    both built for bound 50 at once, then asked the same; and both built
//    for bound 50 but asked atMost(1) only.
//  Atmost/*: variables and clauses that atMost(k) creates for a constraint
//    built with bound k, selection network against lazy totalizer.
//
// Counters: vars and clauses given to the solver, peak_MB the peak of heap
// memory in use during one run above what was in use before it.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "cards/card_oe.h"
#include "cards/cardincremental.h"

// ---------------------------------------------------------------------------
// Heap accounting through the global allocation functions.

namespace {
size_t heapInUse = 0;
size_t heapPeak = 0;

void* countedAlloc(size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    heapInUse += malloc_usable_size(p);
    heapPeak = std::max(heapPeak, heapInUse);
    return p;
}
void countedFree(void* p) {
    if (!p) return;
    heapInUse -= malloc_usable_size(p);
    std::free(p);
}
}  // namespace

void* operator new(size_t n) { return countedAlloc(n); }
void* operator new[](size_t n) { return countedAlloc(n); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, size_t) noexcept { countedFree(p); }
void operator delete[](void* p, size_t) noexcept { countedFree(p); }

namespace {

// Counts variables and clauses and stores nothing.
class CountingSAT : public VirtualSAT {
public:
    explicit CountingSAT(int existing) : vars(existing) {}
    int newVar(bool) override { return ++vars; }
    void addClause(const std::vector<int>&) override { clauses++; }
    int vars;
    size_t clauses = 0;
};

std::vector<int> inputs(int n) {
    std::vector<int> lits(n);
    for (int i = 0; i < n; i++) lits[i] = i + 1;
    return lits;
}

void report(benchmark::State& state, double vars, double clauses, double peakBytes) {
    state.counters["vars"] = vars;
    state.counters["clauses"] = clauses;
    state.counters["peak_MB"] = peakBytes / (1024.0 * 1024.0);
}

constexpr int kTotalizerInputs = 100000;
constexpr unsigned kLastBound = 50;

template <class Card>
void askBoundsOneByOne(benchmark::State& state, unsigned builtBound, unsigned lastBound = kLastBound) {
    const std::vector<int> lits = inputs(kTotalizerInputs);
    double vars = 0, clauses = 0, peak = 0;
    for (auto _ : state) {
        const size_t base = heapInUse;
        heapPeak = heapInUse;
        CountingSAT sat(kTotalizerInputs);
        {
            Card card(&sat, lits, builtBound);
            for (unsigned k = 1; k <= lastBound; k++) benchmark::DoNotOptimize(card.atMost(k));
        }
        vars = sat.vars - kTotalizerInputs;
        clauses = static_cast<double>(sat.clauses);
        peak = static_cast<double>(heapPeak - base);
    }
    report(state, vars, clauses, peak);
}

void Totalizer_Lazy_Bound1(benchmark::State& state) { askBoundsOneByOne<CardIncremental_Lazy>(state, 1); }
void Totalizer_Eager_Bound1(benchmark::State& state) { askBoundsOneByOne<CardIncremental>(state, 1); }
void Totalizer_Lazy_Bound50(benchmark::State& state) { askBoundsOneByOne<CardIncremental_Lazy>(state, kLastBound); }
void Totalizer_Eager_Bound50(benchmark::State& state) { askBoundsOneByOne<CardIncremental>(state, kLastBound); }
void Totalizer_Lazy_Bound50_Ask1(benchmark::State& state) { askBoundsOneByOne<CardIncremental_Lazy>(state, kLastBound, 1); }
void Totalizer_Eager_Bound50_Ask1(benchmark::State& state) { askBoundsOneByOne<CardIncremental>(state, kLastBound, 1); }

BENCHMARK(Totalizer_Lazy_Bound1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Totalizer_Eager_Bound1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Totalizer_Lazy_Bound50)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Totalizer_Eager_Bound50)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Totalizer_Lazy_Bound50_Ask1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Totalizer_Eager_Bound50_Ask1)->Unit(benchmark::kMillisecond)->Iterations(3);

template <class Card>
void atMostOnce(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const unsigned k = static_cast<unsigned>(state.range(1));
    const std::vector<int> lits = inputs(n);
    double vars = 0, clauses = 0, peak = 0;
    for (auto _ : state) {
        const size_t base = heapInUse;
        heapPeak = heapInUse;
        CountingSAT sat(n);
        {
            Card card(&sat, lits, k);
            benchmark::DoNotOptimize(card.atMost(k));
        }
        vars = sat.vars - n;
        clauses = static_cast<double>(sat.clauses);
        peak = static_cast<double>(heapPeak - base);
    }
    report(state, vars, clauses, peak);
}

void Atmost_SelectionNetwork(benchmark::State& state) { atMostOnce<Card_Lazy_OE>(state); }
void Atmost_LazyTotalizer(benchmark::State& state) { atMostOnce<CardIncremental_Lazy>(state); }

void sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"n", "k"});
    for (int n : {1000, 10000, 100000})
        for (int k : {1, 10, 100}) b->Args({n, k});
    b->Unit(benchmark::kMillisecond)->Iterations(3);
}

BENCHMARK(Atmost_SelectionNetwork)->Apply(sizes);
BENCHMARK(Atmost_LazyTotalizer)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
