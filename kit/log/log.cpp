// The activity log.
#include "kit/log/log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "kit/base/control.h"
#include "kit/base/field_path.h"
#include "kit/base/seam.h"
#include "kit/base/session.h"
#include "kit/kernel/notice.h"
#include "kit/platform/file_io.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

const char* const log_default_messages[14] = {
    "Carrier lost, exiting door",
    "System operator terminating call, exiting door",
    "User's time limit expired, exiting door",
    "User keyboard inactivity time limit exceeded, exiting door",
    "System operator returning user to BBS, exiting door",
    "Exiting door with errorlevel %d",
    "Invoking operating system shell",
    "Returning from operating system shell",
    "User paging system operator",
    "Entering sysop chat mode",
    "Terminating sysop chat mode",
    "%s entering door",
    "Reason for chat: %s",
    "Exiting door",
};

static const char* const fallback_days[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
static const char* const fallback_months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The open log (handle -1 when closed). Any thread may write to an open
// log; `lock` keeps the handle from being closed under a writer. Opening
// and closing are the session thread's.
static struct LogState {
    int handle = -1;
    bool refusal_told = false;  // the sysop was told why the log did not open
    char tag[24] = {};          // in front of every entry of a session whose node came from the pool
} log_state;
static std::mutex log_lock;

// Text of standard message n: the control block's, else the built-in one.
static const char* message_text(int n) {
    const char* text = door_control.log_messages[n];
    return text ? text : log_default_messages[n];
}

// Local time now, from the platform's calendar clock.
static tm local_now() {
    time_t now = static_cast<time_t>(host.clock->now());
    tm t{};
    localtime_r(&now, &t);
    return t;
}

// printf into a std::string (no length limit).
template <typename... Args>
static std::string format(const char* fmt, Args... args) {
    int n = snprintf(nullptr, 0, fmt, args...);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n) + 1, '\0');
    snprintf(out.data(), out.size(), fmt, args...);
    out.resize(static_cast<size_t>(n));
    return out;
}

// Writes one whole line to the open log (`log_lock` held).
static void write_line(const std::string& line) {
    host.append_file->write(log_state.handle, line.data(), line.size());
}

// Writes one time-stamped entry to the open log (`log_lock` held).
static void write_entry(const char* text) {
    tm t = local_now();
    if (t.tm_hour < 10)
        write_line(format(">  %1.1d:%02.2d:%02.2d  %s%s\n", t.tm_hour, t.tm_min, t.tm_sec, log_state.tag, text));
    else
        write_line(format("> %2.2d:%02.2d:%02.2d  %s%s\n", t.tm_hour, t.tm_min, t.tm_sec, log_state.tag, text));
}

// Writes an entry when the log is open; false when it is not.
static bool write_if_open(const char* text) {
    std::lock_guard<std::mutex> hold(log_lock);
    if (log_state.handle < 0) return false;
    write_entry(text);
    return true;
}

// Names the open log (-1: none) to the process service, which writes the
// closing line itself when the door ends on a fatal signal.
static void tell_fatal_end(int handle) {
    if (host.process != nullptr && host.process->fatal_log != nullptr) host.process->fatal_log(handle);
}

void log_fill_default_messages() {
    for (int i = 0; i < 14; ++i)
        if (door_control.log_messages[i] == nullptr) door_control.log_messages[i] = log_default_messages[i];
}

// Says once why the log did not open; the session goes on without it. A link
// in the log's place is never followed, so it cannot make the door append to
// another file.
static void tell_refusal(const char* name, int error) {
    if (log_state.refusal_told) return;
    log_state.refusal_told = true;
    // The reason first: the status line shows only the first 80 characters.
    std::string text = error == ELOOP
                           ? format("Not logging: the log file is a symbolic link, not followed: %s", name)
                           : format("Not logging: the log file cannot be opened (%s): %s", strerror(error), name);
    // A file this run may not act on: what it is and whose.
    FioFound found;
    if (error == EPERM && fio_may_append(name, -1, &found) != FIO_MAY_ACT) {
        char who[160];
        fio_user_text(found.uid, who, sizeof who);
        if (found.verdict == FIO_FOREIGN)
            text = format("Not logging: the log file belongs to %s, not to the door's user or the directory's owner; "
                          "set aside: %s", who, name);
        else if (found.verdict == FIO_LINKED)
            text = format("Not logging: the log file has a second name (a hard link); set aside: %s", name);
        else if (found.verdict == FIO_NOT_REGULAR)
            text = format("Not logging: the log file is not a regular file; set aside: %s", name);
    }
    door_warning(text.c_str());
}

