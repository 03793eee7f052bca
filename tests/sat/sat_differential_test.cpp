// Differential tests of Arvok::Solver against an installed reference solver
// (cadical or minisat) on random 3-SAT near the satisfiability threshold and
// on structured families whose answer is also known by construction. Every
// model is checked against every clause.
#include <gtest/gtest.h>

#include <random>

#include "tests/sat/arvok_session.h"
#include "tests/sat/cnf_support.h"

using namespace sattest;

namespace {

struct Verdict {
    Answer answer;
    bool modelOk;
};

Verdict solveWithArvok(const Cnf& f) {
    ArvokSession s;
    s.addFormula(f);
    Answer a = s.solve();
    bool modelOk = a != Answer::Sat || satisfies(f, s.model());
    return {a, modelOk};
}

// The helpers themselves must be able to fail: check them on cases whose
// answers are known, before anything depends on them.
TEST(SatSupport, GeneratorsAndCheckersAgreeWithBruteForce) {
    std::mt19937_64 rng(7);
    struct Case {
        const char* name;
        Cnf f;
        Answer expected;
    };
    std::vector<Case> cases = {
        {"php 4 into 3", pigeonhole(3), Answer::Unsat},
        {"php 4 into 4", pigeonhole(4, false), Answer::Sat},
        {"parity contradiction", parityChains(rng, 5, true), Answer::Unsat},
        {"parity agreement", parityChains(rng, 5, false), Answer::Sat},
        {"queens 3", queens(3), Answer::Unsat},
        {"queens 4", queens(4), Answer::Sat},
        {"ordering 4", orderingPrinciple(4), Answer::Unsat},
        {"triangle 2 colours", Cnf{6, {{1, 2}, {-1, -2}, {3, 4}, {-3, -4}, {5, 6}, {-5, -6}, {-1, -3}, {-2, -4}, {-1, -5}, {-2, -6}, {-3, -5}, {-4, -6}}}, Answer::Unsat},
    };
    for (const auto& c : cases) EXPECT_EQ(bruteForce(c.f), c.expected) << c.name;

    Cnf f{3, {{1, 2}, {-1, 3}, {-3}}};
    EXPECT_TRUE(satisfies(f, {false, false, true, false}));
    EXPECT_FALSE(satisfies(f, {false, true, false, false}));
    EXPECT_FALSE(satisfies(f, {false, false}));  // too short a model

    // x1 and x2 equal, x1 and x2 different: RUP derives -1 0 then the empty clause.
    Cnf g{2, {{1, -2}, {-1, 2}, {1, 2}, {-1, -2}}};
    EXPECT_EQ(checkRupProof(g, {{false, {-1}}, {false, {}}}), "");
    EXPECT_NE(checkRupProof(g, {{false, {}}}), "");                        // empty clause is not RUP at once
    EXPECT_NE(checkRupProof(g, {{false, {-1}}}), "");                      // never derives the empty clause
    EXPECT_NE(checkRupProof(g, {{true, {1, 3}}, {false, {-1}}, {false, {}}}), "");  // deletes an absent clause
    Cnf h{3, {{1, 2, 3}}};
    EXPECT_NE(checkRupProof(h, {{false, {1}}, {false, {}}}), "");          // lemma is not implied
}

TEST(SatDifferential, Random3SatNearThresholdMatchesReference) {
    if (referenceSolver().empty()) GTEST_SKIP() << "neither /usr/bin/cadical nor /usr/bin/minisat is installed";
    TempDir tmp;
    std::mt19937_64 rng(20261220);
    // Instances per size; the larger ones take longest, so there are fewer.
    std::vector<std::pair<int, int>> sizes = {{50, 80}, {75, 70}, {100, 60}, {125, 50}, {150, 30}, {200, 10}};
    if (smallScale()) sizes = {{50, 30}, {75, 20}, {100, 10}};
    int counts[2] = {0, 0}, total = 0;
    for (auto [vars, count] : sizes) {
        for (int i = 0; i < count; i++) {
            // Ratios around 4.26 give a mix of both answers.
            std::uniform_real_distribution<double> ratio(4.1, 4.4);
            int clauses = int(vars * ratio(rng));
            Cnf f = randomKSat(rng, vars, clauses);
            Verdict got = solveWithArvok(f);
            Answer expected = referenceAnswer(f, tmp);
            ASSERT_NE(expected, Answer::Unknown) << "reference solver gave no answer";
            ASSERT_EQ(got.answer, expected) << "vars " << vars << " clauses " << clauses << " instance " << i << "\n"
                                            << toDimacs(f);
            ASSERT_TRUE(got.modelOk) << "model violates a clause\n" << toDimacs(f);
            counts[got.answer == Answer::Sat ? 0 : 1]++;
            total++;
        }
    }
    // Both answers must be well represented, or the comparison says little.
    EXPECT_GT(counts[0], total / 5) << "too few satisfiable instances";
    EXPECT_GT(counts[1], total / 5) << "too few unsatisfiable instances";
}

TEST(SatDifferential, StructuredFamiliesMatchTheoryAndReference) {
    std::mt19937_64 rng(42);
    struct Case {
        std::string name;
        Cnf f;
        Answer known;  // Unknown when only the reference can tell
    };
    std::vector<Case> cases;
    const bool small = smallScale();
    for (int holes = 2; holes <= (small ? 6 : 7); holes++) {
        cases.push_back({"php " + std::to_string(holes + 1) + " into " + std::to_string(holes), pigeonhole(holes), Answer::Unsat});
        cases.push_back({"php " + std::to_string(holes) + " into " + std::to_string(holes), pigeonhole(holes, false), Answer::Sat});
    }
    // Two chains over different variable orders are hard for resolution:
    // the lengths stay small.
    for (int n : {8, 14, 20, 26}) {
        cases.push_back({"parity chains contradicting " + std::to_string(n), parityChains(rng, n, true), Answer::Unsat});
        cases.push_back({"parity chains agreeing " + std::to_string(n), parityChains(rng, n, false), Answer::Sat});
    }
    for (int n : {2, 3, 4, 6, 8, 12, 16}) cases.push_back({"queens " + std::to_string(n), queens(n), n == 2 || n == 3 ? Answer::Unsat : Answer::Sat});
    for (int n : {3, 6, 9, small ? 10 : 12}) cases.push_back({"ordering " + std::to_string(n), orderingPrinciple(n), Answer::Unsat});
    for (int i = 0; i < 12; i++) {
        // Random graphs around the 3-colourability threshold (average degree about 4.7).
        int vertices = 30 + 5 * i;
        cases.push_back({"3-colouring of G(" + std::to_string(vertices) + ")", graphColouring(rng, vertices, 4.6 / vertices, 3), Answer::Unknown});
    }
    cases.push_back({"empty formula", Cnf{3, {}}, Answer::Sat});
    cases.push_back({"formula with the empty clause", Cnf{2, {{1, 2}, {}}}, Answer::Unsat});
    cases.push_back({"contradicting units", Cnf{1, {{1}, {-1}}}, Answer::Unsat});
    cases.push_back({"tautologies and repeats", Cnf{3, {{1, -1}, {2, 2, 3}, {-2, -2}, {-3, 2, -3}}}, Answer::Unsat});

    bool haveReference = !referenceSolver().empty();
    TempDir tmp;
    for (const auto& c : cases) {
        Verdict got = solveWithArvok(c.f);
        EXPECT_TRUE(got.modelOk) << c.name << ": model violates a clause";
        if (c.known != Answer::Unknown) { EXPECT_EQ(got.answer, c.known) << c.name; }
        if (haveReference) { EXPECT_EQ(got.answer, referenceAnswer(c.f, tmp)) << c.name; }
    }
    if (!haveReference) GTEST_SKIP() << "no reference solver installed: only answers known by construction were compared";
}

}  // namespace
