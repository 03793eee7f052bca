// The program as users run it: command line, exit statuses, messages of
// rejected instances, result lines and interrupts.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/input/compress.h"

// Runs the built solver as a child process and checks what a user would see: exit status, standard
// output and standard error. A test creates a Fixture for its files, run or spawn starts the
// program with its output redirected into that folder, and finish waits for it and reads both
// files back into an Outcome. beforeTimeLine then strips the closing time line, whose number
// varies, so the rest can be compared as exact text. Results on accepted instances are either
// compared with a reference run or recomputed from the clauses by checkOptimum. Output file names
// are fixed per Fixture, so runs sharing one must follow each other.
extern char** environ;

namespace {

// The environment variable wins over the path compiled in, so the same tests can be pointed at
// another binary without a rebuild.
const char* program() {
    const char* p = std::getenv("VELMORA_PROGRAM");
    return p != nullptr ? p : VELMORA_BINARY_DIR "/app/velmora";
}

// A file that cannot be opened gives an empty string and no error, which is why tests that depend
// on an example file assert that its text is not empty. Binary mode keeps compressed bytes
// unchanged.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Owns one temporary folder for the length of a test. The destructor deletes it with all its
// contents, including the sockets and pipes tests create there, so no path handed out may be used
// after the Fixture is gone.
class Fixture {
public:
    Fixture() {
        // mkdtemp overwrites the X's in place, so the template must be a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/velmora-cli-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    ~Fixture() { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string file(const std::string& name, const std::string& content) const {
        const std::string p = dir_ + "/" + name;
        // The stream is a temporary that is destroyed at the end of this statement, so the content
        // is flushed and closed before the path reaches the program. An existing file of that name
        // is replaced, which the loops over cases rely on.
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};

// Status stays -1 when the program could not be started or waited for. Exit statuses lie in
// 0..255, so -1 matches no expected value and such a run fails its test.
struct Outcome {
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
};

// The program followed by args.
std::vector<std::string> commandLine(const std::vector<std::string>& args) {
    // The program's path is both the file to execute and the first argument.
    std::vector<std::string> argv{program()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// Runs the program with standard output and error into the files `out` and
// `err`, and standard input from the file `in` when it is given.
pid_t spawn(const std::vector<std::string>& args, const std::string& out, const std::string& err,
            const std::string& in = "") {
    // The strings must outlive the pointers taken from them below, and the vector must not grow
    // after that, since growth could move the characters.
    std::vector<std::string> argv = commandLine(args);
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child performs these opens before the program starts. O_TRUNC matters when a Fixture is
    // used for several runs: a shorter output would otherwise keep the tail of a longer earlier
    // one.
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Without an input file the child inherits the standard input of the test process.
    if (!in.empty()) posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    pid_t pid = -1;
    // posix_spawn returns the error number itself and does no PATH search, so the program must be
    // given as a path. A failure is passed on as pid -1, which finish accepts.
    int rc = posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// Waits before reading, so both files hold the complete output. Works for a child from spawn as
// well as for one forked by runAsUser.
Outcome finish(pid_t pid, const std::string& out, const std::string& err) {
    Outcome r;
    int st = 0;
    // The test on pid is needed because waitpid takes -1 to mean any child. A child killed by
    // signal 9 gives 128 + 9 = 137.
    if (pid > 0 && waitpid(pid, &st, 0) == pid)
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

// Blocks until the program ends. The Outcome holds copies of the output, so it stays valid when
// the next run in the same Fixture overwrites the files.
Outcome run(const Fixture& fx, const std::vector<std::string>& args, const std::string& in = "") {
    const std::string out = fx.path("stdout"), err = fx.path("stderr");
    return finish(spawn(args, out, err, in), out, err);
}

// As run, but the program runs as the unprivileged user `uid` (the caller is
// root). The output files are opened before the user changes. Status 126 when
// the system refuses the change of user, 127 when that user cannot run the
// program (a build folder closed to other users).
Outcome runAsUser(const Fixture& fx, const std::vector<std::string>& args, uid_t uid) {
    const std::string out = fx.path("stdout"), err = fx.path("stderr");
    // Arguments are prepared before the fork, so the child needs nothing but system calls until
    // execv.
    std::vector<std::string> argv = commandLine(args);
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Opened while still root because the folder belongs to root and the new user could not
        // create files in it. Open descriptors survive the change of user.
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
        // The order is essential: once setuid has given up root, the process may no longer change
        // its groups.
        if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(126);
        execv(cargv[0], cargv.data());
        // Reached only when execv fails. _exit ends the child without running the test process's
        // exit handlers or flushing its inherited buffers a second time.
        _exit(127);
    }
    return finish(pid, out, err);
}

// True when `line` is "c Total time: <number> <unit>\n".
bool isTimeLine(const std::string& line) {
    const std::string head = "c Total time: ";
    if (line.rfind(head, 0) != 0) return false;
    size_t i = head.size();
    // The number is checked by its characters alone, so 1.5e-3 passes without being parsed. The
    // loop tests for a NUL byte separately because strchr also finds the terminator of its search
    // string.
    const size_t start = i;
    while (i < line.size() && std::strchr("0123456789.e+-", line[i]) != nullptr && line[i] != '\0') i++;
    if (i == start) return false;
    const std::string unit = line.substr(i);
    // The two escaped bytes are the micro sign in UTF-8. Comparing the whole remainder, newline
    // included, means nothing may follow the time line.
    return unit == " \xC2\xB5s\n" || unit == " ms\n" || unit == " sec\n";
}

// Everything before the final time line; fails when that line is missing.
std::string beforeTimeLine(const std::string& out) {
    // The last occurrence is taken, so whatever the program prints after it becomes part of the
    // checked line and fails isTimeLine.
    size_t start = out.rfind("c Total time: ");
    EXPECT_NE(start, std::string::npos) << out;
    // Returns the full output so that the caller can go on; the test has already been marked as
    // failed.
    if (start == std::string::npos) return out;
    EXPECT_TRUE(isTimeLine(out.substr(start))) << out;
    return out.substr(0, start);
}

TEST(CommandLine, HelpListsTheOptionsInOrderAndEndsWithTheTimeLine) {
    Fixture fx;
    for (const char* flag : {"--help", "-h"}) {
        Outcome r = run(fx, {flag});
        EXPECT_EQ(r.status, 0) << flag;
        const std::string help = beforeTimeLine(r.out);
        EXPECT_EQ(help.rfind("Velmora Solver\n", 0), 0u) << help;
        const char* inOrder[] = {
            "File with the formula to be solved (wcnf format)",
            "-h,--help", "Print this help message and exit",
            "-p UINT", "Number of minimization threads (default = 0)",
            "--timeout_fast UINT", "Timeout in second for fast minimize (default = 60)",
            "--coef_minimize UINT", "Multiplying coefficient of the time spent to minimize cores (default = 2)",
        };
        // Each search starts where the previous piece was found, which turns a simple search into
        // a check of order. A missing piece leaves the position unchanged, so the later ones are
        // still checked.
        size_t at = 0;
        for (const char* piece : inOrder) {
            size_t found = help.find(piece, at);
            EXPECT_NE(found, std::string::npos) << "missing or out of order: " << piece << "\n" << help;
            if (found != std::string::npos) at = found;
        }
        // The added newline lets the search also catch a result line at the very start of the
        // text. Help must not look like an answer.
        EXPECT_EQ(("\n" + help).find("\ns "), std::string::npos);
    }
}

TEST(CommandLine, VersionPrintsTheProjectVersionAlone) {
    Fixture fx;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, {"--version", "-p", "2"}, {"-p", "2", "--version"}}) {
        Outcome r = run(fx, args);
        EXPECT_EQ(r.status, 0) << args[0] << "\n" << r.err;
        // Compared as a whole and without beforeTimeLine: unlike help, the version output has no
        // time line. The version is joined to the text at compile time.
        EXPECT_EQ(r.out, "velmora " VELMORA_VERSION "\n");
        EXPECT_EQ(r.err, "");
    }
    Outcome help = run(fx, {"--help"});
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("The file may be - for standard input"), std::string::npos) << help.out;
}

TEST(CommandLine, ErrorsEndWithTheLibrarysExitCodes) {
    Fixture fx;
    // A valid instance, so a failing status in the cases that use it comes from the command line
    // and not from the formula.
    const std::string f = fx.file("ok.wcnf", "p wcnf 1 1 2\n1 1 0\n");
    // In the table, 104 stands for values that are no unsigned decimal number, 114 for an option
    // without its value or given twice, 106 for no file at all and 109 for surplus arguments. 105
    // covers a missing file, a folder, and 0400, which is 400 in decimal but would be 256 in
    // octal.
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"-p", "abc", f}, 104},
        {{"-p", "-1", f}, 104},
        {{"--timeout_fast", "1.5", f}, 104},
        {{"--coef_minimize", "x", f}, 104},
        // Values are decimal only: no hexadecimal, no empty value, and a leading 0 is no octal prefix.
        {{"--timeout", "0x10", f}, 104},
        {{"-p", "", f}, 104},
        {{"-p", "0400", f}, 105},
        {{f, "-p"}, 114},
        {{"-p", "1", "-p", "2", f}, 114},
        {{fx.path("missing.wcnf")}, 105},
        {{fx.dir()}, 105},
        {{}, 106},
        {{"-p", "2"}, 106},
        {{f, f}, 109},
        {{f, "--unknown"}, 109},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (auto& a : c.args) shown += a + " ";
        Outcome r = run(fx, c.args);
        EXPECT_EQ(r.status, c.status) << shown << "\n" << r.err;
        EXPECT_FALSE(r.err.empty()) << shown;
        // Messages belong on standard error; standard output carries the time line and nothing
        // else.
        EXPECT_EQ(beforeTimeLine(r.out), "") << shown;
    }
}

