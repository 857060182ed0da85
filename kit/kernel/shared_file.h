// The kit's side of the shared data files (<tessaline/shared_file.h>): a
// table of the open files, whose slots and generation counts are the
// door's handles, with the names they were opened by, so a failed open or
// write is reported with the file's name and the system's reason
// (kit/kernel/file_error.h).
#pragma once

#include <cerrno>
#include <cstdint>

#include "kit/base/session.h"

namespace tessaline::detail {

// Sets last_error and errno for a failure; returns `result` (the shared
// files' calls and the calls made where the files are, kit/kernel/file_call.cpp).
template <typename T>
T refuse(T result, uint16_t code, int error) {
    kit_error(code);
    errno = error;
    return result;
}

// Forgets the table of open files (tests).
void shared_file_reset();

}  // namespace tessaline::detail
