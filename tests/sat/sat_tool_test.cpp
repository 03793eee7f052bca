// The arvok program seen from outside: exit statuses, the answer and model
// lines, compressed input, malformed formulas (one defect per fixture),
// command-line errors, --help, and DRAT proofs checked by an independent RUP
// checker.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>

#include "tests/sat/cnf_support.h"

using namespace sattest;

namespace {

// Both macros must come from the build as string literals. The program path is only executed
// through the shell, and the fixture path reaches into the source tree, so the tests don't depend
// on the working directory.
const std::string program = ARVOK_PROGRAM;
const std::string fixtures = std::string(VELMORA_SOURCE_DIR) + "/tests/sat/fixtures";

// Single quotes stop the shell from expanding anything inside, so paths with spaces or dollar
// signs survive. A single quote within the string would end the quoting early, so callers must
// pass strings without one.
std::string quote(const std::string& s) { return "'" + s + "'"; }

// The arguments are shell text, not one word: callers can pass several options, nothing at all, or
// a redirection such as "- < file". File names therefore have to go through quote() before they
// get here.
int runArvok(const std::string& args, std::string* out = nullptr, std::string* err = nullptr) {
    return runCommand(quote(program) + " " + args, out, err);
}

// A closing line end adds no empty last line, and a last line without one is still returned. Empty
// text gives an empty vector. Blank lines in the middle are kept, so parseOutput reports them as
// unexpected.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) result.push_back(line);
    return result;
}

// Checks the output lines of a run against the SAT competition format and
// returns the answer; for a satisfiable answer `model` receives the values.
// Any fault of the format is reported through gtest.
Answer parseOutput(const std::string& out, int vars, std::vector<bool>& model) {
    // Only non-fatal EXPECT checks can be used in here, since gtest's ASSERT macros return without
    // a value and this function returns an Answer. Parsing thus goes on after a fault, and the
    // code below has to stay in bounds on bad input. Unknown is the result both for "s UNKNOWN"
    // and for output with no status line; the count of status lines tells these apart.
    Answer answer = Answer::Unknown;
    int statusLines = 0;
    bool ended = false;
    // Counts how often each variable is named. Index v belongs to variable v and index 0 stays
    // unused, the same layout satisfies() expects of the model.
    std::vector<int> seen(vars + 1, 0);
    // Overwrites whatever an earlier run left, so callers can reuse one vector for several runs.
    // After an answer without model lines it holds false throughout.
    model.assign(vars + 1, false);
    for (const std::string& line : lines(out)) {
        EXPECT_LE(line.size(), 80u) << "line too long: " << line;
        if (line.rfind("c ", 0) == 0 || line == "c") continue;
        if (line.rfind("s ", 0) == 0) {
            statusLines++;
            if (line == "s SATISFIABLE")
                answer = Answer::Sat;
            else if (line == "s UNSATISFIABLE")
                answer = Answer::Unsat;
            else
                EXPECT_EQ(line, "s UNKNOWN");
            continue;
        }
        if (line.rfind("v", 0) == 0) {
            // The answer is set only by a status line already read, so this also enforces the
            // order: the "s" line has to come before the first "v" line.
            EXPECT_EQ(answer, Answer::Sat) << "model line without a satisfiable answer";
            EXPECT_FALSE(ended) << "model line after the closing 0";
            std::istringstream words(line.substr(1));
            int lit;
            while (words >> lit) {
                EXPECT_FALSE(ended) << "literal after the closing 0";
                // Reading continues after the 0 so that anything behind it on the same line is
                // noticed: for "v 1 -2 0 3" the literal 3 meets ended == true and fails the check
                // above.
                if (lit == 0) {
                    ended = true;
                    continue;
                }
                int v = std::abs(lit);
                EXPECT_LE(v, vars) << "model names an undeclared variable";
                // Keeps the two vectors below from being indexed past vars after the fault has
                // been reported.
                if (v > vars) continue;
                seen[v]++;
                model[v] = lit > 0;
            }
            // The extraction loop stops either at the end of the line, which sets eof, or at a
            // word that is no integer, which leaves text unread. In "v 1 x 0" it stops at x
            // without eof, and the line is reported.
            EXPECT_TRUE(words.eof()) << "not a literal in: " << line;
            continue;
        }
        ADD_FAILURE() << "unexpected output line: " << line;
    }
    EXPECT_EQ(statusLines, 1) << out;
    if (answer == Answer::Sat) {
        EXPECT_TRUE(ended) << "the model does not end with 0";
        // Exactly once, for every declared variable: 0 means the model leaves one out, even one
        // that occurs in no clause, and 2 means a repeat, whose later sign would have silently
        // overwritten the earlier one in model.
        for (int v = 1; v <= vars; v++) EXPECT_EQ(seen[v], 1) << "variable " << v << " appears " << seen[v] << " times";
    }
    return answer;
}

