// The caller's byte streams through the telnet and UTF-8 filters: a
// connection (LinkOps) that wraps the real one.
//
// Principles of operation
// - The serial port puts the filter in front of `host.link` when it opens
//   (`link_filter_attach`) and takes it away when it is freed
//   (`link_filter_detach`), so both methods (the driver and the emulated
//   UART) and everything above them see filtered bytes, while the local
//   screen keeps the door's own CP437.
// - In: the connection's bytes, then the telnet filter (or its guard when
//   telnet is off), then Enter folded into one CR (CR LF, CR NUL) on the
//   data bytes the telnet layer let through, then UTF-8 to CP437 for a
//   UTF-8 caller. A read never
//   returns more than asked; the rare byte over (a '?' for a cut-short
//   sequence) is handed out first by the next read.
// - Out: CP437 to UTF-8 for a UTF-8 caller, then the telnet encoding. Bytes
//   the connection does not take at once are kept (at most one piece) and
//   sent first by the next write, pending() or drain; telnet answers go the
//   same way. With neither filter on, output passes straight through.
// - The caller's window size goes to kit/line/winsize: a NAWS report (and
//   the asking for one among the opening telnet requests), and the size of
//   a terminal connection (LinkOps::take_window_size) at the open and at
//   every receive. While the emulated UART's line pump reads the connection
//   on its own thread, a NAWS report is only held there and the main thread
//   applies it (`link_filter_take_window_size`, when it receives).
#pragma once

#include "kit/platform/host.h"

namespace tessaline::detail {

// Puts the filter in front of host.link, with telnet and UTF-8 as
// `connect_settings` says (nothing happens when it is already in front).
void link_filter_attach();
// Gives host.link back its real connection.
void link_filter_detach();
// Forgets everything (tests).
void link_filter_reset();
// Applies the window size the caller last reported, if one waits, and a
// terminal connection's new size (main thread).
void link_filter_take_window_size();
// True when reading the connection may send something (telnet answers).
bool link_filter_answers();

}  // namespace tessaline::detail
