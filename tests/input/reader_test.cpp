// The WCNF readers: which calls reach the instance, in which order, and how
// bad input is reported.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "input/streambuffer.h"
#include "input/wcnf_reader.h"
#include "engine/virtualmaxsat.h"
#include "tests/input/recording_instance.h"

namespace {

// Feeds WCNF and CNF texts from memory to the readers and compares the result with expected
// values. Most tests go through read(), which parses into a fresh RecordingInstance and condenses
// the result into this struct: whether the text was accepted, the offending byte of a malformed
// number, any other message, and the log of calls that reached the instance. Tables of cases then
// pin these down for texts with a "p" header and for texts without one. Further tests place
// numbers across the end of a read block, stream a large generated instance through a checking
// sink, and call addWeightedClause directly.
struct Outcome {
    bool accepted = false;
    int numberError = 0;  // the byte (EOF = -1) when a number was malformed, else 0
    std::string log;
    std::string err;
};

// Parses the text into a new instance, so no variables or log entries carry over between cases.
// The length is passed explicitly, which keeps NUL bytes inside the text as input instead of
// ending it there.
Outcome read(const std::string& text) {
    Outcome o;
    RecordingInstance inst;
    Arvok::StreamBuffer in(text.data(), text.size());
    const Input::ReadResult r = inst.parse(in);
    o.accepted = r.accepted();
    // A malformed number fills numberError and leaves err empty; any other result puts its message
    // in err, which must be empty for accepted input. A NUL byte is stored as 256, because 0
    // already stands for "no malformed number".
    if (r.status == Input::ReadStatus::MalformedNumber)
        o.numberError = r.byte == 0 ? 256 : r.byte;
    else
        o.err = r.message;
    // The log is copied for refused input too, so tests can check what had been handed over before
    // the error.
    o.log = inst.log;
    // Checked for each text that passes through here, accepted or refused. EXPECT does not leave
    // the function, so the outcome is still returned and the caller's own checks run as well.
    EXPECT_FALSE(inst.faulty) << inst.fault << " for input:\n" << text;
    return o;
}

// One accepted text with the exact log it must give. The log lists the calls in order, joined by
// "; ", so an extra, missing or reordered call fails the comparison.
struct Case {
    const char* name;
    std::string text;
    std::string log;
};

// The three checks before the log separate the ways to fail: a refusal, a malformed number, or a
// message given despite acceptance. The trace adds the case name to each failure.
void checkAccepted(const Case& c) {
    SCOPED_TRACE(c.name);
    Outcome o = read(c.text);
    EXPECT_TRUE(o.accepted);
    EXPECT_EQ(o.numberError, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.log, c.log);
}

// The log's start for three input variables: the count first, then one newVar for each. Variables
// 1 to 3 are then taken, so the first soft variable created afterwards is number 4.
const char* const V3 = "setNInputVars 3; newVar; newVar; newVar";

// A clause is hard when its weight reaches the top: with top 10, weight 9 is soft while 10 and 11
// are hard. Without a top every clause is soft, and under "p cnf" each has weight 1. A soft unit
// marks its own variable, so "4 -3 0" gives "setVarSoft 3 0 4", where 0 stands for the negative
// sign. Other soft clauses get a fresh variable: "5 1 2 0" creates variable 4 with weight 5 and
// adds "1 2 -4".
TEST(HeaderFormat, AcceptedInstancesMakeTheseCalls) {
    const std::string v3 = V3;
    // Shared by the cases that spell the same two clauses with different spacing, comments and
    // line breaks. Each must give the same calls, which shows that clause layout does not matter
    // under a header.
    const std::string hard10 = v3 + "; addClause 1 2";
    // A second soft unit on a variable that is already soft cannot reuse it: after "3 -1 0", the
    // clause "4 -1 0" creates variable 4 and becomes "-1 -4". The cases with huge numbers check
    // both sides of each limit, so a weight that wrapped around or was cut to 64 bits would show
    // up as a wrong weight or as a soft clause turned hard.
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
        // The header is one line: blank space before its end is no top, and
        // the next line's first number is a weight, not the top.
        {"blank before the line end: no top weight, every clause soft",
         "p wcnf 3 2 \n10 1 0\n3 2 0\n", (v3 + "; isSoft 1; setVarSoft 1 1 10; isSoft 2; setVarSoft 2 1 3")},
        {"tab before the line end: no top weight",
         "p wcnf 3 2\t\n10 1 0\n3 2 0\n", (v3 + "; isSoft 1; setVarSoft 1 1 10; isSoft 2; setVarSoft 2 1 3")},
        {"blank and DOS line end: no top weight",
         "p wcnf 3 2 \r\n10 1 0\r\n3 2 0\r\n", (v3 + "; isSoft 1; setVarSoft 1 1 10; isSoft 2; setVarSoft 2 1 3")},
        {"blanks around the top on its line", "p wcnf 3 2 \t10 \r\n10 1 0\n3 2 0\n",
         (v3 + "; addClause 1; isSoft 2; setVarSoft 2 1 3")},
        {"cnf header with blanks before its line end", "p cnf 3 1 \t\n1 0\n", (v3 + "; isSoft 1; setVarSoft 1 1 1")},
        {"DOS line ends: no top weight after the clause count",
         "p wcnf 3 2\r\n10 1 0\r\n5 2 3 0\r\n",
         (v3 + "; isSoft 1; setVarSoft 1 1 10; newSoftVar 1 0 5 = 4; addClause 2 3 -4")},
        {"weight just below the top is soft, above is hard",
         "p wcnf 3 2 10\n9 1 0\n11 2 0\n", (v3 + "; isSoft 1; setVarSoft 1 1 9; addClause 2")},
        {"comments, blank lines, tabs and carriage returns between items",
         "c first\n\n  c indented comment\np wcnf 3 2 10\r\nc between\n\t10\t1 \t 2 0\r\n\n4 -3 0 c",
         (hard10 + "; isSoft 3; setVarSoft 3 0 4")},
        {"line structure of clauses is free", "p wcnf 3 2 10\n10 1\n2 0 4\n-3\n0", (hard10 + "; isSoft 3; setVarSoft 3 0 4")},
        {"weights beyond 32 bits are kept whole",
         "p wcnf 3 2\n4294967296 1 0\n4611686018427387904 2 0\n",
         (v3 + "; isSoft 1; setVarSoft 1 1 4294967296; isSoft 2; setVarSoft 2 1 4611686018427387904")},
        {"weight 0 is handed on", "p wcnf 3 1 10\n0 2 0\n", (v3 + "; isSoft 2; setVarSoft 2 1 0")},
        {"hard clauses without literals and with duplicates",
         "p wcnf 3 2 10\n10 0\n12 1 1 -1 0\n", (v3 + "; addClause; addClause 1 1 -1")},
        {"zero variables, zero clauses", "p wcnf 0 0\n", "setNInputVars 0"},
        {"empty instance without a final line feed", "p wcnf 0 0", "setNInputVars 0"},
        {"empty instance ending in a carriage return", "p wcnf 0 0\r", "setNInputVars 0"},
        {"empty cnf instance without a final line feed", "p cnf 0 0", "setNInputVars 0"},
        {"top at the end of the input", "p wcnf 0 0 10", "setNInputVars 0"},
        {"weight -0 is 0", "p wcnf 3 2 10\n-0 1 0\n-00 2 0\n",
         (v3 + "; isSoft 1; setVarSoft 1 1 0; isSoft 2; setVarSoft 2 1 0")},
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
    // The checks inside are non-fatal, so one failing case does not keep the later ones from
    // running.
    for (const Case& c : cases) checkAccepted(c);
}

// A text that must be refused for a reason other than a malformed number. The message is compared
// in full, including its leading "o " and closing line feed, and the log shows how far the reader
// had got.
struct Rejected {
    const char* name;
    std::string text;
    std::string err;  // exact message on standard error
    std::string log;  // calls made before the rejection
};

// The reader refuses the text with exactly the message, after exactly the calls.
void checkRejected(const Rejected& c) {
    SCOPED_TRACE(c.name);
    // A malformed number would leave err empty and numberError nonzero, so a text refused in that
    // other way fails here instead of passing as a plain rejection.
    Outcome o = read(c.text);
    EXPECT_FALSE(o.accepted);
    EXPECT_EQ(o.numberError, 0);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.log, c.log);
}