// gtest constructs a new fixture object for each test, so every test has its own directory and
// equal file names in different tests can't collide. Within one test, writing the same name again
// replaces the file.
class ArvokTool : public ::testing::Test {
protected:
    TempDir tmp;

    // Returns the bare path, which suits readFile and writeFile; it still needs quote() before it
    // goes into a command.
    std::string write(const std::string& name, const Cnf& f) {
        std::string path = tmp.path(name);
        writeFile(path, toDimacs(f));
        return path;
    }
};

TEST_F(ArvokTool, AnswersExitStatusesAndModelLines) {
    std::mt19937_64 rng(3);
    // Enough variables that the model spans several lines; variable 300 is
    // declared but used in no clause, and must still be in the model.
    Cnf sat = randomKSat(rng, 299, 900);
    // The generator was asked for 299 variables, so raising the count afterwards declares variable
    // 300 without adding it to a clause. The ratio of about 3 clauses per variable is far below
    // the threshold near 4.26, where random 3-SAT is almost surely satisfiable.
    sat.vars = 300;
    struct Case {
        std::string name;
        Cnf f;
        std::string options;
        Answer expected;
    } cases[] = {
        {"sat", sat, "", Answer::Sat},
        {"unsat", pigeonhole(4), "", Answer::Unsat},
        {"empty", Cnf{0, {}}, "", Answer::Sat},
        {"empty-clause", Cnf{2, {{1, 2}, {}}}, "", Answer::Unsat},
        {"unknown", pigeonhole(9), "-conflicts=0", Answer::Unknown},
    };
    // The "empty" case has no variables, so its model consists of the closing 0 alone, which
    // parseOutput still demands. The "unknown" case gets a budget of zero conflicts on a formula
    // that needs search, so the run must give up and exit with 0.
    for (auto& c : cases) {
        std::string out, err;
        int status = runArvok(c.options + " " + quote(write(c.name + ".cnf", c.f)), &out, &err);
        // The enumerators of Answer are the exit statuses themselves: 10, 20 and 0. The status is
        // compared separately from the printed answer below, so a disagreement between the two
        // shows up.
        EXPECT_EQ(status, int(c.expected)) << c.name << "\n" << err;
        std::vector<bool> model;
        EXPECT_EQ(parseOutput(out, c.f.vars, model), c.expected) << c.name;
        if (c.expected == Answer::Sat) { EXPECT_TRUE(satisfies(c.f, model)) << c.name << ": the model violates a clause"; }
    }
    // Reads the file that the "sat" case of the loop left in the directory, so this has to stay
    // after the loop and the case has to keep its name.
    std::string out;
    runArvok("-no-model " + quote(tmp.path("sat.cnf")), &out);
    EXPECT_EQ(out.find("\nv"), std::string::npos) << "-no-model still printed the model";
}

TEST_F(ArvokTool, PortfolioThreadsGiveTheSameAnswers) {
    std::mt19937_64 rng(17);
    const Cnf sat = randomKSat(rng, 120, 400);
    const Cnf unsat = pigeonhole(6);
    const std::string satPath = write("portfolio-sat.cnf", sat);
    const std::string unsatPath = write("portfolio-unsat.cnf", unsat);
    // One thread is included so that the option itself is covered without a second solver thread.
    // The model may differ between thread counts, so it is checked against the clauses instead of
    // being compared with an earlier one.
    for (int threads : {1, 2, 4}) {
        const std::string opt = "-nthreads=" + std::to_string(threads) + " ";
        std::string out, err;
        EXPECT_EQ(runArvok(opt + quote(satPath), &out, &err), int(Answer::Sat)) << threads << "\n" << err;
        std::vector<bool> model;
        EXPECT_EQ(parseOutput(out, sat.vars, model), Answer::Sat) << threads;
        EXPECT_TRUE(satisfies(sat, model)) << threads << " threads: the model violates a clause";
        EXPECT_EQ(runArvok(opt + quote(unsatPath), &out, &err), int(Answer::Unsat)) << threads << "\n" << err;
        EXPECT_EQ(parseOutput(out, unsat.vars, model), Answer::Unsat) << threads;
    }
    std::string err;
    // The formula is unsatisfiable, so a run that ignored the conflict between the two options
    // would end with 20. Status 1 shows that the combination was refused as a command-line error.
    EXPECT_EQ(runArvok("-nthreads=2 -proof=" + quote(tmp.path("p.drat")) + " " + quote(unsatPath), nullptr, &err), 1)
        << "a proof cannot come from the portfolio";
}

