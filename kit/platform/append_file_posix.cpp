// Append-only files: opened for appending, each line written whole.
#include <cerrno>
#include <unistd.h>

#include "kit/platform/file_io.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

// Opens (creating when missing) a file for appending, never through a
// symbolic link in its place, and keeps it only when this run may act on
// what it reached: a regular file with one name, of this process's user or
// of the owner of its directory (either could replace it anyway). Another
// user's file, one with a second name or anything else is refused (EPERM):
// the door never appends to a file someone else planted in a shared
// directory.
static int append_open(const char* path) {
    const int fd = fio_append_open(path);
    if (fd < 0) return -1;
    if (fio_may_append(path, fd, nullptr) != FIO_MAY_ACT) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// Writes all bytes; with O_APPEND each write() lands at the end as a whole.
static bool append_write(int handle, const char* bytes, size_t size) {
    return fio_write_all(handle, bytes, size);
}

// Closes the file.
static void append_close(int handle) {
    ::close(handle);
}

const AppendFileOps append_file_posix_ops{append_open, append_write, append_close};

}  // namespace tessaline::detail