// Under a header, calls are made while the text is being read, so a late error leaves earlier
// calls in the log. With one clause declared and two present, both appear before the count
// mismatch is reported. The variable count is handed on before the clause count is examined: a
// clause count that is too large still leaves the three variables in the log, while a bad variable
// count leaves it empty.
TEST(HeaderFormat, RejectedInstances) {
    const std::string v3 = V3;
    // Two spellings here matter to the compiler. The literal is split after "\x80" because the "c"
    // that follows is a hexadecimal digit and would be taken into the escape. The text with a NUL
    // byte is built with its length, 12, since a plain C string would end at that byte.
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
        // The header is one line with at most the numbers of its form.
        {"wcnf header with a number after the top", "p wcnf 2 1 10 1\n10 1 0\n",
         "o PARSE ERROR! The \"p\" header line goes on after its last number: 1.\n", "setNInputVars 2; newVar; newVar"},
        {"cnf header with a third number", "p cnf 3 1 2\n1 0\n",
         "o PARSE ERROR! The \"p\" header line goes on after its last number: 2.\n", v3},
        {"comment on the header line", "p wcnf 3 1 10 c top\n10 1 0\n",
         "o PARSE ERROR! The \"p\" header line goes on after its last number: c.\n", v3},
        {"header line ending before its clause count", "p cnf 3\n1 0\n",
         "o PARSE ERROR! The \"p\" header line ends before its number of clauses.\n", v3},
        {"header line ending before its variable count", "p wcnf \r\n3 1 10\n10 1 0\n",
         "o PARSE ERROR! The \"p\" header line ends before its number of variables.\n", ""},
        // Bytes that are no printable text are named, not printed raw.
        {"non-ASCII byte in the keyword", "p \x80" "cnf 3 0\n", "o PARSE ERROR! Unexpected char: byte 0x80\n", ""},
        {"control byte in the keyword", "p w\x01nf 3 0\n", "o PARSE ERROR! Unexpected char: byte 0x01\n", ""},
        {"NUL byte after the header's numbers", std::string("p cnf 3 0 \0\n", 12),
         "o PARSE ERROR! The \"p\" header line goes on after its last number: byte 0x00.\n", v3},
    };
    // Each case is parsed into its own instance, so the expected logs do not depend on the order
    // of the table.
    for (const Rejected& c : cases) checkRejected(c);
}

