/*
 * Wraps a file descriptor in a `fopencookie` stream whose write and close callbacks keep the first
 * errno in one shared `sink`. Opening another file resets that state, so a failure has to be
 * fetched with `takeProofFailure` before then.
 */
#include "tools/arvok/proof_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace arvok_tool {

namespace {

struct ProofSink {
    int fd = -1;
    int error = 0;  // errno of the first failed write or close
    bool reported = false;
    std::string path;
};
ProofSink sink;

std::string failureText() { return "cannot write the proof file " + sink.path + ": " + std::strerror(sink.error); }

ssize_t writeProof(void*, const char* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        // `write` may take only part of the buffer: with n = 4096 and 1000 bytes accepted, the
        // next pass sends 3096 from buf + 1000.
        const ssize_t w = ::write(sink.fd, buf + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            // A return of 0 sets no errno, so ENOSPC is recorded; a stored 0 would read as
            // success.
            if (sink.error == 0) sink.error = w < 0 ? errno : ENOSPC;
            return -1;
        }
        done += size_t(w);
    }
    return ssize_t(n);
}

int closeProof(void*) {
    const int r = ::close(sink.fd);
    sink.fd = -1;
    if (r != 0 && sink.error == 0) sink.error = errno;
    // An earlier write failure makes the close fail too, even when `::close` itself succeeded.
    return sink.error == 0 ? 0 : -1;
}

// The solver ends the process with exit(1) when a proof write fails during
// the search; the reason is given here.
void reportAtExit() {
    if (sink.error != 0 && !sink.reported) std::fprintf(stderr, "ERROR! %s\n", failureText().c_str());
}

}  // namespace

FILE* openProofFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    cookie_io_functions_t io{};
    io.write = writeProof;
    io.close = closeProof;
    FILE* f = fopencookie(nullptr, "w", io);
    if (f == nullptr) {
        ::close(fd);
        return nullptr;
    }
    sink.fd = fd;
    sink.error = 0;
    sink.reported = false;
    sink.path = path;
    // The static initialiser registers the handler once, however many files are opened.
    static const bool handlerInstalled = std::atexit(reportAtExit) == 0;
    (void)handlerInstalled;
    return f;
}

std::string takeProofFailure() {
    if (sink.error == 0) return std::string();
    sink.reported = true;
    return failureText();
}

}  // namespace arvok_tool
