// Files the door cannot open or write, named for the sysop.
//
// Principles of operation
// - The caller's texts stay as the application gives them ("Unable to
//   access the question file."); the sysop learns which file and why: one
//   line with the file's full path and the system's reason, as a start-up
//   warning (standard error, or the status line while the local screen is
//   drawn on that terminal) and in the log while it is open.
// - A report just made is not repeated (an open tried without and then with
//   creation fails twice alike) until a file opens again.
// - Any thread may report (the shared files are safe from any thread). A
//   report from a thread other than the session's is kept and shown by the
//   session's next kernel pass: the status line and the log's hooks belong
//   to that thread.
#pragma once

namespace tessaline::detail {

// Reports that the door could not `action` ("open", "write", "write back")
// the file `path`; `error` is the errno value, 0 when the system gave none
// (a write cut short).
void file_error_report(const char* action, const char* path, int error);
// Reports that the door will not `action` the file `path`, which it may
// not act on: `why` says what stands there ("owned by user 65534 (nobody),
// not by user 1000 (bbs)"); the file is set aside.
void file_refusal_report(const char* action, const char* path, const char* why);
// A file opened: the next failure is reported even when it is the last one again.
void file_error_clear();
// Shows the reports other threads made since the last call (the kernel
// pass, in the session's thread).
void file_error_show_pending();
// Forgets the last report and those waiting to be shown.
void file_error_reset();

}  // namespace tessaline::detail