// Covers bytes that cannot belong to the number being read. A number must be followed by blank
// space or the end of input, so "2-3" fails at the "-" instead of giving the literals 2 and -3. A
// lone "-" fails at the byte after it.
TEST(HeaderFormat, MalformedNumbersAreReportedWithTheirByte) {
    // Bytes are expected as unsigned values: 0xc3 is 195, not a negative number, and so cannot be
    // confused with EOF.
    struct NumberCase {
        const char* text;
        int byte;
    } cases[] = {
        {"p wcnf 3 1 10\nh 1 0\n", 'h'},          // a hard-clause mark of the other format
        {"p wcnf 3 1 10\n5 1 x 0\n", 'x'},
        {"p cnf three 1\n", 't'},
        {"p cnf 3", EOF},                          // the clause count is looked for past the end
        {"p cnf 3 1\n1 2", EOF},                   // clause cut short
        {"p cnf 3 1\n1 - 2 0\n", ' '},
        // A number ends at blank space or at the end of the input.
        {"p cnf 3 1\n1 2-3 0\n", '-'},             // not the literals 2 and -3
        {"p wcnf 3 1\n5-1 0\n", '-'},              // not weight 5 on -1
        {"p wcnf 3 1 10\n5+1 0\n", '+'},
        {"p cnf 3 1\n1 2x 0\n", 'x'},
        {"p cnf 3 1\n1 0x\n", 'x'},
        {"p cnf 3x 1\n", 'x'},
        {"p wcnf 3 1 10-2\n", '-'},
        {"p wcnf 3 1 10\n5x 1 0\n", 'x'},
        {"p wcnf 3 1 10\n123456789012345678901234-1 0\n", '-'},  // a weight of the 128-bit path
        {"p cnf 3 1\n1 2\xc3 0\n", 0xc3},
    };
    // Only the reported byte is compared here. The calls made before the error are left out of the
    // check, since under a header some have already happened.
    for (const NumberCase& c : cases) {
        Outcome o = read(c.text);
        EXPECT_EQ(o.numberError, c.byte) << c.text;
    }
}

