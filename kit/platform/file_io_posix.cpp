// Writing files on Linux: write-all loops over write(2) and pwrite(2), and
// whole-file replacement by a temporary file from mkostemp(3), fsync(2),
// rename(2) and the directory's fsync.
#include "kit/platform/file_io.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/platform/host.h"

namespace tessaline::detail {

// The production calls.
static long call_write(int fd, const void* bytes, size_t size) {
    return ::write(fd, bytes, size);
}

static long call_write_at(int fd, const void* bytes, size_t size, uint64_t offset) {
    return ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
}

static int call_sync(int fd) {
    return ::fsync(fd);
}

static int call_rename(const char* from, const char* to) {
    return ::rename(from, to);
}

static int call_remove(const char* path) {
    return ::unlink(path);
}

static int call_sync_directory(const char* dir) {
    int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    int r = ::fsync(fd);
    ::close(fd);
    return r;
}

const FileIoCalls file_io_posix_calls{call_write, call_write_at, call_sync, call_rename, call_remove,
                                      call_sync_directory};

// The loop of both writers: `put` writes at most `n` bytes from `at`
// bytes in.
template <typename Put>
static long write_loop(const void* bytes, size_t size, Put put) {
    const auto* in = static_cast<const char*>(bytes);
    size_t done = 0;
    while (done < size) {
        long n = put(in + done, size - done, done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done > 0 ? static_cast<long>(done) : -1;
        if (n == 0) break;  // cut short without a reason
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}

// Writes every byte at the current position.
long fio_write(int fd, const void* bytes, size_t size) {
    return write_loop(bytes, size, [fd](const char* from, size_t n, size_t) { return host.file_io->write(fd, from, n); });
}

// Writes every byte from `offset` on.
long fio_write_at(int fd, uint64_t offset, const void* bytes, size_t size) {
    return write_loop(bytes, size, [fd, offset](const char* from, size_t n, size_t at) {
        return host.file_io->write_at(fd, from, n, offset + at);
    });
}

// True when the whole buffer was written.
bool fio_write_all(int fd, const void* bytes, size_t size) {
    errno = 0;
    if (fio_write(fd, bytes, size) == static_cast<long>(size)) return true;
    if (errno == 0) errno = ENOSPC;
    return false;
}

// O_APPEND: each write lands at the end whoever else appends.
int fio_append_open(const char* path) {
    return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
}

// The directory part of a path ("." when it has none).
static std::string directory_of(const char* path) {
    const char* slash = strrchr(path, '/');
    if (slash == nullptr) return ".";
    if (slash == path) return "/";
    return std::string(path, static_cast<size_t>(slash - path));
}

// mkostemp over "<target><mark>XXXXXX": created with O_EXCL, mode 0600.
int fio_temp_create(const char* target, const char* mark, char* temp, size_t size) {
    static const char letters[] = "XXXXXX";
    const size_t length = strlen(target);
    const size_t mark_length = strlen(mark);
    if (size > 0) temp[0] = '\0';
    if (length == 0 || length + mark_length + sizeof letters > size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(temp, target, length);
    memcpy(temp + length, mark, mark_length);
    memcpy(temp + length + mark_length, letters, sizeof letters);
    int fd = ::mkostemp(temp, O_CLOEXEC);
    if (fd < 0) temp[0] = '\0';
    return fd;
}

// The target's mode and owner (lstat: a link lends nothing), fsync, close.
bool fio_temp_seal(int fd, const char* target, FioNewMode when_none) {
    struct stat st {};
    int error = 0;
    if (::lstat(target, &st) == 0 && S_ISREG(st.st_mode)) {
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
            // Not the owner's process: our own owner stays, the mode still applies.
        }
        if (::fchmod(fd, st.st_mode & 07777) != 0) error = errno;
    } else if (when_none == FIO_NEW_UMASK) {
        mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0) error = errno;
    }
    if (error == 0 && host.file_io->sync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    errno = error;
    return error == 0;
}

// rename(2), then the directory's fsync so the new name lasts.
bool fio_temp_install(const char* temp, const char* target) {
    if (host.file_io->rename(temp, target) != 0) return false;
    host.file_io->sync_directory(directory_of(target).c_str());
    return true;
}

// Reopens the written file without following a link, seals and installs it.
bool fio_temp_commit(const char* temp, const char* target, FioNewMode when_none) {
    int fd = ::open(temp, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    if (fio_temp_seal(fd, target, when_none) && fio_temp_install(temp, target)) return true;
    const int error = errno;
    fio_temp_remove(temp);
    errno = error;
    return false;
}

// unlink(2), then the directory's fsync.
bool fio_temp_remove(const char* temp) {
    if (host.file_io->remove(temp) != 0) return false;
    host.file_io->sync_directory(directory_of(temp).c_str());
    return true;
}

}  // namespace tessaline::detail
