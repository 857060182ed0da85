// A held file (a piece of filelock_posix_ops, kit/platform/filelock_posix.h):
// its length as found once the lock was taken, kept with the holder's own
// writes until it is closed, and the table's calls on it (read, write,
// size, truncate, sync, close).
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/platform/file_io.h"
#include "kit/platform/filelock_posix.h"
#include "kit/platform/host.h"

namespace tessaline::detail::filelock_posix {

// The slot of a held file's length (a free one for fd -1), or null
// (`held_lock` held).
static HeldFile* held_slot(int fd) {
    if (!flposix.held_ready) {
        for (HeldFile& h : flposix.held) h.fd = -1;
        flposix.held_ready = true;
    }
    for (HeldFile& h : flposix.held)
        if (h.fd == fd) return &h;
    return nullptr;
}

// Keeps the length of a file just locked (when there is room to).
void remember_size(int fd, int64_t size) {
    std::lock_guard<std::mutex> hold(flposix.held_lock);
    if (HeldFile* h = held_slot(-1)) *h = HeldFile{fd, size};
}

// Forgets a held file's length.
void forget_size(int fd) {
    std::lock_guard<std::mutex> hold(flposix.held_lock);
    if (HeldFile* h = held_slot(fd)) h->fd = -1;
}

// Reads up to size bytes at offset, as many as the file holds.
long posix_read_at(int fd, uint64_t offset, void* buffer, size_t size) {
    size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < size) {
        ssize_t n = pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}

// Writes size bytes at offset; a short count means the disk refused the
// rest. The held file's length grows with what was written.
long posix_write_at(int fd, uint64_t offset, const void* bytes, size_t size) {
    long done = fio_write_at(fd, offset, bytes, size);
    std::lock_guard<std::mutex> hold(flposix.held_lock);
    HeldFile* held = held_slot(fd);
    if (held && done > 0 && static_cast<int64_t>(offset) + done > held->size)
        held->size = static_cast<int64_t>(offset) + done;
    return done;
}

// Length of the open file: as found when the lock was taken, with the
// holder's own writes; for a file not held, asked of the file system.
int64_t posix_size(int fd) {
    {
        std::lock_guard<std::mutex> hold(flposix.held_lock);
        if (HeldFile* held = held_slot(fd)) return held->size;
    }
    struct statx st {};
    if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &st) != 0) return -1;
    return static_cast<int64_t>(st.stx_size);
}

// Cuts the file back to `length` bytes.
bool posix_truncate(int fd, uint64_t length) {
    int r;
    do {
        r = ftruncate(fd, static_cast<off_t>(length));
    } while (r != 0 && errno == EINTR);
    if (r == 0) {
        std::lock_guard<std::mutex> hold(flposix.held_lock);
        if (HeldFile* held = held_slot(fd)) held->size = static_cast<int64_t>(length);
    }
    return r == 0;
}

// Flushes the file's writes to the disk through the file writers' table.
bool posix_sync(int fd) {
    return host.file_io->sync(fd) == 0;
}

// Lets the lock go with the file: the last descriptor of the open closed.
void posix_close(int fd) {
    if (fd < 0) return;
    forget_size(fd);
    close(fd);
}

}  // namespace tessaline::detail::filelock_posix
