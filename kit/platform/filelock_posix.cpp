// Production shared-file access: the table filelock_posix_ops over its
// pieces (kit/platform/filelock_posix.h), and the state they share.
#include "kit/platform/filelock_posix.h"
#include "kit/platform/host.h"

namespace tessaline::detail::filelock_posix {

FileLockPosixState flposix;

}  // namespace tessaline::detail::filelock_posix

namespace tessaline::detail {

using namespace filelock_posix;

const FileLockOps filelock_posix_ops{posix_open_locked, posix_read_at,   posix_write_at,
                                     posix_size,        posix_close,     posix_open_locked_wait,
                                     posix_truncate,    posix_wait_begin, posix_wait_fd,
                                     posix_wait_take,   posix_wait_cancel, posix_wait_block,
                                     posix_sync,        posix_open_ahead};

}  // namespace tessaline::detail
