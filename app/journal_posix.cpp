// The vote journal's system calls on Linux: an open that never follows a
// link and takes only a regular file with one name, pread and pwrite loops,
// fdatasync, and whether the file may stay open (a file system of this
// machine's own, or FUSE, whose cached pages are dropped before each read
// and whose writes are sent on at once with a close of a second
// descriptor, as a close of the file would).
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "app/journal.h"

namespace {

constexpr long FUSE_MAGIC = 0x65735546;
constexpr int FDS_KEPT = 16;

// The descriptors open on FUSE (few: the journal of one directory).
struct JournalPosixState {
    int fuse_fds[FDS_KEPT];
    int count;
} jposix;

bool on_fuse(int fd) {
    for (int i = 0; i < jposix.count; ++i)
        if (jposix.fuse_fds[i] == fd) return true;
    return false;
}

}  // namespace

// open(2) without following a link; anything but a regular file with one
// name is refused (EPERM), so a write never reaches another file.
// The journal is read at every vote right after the last one wrote it,
// which would make each read a write of the file's access time: opened
// without access times where the system lets this user (the file's owner).
// A journal that is not there is made with O_EXCL, so that *created tells
// the one process that made it.
static int posix_open(const char* path, bool create, uint32_t owner, bool* created) {
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    *created = false;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 4; ++attempt) {
        for (int extra : {0, O_CREAT | O_EXCL}) {
            if (extra != 0 && (!create || errno != ENOENT)) break;
            do {
                fd = open(path, flags | extra | O_NOATIME, 0666);
                if (fd < 0 && errno == EPERM) fd = open(path, flags | extra, 0666);
            } while (fd < 0 && errno == EINTR);
            if (fd >= 0) {
                *created = extra != 0;
                break;
            }
        }
        if (fd < 0 && errno != EEXIST) break;  // made by another at the same moment: opened again
    }
    if (fd < 0) return -1;
    struct stat st {};
    // One this run made is given to the data files' owner (the door run as
    // root keeps the owner's files his).
    if (*created && fstat(fd, &st) == 0 && st.st_uid != owner && fchown(fd, owner, static_cast<gid_t>(-1)) != 0) {
        // not root: the journal stays this user's, and is set aside below unless he owns the data files
    }
    // The rule for a file found in the directory, on the open file itself.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != owner) {
        close(fd);
        errno = EPERM;
        *created = false;
        return -1;
    }
    struct statfs fs {};
    if (fstatfs(fd, &fs) == 0 && static_cast<long>(fs.f_type) == FUSE_MAGIC && jposix.count < FDS_KEPT)
        jposix.fuse_fds[jposix.count++] = fd;
    return fd;
}

static long posix_read(int fd, uint64_t offset, void* bytes, size_t size) {
    if (on_fuse(fd)) posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);  // what another machine wrote is read
    size_t done = 0;
    auto* out = static_cast<char*>(bytes);
    while (done < size) {
        ssize_t n = pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}

static bool posix_write_unsent(int fd, uint64_t offset, const void* bytes, size_t size) {
    size_t done = 0;
    auto* in = static_cast<const char*>(bytes);
    while (done < size) {
        ssize_t n = pwrite(fd, in + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

static bool posix_write(int fd, uint64_t offset, const void* bytes, size_t size) {
    if (!posix_write_unsent(fd, offset, bytes, size)) return false;
    // On FUSE a close sends what was written on to the file system before
    // it returns (the writes of a file held open may wait in its cache).
    if (on_fuse(fd)) {
        int second = dup(fd);
        if (second < 0 || close(second) != 0) return false;
    }
    return true;
}

static bool posix_sync(int fd) {
    return fdatasync(fd) == 0;
}

// A file removed, or renamed over, since it was opened has no name left.
static bool posix_named(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_nlink > 0;
}

// The file systems of a machine's own disks and memory, whose cache every
// process of the machine shares, and FUSE (see above); on any other (a
// network or cluster file system) the journal is opened for each vote.
static bool posix_keep_open(int fd) {
    if (on_fuse(fd)) return true;
    static const long local[] = {
        0xEF53 /* ext2, ext3, ext4 */, 0x58465342 /* XFS */, static_cast<long>(0x9123683E) /* Btrfs */,
        0x01021994 /* tmpfs */, 0x794C7630 /* overlay */, 0x2FC12FC1 /* ZFS */, static_cast<long>(0xF2F52010) /* F2FS */,
        0x3153464A /* JFS */, 0x52654973 /* ReiserFS */, 0x858458F6 /* ramfs */};
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0) return false;
    for (long type : local)
        if (static_cast<long>(fs.f_type) == type) return true;
    return false;
}

static void posix_close(int fd) {
    if (fd < 0) return;
    for (int i = 0; i < jposix.count; ++i)
        if (jposix.fuse_fds[i] == fd) jposix.fuse_fds[i] = jposix.fuse_fds[--jposix.count];
    close(fd);
}

static void posix_sync_dir(const char* dir) {
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

const JournalFsOps journal_fs_posix_ops{posix_open,      posix_read,  posix_write,    posix_sync,        posix_named,
                                        posix_keep_open, posix_close, posix_sync_dir, posix_write_unsent};
