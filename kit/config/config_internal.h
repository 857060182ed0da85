// What the configuration file's reader (config.cpp) and its keywords'
// values (config_values.cpp) share; nothing else includes this: the line
// being read and the values held back until start-up has run, a warning
// about the line, and the keywords applied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessaline::detail::config_file {

// Values held back until start-up has run, each with whether the file set
// it, and the line being read (for the warnings).
struct ConfigState {
    int weekday;  // today, 0 = Sunday (taken when reading starts)
    bool page_set;
    uint16_t page_start;
    uint16_t page_end;
    bool inactivity_set;
    uint16_t inactivity_timeout;
    bool sysop_set;
    char sysop_name[40];
    bool system_set;
    char system_name[40];
    bool duration_set;
    uint8_t page_duration;
    bool door_dir_set;
    std::string door_dir;      // whole: a path of any length
    unsigned door_dir_line;    // the line that gave it
    std::string file;          // the file being read, as named
    unsigned line_number;      // the line being read (from 1); 0 outside the reading
    std::string keyword;       // its keyword as written
    std::string value;         // its value
    bool in_hook;              // the application's config_line_hook has the line
    bool hook_declined;        // ... and said the keyword is not its own
};

extern ConfigState config;

// True for a blank or a tab.
bool is_blank(char c);

// One warning about the line being read: its keyword and value, what is
// wrong, and what the door uses instead.
void warn_line(const std::string& problem, bool advised = false);

// Applies one keyword of the table.
void apply(int keyword, char* value);
// Applies one of this platform's keywords; false when `key` is none of them.
bool apply_platform(const char* key, const char* value);

}  // namespace tessaline::detail::config_file