TEST_F(ArvokTool, AcceptsTheUsualVariationsOfTheFormat) {
    struct Case {
        const char* name;
        const char* text;
        Answer expected;
    } cases[] = {
        {"crlf-line-ends", "c made on another system\r\np cnf 2 2\r\n1 2 0\r\n-1 0\r\n", Answer::Sat},
        {"tabs-and-spaces", "p\tcnf\t2  3 \n\t1\t-2 0\n  -1 0\n2 0\n", Answer::Unsat},
        {"clause-over-two-lines", "p cnf 3 2\n1 2\n3 0 -1 0\n", Answer::Sat},
        {"comments-between-clauses", "p cnf 2 2\nc one\n1 0\nc two\n-1 2 0\nc end", Answer::Sat},
        {"satlib-end-marker", "p cnf 2 2\n1 0\n-1 -2 0\n%\n0\n\n", Answer::Sat},
        {"no-final-line-end", "p cnf 1 2\n1 0\n-1 0", Answer::Unsat},
        {"repeated-and-complementary-literals", "p cnf 2 3\n1 1 -1 0\n2 2 0\n-2 0\n", Answer::Unsat},
        {"comment-before-header", "c first\nc second\np cnf 1 1\n-1 0\n", Answer::Sat},
    };
    // Several expected answers depend on the variation being read correctly. In
    // "satlib-end-marker" the 0 after the % must not count as an empty clause: the two real
    // clauses allow x1 true and x2 false, while an empty clause would make the formula
    // unsatisfiable. In "tabs-and-spaces" the clauses -1 and 2 falsify "1 -2", so losing one of
    // them would turn the answer into satisfiable.
    for (const auto& c : cases) {
        std::string path = tmp.path(std::string(c.name) + ".cnf");
        writeFile(path, c.text);
        std::string out, err;
        EXPECT_EQ(runArvok(quote(path), &out, &err), int(c.expected)) << c.name << "\n" << err;
    }
}

TEST_F(ArvokTool, InterruptAnswersUnknown) {
    // Twelve pigeons in eleven holes must keep the solver busy for longer than the half second
    // before the signal; if it finished earlier, the status would be 20. The formula has 11 * 12 =
    // 132 variables, the count given to parseOutput below.
    std::string file = quote(write("php.cnf", pigeonhole(11)));
    for (const char* sig : {"INT", "TERM"}) {
        std::string out;
        // The shell starts the program in the background, signals it by its process id and takes
        // over its exit status through wait. A program killed by the signal would give 130 or 143
        // here instead of 0. A shell without job control starts background commands with SIGINT
        // ignored, so the INT case also needs the program to install its own handler.
        int status = runCommand(quote(program) + " " + file + " & pid=$!; sleep 0.5; kill -" + sig + " $pid; wait $pid", &out);
        EXPECT_EQ(status, 0) << "SIG" << sig;
        std::vector<bool> model;
        EXPECT_EQ(parseOutput(out, 11 * 12, model), Answer::Unknown) << "SIG" << sig;
        EXPECT_NE(out.find("s UNKNOWN"), std::string::npos) << out;
    }
}

TEST_F(ArvokTool, ReadsCompressedInputByContent) {
    std::mt19937_64 rng(11);
    Cnf f = randomKSat(rng, 60, 230);
    std::string plain = write("formula.cnf", f);
    int plainStatus = runArvok(quote(plain));
    // The plain run is the yardstick for the compressed ones. Without this check, a program that
    // failed in the same way on every input would pass the comparisons.
    ASSERT_TRUE(plainStatus == 10 || plainStatus == 20);
    struct Tool {
        const char* command;
        const char* suffix;
    } tools[] = {{"gzip", ".gz"}, {"xz", ".xz"}, {"bzip2", ".bz2"}};
    std::string missing;
    for (const auto& t : tools) {
        // A missing tool is noted and passed over, so the others are still checked. The skip is
        // raised only after the loop, and gtest reports a test with failures as failed even if it
        // also skips.
        if (runCommand(std::string("command -v ") + t.command) != 0) {
            missing += std::string(missing.empty() ? "" : ", ") + t.command;
            continue;
        }
        std::string packed = tmp.path(std::string("packed") + t.suffix);
        ASSERT_EQ(runCommand(std::string(t.command) + " -c " + quote(plain) + " > " + quote(packed)), 0);
        std::string out;
        EXPECT_EQ(runArvok(quote(packed), &out), plainStatus) << t.command;
        std::vector<bool> model;
        if (parseOutput(out, f.vars, model) == Answer::Sat) { EXPECT_TRUE(satisfies(f, model)) << t.command; }
        // The same bytes under a misleading name are still recognised.
        std::string renamed = tmp.path(std::string("misnamed-") + t.command + ".cnf");
        ASSERT_EQ(runCommand("cp " + quote(packed) + " " + quote(renamed)), 0);
        EXPECT_EQ(runArvok(quote(renamed)), plainStatus) << t.command << " under a .cnf name";
    }
    if (!missing.empty()) GTEST_SKIP() << "not installed, their compression was not checked: " << missing;
}

