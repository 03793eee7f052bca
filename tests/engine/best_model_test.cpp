// The best model so far: costing on the file's soft clauses, what a completed run keeps, and
// offers from many threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/best_model.h"
#include "engine/velmora.h"
#include "engine/vovoredozu41.h"
#include "input/streambuffer.h"

namespace {

// A solver whose "last model" is a given assignment (index = variable).
class FixedModel : public VirtualSAT {
public:
    explicit FixedModel(std::vector<bool> values) : values_(std::move(values)) {}
    bool getValue(unsigned v) override { return v < values_.size() && values_[v]; }

private:
    std::vector<bool> values_;
};

// Cost of an assignment on a list of soft clauses, written out plainly.
int64_t plainCost(const std::vector<std::pair<std::vector<int>, uint64_t>>& soft, const std::vector<bool>& value) {
    int64_t cost = 0;
    for (const auto& [lits, w] : soft) {
        bool sat = false;
        for (int l : lits) sat = sat || value[static_cast<size_t>(std::abs(l))] == (l > 0);
        if (!sat) cost += static_cast<int64_t>(w);
    }
    return cost;
}

TEST(SoftClauseRecord, CostsEachClauseByItsLiterals) {
    SoftClauseRecord record;
    record.begin(3);
    record.add({1}, 5);         // unit
    record.add({-1, 2}, 7);     // two literals
    record.add({}, 11);         // empty: always paid
    record.add({3, -3}, 13);    // tautology: never paid
    record.add({-2, -2}, 17);   // repeated literal
    record.add({2}, 0);         // weight 0
    struct Case {
        std::vector<bool> value;  // index 0 unused
        int64_t cost;
    } cases[] = {
        {{false, true, true, true}, 11 + 17},
        {{false, true, false, false}, 7 + 11},
        {{false, false, false, false}, 5 + 11},
        {{false, false, true, true}, 5 + 11 + 17},
    };
    for (const Case& c : cases) {
        auto value = [&c](unsigned v) { return static_cast<bool>(c.value[v]); };
        EXPECT_EQ(record.cost(value), c.cost);
        // With a bound the pass may stop early, but never below the bound unless it is the cost.
        for (int64_t stop : {int64_t{1}, c.cost, c.cost + 1}) {
            const int64_t partial = record.cost(value, stop);
            if (c.cost < stop)
                EXPECT_EQ(partial, c.cost);
            else
                EXPECT_GE(partial, stop);
        }
    }
}

TEST(BestModel, NothingIsKeptWithoutTheReadersRecord) {
    BestModel best;
    FixedModel m({false, true});
    best.offer(m);
    EXPECT_FALSE(best.known());
    EXPECT_TRUE(best.values().empty());
}

// Many threads offer random assignments at once: the best one is kept, the listener sees
// strictly decreasing costs one call at a time, and the values it gets cost what it is told.
TEST(BestModel, ConcurrentOffersKeepTheMinimum) {
    const unsigned nVars = 40;
    std::vector<std::pair<std::vector<int>, uint64_t>> soft;
    std::mt19937 rng(7);
    for (int i = 0; i < 120; i++) {
        std::vector<int> lits;
        for (int k = 0; k < 1 + static_cast<int>(rng() % 3); k++) {
            const int v = 1 + static_cast<int>(rng() % nVars);
            lits.push_back(rng() % 2 ? v : -v);
        }
        soft.emplace_back(lits, 1 + rng() % 1000);
    }
    BestModel best;
    best.record().begin(nVars);
    for (const auto& [lits, w] : soft) best.record().add(lits, w);

    std::vector<int64_t> heard;
    bool inside = false, overlapped = false, valuesWrong = false;
    best.setListener([&](ModelCost cost, const std::vector<char>& values) {
        overlapped = overlapped || inside;
        inside = true;
        std::vector<bool> v(values.begin(), values.end());
        valuesWrong = valuesWrong || values.size() != nVars + 1 || plainCost(soft, v) != cost;
        heard.push_back(cost);
        inside = false;
    });

    const int threads = 4, perThread = 400;
    std::vector<int64_t> minimum(threads, INT64_MAX);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++)
        pool.emplace_back([&, t] {
            std::mt19937 local(100 + static_cast<unsigned>(t));
            for (int i = 0; i < perThread; i++) {
                std::vector<bool> value(nVars + 1);
                for (unsigned v = 1; v <= nVars; v++) value[v] = local() % 2;
                minimum[static_cast<size_t>(t)] = std::min(minimum[static_cast<size_t>(t)], plainCost(soft, value));
                FixedModel m(value);
                best.offer(m);
            }
        });
    // A reader beside the offers, as the weighted search adopts the best model
    // while the local search offers: each snapshot pairs a cost with the
    // model that has it.
    std::atomic<bool> offering{true};
    int snapshots = 0, snapshotsWrong = 0;
    std::thread reader([&] {
        while (offering.load()) {
            const BestModel::Snapshot s = best.snapshot();
            if (s.values.empty()) continue;
            ++snapshots;
            if (plainCost(soft, std::vector<bool>(s.values.begin(), s.values.end())) != s.cost) ++snapshotsWrong;
        }
    });
    for (auto& th : pool) th.join();
    offering.store(false);
    reader.join();
    EXPECT_EQ(snapshotsWrong, 0) << "of " << snapshots << " snapshots";

