// Writing files on Linux: write-all loops over write(2) and pwrite(2),
// whole-file replacement by a temporary file from mkostemp(3), fsync(2),
// rename(2) and the directory's fsync, the look (lstat, fstat) that tells
// whether a file found may be acted on, and the listing (readdir) of the
// temporary files a stopped replacement left.
#include "kit/platform/file_io.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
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

// O_APPEND: each write lands at the end whoever else appends. O_NONBLOCK
// only keeps a pipe planted in the file's place from holding the open up
// (it fails at once without a reader); a regular file ignores it.
int fio_append_open(const char* path) {
    return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0644);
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

// The verdict on what stat(2) found.
static int judge(const struct stat& st, uint32_t owner, FioFound* found) {
    FioFound seen;
    seen.uid = static_cast<uint32_t>(st.st_uid);
    seen.gid = static_cast<uint32_t>(st.st_gid);
    seen.mode = static_cast<uint32_t>(st.st_mode & 07777);
    seen.links = static_cast<uint64_t>(st.st_nlink);
    if (S_ISLNK(st.st_mode)) seen.verdict = FIO_SYMLINK;
    else if (!S_ISREG(st.st_mode)) seen.verdict = FIO_NOT_REGULAR;
    else if (seen.uid != owner) seen.verdict = FIO_FOREIGN;
    else if (seen.links != 1) seen.verdict = FIO_LINKED;
    else seen.verdict = FIO_MAY_ACT;
    if (found != nullptr) *found = seen;
    return seen.verdict;
}

// lstat(2): the name itself, never what a link names.
int fio_may_act_on(const char* path, uint32_t owner, FioFound* found) {
    struct stat st {};
    if (::lstat(path, &st) != 0) {
        FioFound seen;
        seen.error = errno;
        seen.verdict = errno == ENOENT || errno == ENOTDIR ? FIO_MISSING : FIO_UNREADABLE;
        if (found != nullptr) *found = seen;
        return seen.verdict;
    }
    return judge(st, owner, found);
}

// fstat(2) of what is open.
int fio_may_act_on_fd(int fd, uint32_t owner, FioFound* found) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        FioFound seen;
        seen.error = errno;
        seen.verdict = FIO_UNREADABLE;
        if (found != nullptr) *found = seen;
        return seen.verdict;
    }
    return judge(st, owner, found);
}

int fio_may_append(const char* path, int fd, FioFound* found) {
    FioFound seen;
    int verdict = fd >= 0 ? fio_may_act_on_fd(fd, fio_own_user(), &seen) : fio_may_act_on(path, fio_own_user(), &seen);
    if (verdict == FIO_FOREIGN && seen.uid == fio_directory_owner(path)) verdict = seen.verdict = FIO_MAY_ACT;
    if (found != nullptr) *found = seen;
    return verdict;
}

// getpwuid_r(3) for the name.
void fio_user_text(uint32_t uid, char* out, size_t size) {
    if (size == 0) return;
    if (uid == UINT32_MAX) {
        snprintf(out, size, "an unknown user");
        return;
    }
    passwd entry{};
    passwd* named = nullptr;
    char buffer[4096];
    if (getpwuid_r(static_cast<uid_t>(uid), &entry, buffer, sizeof buffer, &named) == 0 && named != nullptr)
        snprintf(out, size, "user %u (%s)", static_cast<unsigned>(uid), named->pw_name);
    else
        snprintf(out, size, "user %u", static_cast<unsigned>(uid));
}

void fio_why_not(const FioFound& found, uint32_t owner, const char* owner_role, char* out, size_t size) {
    if (size == 0) return;
    out[0] = '\0';
    char who[160], whose[160];
    switch (found.verdict) {
    case FIO_SYMLINK: snprintf(out, size, "a symbolic link (never followed)"); break;
    case FIO_NOT_REGULAR: snprintf(out, size, "not a regular file"); break;
    case FIO_FOREIGN:
        fio_user_text(found.uid, who, sizeof who);
        fio_user_text(owner, whose, sizeof whose);
        snprintf(out, size, "owned by %s, not by %s%s%s", who, whose, owner_role && owner_role[0] ? ", " : "",
                 owner_role ? owner_role : "");
        break;
    case FIO_LINKED:
        snprintf(out, size, "a file with %llu names (a hard link to it was made)",
                 static_cast<unsigned long long>(found.links));
        break;
    case FIO_UNREADABLE: snprintf(out, size, "it cannot be looked at (%s)", strerror(found.error)); break;
    default: break;
    }
}

uint32_t fio_own_user() {
    return static_cast<uint32_t>(::geteuid());
}

// stat(2) of the directory part.
uint32_t fio_directory_owner(const char* path) {
    std::string dir = directory_of(path);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return UINT32_MAX;
    return static_cast<uint32_t>(st.st_uid);
}

bool fio_is_temp_name(const char* name, const char* base, const char* mark) {
    const size_t base_size = strlen(base), mark_size = strlen(mark);
    if (strlen(name) != base_size + mark_size + 6 || strncmp(name, base, base_size) != 0 ||
        strncmp(name + base_size, mark, mark_size) != 0)
        return false;
    for (const char* p = name + base_size + mark_size; *p != '\0'; ++p)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))) return false;
    return true;
}

// readdir(3) over the target's directory; nothing is looked at or removed.
std::vector<std::string> fio_temp_names(const char* target, const char* mark) {
    std::vector<std::string> found;
    const std::string whole(target);
    const size_t slash = whole.rfind('/');
    const std::string dir = directory_of(target);
    const std::string base = slash == std::string::npos ? whole : whole.substr(slash + 1);
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr) return found;
    while (const dirent* entry = ::readdir(listing)) {
        if (!fio_is_temp_name(entry->d_name, base.c_str(), mark)) continue;
        found.push_back(slash == std::string::npos ? std::string(entry->d_name)
                        : dir == "/"                 ? "/" + std::string(entry->d_name)
                                                     : dir + "/" + entry->d_name);
    }
    ::closedir(listing);
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace tessaline::detail
