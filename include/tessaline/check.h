// The dry run: a door started with -CHECK reads its configuration, the drop
// file and the options as a real start would, prints what it found and
// would do, and ends without opening the caller's line, touching a file or
// writing the log.
//
// - Any door that hands its command line to door_parse_cmd_line has it:
//   door_init then prints the report and ends the program with 0 when a
//   real start would run, 1 when it would fail. It does not return.
// - The kit's report names the configuration file and each of its
//   warnings, the drop file (or why there is none), the line the door
//   would use and why, the log and the console socket and whether they
//   can be made. A door adds its own lines through the check hook, called
//   after the kit's findings in the directory a real start would work in.
// - Threads: these calls belong to the thread that starts the session.
#pragma once

#include <tessaline/export.h>

#ifdef __cplusplus
extern "C" {
#endif

// How a line of the report counts: only DOOR_CHECK_FAILS makes a real
// start fail (and the dry run end with 1).
typedef enum DoorCheckVerdict {
    DOOR_CHECK_OK = 0,       // as it should be
    DOOR_CHECK_NOTE = 1,     // worth knowing
    DOOR_CHECK_WARNING = 2,  // the door runs, but without something (a log, a console)
    DOOR_CHECK_FAILS = 3,    // a real start would fail
} DoorCheckVerdict;

// The door's part of a dry run: adds its lines with door_check_line (or
// door_check_shared_file). It only looks: the caller's line is not open, so
// it sends nothing and writes no file.
typedef void (*DoorCheckHook)(void);

// Sets the hook a dry run calls for the door's own lines (null: none).
// Set it before door_init.
// Errors:
// - DOOR_ERROR_WRONG_THREAD: a session runs in another thread.
// Example:
//   static void check_mine(void) {
//       door_check_shared_file("SCORES.DAT", sizeof(struct Score));
//   }
//   ...
//   door_set_check_hook(check_mine);
//   door_parse_cmd_line(argc, argv);
//   door_init();   // with -CHECK: the report, then the end
TESSALINE_API void door_set_check_hook(DoorCheckHook hook);

// Whether the command line asked for a dry run (-CHECK).
// Returns: true for a dry run; false otherwise, or on a failure.
// Errors:
// - DOOR_ERROR_WRONG_THREAD: a session runs in another thread.
TESSALINE_API bool door_check_active(void);

// Adds one line to the report: what it is about (`topic`, e.g. a file's
// name), what was found, and how it counts (an unknown verdict counts as
// DOOR_CHECK_NOTE).
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: `topic` or `text` is null; no line is added.
// - DOOR_ERROR_WRONG_THREAD: a session runs in another thread.
TESSALINE_API void door_check_line(const char* topic, const char* text, DoorCheckVerdict verdict);

// Looks at a data file the door opens with door_shared_open (created when
// missing) and adds its line: missing (and whether it can be made), whole
// records of `record_size` bytes or a torn last one, readable and
// writable.
// Returns: the number of whole records; -1 when a real start could not use
// the file (the line then fails the start), or on a failure.
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: `path` is null or empty.
// - DOOR_ERROR_FILE_ACCESS: a real start could not use the file (the
//   line added says why).
// - DOOR_ERROR_WRONG_THREAD: a session runs in another thread.
TESSALINE_API int64_t door_check_shared_file(const char* path, size_t record_size);

#ifdef __cplusplus
}  // extern "C"
#endif
