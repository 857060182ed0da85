// Running child programs: fork, execve and waitpid.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kit/platform/host.h"

extern char** environ;

namespace tessaline::detail {

// Error number of a failed start, in the kit's spawn numbering.
static int spawn_error_of(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR: return 2;
    case ENOMEM: return 8;
    case E2BIG: return 20;
    case EINVAL: return 19;
    default: return 5;
    }
}

// Runs a program and waits for it; the return word, or -1 and *error.
static long process_run(const char* path, char* const* argv, char* const* envp, int* error) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        *error = 8;
        return -1;
    }
    pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        *error = 8;
        return -1;
    }
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        execve(path, argv, envp);
        int err = errno;
        ssize_t ignored = write(report[1], &err, sizeof err);
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    int err = 0;
    ssize_t n;
    do {
        n = read(report[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            *error = 5;
            return -1;
        }
    }
    if (n == static_cast<ssize_t>(sizeof err)) {
        *error = spawn_error_of(err);
        return -1;
    }
    if (WIFSIGNALED(status)) return 0x100 | (WTERMSIG(status) & 0xFF);
    return WEXITSTATUS(status) & 0xFF;
}

// The door's own environment.
static char* const* process_environment() {
    return environ;
}

const SpawnOps spawn_posix_ops{process_run, process_environment};

}  // namespace tessaline::detail
