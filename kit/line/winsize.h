// The caller's window size: the page length and width follow it.
//
// Principles of operation
// - Every way a line tells the caller's window size (telnet's NAWS report,
//   the pseudo-terminal's size at start and after SIGWINCH) ends in one
//   step, `winsize_report`: the rows become `screen_length` (held within 5
//   to 255) and the columns `screen_width` (at most 255); 0 for either
//   keeps what the drop file said.
// - A size asked of the caller's terminal (`winsize_asked`, when the
//   request is sent) arrives a round trip later, after the first screen may
//   have been decided. Until it has come, or the terminal has refused to
//   tell (`winsize_refused`), `winsize_awaited` says so, for at most
//   WINSIZE_WAIT_MS after the asking; the display of a file waits for it
//   before its first page pause. Where the answer comes from does not
//   matter here.
// - Reports read on another thread (the emulated UART's line pump reads
//   the connection) are held while `winsize_defer` is on and applied by
//   the main thread (`winsize_take`), which alone writes door_control.
#pragma once

#include <cstdint>

namespace tessaline::detail {

// Longest wait for a window size that was asked for, from the asking.
constexpr uint32_t WINSIZE_WAIT_MS = 500;

// A window size came from the caller's side: sets the page length and
// width (or holds them for the main thread while deferred).
void winsize_report(unsigned rows, unsigned cols);
// The window size was just asked of the caller's terminal.
void winsize_asked();
// The caller's terminal will not tell its window size.
void winsize_refused();
// True while a window size that was asked for may still come; `until` is
// then host.clock->millis() at which the wait for it ends.
bool winsize_awaited(uint64_t* until);
// On: reports are held for winsize_take (they are read on another thread).
// Off applies a held one.
void winsize_defer(bool on);
// Applies a report held while deferred (main thread).
void winsize_take();
// Forgets every report and request (tests, a new session).
void winsize_reset();

}  // namespace tessaline::detail