TEST(Reader, RejectedInstancesEndWith255OrWith3) {
    Fixture fx;
    // A well-formed instance: the loop writes exactly the 20000 clauses the header declares, with
    // variables in 1..50. For i = 1 the line is "2 2 -8 0". Any rejection of its compressed forms
    // is therefore due to the damage done to them below.
    const std::string bigText = [] {
        std::string t = "p wcnf 50 20000 1000\n";
        for (int i = 0; i < 20000; i++)
            t += std::to_string(1 + i % 7) + " " + std::to_string(1 + i % 50) + " -" + std::to_string(1 + (i * 7) % 50) + " 0\n";
        return t;
    }();
    const std::string xz = xzBytes(bigText);
    std::string gz = gzipBytes(bigText);
    // Changes two bytes in the middle and leaves the start intact, so the data is still recognised
    // as gzip. XOR with a nonzero value is certain to alter a byte.
    gz[gz.size() / 2] ^= 0x5a;
    gz[gz.size() / 2 + 7] ^= 0x5a;
    // The two statuses go with two message forms: those ending with 255 start with "o ", those
    // ending with 3 do not.
    struct Case {
        const char* name;
        // A std::string because content may include a NUL byte. That case passes its length
        // explicitly: 10 bytes of header, 4 of clause and the NUL make 15, where a plain literal
        // would stop at 14.
        std::string content;
        int status;
        std::string err;  // expected standard error (a prefix for the compressed cases)
        bool timeLine;    // the time line follows every rejection
    } cases[] = {
        {"clause count mismatch", "p wcnf 2 2 10\n10 1 0\n", 255,
         "o WARNING! DIMACS header mismatch: wrong number of clauses.\n", true},
        {"misspelt header", "p wcfn 2 0\n", 255, "o PARSE ERROR! Unexpected char: f\n", true},
        {"literal outside the header's variables", "p cnf 2 1\n1 3 0\n", 255,
         "o PARSE ERROR! Literal 3 names a variable outside 1..2 declared in the header.\n", true},
        {"hard-clause mark under a p header", "p wcnf 2 1 10\nh 1 0\n", 3, "PARSE ERROR! Unexpected char: h\n", true},
        {"letter where a literal is expected", "p cnf 2 1\n1 y 0\n", 3, "PARSE ERROR! Unexpected char: y\n", true},
        {"header-less negative weight", "h 1 0\n-4 2 0\n", 255, "o PARSE ERROR! Negative weight at line 2.\n", true},
        {"header-less weight of 2^64", "18446744073709551616 1 0\n", 255,
         "o PARSE ERROR! Weight larger than 18446744073709551615 at line 1.\n", true},
        {"header-less missing final 0", "h 1 0\n3 1 2\n", 255,
         "o PARSE ERROR! Missing terminating 0 of the clause starting at line 2.\n", true},
        {"header-less stray character", "h 1 0\n3 1 ? 0\n", 255, "o PARSE ERROR! Unexpected char '?' at line 2.\n",
         true},
        {"header-less line without its 0", "h 1 2\n1 -1 0\n", 255,
         "o PARSE ERROR! Missing terminating 0 of the clause starting at line 1.\n", true},
        {"header with more numbers than its form", "p wcnf 2 1 10 1\n10 1 0\n", 255,
         "o PARSE ERROR! The \"p\" header line goes on after its last number: 1.\n", true},
        {"sign glued to a literal under a header", "p cnf 3 1\n1 2-3 0\n", 3, "PARSE ERROR! Unexpected char: -\n", true},
        {"NUL byte after a clause", std::string("p cnf 1 1\n1 0\n\0", 15), 3,
         "PARSE ERROR! Unexpected char: byte 0x00\n", true},
        {"truncated xz", xz.substr(0, xz.size() * 2 / 3), 255, "o READ ERROR! xz data is truncated.\n", true},
        {"corrupt gzip", gz, 255, "o READ ERROR! gzip data is corrupt", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome r = run(fx, {fx.file("bad", c.content)});
        EXPECT_EQ(r.status, c.status);
        // Compares only as many characters as expected, so the gzip message may end in further
        // detail. A shorter actual text is compared whole and fails.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
        if (c.timeLine)
            EXPECT_EQ(beforeTimeLine(r.out), "");
        else
            EXPECT_EQ(r.out, "");
    }
}

TEST(Reader, FileThatCannotBeOpenedEndsWith255) {
    // A socket exists and is no directory, yet cannot be opened, even by root.
    Fixture fx;
    const std::string sock = fx.path("socket");
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    // bind is what creates the socket as an entry in the folder.
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    Outcome r = run(fx, {sock});
    close(s);
    EXPECT_EQ(r.status, 255);
    // The reason is the system's text for ENXIO, which Linux returns when a socket is opened like
    // a file.
    EXPECT_EQ(r.err, "o READ ERROR! cannot open " + sock + ": No such device or address.\n");
    EXPECT_EQ(beforeTimeLine(r.out), "");
}

TEST(Reader, UnreadableFileEndsWith255) {
    Fixture fx;
    const std::string f = fx.file("locked.wcnf", "p wcnf 1 1 2\n1 1 0\n");
    chmod(f.c_str(), 0);
    // Root reads every file: run the program as the unprivileged user
    // "nobody" then (the fixture folder open to it, the file still not).
    const bool asRoot = geteuid() == 0;
    // mkdtemp creates the folder with mode 0700. Without this the other user would be stopped at
    // the folder, and the file's own mode would not be what is tested.
    if (asRoot) chmod(fx.dir().c_str(), 0755);
    Outcome r = asRoot ? runAsUser(fx, {f}, 65534) : run(fx, {f});
    // Empty output distinguishes a child that never became the program from the program itself,
    // which prints at least its time line.
    if (asRoot && (r.status == 126 || r.status == 127) && r.out.empty())
        GTEST_SKIP() << "running as root, and the program cannot run as the unprivileged user \"nobody\" here"
                     << (r.status == 126 ? " (the change of user is refused)" : " (the build folder is closed to it)");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "o READ ERROR! cannot open " + f + ": Permission denied.\n");
    EXPECT_EQ(beforeTimeLine(r.out), "");
}

