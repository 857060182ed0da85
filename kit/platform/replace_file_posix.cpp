// Whole-file replacement on Linux through the file writers (file_io.h): a
// temporary file beside the target (a new name, created exclusively, so a
// link planted in the directory is never followed), then fsync, rename(2)
// over the target, which POSIX makes atomic within one file system, and
// the directory's fsync.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/platform/file_io.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

// Creates the unique file "<target>.XXXXXX" (owner-only until commit) and
// returns its open descriptor, or -1.
static int create_temp_fd(const char* target, char* temp, size_t size) {
    return fio_temp_create(target, REPLACE_TEMP_MARK, temp, size);
}

static bool replace_make_temp(const char* target, char* temp, size_t size) {
    int fd = create_temp_fd(target, temp, size);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Copies `from` whole into a new temporary file beside it.
static bool replace_copy(const char* from, char* temp, size_t size) {
    int in = ::open(from, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return false;
    int out = create_temp_fd(from, temp, size);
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
        if (!fio_write_all(out, buffer, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    if (::close(out) != 0) ok = false;
    if (!ok) {
        fio_temp_remove(temp);
        temp[0] = '\0';
    }
    return ok;
}

// Gives `temp` the mode and owner of the plain file `target` (a link in
// its place lends nothing), syncs it, renames it over and syncs the
// directory; a temporary file that cannot be put in place is removed.
static bool replace_commit(const char* temp, const char* target) {
    return fio_temp_commit(temp, target, FIO_NEW_PRIVATE);
}

// Removes a temporary file that will not be used.
static void replace_discard(const char* temp) {
    fio_temp_remove(temp);
}

// Opens a plain file with fopen's `mode` ("rb", "r+b" or "wb"; "wb" creates
// a missing one) without following a symbolic link in its place (errno
// ELOOP), and refuses anything but a plain file with one name, so a write
// can never reach another file through a planted link.
static FILE* replace_open(const char* path, const char* mode) {
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
    if (strcmp(mode, "rb") == 0) {
        flags |= O_RDONLY;
    } else if (strcmp(mode, "r+b") == 0) {
        flags |= O_RDWR;
    } else if (strcmp(mode, "wb") == 0) {
        flags |= O_WRONLY | O_CREAT;
    } else {
        errno = EINVAL;
        return nullptr;
    }
    int fd;
    do {
        fd = ::open(path, flags | O_NONBLOCK, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    struct stat st {};
    bool writing = (flags & O_ACCMODE) != O_RDONLY;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (writing && st.st_nlink > 1)) {
        ::close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EPERM;
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if ((flags & O_CREAT) != 0 && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    FILE* file = ::fdopen(fd, mode);
    if (file == nullptr) ::close(fd);
    return file;
}

const ReplaceFileOps replace_file_posix_ops{replace_make_temp, replace_copy, replace_commit, replace_discard,
                                            replace_open};

}  // namespace tessaline::detail
