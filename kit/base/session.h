// Whose the session is, the calling thread's own error code, and the
// context the door's hooks read.
//
// Principles of operation
// - A session belongs to the thread that started it (door_init claims it).
//   The kit's state is a single-threaded record: every public operation
//   except the shared files, the log and the helpers that touch no session
//   state refuses a call from another thread (DOOR_ERROR_WRONG_THREAD)
//   before it reads or writes anything of the session.
// - Every failure goes through kit_error: the calling thread's own code
//   (door_last_error) is set in every thread; `door_control.last_error` is
//   set by the session's thread, and by any thread while no session has
//   claimed one (then atomically: several threads may fail at once).
// - The owner is an atomic value so that any thread may ask; everything
//   else of the session is read and written by its own thread alone.
#pragma once

#include <cstdint>

#include <tessaline/control.h>

namespace tessaline::detail {

// True when the calling thread may use the session's state: no thread has
// started a session, or this one did.
bool session_thread_ok();
// The calling thread starts the session: from now on it is the session's.
void session_claim();
// Forgets the session's thread (tests).
void session_reset();

// Records a failure of the calling thread: its own code, and
// `door_control.last_error` when this thread may use the session.
void kit_error(uint16_t code);
// The calling thread's own code of its last failure (0: none yet).
uint16_t kit_thread_error();

}  // namespace tessaline::detail
