// A preloaded stand-in (LD_PRELOAD) for the calls that write files, which
// kills its process with SIGKILL just before the Nth of them, as a crash or
// kill -9 at that step would: what the tests use to stop quib-admin or the
// door at every step of a change.
//
//   QUIB_KILL_AT=N        the call (from 1) before which the process dies;
//                         unset or 0: never
//   QUIB_KILL_CALLS=a,b   the calls counted (default: every one below):
//                         mkostemp, write, fsync, rename, unlink
//   QUIB_KILL_LOG=FILE    each counted call appended to FILE as one line
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The counter of one process.
struct KillState {
    long seen;
} kill_state;

// True when `name` is among the counted calls.
bool counted(const char* name) {
    const char* calls = getenv("QUIB_KILL_CALLS");
    if (calls == nullptr || *calls == '\0') return true;
    size_t length = strlen(name);
    for (const char* p = calls; *p;) {
        const char* end = strchr(p, ',');
        size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
        if (n == length && strncmp(p, name, n) == 0) return true;
        if (!end) break;
        p = end + 1;
    }
    return false;
}

// Counts a call (logged with its file names) and dies before the chosen one.
void step(const char* name, const char* a = "", const char* b = "") {
    if (!counted(name)) return;
    ++kill_state.seen;
    if (const char* log = getenv("QUIB_KILL_LOG")) {
        char line[1024];
        int n = snprintf(line, sizeof line, "%ld %s %s %s\n", kill_state.seen, name, a, b);
        int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
        if (fd >= 0) {
            syscall(SYS_write, fd, line, static_cast<size_t>(n > 0 && n < static_cast<int>(sizeof line) ? n : 0));
            syscall(SYS_close, fd);
        }
    }
    const char* at = getenv("QUIB_KILL_AT");
    if (at != nullptr && atol(at) == kill_state.seen) kill(getpid(), SIGKILL);
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int rename(const char* from, const char* to) {
    step("rename", from, to);
    return next<int (*)(const char*, const char*)>("rename")(from, to);
}

int unlink(const char* path) {
    step("unlink", path);
    return next<int (*)(const char*)>("unlink")(path);
}

int fsync(int fd) {
    step("fsync");
    return next<int (*)(int)>("fsync")(fd);
}

ssize_t write(int fd, const void* bytes, size_t size) {
    step("write");
    return next<ssize_t (*)(int, const void*, size_t)>("write")(fd, bytes, size);
}

int mkostemp(char* pattern, int flags) {
    step("mkostemp", pattern);
    return next<int (*)(char*, int)>("mkostemp")(pattern, flags);
}

int mkostemp64(char* pattern, int flags) {
    step("mkostemp", pattern);
    return next<int (*)(char*, int)>("mkostemp64")(pattern, flags);
}
}
