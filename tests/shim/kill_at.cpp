// A preloaded stand-in (LD_PRELOAD) for the calls that write files, which
// kills its process with SIGKILL just before the Nth of them, as a crash or
// kill -9 at that step would: what the tests use to stop quib-admin or the
// door at every step of a change.
//
//   QUIB_KILL_AT=N        the call (from 1) before which the process dies;
//                         unset or 0: never
//   QUIB_KILL_CALLS=a,b   the calls counted (default: every one below):
//                         mkostemp, write, fsync, rename, unlink, and the
//                         calls of a door's data files: open, pread,
//                         pwrite, fcntl, ftruncate, fdatasync, statx,
//                         lstat, fstat, close
//   QUIB_KILL_LOG=FILE    each counted call appended to FILE as one line
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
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

// The calls of the door's data files.
static int open_with(const char* name, const char* path, int flags, va_list args) {
    step("open", path);
    mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
    return next<int (*)(const char*, int, mode_t)>(name)(path, flags, mode);
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int fd = open_with("open", path, flags, args);
    va_end(args);
    return fd;
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int fd = open_with("open64", path, flags, args);
    va_end(args);
    return fd;
}

ssize_t pread(int fd, void* bytes, size_t size, off_t offset) {
    step("pread");
    return next<ssize_t (*)(int, void*, size_t, off_t)>("pread")(fd, bytes, size, offset);
}

ssize_t pread64(int fd, void* bytes, size_t size, off_t offset) {
    step("pread");
    return next<ssize_t (*)(int, void*, size_t, off_t)>("pread64")(fd, bytes, size, offset);
}

ssize_t pwrite(int fd, const void* bytes, size_t size, off_t offset) {
    step("pwrite");
    return next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, bytes, size, offset);
}

ssize_t pwrite64(int fd, const void* bytes, size_t size, off_t offset) {
    step("pwrite");
    return next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64")(fd, bytes, size, offset);
}

static int fcntl_with(const char* name, int fd, int cmd, va_list args) {
    step("fcntl");
    void* arg = va_arg(args, void*);
    return next<int (*)(int, int, void*)>(name)(fd, cmd, arg);
}

int fcntl(int fd, int cmd, ...) {
    va_list args;
    va_start(args, cmd);
    int r = fcntl_with("fcntl", fd, cmd, args);
    va_end(args);
    return r;
}

int fcntl64(int fd, int cmd, ...) {
    va_list args;
    va_start(args, cmd);
    int r = fcntl_with("fcntl64", fd, cmd, args);
    va_end(args);
    return r;
}

int ftruncate(int fd, off_t length) {
    step("ftruncate");
    return next<int (*)(int, off_t)>("ftruncate")(fd, length);
}

int fdatasync(int fd) {
    step("fdatasync");
    return next<int (*)(int)>("fdatasync")(fd);
}

int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* buf) {
    step("statx", path);
    return next<int (*)(int, const char*, int, unsigned int, struct statx*)>("statx")(dirfd, path, flags, mask, buf);
}

int lstat(const char* path, struct stat* buf) {
    step("lstat", path);
    return next<int (*)(const char*, struct stat*)>("lstat")(path, buf);
}

int fstat(int fd, struct stat* buf) {
    step("fstat");
    return next<int (*)(int, struct stat*)>("fstat")(fd, buf);
}

int close(int fd) {
    step("close");
    return next<int (*)(int)>("close")(fd);
}
}