TEST_F(ArvokTool, MalformedFormulasAreRejectedWithAClearMessage) {
    struct Case {
        const char* file;
        const char* message;  // part of the error message
    } cases[] = {
        {"no-header.cnf", "line 1: a clause before the header"},
        {"only-comments.cnf", "no header"},
        {"header-keyword-dnf.cnf", "p cnf <variables> <clauses>"},
        {"header-missing-clause-count.cnf", "lacks its number of clauses"},
        {"header-negative-variables.cnf", "number of variables is negative"},
        {"header-trailing-number.cnf", "after the header's clause count"},
        {"header-variables-overflow.cnf", "does not fit 32 bits"},
        {"second-header.cnf", "line 3: a second header"},
        {"literal-out-of-range.cnf", "line 3: literal 4 is out of range: the header declares 3 variables"},
        {"literal-overflow.cnf", "line 3: a literal that does not fit 32 bits"},
        {"letter-in-clause.cnf", "line 3: unexpected 'x'"},
        {"sign-without-digits.cnf", "PARSE ERROR! Unexpected char: "},
        {"missing-final-zero.cnf", "the last clause is not ended by 0"},
        {"more-clauses-than-declared.cnf", "declares 1 clauses but the file has 2"},
        {"fewer-clauses-than-declared.cnf", "declares 3 clauses but the file has 2"},
        {"comment-inside-clause.cnf", "line 3: unexpected 'c'"},
        {"decimal-point-in-literal.cnf", "unexpected '.'"},
    };
    for (const auto& c : cases) {
        std::string out, err;
        int status = runArvok(quote(fixtures + "/malformed/" + c.file), &out, &err);
        // Status 3 stands for input that can't be read as a formula, as opposed to 1 for a wrong
        // command line or a file that can't be opened.
        EXPECT_EQ(status, 3) << c.file << "\n" << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.file << ": message was: " << err;
        // Standard output may not contain "s " anywhere, which is stricter than forbidding a
        // status line: a comment line such as "c clauses 3" would fail too.
        EXPECT_EQ(out.find("s "), std::string::npos) << c.file << ": an answer was printed for a malformed formula";
    }

    // Defects that are easier to make than to keep as files.
    std::string nulBytes = tmp.path("nul-bytes.cnf");
    // The length is given explicitly because a string built from a plain literal would end at the
    // first zero byte. The header line with its line end takes 10 bytes, and "1", a space, two
    // zero bytes, a space, "0" and the line end make 7 more, 17 in all. The length has to change
    // with the text.
    writeFile(nulBytes, std::string("p cnf 2 1\n1 \0\0 0\n", 17));
    std::string err;
    EXPECT_EQ(runArvok(quote(nulBytes), nullptr, &err), 3);
    EXPECT_NE(err.find("unexpected byte 0x00"), std::string::npos) << err;
    // A number ends at blank space: a sign or any other byte glued to its
    // digits is refused, never read as the start of the next literal.
    const struct {
        std::string text;
        std::string message;
    } glued[] = {
        {"p cnf 3 1\n1 2-3 0\n", "ERROR! " + tmp.path("glued.cnf") + ": line 2: unexpected '-' right after a number\n"},
        {"p cnf 3 1\n-1+2 0\n", "ERROR! " + tmp.path("glued.cnf") + ": line 2: unexpected '+' right after a number\n"},
        {"p cnf 3 1\n1 2 0x\n", "ERROR! " + tmp.path("glued.cnf") + ": line 2: unexpected 'x' right after a number\n"},
        {std::string("p cnf 3 1\n1 2\0 0\n", 17),
         "ERROR! " + tmp.path("glued.cnf") + ": line 2: unexpected byte 0x00 right after a number\n"},
        {"p cnf 3-1 1\n1 0\n", "ERROR! " + tmp.path("glued.cnf") + ": line 1: unexpected '-' right after a number\n"},
        {"p cnf 3 1\n1 -\n0\n", "PARSE ERROR! Unexpected char: byte 0x0a\n"},
    };
    for (const auto& g : glued) {
        // All cases share one file name because the expected messages were built with that path.
        writeFile(tmp.path("glued.cnf"), g.text);
        std::string out;
        EXPECT_EQ(runArvok(quote(tmp.path("glued.cnf")), &out, &err), 3) << g.text;
        // The whole of standard error is compared, so an additional warning fails as well. The
        // string is reused between runs, which relies on runCommand replacing its contents.
        EXPECT_EQ(err, g.message) << g.text;
        EXPECT_EQ(out.find("s "), std::string::npos) << g.text;
    }
    // A compression that is not read is named, not read as text.
    writeFile(tmp.path("zstd.cnf"), "\x28\xb5\x2f\xfd" "p cnf 1 1\n1 0\n");
    EXPECT_EQ(runArvok(quote(tmp.path("zstd.cnf")), nullptr, &err), 3);
    EXPECT_EQ(err, "ERROR! " + tmp.path("zstd.cnf") +
                       ": cannot read the input (the input is compressed with an unsupported format (zstd))\n");
    // The same bytes through standard input: only the name in the message changes, so the format
    // has to be recognised without a file name or suffix.
    EXPECT_EQ(runArvok("- < " + quote(tmp.path("zstd.cnf")), nullptr, &err), 3);
    EXPECT_EQ(err, "ERROR! standard input: cannot read the input (the input is compressed with an unsupported format (zstd))\n");

    if (runCommand("command -v gzip") != 0) GTEST_SKIP() << "gzip is not installed: a truncated gzip stream was not checked";
    {
        std::mt19937_64 rng(1);
        std::string plain = write("big.cnf", randomKSat(rng, 2000, 8000));
        std::string packed = tmp.path("truncated-gzip.cnf.gz");
        // The cut works only if the compressed formula exceeds 20000 bytes. It has 24000 literals
        // with about 4000 possible values, roughly 12 bits each, so even ideal compression needs
        // well over 30000 bytes. The status of the pipeline is that of head, so gzip ending early
        // on the closed pipe doesn't matter.
        ASSERT_EQ(runCommand("gzip -c " + quote(plain) + " | head -c 20000 > " + quote(packed)), 0);
        std::string out;
        EXPECT_EQ(runArvok(quote(packed), &out, &err), 3) << err;
        EXPECT_NE(err.find("cannot read the input"), std::string::npos) << err;
        EXPECT_EQ(out.find("s "), std::string::npos);
    }
}

