// Kortu::writeAll: writes a whole buffer to a file descriptor with write(2),
// going on after partial writes and interruptions by signals. It allocates
// nothing and calls only write, so signal handlers use it for their answers.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace Kortu {

// True when every byte was written; otherwise false with errno set (EIO when
// the descriptor accepted nothing without saying why).
inline bool writeAll(int fd, const char* buf, size_t len) {
    while (len > 0) {
        const ssize_t w = ::write(fd, buf, len);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return false;
        }
        buf += w;
        len -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace Kortu
