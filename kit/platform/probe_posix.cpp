// The dry run's looks at files and descriptors: lstat(2), faccessat(2)
// with the effective ids, isatty(3), fstat(2) of two descriptors. Nothing
// is opened.
#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

#include "kit/platform/host.h"

namespace tessaline::detail {

namespace {

// What lstat finds at the path.
int posix_kind(const char* path, uint64_t* size) {
    struct stat st {};
    if (size != nullptr) *size = 0;
    if (lstat(path, &st) != 0) return PROBE_NONE;
    if (S_ISLNK(st.st_mode)) return PROBE_LINK;
    if (S_ISDIR(st.st_mode)) return PROBE_DIRECTORY;
    if (S_ISSOCK(st.st_mode)) return PROBE_SOCKET;
    if (!S_ISREG(st.st_mode)) return PROBE_OTHER;
    if (size != nullptr) *size = static_cast<uint64_t>(st.st_size);
    return PROBE_FILE;
}

// access(2) as the effective user would be judged by open(2).
int posix_may(const char* path, bool read, bool write) {
    int mode = (read ? R_OK : 0) | (write ? W_OK : 0);
    if (mode == 0) mode = F_OK;
    return faccessat(AT_FDCWD, path, mode, AT_EACCESS) == 0 ? 0 : errno;
}

// The directory that holds `path` must take a new entry.
int posix_may_create(const char* path) {
    const std::string whole(path);
    const size_t slash = whole.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : whole.substr(0, slash == 0 ? 1 : slash);
    return faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

bool posix_is_terminal(int fd) { return isatty(fd) == 1; }

// fstat(2) of both: one device and inode.
bool posix_same_file(int a, int b) {
    struct stat sa {}, sb {};
    if (a < 0 || b < 0 || fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

const ProbeOps probe_posix_ops{posix_kind, posix_may, posix_may_create, posix_is_terminal, posix_same_file};

}  // namespace tessaline::detail
