// The configuration file reader: the file opened, read line by line, each
// line split into its keyword and value and given to the table's keywords,
// this platform's or the application's hook; the values held back applied
// once start-up has run, door_init entered again in between. What each
// keyword's value means is config_values.cpp's.
#include "kit/config/config.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "kit/base/control.h"
#include "kit/base/dry_run.h"
#include "kit/base/file.h"
#include "kit/base/seam.h"
#include "kit/config/config_internal.h"
#include "kit/config/custom.h"
#include "kit/config/keywords.h"
#include "kit/config/warnings.h"
#include "kit/kernel/notice.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

namespace config_file {

ConfigState config;

// True for a blank or a tab.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// One warning about the line being read: its keyword and value, what is
// wrong, and what the door uses instead.
void warn_line(const std::string& problem, bool advised) {
    warnings_add(config.file.c_str(), config.line_number,
                 config.keyword + " \"" + config.value + "\": " + problem, advised);
}

}  // namespace config_file

using namespace config_file;

namespace {

constexpr size_t LINE_PIECE = 256;  // characters read at a time; the pieces of a line are joined
constexpr size_t KEYWORD_CHARS = 32;  // characters of a keyword that count

// Upper-cases an ASCII text in place.
void upper(char* text) {
    for (; *text != '\0'; ++text)
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 32);
}

// Upper-cases a keyword-table entry, making sure it ends within its array.
void upper_entry(char (&entry)[33]) {
    entry[32] = '\0';
    upper(entry);
}

// Opens the configuration file: its own name, else (when the name has a
// directory part) the bare name in the current directory.
FILE* open_config(const char* name, std::string* opened) {
    char real[HOST_PATH_SIZE];
    if (file_resolve(name, real, sizeof real)) {
        DirEntryInfo info{};
        if (host.dir->stat(real, &info) && info.is_directory) {
            errno = EISDIR;  // fopen would open it and read nothing
            return nullptr;
        }
        FILE* f = fopen(real, "r");
        if (f != nullptr) *opened = real;
        if (f != nullptr) return f;
    }
    int error = errno;
    const char* bare = nullptr;
    for (const char* p = name; *p != '\0'; ++p)
        if (*p == '\\' || *p == ':' || *p == '/') bare = p + 1;
    if (bare == nullptr || *bare == '\0' || !file_resolve(bare, real, sizeof real)) {
        errno = error != 0 ? error : ENOENT;
        return nullptr;
    }
    DirEntryInfo info{};
    if (host.dir->stat(real, &info) && info.is_directory) {
        errno = EISDIR;
        return nullptr;
    }
    FILE* f = fopen(real, "r");
    if (f != nullptr) *opened = real;
    return f;
}

// A keyword nobody takes: the application's hook, when set, may take it.
void pass_to_application(char* keyword, char* value) {
    bool taken = false;
    if (door_control.config_line_hook != nullptr) {
        config.in_hook = true;
        config.hook_declined = false;
        door_control.config_line_hook(keyword, value);
        config.in_hook = false;
        taken = !config.hook_declined;
    }
    if (!taken) warn_line("unknown keyword; the line is ignored");
}

// Handles one line of the file.
void read_line(char* line) {
    line[strcspn(line, ";\r\n")] = '\0';
    char* keyword = line;
    while (is_blank(*keyword)) ++keyword;
    if (*keyword == '\0') return;
    char* value = keyword;
    while (*value != '\0' && !is_blank(*value)) ++value;
    if (*value != '\0') *value++ = '\0';
    while (is_blank(*value)) ++value;
    size_t n = strlen(value);
    while (n > 0 && is_blank(value[n - 1])) value[--n] = '\0';
    config.keyword = keyword;
    config.value = value;
    upper(keyword);

    char key[KEYWORD_CHARS + 1];
    str_copy(key, keyword);
    for (int i = 0; i < CONFIG_KEYWORD_COUNT; ++i) {
        if (strcmp(key, door_control.config_keywords[i]) == 0) {
            apply(i, value);
            return;
        }
    }
    if (!apply_platform(key, value)) pass_to_application(keyword, value);
}

