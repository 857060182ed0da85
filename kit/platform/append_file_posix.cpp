// Append-only files over open(O_APPEND) and write().
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "kit/platform/host.h"

namespace tessaline::detail {

// Opens (creating when missing) a file for appending, never through a
// symbolic link in its place.
static int append_open(const char* path) {
    return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
}

// Writes all bytes; with O_APPEND each write() lands at the end as a whole.
static bool append_write(int handle, const char* bytes, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(handle, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Closes the file.
static void append_close(int handle) {
    ::close(handle);
}

const AppendFileOps append_file_posix_ops{append_open, append_write, append_close};

}  // namespace tessaline::detail