// Result lines without the time line, for an accepted instance.
std::string resultOf(const Fixture& fx, const std::string& path) {
    Outcome r = run(fx, {path});
    EXPECT_EQ(r.status, 0) << path << "\n" << r.err;
    // An accepted instance must produce no warning either.
    EXPECT_EQ(r.err, "") << path;
    return beforeTimeLine(r.out);
}

TEST(Reader, CompressedAndHeaderlessFilesGiveTheSameResult) {
    Fixture fx;
    const std::string examples = VELMORA_SOURCE_DIR "/examples/";
    const std::string text = slurp(examples + "example.wcnf");
    // slurp does not report a missing file; without this check, empty data would be compressed and
    // fail in a misleading way.
    ASSERT_FALSE(text.empty());
    // The reference includes the model line, so every variant must give the same assignment and
    // not just the same cost.
    const std::string reference = resultOf(fx, examples + "example.wcnf");
    for (const std::string& other :
         {fx.file("a.gz", gzipBytes(text)), fx.file("a.xz", xzBytes(text)), fx.file("a.bz2", bzip2Bytes(text)),
          examples + "example-headerless.wcnf", examples + "example-headerless.wcnf.gz",
          examples + "example-headerless.wcnf.xz", examples + "example-headerless.wcnf.bz2"})
        EXPECT_EQ(resultOf(fx, other), reference) << other;
}

