// Tessaline: the door kit. A door includes this one header.
//
//   control.h      the control block `door_control` and str_copy
//   session.h      command line, standard services, start-up, kernel, exit
//   output.h       output, colours, door_printf
//   input.h        keys, prompted input, paging the sysop
//   keys.h         key words of the sysop's keys and extended keys
//   display.h      display files and hot-key menus
//   status.h       the sysop's status line and its personalities
//   log.h          the activity log
//   sysop.h        chat and running programs
//   shared_file.h  data files shared by every node, under a lock
//   timer.h        timers on the 55 ms clock tick
//   check.h        the dry run (-CHECK) and the door's lines in it
//
// Rules that hold for every call:
// - Threads. A session belongs to the thread that started it (the first
//   call that starts the kit, usually door_init in main). The shared-file
//   calls (door_shared_...), door_log_write and the helpers that touch no
//   session state (str_copy, timer_start, timer_elapsed, door_error_text,
//   door_version, door_last_error, door_set_hook_context,
//   door_hook_context; door_sleep and timer_wait, which sleep there without
//   the session) are safe from any thread. Every other call made
//   from another thread is refused with DOOR_ERROR_WRONG_THREAD and
//   touches nothing of the session.
// - Errors, like errno. Every call that fails sets its code (a DoorError)
//   in `last_error` of door_control (the session's thread) and in the
//   calling thread's door_last_error; door_error_text gives its text. A
//   call that succeeds may leave the code as it was. A null pointer where
//   a text or a record is expected is DOOR_ERROR_BAD_ARGUMENT, never a
//   crash.
// - The end is final. After door_exit (with `exit_returns`) no call starts
//   the kit again: each is refused with DOOR_ERROR_SESSION_ENDED, until
//   door_new_session asks for a second session.
// - Hooks. A door keeps its hooks' state behind door_set_hook_context; a
//   hook reads it back with door_hook_context.
#pragma once

#include <tessaline/export.h>
#include <tessaline/control.h>
#include <tessaline/display.h>
#include <tessaline/input.h>
#include <tessaline/keys.h>
#include <tessaline/log.h>
#include <tessaline/output.h>
#include <tessaline/session.h>
#include <tessaline/shared_file.h>
#include <tessaline/status.h>
#include <tessaline/sysop.h>
#include <tessaline/timer.h>
#include <tessaline/check.h>
