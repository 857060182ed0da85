// The dry run's request and findings: whether this run is a dry run
// (-CHECK), and the lines its report will hold.
//
// Principles of operation
// - The command line's -CHECK (check_request) makes the run a dry run.
//   Every layer may then add what it finds (check_add): the configuration
//   reader the file it read, start-up the drop file it could not read, the
//   door its own lines (door_check_line).
// - The probes of start-up completion, the report and the end of the
//   program belong to start-up (kit/start/check.h), which reads the findings
//   from `check_state`.
#pragma once

#include <string>
#include <vector>

#include <tessaline/check.h>

namespace tessaline::detail {

// Parts of the report, in the order they are printed.
enum CheckSection : int {
    CHECK_CONFIG = 0,
    CHECK_WARNINGS,
    CHECK_DROP_FILE,
    CHECK_LINE,
    CHECK_LOG,
    CHECK_CONSOLE,
    CHECK_DOOR,  // the door's own lines
};

// One line of the report.
struct CheckLine {
    CheckSection section;
    std::string topic;
    DoorCheckVerdict verdict;
    std::string text;
};

// The dry run's state; `check_state = CheckState{}` is program start.
struct CheckState {
    bool active{};
    bool to_stderr{};     // the report goes to standard error
    bool config_seen{};   // the configuration reader told which file it read
    bool drop_failed{};   // no drop file: its line is in, the line is not judged
    DoorCheckHook hook{};
    std::vector<CheckLine> lines;
};

extern CheckState check_state;

// -CHECK was given: this run is a dry run. Its report goes to standard
// output, or to standard error when `to_stderr` (-STDIO on the command line).
void check_request(bool to_stderr);
// True during a dry run.
bool check_active();
// Adds a line to a part of the report.
void check_add(CheckSection section, const std::string& topic, DoorCheckVerdict verdict, const std::string& text);
// The configuration file the reader looked for: the name, the real path it
// opened ("" when none) and the system's reason when none; `named` when the
// command line or the door named it (its absence then fails the start).
void check_config_file(const std::string& name, const std::string& path, int error, bool named);
// No drop file to read (a real start ends here): why, and what to do.
void check_no_drop_file(const std::string& why, const std::string& advice);
// `path` made absolute with the working directory when it is relative.
std::string check_absolute(const std::string& path);
// The system's reason for `error` in words.
std::string check_reason(int error);
// Back to program start (tests).
void check_reset();

}  // namespace tessaline::detail
