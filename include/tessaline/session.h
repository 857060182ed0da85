// A door's life: the command line, start-up, the supervision pass, waiting
// and the exit.
//
// Principles of operation
// - A door hands its command line to door_parse_cmd_line, calls
//   door_use_standard_services for the configuration file, the log and the
//   sysop's status line, and starts the kit with door_init (any other
//   public operation starts it too when it has not started).
// - door_init reads the drop file the BBS left, the configuration file and
//   the options, opens the caller's line, draws the local screen and writes
//   the "entering door" line to the log.
// - door_kernel is the supervision pass (carrier, sysop keys, status line,
//   time and inactivity). Every key wait and all output run it; a door that
//   computes for a long time calls it itself.
// - door_exit writes the drop file back, hangs up when asked, restores the
//   terminal and ends the program with the errorlevel. It ends the process
//   as exit() does: the stack is not unwound, so destructors of the
//   function's and its callers' automatic objects do not run (a local
//   stream's unwritten buffer is lost). Finish such work in
//   `before_exit_hook`, or set `exit_returns` and return from main with
//   door_exit_errorlevel(). The kit itself calls door_exit when carrier is
//   lost, time or inactivity runs out or the sysop ends the call; see
//   door_exit_reason.
// - The end is final: after door_exit (with `exit_returns`) no call starts
//   the kit again, a destructor's door_log_write included; each is refused
//   with DOOR_ERROR_SESSION_ENDED. A second session in one process is
//   asked for with door_new_session.
// - Threads: a session belongs to the thread that started it (the first
//   call that starts the kit). Every call of this header is refused in any
//   other thread (DOOR_ERROR_WRONG_THREAD) and touches nothing; door_sleep
//   there is a plain sleep.
#pragma once

#include <tessaline/export.h>

