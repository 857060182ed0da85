// The file asked afresh once its lock is held (a piece of filelock_posix_ops,
// kit/platform/filelock_posix.h).
//
// What a lock holder reads must be what the last holder wrote, also on a
// network file system whose clients cache: once the lock is held, the file
// is asked afresh (statx with AT_STATX_FORCE_SYNC) what it is, whether it
// still has its name and how long it is, rather than trusting attributes
// this machine cached; that length is kept, with the holder's own writes,
// until the file is closed (filelock_held_posix.cpp). On a FUSE file system
// the pages this machine cached before the lock was granted are dropped
// once it is.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "kit/platform/filelock_posix.h"
#include "kit/platform/host.h"

namespace tessaline::detail::filelock_posix {

// Once fd is locked: 0 when it is a regular file that `path` still names,
// with its length in *size; REPLACED when the name stands for another file
// now (a tool renamed a new file over it between our open and our lock, and
// the lock would guard a file nobody reads any more); FILE_LOCK_FAILED when
// it is no regular file. The open file is asked afresh, not from attributes
// this machine cached. FUSE's page cache, shared by every open of the file
// on this machine, may hold what was read before the last holder wrote: it
// is dropped (writes go straight through, so no page is dirty), and reads go
// to the file system. Local file systems keep their caches right themselves.
// `at_once`: the lock was granted by the first try, just after the open.
int settle(int fd, const char* path, int64_t* size, bool at_once) {
    struct statx now {};
    unsigned want = STATX_TYPE | STATX_INO | STATX_NLINK | STATX_SIZE;
    if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, want, &now) != 0 || !S_ISREG(now.stx_mode))
        return FILE_LOCK_FAILED;
    if (now.stx_nlink == 0) return REPLACED;
    dev_t device = makedev(now.stx_dev_major, now.stx_dev_minor);
    FsKind kind = kind_of(fd, device);
    // A file renamed over keeps no name, which FUSE file systems report (a
    // look at the name would cost them one more round trip), and so do this
    // machine's own for a file of one name. NFS keeps an open file's name
    // until it is closed, and a file of several names keeps the others, so
    // there the name is looked at. So it is after a wait on a local file of
    // one name too: a file renamed over while waited for that kept a second
    // name (a hard-link backup) counts one link. A lock granted at once came
    // within a few instructions of the open, and every holder that replaces
    // a file holds its lock for the replacement, so a local file of one name
    // is still the file of its name then.
    struct stat named {};
    bool name_told = kind == FS_FUSE || (kind == FS_LOCAL && now.stx_nlink == 1 && at_once);
    if (!name_told && (lstat(path, &named) != 0 || named.st_dev != device || named.st_ino != now.stx_ino))
        return REPLACED;
    if (kind == FS_FUSE) posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    *size = static_cast<int64_t>(now.stx_size);
    return 0;
}

}  // namespace tessaline::detail::filelock_posix
