// The dry run's report: the findings and the start-up warnings in their
// sections, each line's verdict in front, the last line saying whether a
// real start would run; printed where the sysop sees it (never to the
// caller), and the end of the program with its exit status.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "kit/base/control.h"
#include "kit/config/warnings.h"
#include "kit/kernel/notice.h"
#include "kit/platform/host.h"
#include "kit/start/check.h"

namespace tessaline::detail {

namespace {

// The word in front of a line.
const char* verdict_word(DoorCheckVerdict verdict) {
    switch (verdict) {
    case DOOR_CHECK_OK: return "ok";
    case DOOR_CHECK_NOTE: return "note";
    case DOOR_CHECK_WARNING: return "warning";
    case DOOR_CHECK_FAILS: return "FAILS";
    }
    return "?";
}

}  // namespace

std::string check_report() {
    std::vector<CheckLine> lines = check_state.lines;
    for (size_t i = 0; i < warnings_count(); ++i) {
        const Warning& w = warnings_at(i);
        std::string topic = !w.file.empty() ? w.file + ":" + std::to_string(w.line) : w.shown ? "Command line" : "Drop file";
        std::string text = w.text;
        if (w.shown && !w.advised)
            text += !w.file.empty() ? "; correct the line or remove it" : "; correct the door's command line";
        lines.push_back(CheckLine{CHECK_WARNINGS, topic, w.shown ? DOOR_CHECK_WARNING : DOOR_CHECK_NOTE, text});
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const CheckLine& a, const CheckLine& b) { return a.section < b.section; });
    std::string out = std::string(door_control.program_name);
    if (door_control.program_version[0] != '\0') out += std::string(" ") + door_control.program_version;
    out += ": dry run (-CHECK); the caller's line, the log and the data files are left alone\n";
    int failures = 0;
    for (const CheckLine& line : lines) {
        char word[16];
        snprintf(word, sizeof word, "%-8s", verdict_word(line.verdict));
        out += word + line.topic + ": " + line.text + "\n";
        if (line.verdict == DOOR_CHECK_FAILS) ++failures;
    }
    if (failures == 0) out += "A real start would run.\n";
    else if (failures == 1) out += "A real start would fail: see the line marked FAILS.\n";
    else out += "A real start would fail: see the " + std::to_string(failures) + " lines marked FAILS.\n";
    return out;
}

void check_finish() {
    if (check_state.hook != nullptr) check_state.hook();
    const std::string report = check_report();
    bool failed = false;
    for (const CheckLine& line : check_state.lines) failed |= line.verdict == DOOR_CHECK_FAILS;
    // A dry run opens no line and serves no caller: the sysop runs it at a
    // terminal, which gets the report even where -STDIO names that terminal.
    // A socket that is the caller's connection (inetd's) never gets a byte:
    // there the report goes line by line through the notices' rule.
    FILE* out = check_state.to_stderr ? stderr : stdout;
    const bool on_terminal = host.link != nullptr && host.link->probe != nullptr &&
                             host.link->probe(fileno(out)) != LINK_PROBE_SOCKET;
    if (on_terminal) {
        fputs(report.c_str(), out);
        fflush(out);
    } else {
        for (size_t at = 0, end; at < report.size(); at = end + 1) {
            end = report.find('\n', at);
            if (end == std::string::npos) end = report.size();
            notice_line(out, report.substr(at, end - at).c_str(), false);
        }
    }
    kit_state.kit_initialised = false;
    kit_state.session_ended = true;  // the process ends: nothing may start the kit again
    sys_exit(failed ? 1 : 0);
}

}  // namespace tessaline::detail
