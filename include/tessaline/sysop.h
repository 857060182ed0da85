// Sysop chat and running other programs with the caller kept on line.
//
// - Around a child program the kit saves the local screen, hands the
//   terminal to the child and afterwards restores screen, colour, cursor
//   and directory; a program's whole minutes are charged to the caller
//   (not with `spawn_time_free`).
// - Programs are searched in the current directory, then along "PATH"; a
//   name without an extension is tried as ".com", ".exe", then bare.
#pragma once

#include <tessaline/export.h>

#ifdef __cplusplus
extern "C" {
#endif

// Error numbers of a failed spawn.
typedef enum SpawnError {
    SPAWN_NOT_FOUND = 2,      // program not found
    SPAWN_SWAP_FAILED = 5,    // could not be started
    SPAWN_NO_MEMORY = 8,      // not enough memory
    SPAWN_INVALID = 19,       // invalid argument
    SPAWN_TOO_LONG = 20,      // argument list or environment too long
} SpawnError;

// Starts the kit when needed and runs a chat session; returns when it ends.
TESSALINE_API void door_chat(void);

// Runs the command processor with a command line; 1 when it ran, 0 when it
// could not be started.
TESSALINE_API int door_spawn(const char* command_line);

// Runs `program` with the argument list (first entry: the program's own
// name, not passed; null: no arguments) and environment (null: the door's
// own). `mode` must be 0 (wait), else `last_error` 3 and -1. Returns the
// child's return word (exit status in the low byte; 1 in the high byte when
// a signal ended it), or -1.
TESSALINE_API int door_spawnvpe(int mode, const char* program, const char* const* args,
                                const char* const* env);

#ifdef __cplusplus
}  // extern "C"
#endif