TEST(Reader, DashReadsStandardInputPlainOrCompressed) {
    Fixture fx;
    const std::string examples = VELMORA_SOURCE_DIR "/examples/";
    for (const char* name : {"example.wcnf", "example-headerless.wcnf", "weighted.wcnf"}) {
        SCOPED_TRACE(name);
        const std::string text = slurp(examples + name);
        ASSERT_FALSE(text.empty());
        const std::string reference = resultOf(fx, examples + name);
        // Makes sure the reference is a real answer before other runs are measured against it.
        ASSERT_EQ(reference.rfind("s OPTIMUM FOUND\n", 0), 0u) << reference;
        for (const auto& [kind, bytes] : {std::pair<const char*, std::string>{"plain", text},
                                          {"gzip", gzipBytes(text)}, {"xz", xzBytes(text)},
                                          {"bzip2", bzip2Bytes(text)}}) {
            // The program sees only "-" and never a file name, so it has to tell the compression
            // from the bytes themselves.
            Outcome r = run(fx, {"-"}, fx.file("stdin", bytes));
            EXPECT_EQ(r.status, 0) << kind << "\n" << r.err;
            EXPECT_EQ(r.err, "") << kind;
            EXPECT_EQ(beforeTimeLine(r.out), reference) << kind;
        }
    }
    // Options may stand on either side of it.
    Outcome r = run(fx, {"-", "-p", "1"}, examples + "weighted.wcnf");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(beforeTimeLine(r.out), resultOf(fx, examples + "weighted.wcnf"));
    // A rejected instance on standard input is reported as from a file.
    r = run(fx, {"-"}, fx.file("stdin", "h 1 2\n1 -1 0\n"));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "o PARSE ERROR! Missing terminating 0 of the clause starting at line 1.\n");
    EXPECT_EQ(beforeTimeLine(r.out), "");
}

