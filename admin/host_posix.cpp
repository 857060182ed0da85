// quib-admin's operating-system services on Linux.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "admin/files.h"
#include "admin/host.h"
#include "kit/tessaline.h"
#include "kit/platform/file_io.h"
#include "kit/platform/host.h"

// The kit's queued lock request; a lock table without one gets a pause in
// poll() and one more attempt.
static int posix_wait_lock(const char* path, uint32_t ms) {
    if (host.filelock->open_locked_wait) return host.filelock->open_locked_wait(path, false, static_cast<int>(ms));
    poll(nullptr, 0, static_cast<int>(ms < ADMIN_LOCK_PAUSE_MS ? ms : ADMIN_LOCK_PAUSE_MS));
    return host.filelock->open_locked(path, false);
}

// CLOCK_MONOTONIC in milliseconds.
static uint64_t posix_now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// lstat() succeeds.
static bool posix_exists(const char* path) {
    struct stat st {};
    return lstat(path, &st) == 0;
}

// The directory part of a path ("." when it has none).
static std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Sets *error to "what: the system's reason" and returns false.
static bool fail(std::string* error, const std::string& what, int code) {
    *error = what + ": " + strerror(code);
    return false;
}

// A new temporary file beside the target, written and synced.
static bool posix_prepare(const char* target, const char* like, const uint8_t* bytes, size_t size,
                          std::string* temp, std::string* error) {
    struct stat old {};
    bool had_target = lstat(target, &old) == 0;
    if (had_target && !S_ISREG(old.st_mode)) {
        *error = std::string(target) + " is not a regular file (a symbolic link?): it is left alone";
        return false;
    }
    // The file is created exclusively: a name that exists, a symbolic link
    // included, is never opened but another name is tried. The ".tmp-" mark
    // tells these apart from a sysop's own copies, so that a later run can
    // remove those left by a run that was stopped. A new file gets the mode
    // and owner of `like` (the target), or those of a new file under the
    // umask.
    std::string name(std::string(target).size() + 16, '\0');
    int fd = fio_temp_create(target, ADMIN_TEMP_MARK, name.data(), name.size());
    if (fd < 0) return fail(error, "cannot create a temporary file beside " + std::string(target), errno);
    name.resize(strlen(name.c_str()));
    *temp = name;
    int code = 0;
    if (!fio_write_all(fd, bytes, size)) code = errno;
    if (!fio_temp_seal(fd, like != nullptr ? like : target, FIO_NEW_UMASK) && code == 0) code = errno;
    if (code != 0) {
        unlink(temp->c_str());
        return fail(error, "cannot write " + std::string(target), code);
    }
    return true;
}

// rename(2) over the target, then the directory synced so the rename lasts.
static bool posix_commit(const std::string& temp, const char* target, std::string* error) {
    if (!fio_temp_install(temp.c_str(), target)) return fail(error, "cannot replace " + std::string(target), errno);
    return true;
}

// unlink(2), the directory synced.
static bool posix_discard(const std::string& temp) {
    return fio_temp_remove(temp.c_str());
}

// isatty(0).
static bool posix_stdin_is_terminal() {
    return isatty(0) == 1;
}

// Writes the question to standard error and reads one line of standard input.
static bool posix_confirm(const char* question) {
    if (write(2, question, strlen(question)) < 0) return false;
    char answer[64];
    size_t length = 0;
    for (;;) {
        char ch;
        ssize_t n = read(0, &ch, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || ch == '\n') break;
        if (length < sizeof answer) answer[length++] = ch;
    }
    return length > 0 && (answer[0] == 'y' || answer[0] == 'Y');
}

// The last component of a path.
static std::string name_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One inode, or one name in one directory when neither exists yet.
static bool posix_same_file(const char* a, const char* b) {
    struct stat sa {}, sb {};
    bool has_a = lstat(a, &sa) == 0, has_b = lstat(b, &sb) == 0;
    if (has_a || has_b) return has_a && has_b && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (name_of(a) != name_of(b)) return false;
    if (stat(directory_of(a).c_str(), &sa) != 0 || stat(directory_of(b).c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// open(2) for reading, never through a link, then the shared lock, of the
// kind the door's exclusive one is (an open file description lock, else
// flock), so the two exclude each other. While a node holds the file the
// wait is one lock request queued behind it (a node's hold lasts one read
// or write), served the moment it lets go. A file replaced between the open
// and the lock is opened again, within what is left of the wait.
static int posix_open_shared(const char* path, uint32_t ms, bool* locked) {
    uint64_t end = posix_now_ms() + ms;
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd;
        do {
            fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return FILE_LOCK_FAILED;
        struct stat opened {}, named {};
        if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            close(fd);
            errno = EINVAL;
            return FILE_LOCK_FAILED;
        }
        uint64_t now = posix_now_ms();
        int left = now < end ? static_cast<int>(end - now) : 0;
        int result = filelock_posix_lock_within(fd, true, left);
        if (result == FILE_LOCK_BUSY) {
            close(fd);
            return FILE_LOCK_BUSY;
        }
        *locked = result == 0;  // else the file system takes no lock for reading
        if (lstat(path, &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) return fd;
        close(fd);  // replaced meanwhile: the new file is the one to read
    }
    return FILE_LOCK_BUSY;
}

// faccessat(2) with the effective ids.
static bool posix_may_write(const char* path) {
    return faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
}

// poll() with no descriptors.
static void posix_pause_ms(uint32_t ms) {
    poll(nullptr, 0, static_cast<int>(ms));
}

// "host:pid".
static std::string posix_identity() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) strcpy(name, "?");
    return std::string(name) + ":" + std::to_string(getpid());
}

// unlink(2).
static void posix_remove(const char* path) {
    unlink(path);
}

const AdminHostOps admin_host_posix_ops{posix_wait_lock, posix_now_ms,           posix_exists,
                                        posix_prepare,  posix_commit,           posix_discard,
                                        posix_stdin_is_terminal, posix_confirm,  posix_same_file,
                                        posix_open_shared, posix_may_write,
                                        posix_pause_ms, posix_identity,         posix_remove};
