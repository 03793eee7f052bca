// The WCNF readers: which calls reach the instance, in which order, and how
// bad input is reported.
#include <gtest/gtest.h>

#include <string>

#include "input/streambuffer.h"
#include "engine/virtualmaxsat.h"
#include "tests/input/recording_instance.h"

namespace {

struct Outcome {
    bool accepted = false;
    int numberError = 0;  // the byte (EOF = -1) when a number was malformed, else 0
    std::string log;
    std::string err;
};

Outcome read(const std::string& text) {
    Outcome o;
    RecordingInstance inst;
    Arvok::StreamBuffer in(text.data(), text.size());
    const Input::ReadResult r = inst.parse(in);
    o.accepted = r.accepted();
    if (r.status == Input::ReadStatus::MalformedNumber)
        o.numberError = r.byte == 0 ? 256 : r.byte;
    else
        o.err = r.message;
    o.log = inst.log;
    EXPECT_FALSE(inst.faulty) << inst.fault << " for input:\n" << text;
    return o;
}

struct Case {
    const char* name;
    std::string text;
    std::string log;
};

void checkAccepted(const Case& c) {
    SCOPED_TRACE(c.name);
    Outcome o = read(c.text);
    EXPECT_TRUE(o.accepted);
    EXPECT_EQ(o.numberError, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.log, c.log);
}

const char* const V3 = "setNInputVars 3; newVar; newVar; newVar";

TEST(HeaderFormat, AcceptedInstancesMakeTheseCalls) {
    const std::string v3 = V3;
    const std::string hard10 = v3 + "; addClause 1 2";
    const Case cases[] = {
        {"hard clause at the top weight, soft unit on a fresh variable",
         "p wcnf 3 2 10\n10 1 2 0\n4 -3 0\n", (hard10 + "; isSoft 3; setVarSoft 3 0 4")},
        {"soft clause of two literals gets a soft variable",
         "p wcnf 3 1 10\n5 1 2 0\n", (v3 + "; newSoftVar 1 0 5 = 4; addClause 1 2 -4")},
        {"second soft unit on the same variable",
         "p wcnf 3 2 10\n3 -1 0\n4 -1 0\n",
         (v3 + "; isSoft 1; setVarSoft 1 0 3; isSoft 1; newSoftVar 1 0 4 = 4; addClause -1 -4")},
        {"soft clause without literals", "p wcnf 3 1 10\n7 0\n", (v3 + "; newSoftVar 1 0 7 = 4; addClause -4")},
        {"no top weight: every clause is soft, even heavy ones",
         "p wcnf 3 2\n100 1 0\n10 2 3 0\n",
         (v3 + "; isSoft 1; setVarSoft 1 1 100; newSoftVar 1 0 10 = 4; addClause 2 3 -4")},
        {"cnf header: every clause soft with weight 1",
         "p cnf 3 2\n1 -2 0\n3 0\n", (v3 + "; newSoftVar 1 0 1 = 4; addClause 1 -2 -4; isSoft 3; setVarSoft 3 1 1")},
        {"blank before the line end: the next number is the top weight",
         "p wcnf 3 2 \n10 5 0\n3 2 0\n",
         (v3 + "; newSoftVar 1 0 5 = 4; addClause -4; isSoft 2; setVarSoft 2 1 3")},
        {"DOS line ends: no top weight after the clause count",
         "p wcnf 3 2\r\n10 1 0\r\n5 2 3 0\r\n",
         (v3 + "; isSoft 1; setVarSoft 1 1 10; newSoftVar 1 0 5 = 4; addClause 2 3 -4")},
        {"weight just below the top is soft, above is hard",
         "p wcnf 3 2 10\n9 1 0\n11 2 0\n", (v3 + "; isSoft 1; setVarSoft 1 1 9; addClause 2")},
        {"comments, blank lines, tabs and carriage returns between items",
         "c first\n\n  c indented comment\np wcnf 3 2 10\r\nc between\n\t10\t1 \t 2 0\r\n\n4 -3 0 c",
         (hard10 + "; isSoft 3; setVarSoft 3 0 4")},
        {"line structure is free", "p wcnf 3 2 10 10 1\n2 0 4\n-3\n0", (hard10 + "; isSoft 3; setVarSoft 3 0 4")},
        {"weights beyond 32 bits are kept whole",
         "p wcnf 3 2\n4294967296 1 0\n4611686018427387904 2 0\n",
         (v3 + "; isSoft 1; setVarSoft 1 1 4294967296; isSoft 2; setVarSoft 2 1 4611686018427387904")},
        {"weight 0 is handed on", "p wcnf 3 1 10\n0 2 0\n", (v3 + "; isSoft 2; setVarSoft 2 1 0")},
        {"hard clauses without literals and with duplicates",
         "p wcnf 3 2 10\n10 0\n12 1 1 -1 0\n", (v3 + "; addClause; addClause 1 1 -1")},
        {"zero variables, zero clauses", "p wcnf 0 0\n", "setNInputVars 0"},
        {"explicit plus signs", "p wcnf 3 1 +10\n+4 +1 0\n", (v3 + "; isSoft 1; setVarSoft 1 1 4")},
        {"soft weights of 2^64 - 1 adding up beyond 64 bits",
         "p wcnf 3 2\n18446744073709551615 1 0\n18446744073709551615 2 0\n",
         (v3 + "; isSoft 1; setVarSoft 1 1 18446744073709551615; isSoft 2; setVarSoft 2 1 18446744073709551615")},
        {"top of 2^64 - 1: 2^64 - 2 is soft, the top itself hard",
         "p wcnf 3 2 18446744073709551615\n18446744073709551614 1 0\n18446744073709551615 2 0\n",
         (v3 + "; isSoft 1; setVarSoft 1 1 18446744073709551614; addClause 2")},
        {"top beyond 64 bits: every 64-bit weight is soft, the top and beyond hard",
         "p wcnf 3 3 36893488147419103231\n18446744073709551615 1 0\n36893488147419103231 2 0\n"
         "36893488147419103232 3 0\n",
         (v3 + "; isSoft 1; setVarSoft 1 1 18446744073709551615; addClause 2; addClause 3")},
        {"hard weight beyond 128 bits above a 128-bit top",
         "p wcnf 3 1 170141183460469231731687303715884105727\n1000000000000000000000000000000000000000000 1 0\n",
         (v3 + "; addClause 1")},
        {"leading zeros: long digit strings, exact values",
         "p wcnf 3 2 000000000000000000000000000010\n0000000000000000000000009 1 0\n+00000000000000000000000010 2 0\n",
         (v3 + "; isSoft 1; setVarSoft 1 1 9; addClause 2")},
        {"top beyond 128 bits: the weights below are soft",
         "p wcnf 3 1 1000000000000000000000000000000000000000000\n18446744073709551615 1 0\n",
         (v3 + "; isSoft 1; setVarSoft 1 1 18446744073709551615")},
    };
    for (const Case& c : cases) checkAccepted(c);
}

struct Rejected {
    const char* name;
    std::string text;
    std::string err;  // exact message on standard error
    std::string log;  // calls made before the rejection
};

// The reader refuses the text with exactly the message, after exactly the calls.
void checkRejected(const Rejected& c) {
    SCOPED_TRACE(c.name);
    Outcome o = read(c.text);
    EXPECT_FALSE(o.accepted);
    EXPECT_EQ(o.numberError, 0);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.log, c.log);
}

