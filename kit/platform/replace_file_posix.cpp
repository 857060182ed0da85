// Whole-file replacement on Linux: copy, then fsync and rename(2) over the
// target, which POSIX makes atomic within one file system.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/platform/host.h"

// Writes all of `size` bytes to `fd`.
static bool write_all(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies `from` whole into `to`, created afresh (owner-only until commit).
static bool replace_copy(const char* from, const char* to) {
    int in = ::open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    int out = ::open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (!write_all(out, buffer, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    if (::close(out) != 0) ok = false;
    if (!ok) ::unlink(to);
    return ok;
}

// Gives `temp` the target's mode and owner, syncs it and renames it over.
static bool replace_commit(const char* temp, const char* target) {
    int fd = ::open(temp, O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::stat(target, &st) == 0) {
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
            // Not the owner's process: keep our own owner, the mode still applies.
        }
        ::fchmod(fd, st.st_mode & 07777);
    }
    bool ok = ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok) ok = ::rename(temp, target) == 0;
    if (!ok) ::unlink(temp);
    return ok;
}

// Removes a temporary file that will not be used.
static void replace_discard(const char* temp) {
    ::unlink(temp);
}

const ReplaceFileOps replace_file_posix_ops{replace_copy, replace_commit, replace_discard};
