// The configuration file reader: "door.cfg", or the file named by
// `config_file_name` (the command line's -C), a keyword and a value a line.
//
// Principles of operation
// - door_use_standard_services links the reader in by storing
//   `config_reader` in `config_reader_hook`. door_init calls it on its first run; the reader
//   reads the file with `config_reading` set (nested kit calls then do not
//   start the kit), runs the rest of door_init itself with `config_reentry`
//   set, and then applies the values start-up would otherwise overwrite:
//   today's paging hours, the inactivity timeout, the sysop and system
//   names, the page duration and the door directory.
// - A line is a keyword, blanks or tabs, and a value to the end of the line;
//   ';' starts a comment. Lines are read whole, however long. Keywords are
//   the control block's `config_keywords` (any case, 32 characters count);
//   then this platform's "SerialDevice", "Telnet", "UTF8" and "RLogin"
//   (kit/line/connect.h), "Door32Seconds" (kit/dropfile/dropfile_door32.h),
//   "ConsoleSocket", "RLoginName" and "RLoginBoard"
//   (kit/config/rlogin_boards.h) and "NodePool"; any other keyword goes to
//   the application's `config_line_hook`, upper-cased, with its value.
// - Every line is checked as it is read: an unknown keyword (no hook, or a
//   hook that calls door_warn_config_line(nullptr)), a value that does not
//   parse or is out of range, and a name cut to its field each get one
//   warning (kit/config/warnings.h) with the file, the line number, the
//   keyword and the value and what the door uses instead; the values are
//   applied as before. A hook warns of its own values with
//   door_warn_config_line(text).
// - Paths are kept whole: "BBSDir" and "LogFileName" beside their fields
//   (kit/base/field_path.h), "DoorDir", "CustomFileName" and "SerialDevice"
//   in the kit's own buffers.
// - A named file that cannot be opened is looked for under its bare name
//   (the part after the last '\', '/' or ':') in the current directory.
// - Bad values never stop reading: numbers without digits are 0, words that
//   are not colours are ignored. Only a configuration file that was named
//   (not the default) and cannot be opened is fatal.
// - "DoorDir" saves the start-up directory in `kit_state.saved_directory`,
//   a buffer of HOST_PATH_SIZE bytes from malloc that door_exit returns to
//   and frees.
#pragma once

#include <cstdio>

namespace tessaline::detail {

// Reads the configuration file and completes start-up (the function stored
// in `config_reader_hook`).
void config_reader();

// Reads configuration lines from an open file (null: none) into the control
// block and the held-back values, with the keyword tables upper-cased first;
// closes a custom drop file that the lines opened. The reader's middle part,
// also used by the tests and the fuzz target.
void config_read_stream(FILE* file);

// Forgets what the reader held back (and closes a custom drop file).
void config_reset();

// The "DoorDir" the file gave (made current only after start-up), or "".
const char* config_door_dir();

}  // namespace tessaline::detail