// Calls parse directly, because read() drops the message of a malformed number and keeps just its
// byte. Unlike the other refusals under a header, these messages have no leading "o ".
TEST(HeaderFormat, MalformedNumberGivesItsMessage) {
    // Several texts put the bad byte after the one declared clause, which shows that reading goes
    // on to the end of the input after the count is met. Of a multi-byte character only the first
    // byte is named. The text is a std::string so that the NUL case keeps its 15th byte.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"p wcnf 3 1 10\nh 1 0\n", "PARSE ERROR! Unexpected char: h\n"},
        {"p cnf 3 1\n1 2", "PARSE ERROR! Unexpected char: end of file\n"},
        // Bytes that are no printable text are named, never printed raw.
        {std::string("p cnf 1 1\n1 0\n\0", 15), "PARSE ERROR! Unexpected char: byte 0x00\n"},
        {"p cnf 1 1\n1 0\n\xc3\xa9", "PARSE ERROR! Unexpected char: byte 0xc3\n"},
        {"p cnf 1 1\n1 -\n0\n", "PARSE ERROR! Unexpected char: byte 0x0a\n"},
        {"p cnf 1 1\n1 0\x7f\n", "PARSE ERROR! Unexpected char: byte 0x7f\n"},
    };
    for (const auto& c : cases) {
        RecordingInstance inst;
        Arvok::StreamBuffer in(c.text.data(), c.text.size());
        const Input::ReadResult r = inst.parse(in);
        // The status is checked along with the message, so the right text under a different kind
        // of error does not pass.
        EXPECT_EQ(r.status, Input::ReadStatus::MalformedNumber) << c.text;
        EXPECT_EQ(r.message, c.message) << c.text;
    }
}