TEST(Reader, UnsupportedCompressionIsNamed) {
    Fixture fx;
    struct Case {
        const char* format;
        // Leading bytes put before an otherwise valid plain instance, so they alone decide the
        // rejection.
        std::string magic;
    } cases[] = {
        {"zstd", "\x28\xb5\x2f\xfd"},
        {"lz4", std::string("\x04\x22\x4d\x18", 4)},
        {"lzip", "LZIP\x01"},
        {"7z", "7z\xbc\xaf\x27\x1c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string f = fx.file("instance.wcnf", c.magic + "p wcnf 1 1 2\n1 1 0\n");
        const std::string reason = std::string(" is compressed with an unsupported format (") + c.format + ").\n";
        Outcome r = run(fx, {f});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "o READ ERROR! " + f + reason);
        EXPECT_EQ(beforeTimeLine(r.out), "");
        // The same bytes through standard input: the reason stays the same, but the message names
        // the input instead of a path.
        r = run(fx, {"-"}, f);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "o READ ERROR! standard input" + reason);
        EXPECT_EQ(beforeTimeLine(r.out), "");
    }
}

// An instance and a check of a result against it.
struct Wcnf {
    int nVars = 0;
    int64_t top = 0;
    std::vector<std::pair<int64_t, std::vector<int>>> clauses;
};
// A small independent reader for checking answers. It expects one clause per line and a header
// that gives a top weight: without one, top stays 0 and checkOptimum would count every clause as
// hard.
Wcnf readWcnf(const std::string& text) {
    Wcnf w;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == 'c') continue;
        std::istringstream ls(line);
        if (line[0] == 'p') {
            std::string p, kind;
            int n;
            ls >> p >> kind >> w.nVars >> n >> w.top;
            continue;
        }
        int64_t weight;
        ls >> weight;
        std::vector<int> c;
        // Stops at the closing 0, which is not stored.
        for (int l; ls >> l && l != 0;) c.push_back(l);
        w.clauses.push_back({weight, c});
    }
    return w;
}

