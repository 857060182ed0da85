// The dry run's request and findings.
#include "kit/base/dry_run.h"

#include <cstring>

#include "kit/base/session.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

// Collects the findings of a dry run in one shared record, `check_state`, which start-up later
// reads for its report. Kit modules add lines through check_add, directly or through the helpers
// that word the configuration and drop file results. The door's lines come through the exported
// calls, which first check for the session's thread because nothing here locks the record. Lines
// stay in order of arrival; each carries its section.
CheckState check_state;

// Keeps lines already collected, so findings added before the request are not lost.
void check_request(bool to_stderr) {
    check_state.active = true;
    check_state.to_stderr = to_stderr;
}

bool check_active() { return check_state.active; }

void check_add(CheckSection section, const std::string& topic, DoorCheckVerdict verdict, const std::string& text) {
    check_state.lines.push_back(CheckLine{section, topic, verdict, text});
}

// The file the reader opened, or why none was.
void check_config_file(const std::string& name, const std::string& path, int error, bool named) {
    // Set before the branches, so it is true even when no file was opened.
    check_state.config_seen = true;
    const char* topic = "Configuration";
    if (!path.empty())
        check_add(CHECK_CONFIG, topic, DOOR_CHECK_OK, check_absolute(path));
    else if (named)
        check_add(CHECK_CONFIG, topic, DOOR_CHECK_FAILS,
                  name + " cannot be opened (" + check_reason(error) +
                      "): a real start ends with \"Unable to access configuration file.\"; correct -C");
    else
        check_add(CHECK_CONFIG, topic, DOOR_CHECK_NOTE,
                  "none: " + check_absolute(name) + " is not there; the built-in settings are used");
}

// The failed drop file's line; start-up then judges no line.
void check_no_drop_file(const std::string& why, const std::string& advice) {
    check_state.drop_failed = true;
    check_add(CHECK_DROP_FILE, "Drop file", DOOR_CHECK_FAILS,
              "none: " + why + " (a real start ends with \"Unable to read door information (drop) file.\"); " +
                  advice);
}

// `path` made absolute with the working directory when it is relative.
std::string check_absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[HOST_PATH_SIZE];
    // Without a working directory the relative path is returned as given, so a message can still
    // name it.
    if (host.dir == nullptr || !host.dir->getcwd(cwd, sizeof cwd)) return path;
    std::string dir = cwd;
    if (dir.empty() || dir.back() != '/') dir += '/';
    // With /bbs current, "./door.cfg" gives /bbs/door.cfg; a leading "../" is kept as written.
    return dir + (path.compare(0, 2, "./") == 0 ? path.substr(2) : path);
}

// The system's reason in words.
std::string check_reason(int error) { return error != 0 ? strerror(error) : "unknown reason"; }

// Also drops the door's hook and the request itself, not just the lines.
void check_reset() { check_state = CheckState{}; }

extern "C" TESSALINE_API void door_set_check_hook(DoorCheckHook hook) {
    if (session_thread_ok()) check_state.hook = hook;
    else kit_error(DOOR_ERROR_WRONG_THREAD);
}

extern "C" TESSALINE_API bool door_check_active() {
    if (session_thread_ok()) return check_state.active;
    kit_error(DOOR_ERROR_WRONG_THREAD);
    return false;
}

extern "C" TESSALINE_API void door_check_line(const char* topic, const char* text, DoorCheckVerdict verdict) {
    if (!session_thread_ok()) {
        kit_error(DOOR_ERROR_WRONG_THREAD);
        return;
    }
    // Must precede check_add, whose std::string parameters cannot be built from null.
    if (topic == nullptr || text == nullptr) {
        kit_error(DOOR_ERROR_BAD_ARGUMENT);
        return;
    }
    if (verdict < DOOR_CHECK_OK || verdict > DOOR_CHECK_FAILS) verdict = DOOR_CHECK_NOTE;
    check_add(CHECK_DOOR, topic, verdict, text);
}

}  // namespace tessaline::detail
