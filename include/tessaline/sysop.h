// Sysop chat and running other programs with the caller kept on line.
//
// - Around a child program the kit saves the local screen, hands the
//   terminal to the child and afterwards restores screen, colour, cursor
//   and directory; a program's whole minutes are charged to the caller
//   (not with `spawn_time_free`).
// - Programs are searched in the current directory, then along "PATH"; a
//   name without an extension is tried as ".com", ".exe", then bare.
// - Threads: these calls belong to the thread that started the session.
#pragma once

#include <tessaline/export.h>

#ifdef __cplusplus
extern "C" {
#endif

// Error numbers of a failed spawn (the DOS-era numbers, kept for the
// sysop's shell; `last_error` says the same as a DoorError).
typedef enum SpawnError {
    SPAWN_NOT_FOUND = 2,      // program not found
    SPAWN_SWAP_FAILED = 5,    // could not be started
    SPAWN_NO_MEMORY = 8,      // not enough memory
    SPAWN_INVALID = 19,       // invalid argument
    SPAWN_TOO_LONG = 20,      // argument list or environment too long
} SpawnError;

// Starts the kit when needed and runs a chat session between the sysop
// and the caller; returns when it ends.
// Errors:
// - DOOR_ERROR_SESSION_ENDED: the session has ended.
// - DOOR_ERROR_WRONG_THREAD: called from a thread other than the session's.
TESSALINE_API void door_chat(void);

// Runs the command processor ("COMSPEC", else "SHELL", else /bin/sh, with
// "-c") with a command line, the caller kept on line.
// Returns: 1 when it ran (whatever its exit status), 0 when it could not
// be started or on a failure.
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: `command_line` is null.
// - DOOR_ERROR_NO_FILE: no command processor was found.
// - DOOR_ERROR_FILE_ACCESS: it was found but could not be started.
// - DOOR_ERROR_SESSION_ENDED, DOOR_ERROR_WRONG_THREAD: as door_chat.
// Example:
//   if (!door_spawn("sort -o SCORES.TXT SCORES.TXT"))
//       door_log_write(door_error_text(door_control.last_error));
TESSALINE_API int door_spawn(const char* command_line);

// Runs `program` with the argument list (first entry: the program's own
// name, not passed; null: no arguments) and environment (null: the door's
// own), the caller kept on line, and waits for it.
// Returns: the child's return word (exit status in the low byte; 1 in the
// high byte when a signal ended it), or -1 when it could not be run.
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: `mode` is not 0 (wait), `program` is null, or
//   the arguments or the environment are too long.
// - DOOR_ERROR_NO_FILE: the program was not found.
// - DOOR_ERROR_NO_MEMORY: not enough memory to start it.
// - DOOR_ERROR_FILE_ACCESS: it was found but could not be started.
// - DOOR_ERROR_SESSION_ENDED, DOOR_ERROR_WRONG_THREAD: as door_chat.
TESSALINE_API int door_spawnvpe(int mode, const char* program, const char* const* args,
                                const char* const* env);

#ifdef __cplusplus
}  // extern "C"
#endif
