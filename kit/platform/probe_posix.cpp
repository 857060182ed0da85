// The dry run's looks at files and descriptors: lstat(2), faccessat(2)
// with the effective ids, fstat(2) and isatty(3) of a descriptor, fstat(2)
// of two descriptors, the user's name. Nothing is opened.
#include <cerrno>
#include <cstdio>
#include <pwd.h>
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

// What the descriptor is open on; /dev/null is told by its device number.
int posix_descriptor(int fd) {
    struct stat st {};
    if (fd < 0 || fcntl(fd, F_GETFD) < 0 || fstat(fd, &st) != 0) return PROBE_FD_CLOSED;
    if (S_ISSOCK(st.st_mode)) return PROBE_FD_SOCKET;
    if (S_ISFIFO(st.st_mode)) return PROBE_FD_PIPE;
    if (S_ISREG(st.st_mode)) return PROBE_FD_FILE;
    if (isatty(fd) == 1) return PROBE_FD_TERMINAL;
    struct stat null {};
    if (S_ISCHR(st.st_mode) && stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && st.st_rdev == null.st_rdev)
        return PROBE_FD_NULL;
    return PROBE_FD_OTHER;
}

// The effective user's name from the password database.
void posix_user(char* out, size_t size) {
    const uid_t uid = geteuid();
    char buffer[1024];
    passwd entry {};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr && found->pw_name != nullptr)
        snprintf(out, size, "%s", found->pw_name);
    else
        snprintf(out, size, "uid %u", static_cast<unsigned>(uid));
}

}  // namespace

const ProbeOps probe_posix_ops{posix_kind,        posix_may,       posix_may_create, posix_is_terminal,
                               posix_same_file,   posix_descriptor, posix_user};

}  // namespace tessaline::detail