// Reads one whole line (its line end included) into `line`; false at the
// end of the file.
bool next_line(FILE* file, std::string& line) {
    line.clear();
    char piece[LINE_PIECE + 1];
    while (fgets(piece, sizeof piece, file) != nullptr) {
        line += piece;
        if (!line.empty() && line.back() == '\n') return true;
    }
    return !line.empty();
}

// Applies the values start-up would otherwise have overwritten.
void apply_held_back() {
    DoorControl& dc = door_control;
    if (config.page_set) {
        dc.page_start = config.page_start;
        dc.page_end = config.page_end;
    }
    if (config.inactivity_set && config.inactivity_timeout != 0) dc.inactivity_timeout = config.inactivity_timeout;
    if (config.sysop_set) str_copy(dc.sysop_name, config.sysop_name);
    if (config.system_set) str_copy(dc.system_name, config.system_name);
    if (config.duration_set) dc.page_duration = config.page_duration;
    errno = 0;
    if (config.door_dir_set && change_dir(config.door_dir.c_str()) != 0) {
        const int error = errno;
        char cwd[HOST_PATH_SIZE];
        if (!get_cwd(cwd, sizeof cwd)) str_copy(cwd, ".");
        warnings_add(config.file.c_str(), config.door_dir_line,
                     "DoorDir \"" + config.door_dir + "\": cannot be entered (" +
                         (error != 0 ? strerror(error) : "no such directory") + "); the door works in " + cwd +
                         "; make the directory or correct the line",
                     true);
    }
}

}  // namespace

void config_read_stream(FILE* file) {
    // Colour words and other kit calls must not start the kit meanwhile.
    bool was_reading = kit_state.config_reading;
    kit_state.config_reading = true;
    for (char (&entry)[33] : door_control.config_keywords) upper_entry(entry);
    for (char (&entry)[33] : door_control.custom_line_keywords) upper_entry(entry);
    if (config.file.empty()) config.file = "door.cfg";
    if (file != nullptr) {
        std::string line;
        for (config.line_number = 1; next_line(file, line); ++config.line_number) read_line(line.data());
    }
    config.line_number = 0;
    custom_close();
    kit_state.config_reading = was_reading;
}

void config_reader() {
    kit_state.config_reading = true;
    time_t now = static_cast<time_t>(host.clock->now());
    tm local{};
    localtime_r(&now, &local);
    config.weekday = local.tm_wday;

    const char* name = door_control.config_file_name != nullptr ? door_control.config_file_name : "door.cfg";
    config.file = name;
    errno = 0;
    std::string opened;
    FILE* file = open_config(name, &opened);
    const int open_error = file == nullptr ? (errno != 0 ? errno : ENOENT) : 0;
    if (check_active()) check_config_file(name, opened, open_error, door_control.config_file_name != nullptr);
    if (file == nullptr && door_control.config_file_name != nullptr && !check_active()) {
        int error = open_error;
        kit_error(DOOR_ERROR_NO_FILE);
        door_fatal_message("Unable to access configuration file.");
        std::string detail = std::string("configuration file ") + name + ": " + strerror(error);
        door_fatal_detail(detail.c_str());
        sys_exit(door_control.custom_errorlevels[1]);
    }

    config_read_stream(file);
    if (file != nullptr) fclose(file);

    kit_state.config_reading = false;
    kit_state.config_reentry = true;
    kit_seam.start();
    kit_state.config_reentry = false;
    apply_held_back();
}

void config_reset() {
    custom_reset();
    config = ConfigState{};
}

const char* config_door_dir() {
    return config.door_dir_set ? config.door_dir.c_str() : "";
}

extern "C" TESSALINE_API void door_warn_config_line(const char* text) {
    if (!kit_own_thread()) return;
    if (text == nullptr) {
        // The application's hook does not take this keyword.
        if (config.in_hook) config.hook_declined = true;
        return;
    }
    if (config.line_number == 0) {
        warnings_add(nullptr, 0, text);
        return;
    }
    warn_line(text);
}

}  // namespace tessaline::detail