// Without a header the number of variables is known only once the whole text has been read, yet it
// must be handed over before any clause. In "4 1 0" followed by "h -3 0", variable 3 first appears
// on the last line, and still the log opens with three variables. Clauses then follow in file
// order, with the same soft-variable rules as under a header.
TEST(HeaderlessFormat, AcceptedInstancesMakeTheseCalls) {
    const std::string v3 = V3;
    // The expected count is the largest variable seen, so each text that shares the v3 prefix must
    // mention variable 3 and nothing above it. A text without clauses gives a count of 0 and no
    // newVar.
    const Case cases[] = {
        {"hard and soft clauses in file order, variables first",
         "c comment\nh 1 -2 0\n5 2 3 0\n3 -1 0\n",
         (v3 + "; addClause 1 -2; newSoftVar 1 0 5 = 4; addClause 2 3 -4; isSoft 1; setVarSoft 1 0 3")},
        {"the largest variable may come last",
         "4 1 0\nh -3 0\n", (v3 + "; isSoft 1; setVarSoft 1 1 4; addClause -3")},
        {"weight 0, empty soft clause and empty hard clause",
         "0 3 0\n7 0\nh 0\n", (v3 + "; isSoft 3; setVarSoft 3 1 0; newSoftVar 1 0 7 = 4; addClause -4; addClause")},
        {"blank space of every kind, comments anywhere between clauses",
         "\r\n\tc x\nh\t1\v\f2 0 c tail\n 1 -3 \t0\r\n\n",
         (v3 + "; addClause 1 2; isSoft 3; setVarSoft 3 0 1")},
        {"two clauses on one line", "h 1 0 5 -3 0\n", (v3 + "; addClause 1; isSoft 3; setVarSoft 3 0 5")},
        {"weight -0 is 0, as under a header", "-0 1 0\n-00 2 0\nh 3 0\n",
         (v3 + "; isSoft 1; setVarSoft 1 1 0; isSoft 2; setVarSoft 2 1 0; addClause 3")},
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
    // Lines are counted from 1, including comments and blank lines. A missing 0 is reported at the
    // line where its clause starts, even if the break is noticed at the next line or at the end of
    // the input.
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
        // Every clause is one line: a line without its 0 is not joined with the next.
        {"hard line without its 0 before another clause", "h 1 2\n1 -1 0\n",
         "o PARSE ERROR! Missing terminating 0 of the clause starting at line 1.\n", ""},
        {"soft line without its 0 before another clause", "c x\n1 1 2\n1 -1 0\n",
         "o PARSE ERROR! Missing terminating 0 of the clause starting at line 2.\n", ""},
        {"mark alone on its line", "h 1 0\nh\n1 0\n",
         "o PARSE ERROR! Missing terminating 0 of the clause starting at line 2.\n", ""},
        {"weight alone on its line", "5\n1 0\n", "o PARSE ERROR! Missing terminating 0 of the clause starting at line 1.\n",
         ""},
        {"line numbers count leading comments and blank lines", "c a\n\n  c b\r\n\nh 1 2\n",
         "o PARSE ERROR! Missing terminating 0 of the clause starting at line 5.\n", ""},
        {"DOS line without its 0", "h 1 0\r\n3 1 2\r\n4 2 0\r\n",
         "o PARSE ERROR! Missing terminating 0 of the clause starting at line 2.\n", ""},
        {"negative weight -1", "-1 1 0\n", "o PARSE ERROR! Negative weight at line 1.\n", ""},
        {"negative weight beyond 64 bits", "-100000000000000000000 1 0\n", "o PARSE ERROR! Negative weight at line 1.\n",
         ""},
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
    // checkRejected also wants numberError to be 0, so in this format a stray byte such as the "x"
    // in "h 1 x 0" must come back as a message with its line, not as a malformed number.
    for (const Rejected& c : cases) checkRejected(c);
}

// `prefix`, a comment line that pads it so that `text` begins `split` bytes
// before the end of the first read block, then `text`. (Bytes in memory are
// read in blocks of exactly StreamBuffer::BlockSize.)
std::string splitAtBlockEnd(const std::string& prefix, size_t split, const std::string& text) {
    // Prefix and padding together fill the block except for its last `split` bytes. With the
    // 11-byte prefix "p wcnf 1 1\n" and a split of 3, the padding is BlockSize - 14. The sum of
    // split and prefix must stay at least 2 below BlockSize, as the sizes are unsigned and would
    // wrap.
    const size_t padding = Arvok::StreamBuffer::BlockSize - split - prefix.size();
    // The "c" and the line feed take two bytes of the padding, hence the -2. Both formats skip the
    // resulting comment line, so it changes no calls but does add one to the line numbers in
    // messages.
    return prefix + "c" + std::string(padding - 2, 'x') + "\n" + text;
}

// A number whose digits lie in two blocks must give the same value, limit check and error as one
// read from a single block. The values sit at the limits, 2^64 - 1 against 2^64 for instance,
// where losing or repeating one digit at the boundary would change the result.
TEST(Formats, NumbersSplitAcrossReadBlocksAreReadWhole) {
    const std::string v1 = "setNInputVars 1; newVar";
    struct Split {
        const char* name;
        std::string prefix;  // lines before the padding
        std::string text;    // the line that straddles the block end
        // For the 20-digit 2^64, a split of 1 leaves 19 digits for the next block, 19 leaves the
        // last digit, and 20 ends the block exactly after the number. With three leading zeros, a
        // split of 3 puts nothing but zeros in the first block.
        std::vector<size_t> splits;  // bytes of `text` in the first block
        bool accepted;
        std::string result;  // the calls when accepted, the message when rejected
    } cases[] = {
        {"header-less weight of 2^64", "", "18446744073709551616 1 0\n", {1, 2, 9, 10, 11, 18, 19, 20}, false,
         "o PARSE ERROR! Weight larger than 18446744073709551615 at line 2.\n"},
        {"header-less weight of 2^64 after leading zeros", "", "00018446744073709551616 1 0\n", {2, 3, 4, 12}, false,
         "o PARSE ERROR! Weight larger than 18446744073709551615 at line 2.\n"},
        {"header-less weight of 2^64 - 1", "", "18446744073709551615 1 0\n", {1, 10, 19}, true,
         v1 + "; isSoft 1; setVarSoft 1 1 18446744073709551615"},
        {"header-less variable of 2^31", "", "h 2147483648 0\n", {3, 7, 11}, false,
         "o PARSE ERROR! Variable number larger than 2147483647 at line 2.\n"},
        {"header-less sign glued to a literal", "", "5 1-1 0\n", {3}, false,
         "o PARSE ERROR! Unexpected char '-' at line 2.\n"},
        {"weight of 2^64 under a header", "p wcnf 1 1\n", "18446744073709551616 1 0\n", {1, 10, 19, 20}, false,
         "o PARSE ERROR! The weight of a soft clause is larger than 18446744073709551615.\n"},
        {"weight of 2^64 - 1 under a header", "p wcnf 1 1\n", "18446744073709551615 1 0\n", {1, 10, 19}, true,
         v1 + "; isSoft 1; setVarSoft 1 1 18446744073709551615"},
        {"literal beyond 32 bits under a header", "p cnf 1 1\n", "4294967297 0\n", {1, 5, 9}, false,
         "o PARSE ERROR! A literal beyond the 32-bit range names a variable outside 1..1 declared in the header.\n"},
    };
    for (const Split& c : cases) {
        for (size_t split : c.splits) {
            // The trace names the split as well as the case, since one text is run at several
            // positions and may fail at just one of them.
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(split) + " bytes in the first block");
            const std::string text = splitAtBlockEnd(c.prefix, split, c.text);
            Outcome o = read(text);
            EXPECT_EQ(o.accepted, c.accepted);
            // The one expected string is compared with the log or with the message, depending on
            // what the case expects, not on what the reader did.
            EXPECT_EQ(c.accepted ? o.log : o.err, c.result);
        }
    }
    // Under a header a sign glued to a number at the block end is a malformed number too.
    EXPECT_EQ(read(splitAtBlockEnd("p wcnf 1 1\n", 3, "5 1-1 0\n")).numberError, '-');
    // The first block ends right after the weight 5, so the "-" is the first byte of the next one.
    // The check for a glued sign has to look past the block end to find it.
    EXPECT_EQ(read(splitAtBlockEnd("p wcnf 1 1\n", 1, "5-1 0\n")).numberError, '-');
}

