// Start-up warnings: what the door noticed in its command line and
// configuration file and went on past, kept in a list as well as shown.
//
// Principles of operation
// - warnings_add shows a warning at once as one line "Warning: " followed
//   by "file:line: " when it comes from a file, then the text; on standard
//   error, or for some seconds on the status line once the local screen is
//   drawn on the sysop's terminal (a line there would spoil it).
// - warnings_note keeps a line for the log only (where the drop file was
//   found when it was not where the sysop said).
// - Both are written to the activity log (a warning with "Warning: " in
//   front, as shown) once it is open: start-up
//   completion calls warnings_log after opening it, and later ones are
//   written at once. Each entry is written once.
// - The list (file, line, text) stays for the whole run, so a dry run can
//   print it again.
#pragma once

#include <cstddef>
#include <string>

namespace tessaline::detail {

struct Warning {
    std::string file;  // the file the warning is about, empty for the command line
    unsigned line;     // its line number (from 1), 0 when none
    std::string text;  // what is wrong and what the door does instead
    bool shown;        // shown to the sysop (else only for the log)
    bool logged;       // written to the log
    bool advised;      // the text ends with what to do about it
};

// Shows a warning and keeps it; `file` may be null or empty. `advised`
// when the text ends with what to do about it.
void warnings_add(const char* file, unsigned line, const std::string& text, bool advised = false);
// Keeps a line for the log only.
void warnings_note(const std::string& text);
// Writes the entries not yet logged, when the log is open.
void warnings_log();
// The number of entries kept, and entry i.
size_t warnings_count();
const Warning& warnings_at(size_t i);
// The warning as one line: "file:line: text", or the text alone.
std::string warnings_line(const Warning& warning);
// Forgets every entry (tests).
void warnings_reset();

}  // namespace tessaline::detail