// The session's identity in front of its entries: a node from the pool
// ("[node 3] ") is one of many sessions started alike, whose lines would
// otherwise read the same; other nodes write the entries as always.
static void set_tag() {
    log_state.tag[0] = '\0';
    if (kit_state.node_from_pool)
        snprintf(log_state.tag, sizeof log_state.tag, "[node %u] ", static_cast<unsigned>(door_control.node));
    if (host.process != nullptr && host.process->fatal_log_tag != nullptr) host.process->fatal_log_tag(log_state.tag);
}

// Opens the file and writes the header (`hold` holds `log_lock`); false,
// the sysop told once and the lock let go, when it cannot be opened.
static bool open_file(std::unique_lock<std::mutex>& hold) {
    const char* name = field_path_get(FIELD_LOG_FILE_NAME);
    if (name[0] == '\0') name = "DOOR.LOG";
    log_state.handle = host.append_file->open(name);
    if (log_state.handle < 0) {
        const int error = errno;
        hold.unlock();
        tell_refusal(name, error);
        errno = error;
        return false;
    }

    tm t = local_now();
    const char* day = door_control.day_names[t.tm_wday] ? door_control.day_names[t.tm_wday] : fallback_days[t.tm_wday];
    const char* month =
        door_control.month_names[t.tm_mon] ? door_control.month_names[t.tm_mon] : fallback_months[t.tm_mon];
    write_line(format("\n----------  %s %02.2d %s %02.2d, %s\n", day, t.tm_mday, month, t.tm_year,
                      door_control.program_name));
    set_tag();
    return true;
}

bool log_open() {
    if (!kit_start()) return false;
    if (door_control.logging_disabled) return true;
    std::unique_lock<std::mutex> hold(log_lock);
    if (log_state.handle >= 0) return true;
    if (!open_file(hold)) return false;
    write_entry(format(message_text(LOG_ENTERING), door_control.user_name).c_str());
    tell_fatal_end(log_state.handle);
    kit_state.log_event = log_event_msg;
    kit_state.log_close = log_close_file;
    kit_state.log_text = door_log_write;
    return true;
}

// An open log takes the line from any thread. Otherwise this is the
// session's business: the kit is started when needed and the log opened
// (never after the session's end, nor from another thread).
extern "C" TESSALINE_API bool door_log_write(const char* text) {
    if (text == nullptr) {
        kit_error(DOOR_ERROR_BAD_ARGUMENT);
        return false;
    }
    if (write_if_open(text)) return true;
    if (!kit_start()) return false;
    if (door_control.logging_disabled) return true;
    if (!log_open()) {
        kit_error(DOOR_ERROR_FILE_ACCESS);
        return false;
    }
    if (write_if_open(text)) return true;
    kit_error(DOOR_ERROR_FILE_ACCESS);  // closed meanwhile (a hook's door_exit)
    return false;
}

bool log_note_alone(const char* text) {
    if (door_control.logging_disabled || door_control.log_open_hook == nullptr) return false;
    log_fill_default_messages();
    std::unique_lock<std::mutex> hold(log_lock);
    const bool was_open = log_state.handle >= 0;
    if (!was_open && !open_file(hold)) return false;
    write_entry(text);
    hold.unlock();
    if (!was_open) log_reset();
    return true;
}

bool log_event_msg(int message) {
    if (message < 0 || message > LOG_ENTERING) return false;
    door_log_write(message_text(message));
    if (message == LOG_PAGING) {
        std::string reason = format(message_text(LOG_CHAT_REASON), door_control.chat_reason);
        if (reason.size() > 67) reason.resize(67);
        door_log_write(reason.c_str());
    }
    return true;
}

void log_close_file(int errorlevel) {
    if (door_control.logging_disabled || log_state.handle < 0) return;
    uint8_t reason = kit_state.last_exit_reason;
    if (kit_state.exit_from_atexit)
        door_log_write(message_text(LOG_EXITING));
    else if (reason >= 1 && reason <= 5)
        door_log_write(message_text(reason - 1));
    else
        door_log_write(format(message_text(LOG_EXIT_ERRORLEVEL), errorlevel).c_str());
    log_reset();
}

void log_reset() {
    std::lock_guard<std::mutex> hold(log_lock);
    if (log_state.handle >= 0) {
        tell_fatal_end(-1);
        host.append_file->close(log_state.handle);
    }
    log_state = LogState{};
    kit_state.log_event = nullptr;
    kit_state.log_close = nullptr;
    kit_state.log_text = nullptr;
}

}  // namespace tessaline::detail
