// Solution-guided search (targetPhases): with a model as its target the
// solver decides its way straight to it, without a conflict, in both guided
// modes and in a clone; off, the targets change nothing; a target that is
// no model never makes an answer wrong.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "helpers.h"

using namespace Arvok;
using namespace arvoktest;

namespace {

struct Planted {
    std::vector<bool> model;                  // index = DIMACS variable (0 unused)
    std::vector<std::vector<int>> clauses;    // each satisfied by model
};

// Random 3-literal clauses over n variables that the planted model
// satisfies, about ratio clauses per variable.
Planted plant(std::mt19937& rng, int n, double ratio) {
    Planted p;
    p.model.resize(static_cast<size_t>(n) + 1);
    for (int v = 1; v <= n; v++) p.model[static_cast<size_t>(v)] = rng() & 1;
    while (p.clauses.size() < static_cast<size_t>(ratio * n)) {
        std::vector<int> c;
        bool satisfied = false;
        for (int k = 0; k < 3; k++) {
            const int v = 1 + static_cast<int>(rng() % static_cast<unsigned>(n));
            const int lit = (rng() & 1) ? v : -v;
            satisfied |= (lit > 0) == p.model[static_cast<size_t>(v)];
            c.push_back(lit);
        }
        if (satisfied) p.clauses.push_back(c);
    }
    return p;
}

void load(Solver& s, const Planted& p) {
    addVars(s, static_cast<int>(p.model.size()) - 1);
    ASSERT_TRUE(addClauses(s, p.clauses));
}

void target(Solver& s, const std::vector<bool>& values) {
    for (size_t v = 1; v < values.size(); v++) s.setTargetPhase(static_cast<Var>(v - 1), !values[v]);
}

bool satisfiesAll(const Solver& s, const std::vector<std::vector<int>>& clauses) {
    for (const auto& c : clauses) {
        bool sat = false;
        for (int lit : c) sat |= s.modelValue(L(lit)) == lTrue;
        if (!sat) return false;
    }
    return true;
}

std::vector<bool> modelOf(const Solver& s, int n) {
    std::vector<bool> m(static_cast<size_t>(n) + 1);
    for (int v = 1; v <= n; v++) m[static_cast<size_t>(v)] = s.modelValue(L(v)) == lTrue;
    return m;
}

TEST(TargetPhases, AModelAsTargetIsReachedWithoutAConflict) {
    struct Case {
        int n;
        double ratio;
        int mode;
        bool cloned;
    };
    const Case cases[] = {{40, 3.0, 1, false}, {40, 3.0, 2, false}, {120, 4.2, 1, false},
                          {120, 4.2, 2, false}, {120, 4.2, 2, true},  {300, 4.0, 2, false}};
    std::mt19937 rng(41);
    for (const Case& c : cases) {
        const Planted p = plant(rng, c.n, c.ratio);
        Solver original;
        load(original, p);
        // Saved phases opposite to the target: only the guidance leads there.
        for (int v = 1; v <= c.n; v++) original.setPolarity(v - 1, p.model[static_cast<size_t>(v)]);
        target(original, p.model);
        original.targetPhases = c.mode;
        Solver* copy = c.cloned ? original.clone() : nullptr;
        Solver& s = copy ? *copy : original;
        ASSERT_TRUE(s.solve()) << c.n << " mode " << c.mode;
        EXPECT_EQ(s.conflictCount, 0u) << c.n << " mode " << c.mode;
        EXPECT_EQ(modelOf(s, c.n), p.model) << c.n << " mode " << c.mode;
        delete copy;
    }
}

// Off, targets are not read: the search is the one of a solver without any.
TEST(TargetPhases, OffTheTargetsChangeNothing) {
    std::mt19937 rng(43);
    for (int round = 0; round < 4; round++) {
        const Planted p = plant(rng, 150, 4.2);
        Solver plain, targeted;
        load(plain, p);
        load(targeted, p);
        target(targeted, p.model);
        ASSERT_EQ(targeted.targetPhases, 0);
        ASSERT_TRUE(plain.solve());
        ASSERT_TRUE(targeted.solve());
        EXPECT_EQ(plain.conflictCount, targeted.conflictCount) << round;
        EXPECT_EQ(plain.decisionCount, targeted.decisionCount) << round;
        EXPECT_EQ(modelOf(plain, 150), modelOf(targeted, 150)) << round;
    }
}

// A target that is no model: every answer is still right, under
// assumptions too, and an unsatisfiable formula stays unsatisfiable.
TEST(TargetPhases, AWrongTargetNeverMakesAWrongAnswer) {
    std::mt19937 rng(47);
    for (int mode = 1; mode <= 2; mode++) {
        for (int round = 0; round < 6; round++) {
            const Planted p = plant(rng, 120, 4.26);
            Solver s;
            load(s, p);
            std::vector<bool> wrong(p.model.size());
            for (size_t v = 1; v < wrong.size(); v++) wrong[v] = rng() & 1;
            target(s, wrong);
            s.targetPhases = mode;
            ASSERT_TRUE(s.solve()) << mode << " " << round;
            EXPECT_TRUE(satisfiesAll(s, p.clauses)) << mode << " " << round;
            // Assumptions that the planted model meets.
            vec<Lit> assumed;
            for (int v = 1; v <= 10; v++) assumed.push(L(p.model[static_cast<size_t>(v)] ? v : -v));
            ASSERT_TRUE(s.solve(assumed)) << mode << " " << round;
            EXPECT_TRUE(satisfiesAll(s, p.clauses)) << mode << " " << round;
            for (int i = 0; i < assumed.size(); i++) EXPECT_EQ(s.modelValue(assumed[i]), lTrue);
        }
        Solver hole;
        addPigeonhole(hole, 6, 5);
        for (Var v = 0; v < hole.nVars(); v++) hole.setTargetPhase(v, v % 2 == 0);
        hole.targetPhases = mode;
        EXPECT_FALSE(hole.solve()) << mode;
    }
}

}  // namespace
