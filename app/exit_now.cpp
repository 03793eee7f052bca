#include "app/exit_now.h"

#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

// The keeper's stack, used by nothing else; the process ends once it runs.
alignas(64) char keeperStack[64 * 1024];
pid_t processId = 0;

// Runs in the keeper. Raw system calls only: the keeper shares the memory,
// and the thread-local state, of the thread that started it, so it uses no
// library state (nor a sanitizer's) that the process may be using.
__attribute__((no_sanitize("address", "thread", "undefined"))) int keep(void*) {
    // Its copies of the files: a reader of the program's output sees the
    // end of it when the process ends, not when the keeper does.
    if (syscall(SYS_close_range, 0u, ~0u, 0u) != 0)
        for (long fd = 0; fd < 4096; fd++) syscall(SYS_close, fd);
    // The parent stays the process while any of its threads lives.
    while (syscall(SYS_getppid) == processId) {
        struct timespec pause = {0, 1000000};
        syscall(SYS_nanosleep, &pause, nullptr);
    }
    syscall(SYS_exit_group, 0);
    return 0;
}

}  // namespace

void exitNow(int status) {
    processId = static_cast<pid_t>(syscall(SYS_getpid));
    // The keeper starts with every signal blocked (it inherits this
    // thread's mask): a second signal sent to the process group, by a time
    // limit that escalates, must not run the program's handlers in it and
    // answer twice. Only SIGKILL ends it early, and the memory is then
    // released as without a keeper.
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, nullptr);
    clone(keep, keeperStack + sizeof keeperStack, CLONE_VM | CLONE_UNTRACED | SIGCHLD, nullptr);
    _exit(status);
}
