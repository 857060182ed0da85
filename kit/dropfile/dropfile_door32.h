// DOOR32.SYS: the 11-line drop file of socket-era BBSes, read into the
// control block, and the choice of the caller's line from its first two
// lines.
//
// Principles of operation
// - Lines: 1 comm type (0 local, 1 serial, 2 telnet/socket), 2 comm or
//   socket handle, 3 speed, 4 BBS name and version, 5 user record number,
//   6 real name, 7 alias, 8 security level, 9 minutes left (seconds with
//   the configuration's "Door32Seconds Yes"), 10 emulation (0 ASCII,
//   1 ANSI, 2 AVATAR, 3 RIP, 4 MaxGfx, or the word), 11 node number.
//   CR LF or LF; Ctrl-Z ends the file. Lines 1-9 are required, 10 and 11
//   may be missing. Names are kept as written.
// - Time left is held within 0..1440 minutes; a line without digits
//   gives 60.
// - The line, unless the command line named one (-STDIO, -HANDLE,
//   -CONNECT): comm type 2 or 0 with an open socket on line 2 is that
//   socket (a stream socket that is not listening); comm type 2 otherwise
//   (handle -1, closed, not a socket, a listening or datagram one) is
//   standard input and output; comm type 0 (or an unknown one) otherwise
//   is local mode; comm type 1 is the serial port of that number (COMn).
//   `door32_settings.note` says what was chosen and why, for the log, and
//   `closed_handle` keeps a handle of comm type 2 that names no open
//   descriptor (the dry run counts it as a failed start).
// - The file is never written back.
#pragma once

#include <cstdint>
#include <cstdio>

namespace tessaline::detail {

struct Door32Settings {
    bool time_in_seconds;   // configuration "Door32Seconds": line 9 counts seconds
    char note[160];         // the line chosen and why (empty: no DOOR32.SYS read)
    // Comm type 2 naming a descriptor that is not open at all: its number
    // (the BBS meant a socket the door did not inherit), else -1.
    int64_t closed_handle{-1};
};

extern Door32Settings door32_settings;

// Reads DOOR32.SYS into the control block and chooses the caller's line;
// false when the file ends before line 9.
bool read_door32(FILE* file);
// Chooses the caller's line from the comm type, the handle and the speed.
void door32_choose_line(int64_t comm_type, int64_t handle, int64_t speed);
// Back to the state of program start.
void door32_reset();

}  // namespace tessaline::detail
