// Reports of files the door cannot open or write.
#include "kit/kernel/file_error.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kit/base/control.h"
#include "kit/base/session.h"
#include "kit/kernel/notice.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

// The last report made ("" after a file opened), and the reports of other
// threads waiting for the session's next kernel pass (a few at most: one
// per file and reason, the rest dropped).
static struct FileErrorState {
    std::string last;
    std::vector<std::string> pending;
} file_error;
static std::mutex file_error_lock;

constexpr size_t PENDING_MAX = 8;

// The system's reason in words; a link refused by O_NOFOLLOW says so.
static const char* reason_text(int error) {
    if (error == 0) return "the write was cut short";
    if (error == ELOOP) return "it is a symbolic link, which is not followed";
    return strerror(error);
}

// `path` made absolute with the working directory when it is relative.
static std::string full_path(const char* path) {
    if (path[0] == '/') return path;
    std::string cwd(4096, '\0');
    if (host.dir == nullptr || !host.dir->getcwd(&cwd[0], cwd.size())) return path;
    cwd.resize(strlen(cwd.c_str()));
    while (path[0] == '.' && path[1] == '/') path += 2;  // "./DOOR.SYS" is the directory's own
    return cwd + (cwd.empty() || cwd.back() != '/' ? "/" : "") + path;
}

// Tells the sysop, and the log while it is open (the session's thread).
static void show(const std::string& text) {
    door_warning(text.c_str());
    if (kit_state.log_text != nullptr) kit_state.log_text(text.c_str());  // only while the log is open
}

// Tells the sysop once; a report made on another thread waits for the
// session's next kernel pass.
static void tell(const std::string& text) {
    {
        std::lock_guard<std::mutex> hold(file_error_lock);
        if (text == file_error.last) return;
        file_error.last = text;
        if (!session_thread_ok()) {  // another thread's session: its next pass shows it
            if (file_error.pending.size() < PENDING_MAX) file_error.pending.push_back(text);
            return;
        }
    }
    show(text);
}

void file_error_report(const char* action, const char* path, int error) {
    if (path == nullptr) path = "";
    tell(std::string("Cannot ") + action + " " + full_path(path) + ": " + reason_text(error));
}

void file_refusal_report(const char* action, const char* path, const char* why) {
    if (path == nullptr) path = "";
    tell(std::string("Will not ") + action + " " + full_path(path) + ": it is " + (why ? why : "") +
         "; set aside, left as it is");
}

void file_error_show_pending() {
    std::vector<std::string> reports;
    {
        std::lock_guard<std::mutex> hold(file_error_lock);
        if (file_error.pending.empty()) return;
        reports.swap(file_error.pending);
    }
    for (const std::string& text : reports) show(text);
}

void file_error_clear() {
    std::lock_guard<std::mutex> hold(file_error_lock);
    file_error.last.clear();
}

void file_error_reset() {
    std::lock_guard<std::mutex> hold(file_error_lock);
    file_error = FileErrorState{};
}

}  // namespace tessaline::detail
