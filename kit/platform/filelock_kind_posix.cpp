// Which file systems the shared files are on (a piece of filelock_posix_ops,
// kit/platform/filelock_posix.h): the machine's own, one whose files other
// machines change too, or FUSE, by statfs's f_type, remembered per device.
#include <mutex>
#include <sys/stat.h>
#include <sys/vfs.h>

#include "kit/platform/filelock_posix.h"
#include "kit/platform/host.h"

namespace tessaline::detail::filelock_posix {

constexpr long FUSE_MAGIC = 0x65735546;  // f_type of a FUSE file system

// The network and cluster file systems, by statfs's f_type.
const long shared_types[] = {
    0x6969 /* NFS */, 0x517B /* SMB */, static_cast<long>(0xFF534D42) /* CIFS */,
    static_cast<long>(0xFE534D42) /* SMB2 */, 0x00C36400 /* Ceph */, 0x5346414F /* AFS */,
    0x6B414653 /* kAFS */, 0x73757245 /* Coda */, 0x01021997 /* 9P */, 0x7461636F /* OCFS2 */,
    0x01161970 /* GFS2 */, 0x0BD00BD0 /* Lustre */};

// The kind of the file system of fd, on `device`; remembered per device.
FsKind kind_of(int fd, dev_t device) {
    if (flposix.all_fuse.load()) return FS_FUSE;
    std::lock_guard<std::mutex> hold(flposix.kinds_lock);
    for (const KnownFs& known : flposix.kinds)
        if (known.used && known.device == device) return known.kind;
    FsKind kind = FS_SHARED;  // unknown: the careful way
    struct statfs fs {};
    if (fstatfs(fd, &fs) == 0) {
        kind = static_cast<long>(fs.f_type) == FUSE_MAGIC ? FS_FUSE : FS_LOCAL;
        for (long type : shared_types)
            if (static_cast<long>(fs.f_type) == type) kind = FS_SHARED;
        flposix.kinds[flposix.next_kind++ % FS_KINDS_KEPT] = KnownFs{true, device, kind};
    }
    return kind;
}

// The kind of the file system fd is on, from its cached attributes (enough
// for the device).
FsKind kind_of_open(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? kind_of(fd, st.st_dev) : FS_SHARED;
}

}  // namespace tessaline::detail::filelock_posix

namespace tessaline::detail {

using namespace filelock_posix;

// FUSE and the network and cluster file systems.
bool filelock_fs_type_shared(long f_type) {
    if (f_type == FUSE_MAGIC) return true;
    for (long type : shared_types)
        if (f_type == type) return true;
    return false;
}

// Every file taken as one on FUSE (tests of the withdrawal there).
void filelock_posix_test_fuse(bool all) {
    flposix.all_fuse.store(all);
}

}  // namespace tessaline::detail