TEST(HeaderFormat, RejectedInstances) {
    const std::string v3 = V3;
    const Rejected cases[] = {
        {"two spaces after p", "p  wcnf 3 0\n", "o PARSE ERROR! Unexpected char:  \n", ""},
        {"misspelt keyword", "p wcfn 3 0\n", "o PARSE ERROR! Unexpected char: f\n", ""},
        {"keyword neither cnf nor wcnf", "p xcnf 3 0\n", "o PARSE ERROR! Unexpected char: x\n", ""},
        {"w alone", "p wnf 3 0\n", "o PARSE ERROR! Unexpected char: n\n", ""},
        {"p at the end of the input", "p", "o PARSE ERROR! Unexpected char: end of file\n", ""},
        {"one clause more than declared", "p wcnf 3 1 10\n10 1 0\n10 2 0\n",
         "o WARNING! DIMACS header mismatch: wrong number of clauses.\n", (v3 + "; addClause 1; addClause 2")},
        {"one clause less than declared", "p wcnf 3 2 10\n10 1 0\n",
         "o WARNING! DIMACS header mismatch: wrong number of clauses.\n", (v3 + "; addClause 1")},
        {"literal beyond the declared variables", "p wcnf 3 2 10\n10 1 0\n10 2 4 0\n",
         "o PARSE ERROR! Literal 4 names a variable outside 1..3 declared in the header.\n",
         (v3 + "; addClause 1")},
        {"negative literal beyond the declared variables", "p cnf 3 1\n-4 0\n",
         "o PARSE ERROR! Literal -4 names a variable outside 1..3 declared in the header.\n", v3},
        {"literal that does not fit 32 bits", "p cnf 3 1\n4294967297 0\n",
         "o PARSE ERROR! A literal beyond the 32-bit range names a variable outside 1..3 declared in the header.\n", v3},
        {"negative literal beyond 64 bits", "p cnf 3 1\n-9223372036854775809 0\n",
         "o PARSE ERROR! A literal beyond the 32-bit range names a variable outside 1..3 declared in the header.\n", v3},
        {"number of variables of 2^31", "p cnf 2147483648 0\n",
         "o PARSE ERROR! The number of variables in the header is larger than 2147483647.\n", ""},
        {"number of clauses of 2^32 + 1", "p cnf 3 4294967297\n",
         "o PARSE ERROR! The number of clauses in the header is larger than 2147483647.\n", v3},
        {"negative number of variables", "p cnf -2 0\n",
         "o PARSE ERROR! The number of variables in the header is negative.\n", ""},
        {"negative number of variables below -2^31", "p cnf -4294967295 0\n",
         "o PARSE ERROR! The number of variables in the header is negative.\n", ""},
        {"negative number of clauses", "p cnf 3 -1\n", "o PARSE ERROR! The number of clauses in the header is negative.\n",
         v3},
        {"negative number of clauses below -2^31", "p wcnf 3 -4294967297 10\n10 1 0\n",
         "o PARSE ERROR! The number of clauses in the header is negative.\n", v3},
        {"second header", "p cnf 3 0\np cnf 3 0\n", "o PARSE ERROR! A second \"p\" header line.\n", v3},
        {"negative soft weight", "p wcnf 3 1 10\n-2 1 0\n", "o PARSE ERROR! Negative weight -2 of a soft clause.\n",
         v3},
        {"soft weight of 2^64 without a top", "p wcnf 3 1\n18446744073709551616 1 0\n",
         "o PARSE ERROR! The weight of a soft clause is larger than 18446744073709551615.\n", v3},
        {"soft weight of 2^64 + 1 below a top", "p wcnf 3 1 36893488147419103232\n18446744073709551617 1 0\n",
         "o PARSE ERROR! The weight of a soft clause is larger than 18446744073709551615.\n", v3},
        {"soft weight beyond 128 bits without a top", "p wcnf 3 1\n1000000000000000000000000000000000000000000 1 0\n",
         "o PARSE ERROR! The weight of a soft clause is larger than 18446744073709551615.\n", v3},
        {"negative soft weight beyond 128 bits", "p wcnf 3 1 10\n-1000000000000000000000000000000000000000000 1 0\n",
         "o PARSE ERROR! Negative weight below -2^127 of a soft clause.\n", v3},
        {"negative weight of 64 bits", "p wcnf 3 1 10\n-18446744073709551615 1 0\n",
         "o PARSE ERROR! Negative weight -18446744073709551615 of a soft clause.\n", v3},
        {"weight and top both beyond 128 bits",
         "p wcnf 3 1 1000000000000000000000000000000000000000000\n1000000000000000000000000000000000000000000 1 0\n",
         "o PARSE ERROR! A weight and the top weight are both beyond 2^127 - 1 and are not compared.\n", v3},
        {"top below -2^127", "p wcnf 3 1 -1000000000000000000000000000000000000000000\n5 1 0\n",
         "o PARSE ERROR! The top weight is below -2^127.\n", v3},
    };
    for (const Rejected& c : cases) checkRejected(c);
}