// Checks the clauses a reader hands over against those of the generator:
// clause k has k % 5 literals over variables derived from k, hard when k % 3
// == 0, else soft of weight k + 1.
class GeneratedInstanceCheck final : public Input::WcnfSink {
public:
    // Bounds the variables: the remainder plus 1 lies in 1..1000, so 0, which ends a clause in the
    // text, cannot come up as a literal.
    static constexpr int Vars = 1000;
    // Depends on k alone, so the writer of the text and the check can each rebuild the same clause
    // without storing it. For k = 4 the literals are 29, -42, 55 and -68.
    static std::vector<int> clause(uint64_t k) {
        std::vector<int> c;
        for (uint64_t i = 0; i < k % 5; i++) {
            // The steps of 13 add at most 39 within a clause, well below Vars, so the variables of
            // one clause all differ.
            const int v = static_cast<int>((k * 7 + i * 13) % Vars) + 1;
            // Signs alternate along the clause, starting positive for even k and negative for odd
            // k.
            c.push_back((k + i) % 2 ? -v : v);
        }
        // Clause 0 would otherwise be empty, so it is the one exception to the k % 5 length. The
        // other multiples of 5 stay empty and test clauses without literals.
        if (k == 0) c.push_back(Vars);  // the largest variable occurs
        return c;
    }
    static bool hard(uint64_t k) { return k % 3 == 0; }

    // Counts the clauses received and at the same time gives the index of the next one, so each
    // clause is checked against its place in the file.
    uint64_t clauses = 0;
    uint64_t mismatches = 0;
    // Meaningful only when mismatches is above 0; its starting value of 0 is also a valid clause
    // index.
    uint64_t firstMismatch = 0;
    unsigned vars = 0;

    void inputVariables(unsigned n) override { vars = n; }
    // A hard clause has no weight to compare; the 0 passed here is ignored by check().
    void hardClause(const std::vector<int>& literals) override { check(literals, true, 0); }
    void softClause(std::vector<int>& literals, uint64_t weight) override { check(literals, false, weight); }

private:
    void check(const std::vector<int>& literals, bool isHard, uint64_t weight) {
        const uint64_t k = clauses++;
        // The literals must agree in order as well as in value. Each soft clause has its own
        // weight, k + 1, so two soft clauses that changed places are noticed even if their
        // literals are equal.
        const bool same = literals == clause(k) && isHard == hard(k) && (isHard || weight == k + 1);
        // The post-increment gives the count before this mismatch, so the index is recorded for
        // the first one only. Counting instead of failing on the spot keeps a broken run from
        // printing a message for every clause.
        if (!same && mismatches++ == 0) firstMismatch = k;
    }
};

