// Reader throughput.
//
//   reader_bench generate DIR MB   writes DIR/instance.wcnf (with a "p wcnf"
//                                  header) and DIR/instance-headerless.wcnf,
//                                  the same clauses, each of at least MB megabytes
//   reader_bench parse FILE        reads FILE into an instance that only
//                                  counts, and prints one line of figures:
//                                  text MB, seconds, MB/s of text, peak memory
//
// Run each parse in a process of its own so that the peak memory is that of
// one read.
#include <sys/resource.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "input/streambuffer.h"
#include "engine/virtualmaxsat.h"

namespace {

// Keeps totals and one flag per variable and drops the clauses themselves, so the peak memory of a
// run comes mainly from the reading and not from a stored formula.
class CountingInstance : public VirtualMAXSAT {
public:
    uint64_t vars = 0, hard = 0, softs = 0, lits = 0, weight = 0;
    // Entry 0 is a filler: variables are numbered from 1, so after n calls of newVar the vector
    // has n + 1 entries and soft[n] is valid.
    std::vector<bool> soft{false};

    // The flag is pushed before the count goes up, so the number returned is the index of the new
    // flag: the first call leaves two entries and returns 1.
    int newVar(bool) override {
        soft.push_back(false);
        return static_cast<int>(++vars);
    }
    void addClause(const std::vector<int>& c) override {
        hard++;
        lits += c.size();
    }
    // The variable has to be created first, because setVarSoft writes its flag without growing the
    // vector. Counting is left to setVarSoft, so the weight is added once.
    int newSoftVar(bool value, bool decision, uint64_t w) override {
        int v = newVar(decision);
        setVarSoft(static_cast<unsigned>(v), value, w);
        return v;
    }
    bool isSoft(unsigned var) override { return soft[var]; }
    // Counts calls, not distinct variables: a second call for the same variable raises softs and
    // weight again.
    void setVarSoft(unsigned var, bool, uint64_t w) override {
        soft[var] = true;
        softs++;
        weight += w;
    }
    int64_t getCost() override { return 0; }
    void setNInputVars(unsigned) override {}
};

// On Linux ru_maxrss is in kilobytes, hence the single division. It is a high-water mark of the
// whole process and never falls.
double peakMB() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// to_chars writes no terminator, so the end comes from r.ptr. A signed 64-bit number needs at most
// 20 characters, so the buffer cannot run out.
void append(std::string& out, long long v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Both files come from the same random draws in one pass. The seed is fixed, so the same size
// gives the same clauses on every run.
int generate(const std::string& dir, double megabytes) {
    const int nVars = 1000000;
    // Soft weights stay at 1000 or less, far below this value, so no soft clause can be taken for
    // a hard one.
    const long long top = 1000000000;
    const size_t target = static_cast<size_t>(megabytes * 1e6);
    std::mt19937_64 rng(7);
    FILE* withHeader = std::fopen((dir + "/instance.body").c_str(), "wb");
    FILE* headerless = std::fopen((dir + "/instance-headerless.wcnf").c_str(), "wb");
    if (withHeader == nullptr || headerless == nullptr) {
        std::perror("generate");
        return 1;
    }
    std::fputs("c generated for the reader benchmark\n", headerless);
    size_t written = 0;
    long long clauses = 0;
    std::string a, b, lits;
    // The size is tested only between batches of 4096 clauses, so the files overshoot the target
    // by up to one batch.
    while (written < target) {
        a.clear();
        b.clear();
        for (int k = 0; k < 4096; k++) {
            lits.clear();
            const bool hard = rng() % 2 == 0;
            const int len = hard ? 2 + static_cast<int>(rng() % 3) : 1 + static_cast<int>(rng() % 2);
            for (int i = 0; i < len; i++) {
                lits.push_back(' ');
                if (rng() % 2) lits.push_back('-');
                append(lits, 1 + static_cast<long long>(rng() % nVars));
            }
            // Without a header the variable count can only come from the literals; this one makes
            // both files span the same range.
            if (clauses == 0) {
                lits.push_back(' ');
                append(lits, nVars);  // the largest variable occurs
            }
            lits.append(" 0\n");
            // The same literals get two prefixes: a hard clause over 5 and -7 becomes "1000000000
            // 5 -7 0" in a and "h 5 -7 0" in b.
            if (hard) {
                append(a, top);
                b.push_back('h');
            } else {
                const long long w = 1 + static_cast<long long>(rng() % 1000);
                append(a, w);
                append(b, w);
            }
            a += lits;
            b += lits;
            clauses++;
        }
        std::fwrite(a.data(), 1, a.size(), withHeader);
        std::fwrite(b.data(), 1, b.size(), headerless);
        // Counting the headerless text is enough for both: soft lines are equally long, and hard
        // ones are longer in the other file.
        written += b.size();
    }
    std::fclose(withHeader);
    std::fclose(headerless);
    // The header needs the clause count: write it, then the body behind it.
    FILE* out = std::fopen((dir + "/instance.wcnf").c_str(), "wb");
    FILE* body = std::fopen((dir + "/instance.body").c_str(), "rb");
    std::fprintf(out, "c generated for the reader benchmark\np wcnf %d %lld %lld\n", nVars, clauses, top);
    std::vector<char> buf(1 << 20);
    for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), body)) > 0;) std::fwrite(buf.data(), 1, n, out);
    std::fclose(body);
    std::fclose(out);
    std::remove((dir + "/instance.body").c_str());
    std::printf("generated %lld clauses over %d variables\n", clauses, nVars);
    return 0;
}

// The clock starts before the stream is constructed, so opening the file is part of the time. A
// rejected file still gets its line of figures, and the exit code becomes 1.
int parse(const char* path) {
    CountingInstance inst;
    const auto start = std::chrono::steady_clock::now();
    Arvok::StreamBuffer in(path);
    const bool ok = inst.parse(in).accepted();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double mb = static_cast<double>(in.bytesDelivered()) / 1e6;
    std::printf("%-34s %-6s %8.1f MB text %7.3f s %8.1f MB/s  peak %7.1f MB  %llu hard %llu soft%s\n", path,
                Arvok::compressionName(in.compression()), mb, seconds, mb / seconds, peakMB(),
                static_cast<unsigned long long>(inst.hard), static_cast<unsigned long long>(inst.softs),
                ok ? "" : "  REJECTED");
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "generate") return generate(argv[2], std::atof(argv[3]));
    if (argc == 3 && std::string(argv[1]) == "parse") return parse(argv[2]);
    std::fprintf(stderr, "usage: reader_bench generate DIR MB | reader_bench parse FILE\n");
    return 2;
}
