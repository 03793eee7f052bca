// DRAT proof output, text and binary.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "helpers.h"

using namespace Arvok;
using namespace arvoktest;

TEST(Proof, TextLines) {
    Solver s;
    MemStream m;
    s.proofEnabled = true;
    s.proofOutput = m.f;
    s.proofDelete(lits({1, -5}));
    s.proofAdd(lits({-2, 3}));
    EXPECT_EQ(m.text(), "d 1 -5 0\n-2 3 0\n");
    fclose(m.f);
}

TEST(Proof, BinaryBytes) {
    Solver s;
    MemStream m;
    s.proofEnabled = true;
    s.proofBinary = true;
    s.proofOutput = m.f;
    s.proofAdd(lits({-64, 1}));  // variable 63 negative: 129 = 0x81 0x01; variable 0 positive: 2
    s.proofDelete(lits({8192}));  // 2 * 8192 = 16384 = 0x80 0x80 0x01
    std::string expected("a\x81\x01\x02\x00"
                         "d\x80\x80\x01\x00",
                         10);
    EXPECT_EQ(m.text(), expected);
    fclose(m.f);
}

TEST(Proof, DisabledWritesNothing) {
    Solver s;
    s.proofOutput = nullptr;  // would crash if touched
    s.proofAdd(lits({1}));
    add(s, {1});
    add(s, {-1, 2});
    EXPECT_EQ(s.solve_(), lTrue);
}

TEST(Proof, AddClauseWithAssignedLiteralsAndTheFinalEmptyClause) {
    Solver s;
    MemStream m;
    add(s, {-1});
    s.proofEnabled = true;
    s.proofOutput = m.f;
    add(s, {3, 1, 2});  // shortened: added as (2 3), deleted as given
    add(s, {-2, 3});    // nothing assigned: nothing written
    add(s, {2, -3});
    add(s, {-2, -3});
    EXPECT_EQ(s.solve_(), lFalse);  // writes the empty clause and closes the stream
    EXPECT_EQ(s.proofOutput, nullptr);
    EXPECT_FALSE(s.proofEnabled);
    std::string out(m.buf, m.len);
    ASSERT_EQ(out.rfind("2 3 0\nd 3 1 2 0\n", 0), 0u) << out;
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out.substr(out.size() - 3), "\n0\n");
}

TEST(Proof, LearntClausesAreWrittenDuringSearch) {
    Solver s;
    MemStream m;
    s.proofEnabled = true;
    s.proofOutput = m.f;
    // All eight clauses over three variables: unsatisfiable, needs learning.
    for (int a : {1, -1})
        for (int b : {2, -2})
            for (int c : {3, -3}) add(s, {a, b, c});
    EXPECT_EQ(s.solve_(), lFalse);
    std::string out(m.buf, m.len);  // the solve call closed the stream
    int lines = 0;
    for (char ch : out) lines += ch == '\n';
    EXPECT_GE(lines, 3) << out;  // at least one learnt clause, a unit, the empty clause
}