// Checks the lines "s OPTIMUM FOUND", "o cost", "v model" against the
// instance and returns the cost.
int64_t checkOptimum(const Wcnf& w, const std::string& result) {
    std::istringstream in(result);
    std::string s, o, v;
    std::getline(in, s);
    std::getline(in, o);
    std::getline(in, v);
    EXPECT_EQ(s, "s OPTIMUM FOUND");
    EXPECT_EQ(o.rfind("o ", 0), 0u) << o;
    std::istringstream vs(v);
    std::string letter;
    vs >> letter;
    EXPECT_EQ(letter, "v");
    // Indexed by variable, so entry 0 is unused. An entry left at 0 is unassigned and satisfies
    // neither sign of its literal.
    std::vector<int> value(w.nVars + 1, 0);
    int i = 0;
    for (int lit; vs >> lit;) {
        i++;
        // The model must name the variables in order without gaps: for three variables "v 1 -2 3"
        // passes and "v 1 3 -2" does not.
        EXPECT_EQ(std::abs(lit), i) << v;
        // The bound is checked before writing, so a model with too many literals fails the count
        // below without running past the vector.
        if (std::abs(lit) == i && i <= w.nVars) value[i] = lit > 0 ? 1 : -1;
    }
    EXPECT_EQ(i, w.nVars) << "the model line names the input variables only";
    int64_t cost = 0;
    for (auto& [weight, c] : w.clauses) {
        bool sat = false;
        // A negative literal such as -2 holds when value[2] is -1. Literals must lie within the
        // header's variable count.
        for (int l : c) sat |= (l > 0 ? value[l] == 1 : value[-l] == -1);
        if (weight >= w.top)
            EXPECT_TRUE(sat) << "hard clause falsified";
        else if (!sat)
            cost += weight;
    }
    // Shows that the printed cost belongs to the printed model, not that it is the lowest
    // possible. Callers compare the returned cost with a known optimum for that.
    EXPECT_EQ(o, "o " + std::to_string(cost));
    return cost;
}

TEST(Solving, ExamplesReachTheirKnownOptimum) {
    Fixture fx;
    const std::string examples = VELMORA_SOURCE_DIR "/examples/";
    for (const char* name : {"example.wcnf", "weighted.wcnf"}) {
        const std::string text = slurp(examples + name);
        // The example files state their optimum in their own text. 9 is the length of "Optimum: ",
        // and stoll stops after the digits.
        const int64_t known = std::stoll(text.substr(text.find("Optimum: ") + 9));
        EXPECT_EQ(checkOptimum(readWcnf(text), resultOf(fx, examples + name)), known) << name;
    }
}

