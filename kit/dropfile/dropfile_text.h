// The text drop files: DORINFO, CHAIN.TXT, DOOR.SYS (long and short form),
// the SFDOORS.DAT layout and CALLINFO.BBS, read into the control block, and
// the write-back of CHAIN.TXT, DOOR.SYS and SFDOORS.DAT.
//
// Principles of operation
// - Files are read as a DOS text-mode reader sees them: CR LF and LF alone
//   both end a line, a last line without a line end still counts, Ctrl-Z
//   ends the file. Each line is read with a length limit (254 characters
//   into the line buffer, 79 into a preserved-line buffer, or the field's
//   own limit); the rest of a longer line is read as the next line.
// - Lines the kit does not interpret are kept in the preserved-line buffers
//   P0..P24 (`dropfile.preserved_lines`) and written back as they were read.
// - A date longer than its 8-character field is written back as the BBS
//   wrote it as long as the door has not changed it.
// - The writers end every line with the line end the file was read with:
//   CR LF when most of its lines ended in CR LF (or it had none), else LF.
// - A reader returns false when the file ends before a required line; the
//   fields read before that keep their values. Nothing a file holds can
//   overrun a field: every text is cut to its field.
// - A writer replaces the file's contents; when the file cannot be opened
//   nothing is written and false is returned.
#pragma once

#include <cstdint>
#include <cstdio>

namespace tessaline::detail {

// How DOOR.SYS line 5 gave the speed, so the write-back repeats it.
enum DoorSysSpeedMode : uint8_t {
    DOORSYS_SPEED_NUMBER = 0,   // a number
    DOORSYS_SPEED_N = 1,        // "N": the speed of line 2
    DOORSYS_SPEED_Y = 2,        // "Y": 19200
};

// Dates the kit holds in 8 characters but a BBS may write longer
// (01-01-1971): the line as read, so an unchanged date goes back whole.
enum LongDate : int {
    DATE_LAST_CALL = 0,   // `last_call_date` (CHAIN.TXT line 8, DOOR.SYS line 17)
    DATE_EXPIRY = 1,      // `expiry_date` (DOOR.SYS line 25)
    DATE_BIRTH = 2,       // `birth_date` (DOOR.SYS line 32)
    LONG_DATE_COUNT = 3,
};

// State shared by the readers and the writers.
struct DropFileTextState {
    char date_lines[LONG_DATE_COUNT][80];   // LongDate lines as read, line end removed
    uint8_t doorsys_speed_mode;   // DoorSysSpeedMode of the DOOR.SYS read
    uint8_t chain_sysop_flag;     // CHAIN.TXT line 12
    uint8_t chain_cosysop_flag;   // CHAIN.TXT line 13
    int crlf_lines;               // lines of the file read that ended in CR LF
    int lf_lines;                 // lines that ended in LF alone
};

extern DropFileTextState dropfile_text;

// Resets the readers' state.
void dropfile_text_reset();

// DORINFOn.DEF / DORINFO1.DEF (12 lines required).
bool read_dorinfo(FILE* file);
// CHAIN.TXT (30 lines required); sets nothing in `info_type`.
bool read_chain_txt(FILE* file);
// DOOR.SYS: the first line chooses the long form (`info_type` 6, or 10 with
// all 52 lines) or the short form (`info_type` 7).
bool read_door_sys(FILE* file);
// SFDOORS.DAT layout (32 lines required, 33 to 39 optional).
bool read_sfdoors(FILE* file);
// CALLINFO.BBS (31 lines required).
bool read_callinfo(FILE* file);

// Writes CHAIN.TXT back to `path`.
bool write_chain_txt(const char* path);
// Writes DOOR.SYS back to `path`: 31 lines for `info_type` 6, 52 for 10,
// the short form for 7.
bool write_door_sys(const char* path);
// Writes the SFDOORS.DAT layout back to `path`: 32 lines, or 39 when line 33
// was present.
bool write_sfdoors(const char* path);

// Lower-cases the text, removes one trailing line feed, then upper-cases the
// first character and each one after a space, tab, comma, hyphen or period
// (ASCII letters only). "JOHN o'NEIL-SMITH" becomes "John O'neil-Smith".
void proper_case(char* text);

}  // namespace tessaline::detail