TEST_F(ArvokTool, CommandLineErrorsEndWithStatusOne) {
    std::string file = quote(write("small.cnf", Cnf{2, {{1, 2}}}));
    struct Case {
        std::string args;
        const char* message;
    } cases[] = {
        {"-co=1 " + file, "ERROR! value <1> is too small for option \"co\"."},
        {"-K=1 " + file, "ERROR! value <1> is too large for option \"K\"."},
        {"-ccmin-mode=3 " + file, "ERROR! value <3> is too large for option \"ccmin-mode\"."},
        {"-R=1 " + file, "ERROR! value <1> is too small for option \"R\"."},
        {"-no-such-option " + file, "Unknown flag \"-no-such-option\""},
        {"-noluby " + file, "Unknown flag \"-noluby\""},
        {"-proof " + file, "option \"proof\" needs a value"},
        {"-binary-proof " + file, "-binary-proof needs -proof"},
        {"", "no input file given"},
        {file + " " + file, "more than one input file given"},
        {quote(tmp.path("does-not-exist.cnf")), "cannot open the file"},
    };
    // The values lie just outside the ranges that --help prints: co starts at 2, and K excludes
    // its upper bound 1. "-noluby" is refused because the negated form is "-no-luby". In the
    // "-proof" case the file name is a separate argument and must not be taken as the option's
    // value.
    for (const auto& c : cases) {
        std::string out, err;
        EXPECT_EQ(runArvok(c.args, &out, &err), 1) << c.args << "\n" << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.args << ": message was: " << err;
        EXPECT_EQ(out.find("s "), std::string::npos) << c.args;
    }
}

