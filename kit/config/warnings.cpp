// Start-up warnings: shown once, kept, and written to the log once it is open.
#include "kit/config/warnings.h"

#include <cstdio>
#include <vector>

#include <tessaline/log.h>

#include "kit/base/control.h"
#include "kit/base/dry_run.h"
#include "kit/kernel/kernel.h"
#include "kit/kernel/notice.h"
#include "kit/screen/screen.h"

namespace tessaline::detail {

namespace {

constexpr int NOTICE_SECONDS = 15;  // a warning on the status line stays this long

struct WarningsState {
    std::vector<Warning> list;
};

WarningsState warnings;

// Shows one warning line where the sysop sees it without spoiling the local screen.
void show(const std::string& line) {
    if (check_active()) return;  // a dry run prints them in its report
    if (scr_console_shown() && door_control.status_enabled) {
        kern_status_notice(line.c_str(), NOTICE_SECONDS);
        return;
    }
    // Not to the caller: on a standard error that is the caller's
    // connection it goes to the log (warnings_log writes it there once it is
    // open) or, before that, to the system's log.
    notice_line(stderr, ("Warning: " + line).c_str(), true);
}

}  // namespace

std::string warnings_line(const Warning& warning) {
    if (warning.file.empty()) return warning.text;
    return warning.file + ":" + std::to_string(warning.line) + ": " + warning.text;
}

void warnings_add(const char* file, unsigned line, const std::string& text, bool advised) {
    Warning w{file != nullptr ? file : "", file != nullptr && file[0] != '\0' ? line : 0, text, true, false, advised};
    warnings.list.push_back(w);
    show(warnings_line(w));
    warnings_log();
}

void warnings_note(const std::string& text) {
    warnings.list.push_back(Warning{"", 0, text, false, false, true});
    warnings_log();
}

void warnings_log() {
    // The log writes only once it is open (the kit's log hooks are set then):
    // door_log_write would open it by itself, before the log's header.
    if (kit_state.log_event == nullptr) return;
    for (Warning& w : warnings.list) {
        if (w.logged) continue;
        w.logged = true;
        door_log_write(((w.shown ? "Warning: " : "") + warnings_line(w)).c_str());
    }
}

size_t warnings_count() { return warnings.list.size(); }

const Warning& warnings_at(size_t i) { return warnings.list.at(i); }

void warnings_reset() {
    warnings = WarningsState{};
}

}  // namespace tessaline::detail
