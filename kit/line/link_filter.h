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
// - rlogin (`connect_settings.rlogin`): the first open of the line reads the
//   client's preamble (kit/line/rlogin.h), waiting at most 10 seconds, asks
//   start-up's judge about a whole one and answers it with a NUL (and, when
//   taken, the urgent request for the window size, awaited as telnet's is);
//   what it read is kept for the hand-over (`link_filter_rlogin`) and never
//   reaches the port. Then the client's window-size reports are taken out of
//   the input and go to kit/line/winsize like NAWS's.
#pragma once

#include "kit/line/rlogin.h"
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
// The rlogin preamble as the line's opening read it (status, parts, what
// was wrong); null when the line does not speak rlogin or has not opened.
const RloginPreamble* link_filter_rlogin();
// Clears the preamble's parts once the hand-over has used them (the server
// name may carry a board's secret).
void link_filter_rlogin_wipe();
// Start-up's verdict on a whole preamble, asked before it is answered:
// true takes the connection (its window size is then asked for), false
// refuses it (answered all the same, so that a line telling why can follow).
using RloginJudge = bool (*)(const RloginPreamble* preamble);
// Sets the judge (null: every whole preamble is taken).
void link_filter_rlogin_judge(RloginJudge judge);

}  // namespace tessaline::detail