// In the instance without a top, setting both variables true breaks only the clause of weight 2.
// Making variable 2 false costs 3, and making variable 1 false costs at least 5, so the optimum is
// 2 with model 1 2.
TEST(Solving, SmallCases) {
    Fixture fx;
    // With no variables the model line is a bare "v" without a trailing blank.
    EXPECT_EQ(resultOf(fx, fx.file("zero.wcnf", "p wcnf 0 0\n")), "s OPTIMUM FOUND\no 0\nv\n");
    EXPECT_EQ(resultOf(fx, fx.file("zero-unended.wcnf", "p wcnf 0 0")), "s OPTIMUM FOUND\no 0\nv\n");
    // A blank before the header's line end is no top: every clause is soft.
    for (const char* end : {" \n", "\t\n", " \r\n"})
        EXPECT_EQ(resultOf(fx, fx.file("no-top.wcnf", std::string("p wcnf 2 3") + end + "5 1 0\n3 -1 2 0\n2 -2 0\n")),
                  "s OPTIMUM FOUND\no 2\nv 1 2\n")
            << end;
    // The two hard clauses contradict each other, so neither a cost nor a model is printed.
    EXPECT_EQ(resultOf(fx, fx.file("unsat.wcnf", "p wcnf 1 3 10\n10 1 0\n10 -1 0\n3 1 0\n")), "s UNSATISFIABLE\n");
    // Soft clauses of several literals get variables of their own, never printed.
    const std::string text = "p wcnf 3 4 10\n10 -1 -2 0\n10 -2 -3 0\n2 1 2 0\n3 2 3 0\n";
    // Cost 0 is reachable, for example with variable 2 true and the others false. The check also
    // fails if the model line names extra variables.
    EXPECT_EQ(checkOptimum(readWcnf(text), resultOf(fx, fx.file("multi.wcnf", text))), 0);
    // With minimisation threads the optimum is the same.
    Outcome r = run(fx, {"-p", "2", VELMORA_SOURCE_DIR "/examples/weighted.wcnf"});
    EXPECT_EQ(r.status, 0);
    // The newlines on both sides make this match a complete line. Only the cost is compared here,
    // not the model.
    EXPECT_NE(r.out.find("\no 5\n"), std::string::npos) << r.out;
}

// -v adds "c progress ..." lines (at least the first answer's) and changes no
// other line: the same answer as without it, for the counting and the
// weighted search.
TEST(Solving, VerboseAddsProgressLinesOnly) {
    Fixture fx;
    for (const char* name : {"example.wcnf", "weighted.wcnf"}) {
        const std::string file = VELMORA_SOURCE_DIR "/examples/" + std::string(name);
        Outcome quiet = run(fx, {file});
        Outcome verbose = run(fx, {"--verbose", file});
        Outcome shortFlag = run(fx, {"-v", file});
        EXPECT_EQ(verbose.status, 0) << name;
        EXPECT_EQ(shortFlag.status, 0) << name;
        // Separates progress lines from the rest: they are counted and checked for their fields,
        // and what is kept must equal the quiet run's text.
        auto answerLines = [](const std::string& out, int& progress) {
            std::istringstream in(beforeTimeLine(out));
            std::string kept;
            progress = 0;
            for (std::string line; std::getline(in, line);) {
                if (line.rfind("c progress lb ", 0) == 0) {
                    progress++;
                    EXPECT_NE(line.find(" ub "), std::string::npos) << line;
                    EXPECT_NE(line.find(" cores "), std::string::npos) << line;
                    EXPECT_NE(line.find(" stratum "), std::string::npos) << line;
                    EXPECT_EQ(line.substr(line.size() - 2), " s") << line;
                    continue;
                }
                kept += line + "\n";
            }
            return kept;
        };
        int none = 0, some = 0, someShort = 0;
        const std::string expected = answerLines(quiet.out, none);
        // Guards the comparison: progress lines in the quiet run would be filtered out of the
        // expected text unnoticed.
        EXPECT_EQ(none, 0) << name << ": progress lines without -v";
        EXPECT_EQ(answerLines(verbose.out, some), expected) << name;
        EXPECT_EQ(answerLines(shortFlag.out, someShort), expected) << name;
        EXPECT_GE(some, 1) << name << ":\n" << verbose.out;
        EXPECT_GE(someShort, 1) << name;
    }
}