// Every option setting must leave the answers right.
TEST_F(ArvokTool, OptionsChangeTheSearchNotTheAnswers) {
    std::mt19937_64 rng(8);
    Cnf unsat = pigeonhole(5);
    Cnf sat = randomKSat(rng, 120, 480);
    TempDir scratch;
    std::string unsatFile = quote(write("php.cnf", unsat)), satFile = quote(write("random.cnf", sat));
    // Unknown here means that there is nothing to compare with, and the check of the status below
    // is then left out.
    Answer satExpected = referenceSolver().empty() ? Answer::Unknown : referenceAnswer(sat, scratch);
    const char* settings[] = {
        "-luby", "-no-lcm", "-lcm-update", "-chanseok -no-gr", "-ccmin-mode=0", "-ccmin-mode=1", "-phase-saving=0",
        "-rnd-freq=1", "-rnd-freq=0.3 -rnd-seed=7", "-rnd-init", "-no-adapt", "-no-forceunsat", "-phase-restart=2",
        "-fix-phas-rest", "-K=0.5 -R=4.9", "-szLBDQueue=10 -szTrailQueue=10", "-firstReduceDB=0 -incReduceDB=0",
        "-gc-frac=0.001", "-var-decay=0.5 -max-var-decay=0.6", "-luby -rinc=1.5 -luby-factor=1",
    };
    // The pigeonhole formula is unsatisfiable by construction, so 20 is required under every
    // setting. For the random formula, a wrong "satisfiable" is caught by checking the model, but
    // a wrong "unsatisfiable" only by the reference answer.
    for (const char* s : settings) {
        EXPECT_EQ(runArvok(std::string(s) + " " + unsatFile), 20) << s;
        std::string out;
        int status = runArvok(std::string(s) + " " + satFile, &out);
        if (satExpected != Answer::Unknown) { EXPECT_EQ(status, int(satExpected)) << s; }
        std::vector<bool> model;
        if (parseOutput(out, sat.vars, model) == Answer::Sat) { EXPECT_TRUE(satisfies(sat, model)) << s; }
    }
    if (satExpected == Answer::Unknown)
        GTEST_SKIP() << "neither cadical nor minisat is installed: the random formula's answers were not compared";
}

TEST_F(ArvokTool, VersionPrintsTheProjectVersion) {
    for (const char* args : {"--version", "-conflicts=5 --version"}) {
        std::string out, err;
        EXPECT_EQ(runArvok(args, &out, &err), 0) << args << "\n" << err;
        // The version macro is joined to the text at compile time, so it has to be a string
        // literal. The comparison is exact: one line on standard output and nothing on standard
        // error, also when another option comes first.
        EXPECT_EQ(out, "arvok " VELMORA_VERSION "\n") << args;
        EXPECT_EQ(err, "") << args;
    }
    std::string err;
    EXPECT_EQ(runArvok("--help", nullptr, &err), 0);
    EXPECT_NE(err.find("--version"), std::string::npos) << err;
}

TEST_F(ArvokTool, DashReadsStandardInputPlainOrCompressed) {
    std::mt19937_64 rng(12);
    const Cnf sat = randomKSat(rng, 60, 200);
    const std::string satFile = write("sat.cnf", sat), unsatFile = write("unsat.cnf", pigeonhole(4));
    std::string out;
    const int satStatus = runArvok(quote(satFile), &out);
    std::vector<bool> model;
    ASSERT_EQ(parseOutput(out, sat.vars, model), Answer::Sat);
    ASSERT_EQ(satStatus, 10);
    std::string missing;
    for (const char* compressor : {"cat", "gzip -c", "xz -c", "bzip2 -c"}) {
        // Takes the command name up to the first space, "gzip" from "gzip -c". For "cat" find
        // returns npos, and substr then yields the whole word.
        const std::string name = std::string(compressor).substr(0, std::string(compressor).find(' '));
        if (runCommand("command -v " + name + " > /dev/null") != 0) {
            missing += name + " ";
            continue;
        }
        SCOPED_TRACE(compressor);
        std::string err;
        // A pipeline's status is that of its last command, so 10 comes from the solver and not
        // from the compressor.
        EXPECT_EQ(runCommand(std::string(compressor) + " " + quote(satFile) + " | " + quote(program) + " -", &out, &err), 10)
            << err;
        EXPECT_EQ(parseOutput(out, sat.vars, model), Answer::Sat);
        EXPECT_TRUE(satisfies(sat, model));
        EXPECT_EQ(runCommand(std::string(compressor) + " " + quote(unsatFile) + " | " + quote(program) + " -conflicts=100000 -", &out),
                  20);
    }
    // "-" is one file name among the arguments.
    std::string err;
    EXPECT_EQ(runArvok("- " + quote(satFile) + " < " + quote(satFile), nullptr, &err), 1);
    EXPECT_NE(err.find("more than one input file given"), std::string::npos) << err;
    // Empty input counts as a formula without a header, hence status 3, unlike a missing file
    // argument, which gives 1.
    EXPECT_EQ(runArvok("- < /dev/null", nullptr, &err), 3);
    EXPECT_EQ(err, "ERROR! standard input: line 1: no header \"p cnf <variables> <clauses>\"\n");
    if (!missing.empty()) GTEST_SKIP() << "not installed, standard input in their compression was not checked: " << missing;
}

