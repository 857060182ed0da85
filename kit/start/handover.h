// The caller's hand-over as the line opens: the rlogin preamble judged (the
// board it comes from, the caller's name, terminal and speed), and the
// connections that get no session told why and ended.
//
// Principles of operation
// - Under -RLOGIN start-up completion sets the judge before it opens the
//   port; the line's opening asks it about a whole preamble before
//   answering (kit/line/link_filter.h). The judge finds the board
//   (kit/config/rlogin_boards.h), names the caller from the client user
//   name, or the server user name after its secret under "RLoginName
//   server", and appends "@TAG" when a board line took the connection, so
//   two boards' "Jane" are two callers; the name is cut to leave room for
//   the tag. The terminal type chooses ANSI or plain text and the speed
//   fills `connect_speed`.
// - handover_check runs right after the port opened. A preamble that was
//   not whole (malformed, over-long, too slow, the connection gone) ends the
//   connection with the reason in the log and on standard error; nothing
//   of it reaches the door. A refused connection (an address no line names,
//   a wrong secret, no name) and a session without a node (the pool's
//   every node held, or its file unusable) get one line of text, then the
//   log line and the end, with the fatal start-up errorlevel. Nothing is
//   written back, and no "entering door" line is logged for them.
// - handover_log runs once the log is open: the session's line saying who
//   came from which board and address (never the server user name, which
//   may carry a secret).
#pragma once

namespace tessaline::detail {

// Before the port opens: the rlogin judge in place (under -RLOGIN).
void handover_prepare();
// Right after the port opened: ends the connections that get no session.
void handover_check();
// Once the log is open: how the caller came.
void handover_log();
// Back to program start (tests).
void handover_reset();

}  // namespace tessaline::detail
