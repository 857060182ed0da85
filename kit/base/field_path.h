// Paths longer than the control-block fields that hold them.
//
// Principles of operation
// - `info_path` (60 bytes) and `log_file_name` (80 bytes) are fixed-size
//   fields of the public control block, but the paths the sysop gives on the
//   command line or in the configuration file may be longer. field_path_set
//   puts what fits into the field and keeps the whole path here, together
//   with a copy of what the field received.
// - field_path_get gives the path in force: the whole path while the field
//   still holds what the kit put there, else the field itself. A door that
//   writes the field after the kit did therefore wins, and a door that never
//   touches it gets the whole path. (A door that writes back the very text
//   the field already holds cannot be told apart and gets the whole path.)
// - Each path remembers where it came from ("-D", "BBSDir in door.cfg line
//   3"), for the messages that name it; a path the door wrote itself is
//   named after its field.
#pragma once

#include <cstdint>

namespace tessaline::detail {

enum FieldPath : uint8_t {
    FIELD_INFO_PATH = 0,      // `info_path`: where the drop file is
    FIELD_LOG_FILE_NAME = 1,  // `log_file_name`: the log
    FIELD_PATH_COUNT = 2,
};

// Stores the path into its field (cut to what fits) and keeps the whole
// path beside it, with `source` saying where it came from.
void field_path_set(FieldPath which, const char* value, const char* source);

// The path in force: the whole path while the field holds what
// field_path_set put there, else the field's own text.
const char* field_path_get(FieldPath which);

// Where the path in force came from: the source given to field_path_set, or
// the field's name when the door wrote the field itself.
const char* field_path_source(FieldPath which);

// Forgets every whole path (tests).
void field_path_reset();

}  // namespace tessaline::detail