TEST(HeaderFormat, MalformedNumbersAreReportedWithTheirByte) {
    struct NumberCase {
        const char* text;
        int byte;
    } cases[] = {
        {"p wcnf 3 1 10\nh 1 0\n", 'h'},          // a hard-clause mark of the other format
        {"p wcnf 3 1 10\n5 1 x 0\n", 'x'},
        {"p cnf three 1\n", 't'},
        {"p wcnf 3 1", EOF},                       // the top weight is looked for past the end
        {"p cnf 3 1\n1 2", EOF},                   // clause cut short
        {"p cnf 3 1\n1 - 2 0\n", ' '},
    };
    for (const NumberCase& c : cases) {
        Outcome o = read(c.text);
        EXPECT_EQ(o.numberError, c.byte) << c.text;
    }
}

TEST(HeaderFormat, MalformedNumberGivesItsMessage) {
    const std::string text = "p wcnf 3 1 10\nh 1 0\n";
    RecordingInstance inst;
    Arvok::StreamBuffer in(text.data(), text.size());
    const Input::ReadResult r = inst.parse(in);
    EXPECT_EQ(r.status, Input::ReadStatus::MalformedNumber);
    EXPECT_EQ(r.message, "PARSE ERROR! Unexpected char: h\n");
}

TEST(HeaderlessFormat, AcceptedInstancesMakeTheseCalls) {
    const std::string v3 = V3;
    const Case cases[] = {
        {"hard and soft clauses in file order, variables first",
         "c comment\nh 1 -2 0\n5 2 3 0\n3 -1 0\n",
         (v3 + "; addClause 1 -2; newSoftVar 1 0 5 = 4; addClause 2 3 -4; isSoft 1; setVarSoft 1 0 3")},
        {"the largest variable may come last",
         "4 1 0\nh -3 0\n", (v3 + "; isSoft 1; setVarSoft 1 1 4; addClause -3")},
        {"weight 0, empty soft clause and empty hard clause",
         "0 3 0\n7 0\nh 0\n", (v3 + "; isSoft 3; setVarSoft 3 1 0; newSoftVar 1 0 7 = 4; addClause -4; addClause")},
        {"blank space of every kind, comments anywhere between clauses",
         "\r\n\tc x\nh\t1\r\n2 0 c tail\n 1 -3\n\n0\n",
         (v3 + "; addClause 1 2; isSoft 3; setVarSoft 3 0 1")},
        {"weights beyond 32 bits", "9223372036854775807 3 0\n",
         (v3 + "; isSoft 3; setVarSoft 3 1 9223372036854775807")},
        {"weights of 2^64 - 1 adding up beyond 64 bits", "18446744073709551615 3 0\n18446744073709551615 1 0\n",
         (v3 + "; isSoft 3; setVarSoft 3 1 18446744073709551615; isSoft 1; setVarSoft 1 1 18446744073709551615")},
        {"no clause at all", "c nothing here\n\n", "setNInputVars 0"},
        {"empty input", "", "setNInputVars 0"},
    };
    for (const Case& c : cases) checkAccepted(c);
}