TEST_F(ArvokTool, HelpListsEveryOption) {
    std::string out, err;
    EXPECT_EQ(runArvok("--help", &out, &err), 0);
    EXPECT_EQ(runArvok("-h", nullptr, nullptr), 0);
    // Lines whose exact form the registry fixes, one per kind of option.
    const char* exact[] = {
        "  -K            = <double> (   0 ..    1) (default: 0.8)",
        "  -rnd-freq     = <double> [   0 ..    1] (default: 0)",
        "  -co           = <int32>  [   2 .. imax] (default: 5)",
        "  -ccmin-mode   = <int32>  [   0 ..    2] (default: 2)",
        "  -luby, -no-luby                         (default: off)",
        "  -lcm, -no-lcm                           (default: on)",
    };
    // The help text goes to standard error, so that is the stream to be split.
    std::vector<std::string> helpLines = lines(err);
    for (const char* line : exact)
        EXPECT_NE(std::find(helpLines.begin(), helpLines.end(), line), helpLines.end()) << "missing help line: " << line;
    const char* names[] = {"K", "R", "szLBDQueue", "szTrailQueue", "firstReduceDB", "incReduceDB",
                           "specialIncReduceDB", "minLBDFrozenClause", "chanseok", "co", "minSizeMinimizingClause",
                           "minLBDMinimizingClause", "lcm", "lcm-update", "var-decay", "max-var-decay", "cla-decay",
                           "rnd-freq", "rnd-seed", "ccmin-mode", "phase-saving", "rnd-init", "gc-frac", "gr", "luby",
                           "rinc", "luby-factor", "phase-restart", "fix-phas-rest", "adapt", "forceunsat",
                           "proof", "binary-proof", "conflicts", "model"};
    for (const char* name : names) {
        std::string prefix = std::string("  -") + name;
        bool found = std::any_of(helpLines.begin(), helpLines.end(), [&](const std::string& l) {
            // The character after the name must end it, or "-lcm-update" would pass for "-lcm".
            // Switches are followed by a comma ("-luby, -no-luby") and options with values by a
            // space. A line that equals the prefix is no problem: indexing a string at its size
            // yields the null character, which matches neither.
            return l.rfind(prefix, 0) == 0 && (l[prefix.size()] == ' ' || l[prefix.size()] == ',');
        });
        EXPECT_TRUE(found) << "no help line for -" << name;
    }
    std::string verbose;
    EXPECT_EQ(runArvok("--help-verb", nullptr, &verbose), 0);
    EXPECT_NE(verbose.find("The constant used to force restart"), std::string::npos);
}

// Six clauses per variable is far above the threshold, so nearly every draw is unsatisfiable. Up
// to 24 variables this is confirmed and a satisfiable draw is replaced by the next one; larger
// formulas are returned unconfirmed.
Cnf unsatRandom(std::mt19937_64& rng, int vars) {
    for (;;) {
        Cnf f = randomKSat(rng, vars, vars * 6);
        // The size test comes first so that bruteForce is never called beyond the 24 variables it
        // is limited to.
        if (vars > 24 || bruteForce(f) == Answer::Unsat) return f;
    }
}

