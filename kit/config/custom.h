// Custom drop-file formats: a BBS whose drop file the kit does not know is
// described in the configuration file by "CustomFileName" (the file) and one
// "CustomFileLine" per line of it (what that line holds).
//
// Principles of operation
// - custom_open finds the file like the standard drop files (the drop-file
//   directory, the current directory, the BBS environment directories),
//   opens it and sets the caller defaults of a custom format (`info_type` 9).
//   door_init then reads no other drop file.
// - Each custom_line reads the next line of the open file and stores it by
//   its line type (`custom_line_keywords`). The time lines add up.
// - Nothing is read when no custom file is open or at its end.
#pragma once

namespace tessaline::detail {

// "CustomFileName": opens the custom drop file unless one is open already or
// local mode is forced. Returns true when it was opened.
bool custom_open(const char* name);
// True while a custom drop file is open for its lines.
bool custom_is_open();

// "CustomFileLine": reads the custom file's next line as line type `type`
// (its name, any case).
void custom_line(const char* type);

// True when `type` names a line type (any case).
bool custom_type_known(const char* type);

// Closes the custom drop file (end of the configuration file).
void custom_close();

// The path of the custom drop file opened ("" when none was).
const char* custom_path();

// Closes the file and forgets it.
void custom_reset();

}  // namespace tessaline::detail
