// The kit's side of the shared data files (<tessaline/shared_file.h>): a
// table of the open files, whose slots and generation counts are the
// door's handles, with the names they were opened by, so a failed open or
// write is reported with the file's name and the system's reason
// (kit/kernel/file_error.h).
#pragma once

namespace tessaline::detail {

// Forgets the table of open files (tests).
void shared_file_reset();

}  // namespace tessaline::detail
