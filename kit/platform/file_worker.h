// The file worker: where a session's files are on a file system other
// machines share (FUSE, a network or cluster file system), every call on
// them is made by a process of the door's own, so that a share that stops
// answering can never hold the session: the door waits for each answer a
// bounded time, in poll, and when none comes it stops using the share and
// ends the call (the application's hook), the drop file written back
// unless it is on that share too.
//
// Principles of operation
// - A request on a share can sit in the system for minutes and, once the
//   file system has taken it, cannot be withdrawn, not even by a fatal
//   signal: a thread of the door waiting in one would keep the door from
//   ending. Those requests are made by the worker, a child forked when a
//   call on a share is first made, holding nothing of the door's but its
//   end of a socket pair (no descriptor of the caller's line); when the
//   door has gone, the worker ends at its next look at the socket (once
//   the lock requests it left be are answered and let go), and a request
//   it is stuck in holds only the worker. A lock request the door gives up
//   on FUSE is not interrupted but left be (filelock_withdraw_posix.cpp),
//   so that a withdrawal always answers at once.
// - Each call is one request and one answer over the socket pair (a close
//   is sent without waiting for its answer: the worker makes it before any
//   later request, so the lock goes as soon as it would, and the door does
//   not wait a round trip to the server for it). The door
//   waits for the answer at most 5 seconds (a lock wait's step: its length
//   and 5 seconds more; a withdrawal: 1 second); a lock wait looks at the
//   share once a second with a request of its own, answered within 3
//   seconds. A call that gets no answer in time makes the share hung: the
//   worker is let go, every call on the share fails at once from then on
//   (errno ETIMEDOUT), and the hook is called once.
// - Round trips are spared where the answer can say more: an answer that
//   hands a file over tells its length too (asked for later, it is known
//   here), and a wait for a file that is free is answered by its first
//   request. A file about to be opened while another is waited for
//   (open_ahead) is opened by a thread of the worker's beside that wait,
//   and a call may be begun beside the next requests
//   (fworker_call_begin), in a thread of its own.
// - The handles and wait numbers of files the worker holds are its own
//   numbers plus FWORKER_HANDLE_BASE, so they never meet a descriptor of
//   the door's; calls on files of this machine's own file systems are made
//   here as before, at no extra cost.
// - Nothing is served by the worker until a session begins
//   (fworker_begin_session); tools and tests that use the tables without a
//   session make every call themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/platform/host.h"

namespace tessaline::detail {

constexpr int FWORKER_HANDLE_BASE = 1 << 20;
constexpr int FWORKER_ANSWER_MS = 5000;   // the longest a call on a share may take
constexpr int FWORKER_CANCEL_MS = 1000;   // the longest a withdrawal may take
constexpr int FWORKER_PROBE_MS = 3000;    // the longest the look at the share during a wait may take
constexpr int FWORKER_PROBE_EVERY_MS = 1000;

// The file system tables that send calls on a share to the worker are
// filelock_supervised_ops and append_file_supervised_ops (host.h).

// A session begins in the current directory: from now on calls on a share
// go to the worker. `note` names a file outside it whose file system must
// be known should a share stop answering (the drop file); null: none.
void fworker_begin_session(const char* note);
// True when the directory `dir` (null or "": the current one) is on a file
// system other machines share, session or not.
bool fworker_dir_shared(const char* dir);
// The session's current directory changed (kit/base change_dir): the
// worker follows, and the new one's file system is asked about.
void fworker_directory_changed();
// True when calls on `path` (null: the current directory) go to the worker.
bool fworker_serves(const char* path);
// True once a share stopped answering.
bool fworker_hung();
// True when the share that stopped answering holds `path` (as far as was
// known before it stopped): nothing there may be touched any more.
bool fworker_on_hung_share(const char* path);
// Called once, when a share stops answering, from the call that found it.
void fworker_set_hung_hook(void (*hook)());
// Runs `call` in the worker when the current directory is served by it,
// else here; its result, or -1 with errno ETIMEDOUT when the worker gave
// no answer in time (the share is then hung). `out` receives what the call
// wrote there.
int fworker_call(int (*call)(const void* in, size_t in_size, void* out, size_t out_size), const void* in,
                 size_t in_size, void* out, size_t out_size);
// Begins `call` as fworker_call would make it, without waiting for it: in
// the worker it runs in a thread of its own beside the requests that
// follow; here it is made at once. Its number for fworker_call_end, or -1
// (errno ETIMEDOUT when the share hung, EAGAIN when four are begun).
int fworker_call_begin(int (*call)(const void* in, size_t in_size, void* out, size_t out_size), const void* in,
                       size_t in_size, size_t out_size);
// The answer of a call begun (once it has ended, within the bound of every
// call): its result in *result, what it wrote in `out`; false when `call`
// was not begun (errno EINVAL) or no answer came (ETIMEDOUT).
bool fworker_call_end(int call, void* out, size_t out_size, int* result);
// Forgets the session and the worker (tests).
void fworker_reset();
// Tests: every directory taken as shared, and the longest a call may take.
void fworker_test_mode(bool all_shared, int answer_ms);
// The worker's process id, or -1 (tests).
int fworker_pid();

}  // namespace tessaline::detail
