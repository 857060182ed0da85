// Append-only files: opened for appending, each line written whole.
#include <unistd.h>

#include "kit/platform/file_io.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

// Opens (creating when missing) a file for appending, never through a
// symbolic link in its place.
static int append_open(const char* path) {
    return fio_append_open(path);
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
