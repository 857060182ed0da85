// The kit's side of the shared data files (<tessaline/shared_file.h>): the
// names of the open files are kept, so a failed open or write is reported
// with the file's name and the system's reason (kit/core/file_error.h).
#pragma once

// Forgets the names of the open files.
void shared_file_reset();