TEST(HeaderlessFormat, MillionsOfStoredLiteralsAreHandedOverUnchanged) {
    // More than 1.6 million stored literals (with the clauses' closing 0s and
    // marks): the store's chunks grow to their largest size and several of
    // those are filled, and every one is read back.
    constexpr uint64_t Clauses = 700000;
    std::string text;
    // An estimate that saves regrowth while the text is built; the string would still grow if a
    // line needed more.
    text.reserve(Clauses * 24);
    uint64_t stored = 0;
    for (uint64_t k = 0; k < Clauses; k++) {
        // Weights start at 1 because k + 1 is written, which matches what check() expects. For k =
        // 4 the line is "5 29 -42 55 -68 0".
        text += GeneratedInstanceCheck::hard(k) ? "h" : std::to_string(k + 1);
        for (int l : GeneratedInstanceCheck::clause(k)) {
            text += ' ';
            text += std::to_string(l);
        }
        text += " 0\n";
        // Counts the literals, one closing 0 per clause and one mark per hard clause. The lengths
        // 0 to 4 average 2, so the total is 1400001 + 700000 + 233334 = 2333335.
        stored += GeneratedInstanceCheck::clause(k).size() + 1 + (GeneratedInstanceCheck::hard(k) ? 1 : 0);
    }
    // Guards the test itself: if the generator were changed to give fewer literals, the store
    // might no longer be filled as far as intended. ASSERT ends the test before the parse.
    ASSERT_GT(stored, 1600000u);
    GeneratedInstanceCheck check;
    Arvok::StreamBuffer in(text.data(), text.size());
    // Goes to readWcnf with the checking sink instead of a RecordingInstance, so no log text is
    // built for 700000 clauses.
    const Input::ReadResult r = Input::readWcnf(in, check);
    EXPECT_TRUE(r.accepted()) << r.message;
    EXPECT_EQ(check.vars, unsigned(GeneratedInstanceCheck::Vars));
    // Needed besides the mismatch count: clauses missing from the end would cause no mismatch, as
    // check() would simply not be called for them.
    EXPECT_EQ(check.clauses, Clauses);
    EXPECT_EQ(check.mismatches, 0u) << "first at clause " << check.firstMismatch;
}

// Calls the method without any parsing, so the log has no setNInputVars. The returned literal is
// the unit's own when its variable can be made soft, otherwise the positive literal of the fresh
// variable whose negation joins the clause.
TEST(AddWeightedClause, ReturnsTheSoftLiteral) {
    RecordingInstance inst;
    // Takes the numbers 1 to 3, which fixes the fresh variables in the calls below at 4, 5 and 6.
    for (int i = 0; i < 3; i++) inst.newVar(true);
    EXPECT_EQ(inst.addWeightedClause({-2}, 4), -2);       // the variable itself becomes soft
    // The clause becomes "-2 -4", so variable 4 can be true only if -2 holds.
    EXPECT_EQ(inst.addWeightedClause({-2}, 5), 4);        // already soft: a fresh variable
    // With two literals no existing variable can stand for the clause, so isSoft is not asked and
    // a new variable is created at once.
    EXPECT_EQ(inst.addWeightedClause({1, 3}, 6), 5);
    // The added clause is just "-6", which forces the returned literal to be false, as fits a
    // clause that cannot be satisfied.
    EXPECT_EQ(inst.addWeightedClause({}, 7), 6);
    // Compares all calls at once, including the order within each clause: the soft variable is
    // created before the clause that uses it is added.
    EXPECT_EQ(inst.log,
              "newVar; newVar; newVar; isSoft 2; setVarSoft 2 0 4; isSoft 2; newSoftVar 1 0 5 = 4; addClause -2 -4; "
              "newSoftVar 1 0 6 = 5; addClause 1 3 -5; newSoftVar 1 0 7 = 6; addClause -6");
}

}  // namespace
