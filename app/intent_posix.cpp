// The change file's system calls on Linux: lstat, reads that never follow
// a link, rename, unlink, a directory's fsync and its listing; whether a
// file may be acted on is the kit's rule (door_file_may_act_on).
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/intent.h"

// lstat(2): nothing, a regular file, or something else.
static IntentPathKind posix_kind(const char* path) {
    struct stat st {};
    if (lstat(path, &st) != 0) return errno == ENOENT || errno == ENOTDIR ? INTENT_PATH_NONE : INTENT_PATH_OTHER;
    return S_ISREG(st.st_mode) ? INTENT_PATH_FILE : INTENT_PATH_OTHER;
}

// lstat(2): the owner of a regular file.
static bool posix_owner_of(const char* path, uint32_t* uid) {
    struct stat st {};
    if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *uid = static_cast<uint32_t>(st.st_uid);
    return true;
}

// geteuid(2).
static uint32_t posix_own_user() {
    return static_cast<uint32_t>(geteuid());
}

// getcwd(3) in front of a relative path.
static std::string posix_full_path(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return path;
    std::string out = cwd;
    if (out.back() != '/') out += '/';
    return out + path;
}

// Opens a regular file for reading, never through a link; -1 otherwise.
static int open_regular(const char* path) {
    int fd;
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Calls `take` with each piece of the file until its end; false on a read error.
template <typename Take>
static bool read_pieces(int fd, Take take) {
    uint8_t buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!take(buffer, static_cast<size_t>(n))) return false;
    }
}

// The whole of a small regular file.
static bool posix_read(const char* path, size_t max, std::string* bytes) {
    int fd = open_regular(path);
    if (fd < 0) return false;
    bytes->clear();
    bool ok = read_pieces(fd, [&](const uint8_t* piece, size_t size) {
        bytes->append(reinterpret_cast<const char*>(piece), size);
        return bytes->size() <= max;
    });
    close(fd);
    return ok;
}

// Size and FNV-1a hash of a regular file.
static bool posix_digest(const char* path, uint64_t* size, uint64_t* hash) {
    int fd = open_regular(path);
    if (fd < 0) return false;
    *size = 0;
    *hash = INTENT_HASH_START;
    bool ok = read_pieces(fd, [&](const uint8_t* piece, size_t n) {
        *size += n;
        *hash = intent_hash(*hash, piece, n);
        return true;
    });
    close(fd);
    return ok;
}

// rename(2).
static bool posix_rename(const char* from, const char* to) {
    return rename(from, to) == 0;
}

// unlink(2): a name already gone counts as removed.
static bool posix_remove(const char* path) {
    return unlink(path) == 0 || errno == ENOENT;
}

// fsync(2) on the directory.
static void posix_sync_dir(const char* dir) {
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// readdir(3) over the directory.
static bool posix_list(const char* dir, std::vector<std::string>* names) {
    names->clear();
    DIR* d = opendir(dir);
    if (d == nullptr) return false;
    while (struct dirent* entry = readdir(d)) names->emplace_back(entry->d_name);
    closedir(d);
    return true;
}

const IntentFsOps intent_fs_posix_ops{posix_kind,   door_file_may_act_on, posix_owner_of, posix_own_user,
                                      posix_full_path, posix_read,       posix_digest,   posix_rename,
                                      posix_remove, posix_sync_dir,      posix_list};
