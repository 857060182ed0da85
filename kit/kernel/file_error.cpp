// Reports of files the door cannot open or write.
#include "kit/kernel/file_error.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "kit/base/control.h"
#include "kit/kernel/notice.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

// The last report made, "" after a file opened.
static struct FileErrorState {
    std::string last;
} file_error;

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
    return cwd + (cwd.empty() || cwd.back() != '/' ? "/" : "") + path;
}

// Tells the sysop, once, on standard error (or the status line) and in the open log.
static void tell(const std::string& text) {
    if (text == file_error.last) return;
    file_error.last = text;
    door_warning(text.c_str());
    if (kit_state.log_text != nullptr) kit_state.log_text(text.c_str());  // only while the log is open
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

void file_error_clear() {
    file_error.last.clear();
}

void file_error_reset() {
    file_error = FileErrorState{};
}

}  // namespace tessaline::detail