TEST_F(ArvokTool, ProofsOfUnsatisfiabilityAreValidRupProofs) {
    std::mt19937_64 rng(99);
    std::vector<std::pair<std::string, Cnf>> cases = {
        {"php-5-4", pigeonhole(4)},
        {"php-6-5", pigeonhole(5)},
        {"parity-12", parityChains(rng, 12, true)},
        {"ordering-6", orderingPrinciple(6)},
        {"random-20", unsatRandom(rng, 20)},
        {"random-60", unsatRandom(rng, 60)},
        {"contradicting-units", Cnf{2, {{1, 2}, {1}, {-1}}}},
        {"empty-clause", Cnf{2, {{1, 2}, {}}}},
    };
    // Units among the input clauses shorten later clauses as they are
    // added: the proof must account for that too.
    Cnf withUnits = pigeonhole(4);
    // The units go in front because only clauses added after them can be shortened. Extra clauses
    // can't make an unsatisfiable formula satisfiable, so 20 is still the right status.
    withUnits.clauses.insert(withUnits.clauses.begin(), {{1}, {-6}});
    cases.push_back({"php-with-units", withUnits});
    // Thousands of conflicts: clause-database reductions and vivification
    // add their deletions and shortened clauses to the proof. Too slow for
    // the sanitizer builds, which keep the proof check of vivified clauses
    // in arvok_solve_test (Solve.LargerRandomInstancesExerciseReductionAndVivification).
    const std::string large = "php-8-7";
    if (!smallScale()) cases.push_back({large, pigeonhole(7)});

    for (const auto& [name, f] : cases) {
        std::string cnf = quote(write(name + ".cnf", f));
        for (bool binary : {false, true}) {
            std::string proofFile = tmp.path(name + (binary ? ".drat.bin" : ".drat"));
            std::string err;
            std::string args = "-proof=" + quote(proofFile) + (binary ? " -binary-proof " : " ") + cnf;
            ASSERT_EQ(runArvok(args, nullptr, &err), 20) << name << "\n" << err;
            std::vector<ProofStep> steps;
            std::string parseError;
            std::string bytes = readFile(proofFile);
            // Each parser accepts its own encoding, so the choice has to follow the option given
            // to the program in the same round.
            bool parsed = binary ? parseBinaryProof(bytes, steps, parseError) : parseTextProof(bytes, steps, parseError);
            ASSERT_TRUE(parsed) << name << (binary ? " (binary)" : " (text)") << ": " << parseError;
            // The lemmas are checked against the formula as generated, not as the solver
            // simplified it, and the proof must reach the empty clause, which is required by
            // default.
            EXPECT_EQ(checkRupProof(f, steps), "") << name << (binary ? " (binary)" : " (text)");
            // Makes sure that the large case does what it is there for: without a deletion step in
            // the proof, clause removal would have gone unchecked.
            if (name == large) {
                EXPECT_TRUE(std::any_of(steps.begin(), steps.end(), [](const ProofStep& s) { return s.deletion; }))
                    << "a long run deleted no clause";
            }
        }
    }
}

TEST_F(ArvokTool, ProofOfASatisfiableRunHoldsOnlyRupLemmas) {
    std::mt19937_64 rng(5);
    Cnf f = randomKSat(rng, 150, 630);
    std::string proofFile = tmp.path("sat.drat");
    std::string out;
    int status = runArvok("-proof=" + quote(proofFile) + " " + quote(write("sat.cnf", f)), &out);
    // With 630 / 150 = 4.2 clauses per variable the formula lies near the threshold, so both
    // answers are accepted and the checks below follow the status.
    ASSERT_TRUE(status == 10 || status == 20);
    std::vector<ProofStep> steps;
    std::string error;
    ASSERT_TRUE(parseTextProof(readFile(proofFile), steps, error)) << error;
    // Every lemma must follow from the formula whatever the answer was; the empty clause is
    // demanded only after status 20.
    EXPECT_EQ(checkRupProof(f, steps, status == 20), "");
    if (status == 10) {
        for (const auto& s : steps) EXPECT_FALSE(!s.deletion && s.lits.empty()) << "empty clause in the proof of a satisfiable formula";
        std::vector<bool> model;
        // The returned answer isn't needed because the status is known; the call fills model and
        // reports faults in the format.
        parseOutput(out, f.vars, model);
        EXPECT_TRUE(satisfies(f, model));
    }
}

TEST_F(ArvokTool, ProofFileThatCannotBeWrittenIsAnError) {
    std::string err;
    // The directory in the path doesn't exist, so the file can't be created. The formula is
    // unsatisfiable, and status 1 instead of 20 shows that the run doesn't deliver an answer
    // without the proof that was asked for.
    EXPECT_EQ(runArvok("-proof=" + quote(tmp.path("no-such-dir/proof")) + " " + quote(write("f.cnf", pigeonhole(3))), nullptr, &err), 1);
    EXPECT_NE(err.find("cannot write the proof file"), std::string::npos) << err;
}

}  // namespace