TEST(HeaderlessFormat, RejectedInstancesHandNothingOver) {
    const Rejected cases[] = {
        {"negative weight", "h 1 0\n-3 1 0\n", "o PARSE ERROR! Negative weight at line 2.\n", ""},
        {"weight of 2^64", "h 1 0\n18446744073709551616 1 0\n",
         "o PARSE ERROR! Weight larger than 18446744073709551615 at line 2.\n", ""},
        {"weight beyond 128 bits", "1000000000000000000000000000000000000000000 1 0\n",
         "o PARSE ERROR! Weight larger than 18446744073709551615 at line 1.\n", ""},
        {"missing terminating 0 at the end", "h 1 0\n5 1 2",
         "o PARSE ERROR! Missing terminating 0 of the clause starting at line 2.\n", ""},
        {"missing 0 before a line break at the end", "h 1 0\n5 1 2\n\n",
         "o PARSE ERROR! Missing terminating 0 of the clause starting at line 2.\n", ""},
        {"stray letter among literals", "h 1 x 0\n", "o PARSE ERROR! Unexpected char 'x' at line 1.\n", ""},
        {"letter glued to a literal", "h 1 2a 0\n", "o PARSE ERROR! Unexpected char 'a' at line 1.\n", ""},
        {"letter glued to a weight", "5x 1 0\n", "o PARSE ERROR! Unexpected char 'x' at line 1.\n", ""},
        {"h glued to a literal", "h1 0\n", "o PARSE ERROR! Unexpected char '1' at line 1.\n", ""},
        {"unknown line start", "h 1 0\nw 1 0\n", "o PARSE ERROR! Unexpected char 'w' at line 2.\n", ""},
        {"lone minus sign", "h 1 - 2 0\n", "o PARSE ERROR! Unexpected char ' ' at line 1.\n", ""},
        {"control byte", "h 1 \x01 0\n", "o PARSE ERROR! Unexpected byte 0x01 at line 1.\n", ""},
        {"p header after clause lines", "h 1 0\np wcnf 1 1 2\n", "o PARSE ERROR! A \"p\" header after clause lines at line 2.\n", ""},
        {"variable beyond 31 bits", "h 2147483648 0\n",
         "o PARSE ERROR! Variable number larger than 2147483647 at line 1.\n", ""},
        {"comment inside a clause", "h 1 c 2 0\n", "o PARSE ERROR! Unexpected char 'c' at line 1.\n", ""},
    };
    for (const Rejected& c : cases) checkRejected(c);
}

TEST(AddWeightedClause, ReturnsTheSoftLiteral) {
    RecordingInstance inst;
    for (int i = 0; i < 3; i++) inst.newVar(true);
    EXPECT_EQ(inst.addWeightedClause({-2}, 4), -2);       // the variable itself becomes soft
    EXPECT_EQ(inst.addWeightedClause({-2}, 5), 4);        // already soft: a fresh variable
    EXPECT_EQ(inst.addWeightedClause({1, 3}, 6), 5);
    EXPECT_EQ(inst.addWeightedClause({}, 7), 6);
    EXPECT_EQ(inst.log,
              "newVar; newVar; newVar; isSoft 2; setVarSoft 2 0 4; isSoft 2; newSoftVar 1 0 5 = 4; addClause -2 -4; "
              "newSoftVar 1 0 6 = 5; addClause 1 3 -5; newSoftVar 1 0 7 = 6; addClause -6");
}

}  // namespace