    const int64_t expected = *std::min_element(minimum.begin(), minimum.end());
    ASSERT_TRUE(best.known());
    EXPECT_EQ(best.cost(), expected);
    std::vector<char> kept = best.values();
    EXPECT_EQ(plainCost(soft, std::vector<bool>(kept.begin(), kept.end())), expected);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), expected);
    for (size_t i = 1; i < heard.size(); i++) EXPECT_LT(heard[i], heard[i - 1]);
    EXPECT_FALSE(overlapped) << "the listener ran in two threads at once";
    EXPECT_FALSE(valuesWrong) << "the listener got values that do not cost what it was told";
}

// A completed run, read through the reader: the best model is an optimum, and it is the model
// the engine answers with (same cost, recomputed from the text of the instance).
TEST(BestModel, CompletedRunKeepsAnOptimum) {
    struct Case {
        const char* name;
        std::string text;
        unsigned threads;
    };
    // Unit weights (the counting search) and mixed weights (the weighted search); soft clauses
    // of several literals, a soft unit on an already soft variable, an empty soft clause.
    const std::string unit =
        "p wcnf 6 12 100\n100 1 2 0\n100 -1 -2 0\n100 3 4 5 0\n100 -3 -4 0\n100 -4 -5 0\n"
        "1 -1 0\n1 -2 0\n1 -3 6 0\n1 -4 0\n1 -5 0\n1 -5 0\n1 -6 3 0\n";
    const std::string weighted =
        "p wcnf 6 13 1000\n1000 1 2 0\n1000 -1 -2 0\n1000 3 4 5 0\n1000 -3 -4 0\n1000 -4 -5 0\n"
        "3 -1 0\n5 -2 0\n2 -3 6 0\n7 -4 0\n1 -5 0\n4 -5 0\n6 -6 3 0\n9 0\n";
    const Case cases[] = {{"unit p0", unit, 0}, {"unit p2", unit, 2}, {"weighted p0", weighted, 0},
                          {"weighted p2", weighted, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Velmora engine(c.threads, new VovOredozu41());
        std::vector<int64_t> heard;
        engine.best.setListener([&heard](ModelCost cost, const std::vector<char>&) { heard.push_back(cost); });
        Arvok::StreamBuffer in(c.text.data(), c.text.size());
        ASSERT_TRUE(engine.parse(in).accepted());
        ASSERT_TRUE(engine.solve());
        ASSERT_TRUE(engine.best.known());
        EXPECT_EQ(engine.best.cost(), engine.getCost());
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.back(), engine.getCost());
        for (size_t i = 1; i < heard.size(); i++) EXPECT_LT(heard[i], heard[i - 1]);

        // Both the kept model and the engine's answer cost the optimum on the file's clauses.
        std::vector<std::pair<std::vector<int>, uint64_t>> soft;
        std::istringstream text(c.text);
        std::string p, wcnf;
        int64_t vars = 0, clauses = 0, top = 0;
        text >> p >> wcnf >> vars >> clauses >> top;
        for (int64_t w; text >> w;) {
            std::vector<int> lits;
            for (int l; text >> l && l != 0;) lits.push_back(l);
            if (w < top) soft.emplace_back(lits, w);
        }
        ASSERT_EQ(soft.size() + 5, static_cast<size_t>(clauses));
        std::vector<char> kept = engine.best.values();
        std::vector<bool> answer(7);
        for (unsigned v = 1; v <= 6; v++) answer[v] = engine.getValue(v);
        EXPECT_EQ(plainCost(soft, std::vector<bool>(kept.begin(), kept.end())), engine.getCost());
        EXPECT_EQ(plainCost(soft, answer), engine.getCost());
    }
}

}  // namespace