// Starts the program on a named pipe and interrupts it while it waits for
// the instance: the engine exists and its cost is 0.
TEST(Interrupt, SignalWhileReadingPrintsTheUnknownAnswer) {
    for (int sig : {SIGINT, SIGTERM}) {
        // A new folder for each signal, so the pipe's name is free again.
        Fixture fx;
        const std::string fifo = fx.path("instance.fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const std::string out = fx.path("stdout"), err = fx.path("stderr");
        pid_t pid = spawn({fifo}, out, err);
        ASSERT_GT(pid, 0);
        // The open succeeds once the program has opened the pipe for reading.
        int fd = -1;
        // A non-blocking open for writing fails as long as no reader has the pipe open, so it is
        // retried. The limit of 20000 tries, at least 1 ms apart, keeps a program that never opens
        // the pipe from hanging the test.
        for (int i = 0; i < 20000 && fd < 0; i++) {
            fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GE(fd, 0) << "the program never opened the instance";
        // An unfinished header, so the program has to keep waiting for more.
        EXPECT_EQ(write(fd, "p wcnf 3 ", 9), 9);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(pid, sig);
        Outcome r = finish(pid, out, err);
        // Closed only after the program has ended. An earlier close would signal the end of the
        // input, and the program could reject the cut-off header instead of being interrupted.
        close(fd);
        // The status is the signal number itself, 2 or 15, so the program handled the signal and
        // exited. Death by the signal would give 130 or 143 from finish.
        EXPECT_EQ(r.status, sig);
        // The whole output is compared, which also shows that no time line follows an interrupt.
        EXPECT_EQ(r.out, "c Interrupt signal (" + std::to_string(sig) + ") received.\nc o >=0\ns UNKNOWN\n");
    }
}

TEST(Interrupt, SignalWhileSolvingPrintsTheCostReachedSoFar) {
    // Random max-2-SAT with many more clauses than variables: far too hard
    // to finish before the signal arrives.
    std::string text = "p wcnf 300 4000 1000\n";
    // A fixed seed gives the same instance on every run.
    unsigned x = 12345;
    // Unsigned arithmetic wraps without error, and the result lies in 1..300, the header's
    // variable range.
    auto next = [&x] { return x = x * 1103515245u + 12345u, (x >> 8) % 300 + 1; };
    for (int i = 0; i < 4000; i++) {
        const int a = static_cast<int>(next()), b = static_cast<int>(next());
        // Both signs come from bits of the state after the second draw. Weight 1 is below the top
        // of 1000, so all clauses are soft and some cost can always be reported.
        text += "1 " + std::to_string((x >> 20 & 1) ? a : -a) + " " + std::to_string((x >> 21 & 1) ? b : -b) + " 0\n";
    }
    for (int sig : {SIGINT, SIGTERM}) {
        Fixture fx;
        const std::string out = fx.path("stdout"), err = fx.path("stderr");
        pid_t pid = spawn({fx.file("hard.wcnf", text)}, out, err);
        ASSERT_GT(pid, 0);
        // Leaves time to read the instance and start searching, so the signal arrives during the
        // search.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        kill(pid, sig);
        Outcome r = finish(pid, out, err);
        EXPECT_EQ(r.status, sig);
        const std::string head = "c Interrupt signal (" + std::to_string(sig) + ") received.\nc o >=";
        const std::string tail = "\ns UNKNOWN\n";
        // Ensures at least one character between head and tail, and keeps the length computed
        // below from wrapping around.
        ASSERT_GT(r.out.size(), head.size() + tail.size()) << r.out;
        EXPECT_EQ(r.out.substr(0, head.size()), head);
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
        const std::string cost = r.out.substr(head.size(), r.out.size() - head.size() - tail.size());
        // The cost depends on how far the search got, so only its form is checked: digits and
        // nothing else.
        EXPECT_EQ(cost.find_first_not_of("0123456789"), std::string::npos) << r.out;
    }
}

}  // namespace