#ifdef __cplusplus
extern "C" {
#endif

// Why a session ended (door_exit_reason): the door's own door_exit call, or
// the kit's reason, for which errorlevel = reason - 1 unless the control
// block's errorlevel table (`custom_errorlevels`) is switched on.
typedef enum ExitReason {
    EXIT_BY_DOOR = 0,       // the door called door_exit
    EXIT_ERROR = 1,         // a critical error
    EXIT_CARRIER_LOST = 2,  // the caller hung up
    EXIT_HANGUP = 3,        // the sysop hung up
    EXIT_TIME_EXPIRED = 4,  // the caller's time ran out
    EXIT_INACTIVITY = 5,    // no key for the inactivity timeout
    EXIT_TO_BBS = 6,        // the sysop sent the caller back to the BBS
    EXIT_UNEXPECTED = 7,    // the program ended without door_exit
} ExitReason;

// `disable_flags` bits: supervision and local keyboard switched off.
#define DISABLE_CARRIER_CHECK 0x0002   // a lost carrier does not end the session
#define DISABLE_TIME_LIMIT 0x0004      // the caller's time running out does not end it
#define DISABLE_FORCE_SPEED 0x0008     // a locked speed applies in local mode too
#define DISABLE_SET_SPEED 0x0010       // keep the port's present speed
#define DISABLE_LOCAL_KEYS 0x0020      // local keys that are not sysop keys are not queued
#define DISABLE_LOCAL_KEYBOARD 0x0040  // the sysop's keyboard is not read at all
#define DISABLE_LOCAL_LOGIN 0x0100     // no name box in local mode

// Reads the options of argv[1..argc-1] into the control block (the port,
// the line, the caller's fields, the session's settings; -HELP lists
// them). An option whose value is missing, and -HELP, end the program with
// errorlevel 1. Call it before door_init.
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: `argv` is null or `argc` negative.
// - DOOR_ERROR_WRONG_THREAD: a session runs in another thread.
// Example:
//   int main(int argc, char** argv) {
//       door_parse_cmd_line(argc, argv);
//       door_use_standard_services();
//       door_init();
//       ...
TESSALINE_API void door_parse_cmd_line(int argc, char** argv);

// Gives the door the kit's standard services: the configuration file
// (`config_reader_hook`), the activity log (`log_open_hook`) and the status
// line's personalities selected by name (`personality_hook`). Call it before
// door_init; a door that wants one of them left out clears that hook after
// the call.
// Errors:
// - DOOR_ERROR_WRONG_THREAD: a session runs in another thread.
TESSALINE_API void door_use_standard_services(void);

// Warns of the configuration line the door's `config_line_hook` is handling:
// one line (standard error, and the log once it is open) naming the file,
// the line number, the keyword and the value, then `text`, which says what
// is wrong and what the door uses instead. A null `text` says the keyword is
// not the door's: the kit then warns of an unknown keyword, as it does for a
// line that no hook takes. A hook that calls neither takes the line.
// Errors:
// - DOOR_ERROR_WRONG_THREAD: a session runs in another thread.
TESSALINE_API void door_warn_config_line(const char* text);

// Starts the kit: fills the control block from the drop file, the
// configuration and the command line, then completes start-up (the
// caller's line, the local screen, the status line, the log). The first
// call of any other operation of a session does it too; a second call
// while the session runs does nothing. A drop file that cannot be read (or
// a line that cannot be opened) ends the program with a message on the
// console and the fatal errorlevel (element 1 of `custom_errorlevels`).
// Errors:
// - DOOR_ERROR_SESSION_ENDED: the session has ended; door_new_session
//   starts another.
// - DOOR_ERROR_WRONG_THREAD: a session runs in another thread.
TESSALINE_API void door_init(void);

// One supervision pass: carrier, the sysop's keys, the status line, the
// caller's time and inactivity. Ends the session (door_exit) when carrier
// is lost, time or inactivity runs out, or the sysop ends the call. Every
// key wait and all output run it; a door that computes for a long time
// calls it itself.
// Errors:
// - DOOR_ERROR_SESSION_ENDED: the session has ended.
// - DOOR_ERROR_WRONG_THREAD: called from a thread other than the session's.
TESSALINE_API void door_kernel(void);

// Gives up the processor for `milliseconds` (0: exactly one wait of at most
// one clock tick) in the platform's poll. Runs no kernel pass. Starts the
// kit first when needed. In a thread other than the session's, and after
// the session's end, it sleeps all the same, watching nothing of the
// session's.
// Errors: none.
TESSALINE_API void door_sleep(uint32_t milliseconds);

// Ends the door: settles the time, calls `before_exit_hook`, writes the drop
// file back, hangs up when `hangup` is set, restores the local screen and
// ends the process with `errorlevel` (its low 8 bits) through exit(),
// without unwinding the stack: automatic objects are not destroyed. With
// `exit_returns` set it returns instead. The end is final: later calls
// (a destructor's door_log_write too) start nothing and are refused with
// DOOR_ERROR_SESSION_ENDED, until door_new_session. A nested call (from
// `before_exit_hook`) returns at once.
// Errors:
// - DOOR_ERROR_SESSION_ENDED: the session has ended already; nothing is
//   written back again (the process ends with `errorlevel` unless
//   `exit_returns` is set).
// - DOOR_ERROR_WRONG_THREAD: called from a thread other than the session's;
//   nothing ends.
// Example:
//   door_control.exit_returns = true;   // a C++ door, whose destructors run
//   ...
//   door_exit(0, false);
//   return door_exit_errorlevel();
TESSALINE_API void door_exit(int errorlevel, bool hangup);

// Starts a second session in the same process after door_exit returned
// (`exit_returns`): the kit starts again as door_init does (the drop file,
// the configuration and the options are read afresh), in the calling
// thread. The one call that starts the kit after an end; nothing while a
// session runs.
// Errors:
// - DOOR_ERROR_WRONG_THREAD: the ended session was another thread's.
TESSALINE_API void door_new_session(void);

// Why the last door_exit began: EXIT_BY_DOOR when the door called it, else
// the ExitReason for which the kit ended the session (EXIT_CARRIER_LOST,
// EXIT_TIME_EXPIRED, EXIT_HANGUP, ...; EXIT_UNEXPECTED when the program
// ended without door_exit). Set as door_exit begins, so `before_exit_hook`
// reads it, and kept after door_exit returns (`exit_returns`) until the next
// one.
// Returns: the reason; EXIT_BY_DOOR before any door_exit, or on a failure.
// Errors:
// - DOOR_ERROR_WRONG_THREAD: called from a thread other than the session's.
TESSALINE_API int door_exit_reason(void);
// The errorlevel the last door_exit ends the process with, or would have
// with `exit_returns`.
// Returns: 0-255; -1 before any door_exit, or on a failure.
// Errors:
// - DOOR_ERROR_WRONG_THREAD: called from a thread other than the session's.
TESSALINE_API int door_exit_errorlevel(void);

#ifdef __cplusplus
}  // extern "C"
#endif
