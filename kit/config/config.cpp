// The configuration file reader.
#include "kit/config/config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kit/config/connect.h"
#include "kit/config/custom.h"
#include "kit/config/keywords.h"
#include "kit/config/parse.h"
#include "kit/core/control.h"
#include "kit/core/door_init.h"
#include "kit/core/dropfile_door32.h"
#include "kit/core/dropfile_text.h"
#include "kit/kernel/file.h"
#include "kit/kernel/mt.h"
#include "kit/platform/host.h"
#include "kit/sysop/sysop.h"
#include "kit/term/format.h"

namespace {

constexpr size_t LINE_PIECE = 256;  // characters read of a line at a time
constexpr size_t KEYWORD_CHARS = 32;  // characters of a keyword that count
constexpr size_t SAVED_DIRECTORY_SIZE = 256;

// This platform's keywords, looked up after the table's.
const char serial_device_keyword[] = "SERIALDEVICE";
const char telnet_keyword[] = "TELNET";          // Yes: the line is a raw telnet connection
const char utf8_keyword[] = "UTF8";              // Yes: the caller's terminal uses UTF-8
const char door32_seconds_keyword[] = "DOOR32SECONDS";  // Yes: DOOR32.SYS line 9 is in seconds
const char console_socket_keyword[] = "CONSOLESOCKET";

// Values held back until start-up has run, each with whether the file set it.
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
    char door_dir[80];
};

ConfigState config;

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

// True for a blank or a tab.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Opens the configuration file: its own name, else (when the name has a
// directory part) the bare name in the current directory.
FILE* open_config(const char* name) {
    char real[512];
    if (file_resolve(name, real, sizeof real)) {
        DirEntryInfo info{};
        if (host.dir->stat(real, &info) && info.is_directory) {
            errno = EISDIR;  // fopen would open it and read nothing
            return nullptr;
        }
        FILE* f = fopen(real, "r");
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
    return fopen(real, "r");
}

// Reads the paging hours of a day line: two times of day separated by blanks.
void read_paging_hours(const char* value) {
    const char* p = nullptr;
    config.page_start = parse_time_of_day(value, &p);
    while (*p != '\0' && !is_blank(*p)) ++p;  // the rest of the first time
    config.page_end = parse_time_of_day(p, nullptr);
    config.page_set = true;
}

// "DoorDir": saves the start-up directory once, holds the directory back.
void read_door_dir(const char* value) {
    str_copy(config.door_dir, value);
    size_t n = strlen(config.door_dir);
    if (n > 1 && (config.door_dir[n - 1] == '\\' || config.door_dir[n - 1] == '/') &&
        config.door_dir[n - 2] != ':')
        config.door_dir[n - 1] = '\0';
    config.door_dir_set = true;
    if (kit_state.saved_directory == nullptr) {
        char* saved = static_cast<char*>(malloc(SAVED_DIRECTORY_SIZE));
        if (saved == nullptr) return;
        if (!get_cwd(saved, SAVED_DIRECTORY_SIZE)) {
            free(saved);
            return;
        }
        kit_state.saved_directory = saved;
    }
}

// Applies one keyword of the table.
void apply(int keyword, char* value) {
    DoorControl& dc = door_control;
    switch (keyword) {
    case KW_NODE: kit_state.config_node = clamp_to<int16_t>(parse_config_number(value)); break;
    case KW_BBS_DIR: str_copy(dc.info_path, value); break;
    case KW_DOOR_DIR: read_door_dir(value); break;
    case KW_LOG_FILE_NAME: str_copy(dc.log_file_name, value); break;
    case KW_DISABLE_LOGGING: dc.logging_disabled = true; break;
    case KW_SUNDAY_PAGING_HOURS: case KW_MONDAY_PAGING_HOURS: case KW_TUESDAY_PAGING_HOURS:
    case KW_WEDNESDAY_PAGING_HOURS: case KW_THURSDAY_PAGING_HOURS: case KW_FRIDAY_PAGING_HOURS:
    case KW_SATURDAY_PAGING_HOURS:
        if (keyword - KW_SUNDAY_PAGING_HOURS == config.weekday) read_paging_hours(value);
        break;
    case KW_MAXIMUM_DOOR_TIME: dc.max_door_time = clamp_to<uint16_t>(parse_config_number(value)); break;
    case KW_SYSOP_NAME:
        str_copy(config.sysop_name, value);
        config.sysop_set = true;
        str_copy(kit_state.config_sysop_name, value);
        kit_state.config_sysop_name_set = true;
        break;
    case KW_SYSTEM_NAME:
        str_copy(config.system_name, value);
        config.system_set = true;
        str_copy(kit_state.config_system_name, value);
        kit_state.config_system_name_set = true;
        break;
    case KW_SWAPPING_DISABLE: dc.swapping_disabled = true; break;
    case KW_SWAPPING_DIR: str_copy(dc.swap_dir, value); break;
    case KW_SWAPPING_NO_EMS: dc.swapping_no_ems = true; break;
    case KW_LOCKED_BPS: kit_state.locked_baud = parse_config_number(value); break;
    case KW_SERIAL_PORT: kit_state.locked_port = clamp_to<int16_t>(parse_config_number(value)); break;
    case KW_CUSTOM_FILE_NAME: custom_open(value); break;
    case KW_CUSTOM_FILE_LINE: custom_line(value); break;
    case KW_INACTIVITY_TIMEOUT: {
        // A value that does not fit a signed 16-bit number counts as 0.
        uint32_t seconds = parse_config_number(value);
        config.inactivity_timeout = seconds > 32767 ? 0 : static_cast<uint16_t>(seconds);
        config.inactivity_set = true;
        break;
    }
    case KW_PAGE_DURATION:
        config.page_duration = clamp_to<uint8_t>(parse_config_number(value));
        config.duration_set = true;
        break;
    case KW_CHAT_USER_COLOUR: dc.colour_chat_user = door_colour_from_name(value); break;
    case KW_CHAT_SYSOP_COLOUR: dc.colour_chat_sysop = door_colour_from_name(value); break;
    case KW_FILE_LIST_TITLE_COLOUR: dc.colour_list_title = door_colour_from_name(value); break;
    case KW_FILE_LIST_NAME_COLOUR: dc.colour_list_name = door_colour_from_name(value); break;
    case KW_FILE_LIST_SIZE_COLOUR: dc.colour_list_size = door_colour_from_name(value); break;
    case KW_FILE_LIST_DESCRIPTION_COLOUR: dc.colour_list_description = door_colour_from_name(value); break;
    case KW_FILE_LIST_OFFLINE_COLOUR: dc.colour_list_offline = door_colour_from_name(value); break;
    case KW_PERSONALITY: str_copy(kit_state.personality_name, value); break;
    case KW_NO_FOSSIL: dc.no_fossil = true; break;
    case KW_PORT_ADDRESS: dc.port_address = parse_config_hex(value); break;
    case KW_PORT_IRQ: dc.port_irq = clamp_to<uint8_t>(parse_config_number(value)); break;
    case KW_RECEIVE_BUFFER: dc.receive_buffer_size = clamp_to<uint16_t>(parse_config_number(value)); break;
    case KW_TRANSMIT_BUFFER: dc.transmit_buffer_size = clamp_to<uint16_t>(parse_config_number(value)); break;
    case KW_PAGE_PROMPT_COLOUR: dc.colour_continue_prompt = door_colour_from_name(value); break;
    case KW_LOCAL_MODE: dc.force_local = true; break;
    case KW_POPUP_MENU_TITLE_COLOUR: dc.colour_menu_title = door_colour_from_name(value); break;
    case KW_POPUP_MENU_BORDER_COLOUR: dc.colour_menu_border = door_colour_from_name(value); break;
    case KW_POPUP_MENU_TEXT_COLOUR: dc.colour_menu_text = door_colour_from_name(value); break;
    case KW_POPUP_MENU_KEY_COLOUR: dc.colour_menu_key = door_colour_from_name(value); break;
    case KW_POPUP_MENU_HIGHLIGHT_COLOUR: dc.colour_menu_highlight = door_colour_from_name(value); break;
    case KW_POPUP_MENU_HIGH_KEY_COLOUR: dc.colour_menu_high_key = door_colour_from_name(value); break;
    case KW_NO_FIFO: dc.no_fifo = true; break;
    case KW_FIFO_TRIGGER_SIZE: dc.fifo_trigger_size = clamp_to<uint8_t>(parse_config_number(value)); break;
    case KW_DISABLE_DTR: str_copy(dc.dtr_disable_string, value); break;
    case KW_NO_DTR_DISABLE: dc.disable_flags |= 0x0080; break;
    default: break;
    }
}

// Handles one line of the file (at most one piece of 256 characters).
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
    upper(keyword);

    char key[KEYWORD_CHARS + 1];
    str_copy(key, keyword);
    for (int i = 0; i < CONFIG_KEYWORD_COUNT; ++i) {
        if (strcmp(key, door_control.config_keywords[i]) == 0) {
            apply(i, value);
            return;
        }
    }
    if (strcmp(key, serial_device_keyword) == 0) {
        connect_set_device(value);
        return;
    }
    if (strcmp(key, telnet_keyword) == 0) {
        // Yes turns it on; No leaves what the command line said.
        if (parse_config_bool(value)) connect_settings.telnet = true;
        return;
    }
    if (strcmp(key, utf8_keyword) == 0) {
        if (parse_config_bool(value)) connect_settings.utf8 = true;
        return;
    }
    if (strcmp(key, door32_seconds_keyword) == 0) {
        door32_settings.time_in_seconds = parse_config_bool(value);
        return;
    }
    if (strcmp(key, console_socket_keyword) == 0) {
        sysop_set_socket(value);
        return;
    }
    if (door_control.config_line_hook != nullptr) door_control.config_line_hook(keyword, value);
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
    if (config.door_dir_set) change_dir(config.door_dir);
}

}  // namespace

void config_read_stream(FILE* file) {
    // Colour words and other kit calls must not start the kit meanwhile.
    bool was_reading = kit_state.config_reading;
    kit_state.config_reading = true;
    for (char (&entry)[33] : door_control.config_keywords) upper_entry(entry);
    for (char (&entry)[33] : door_control.custom_line_keywords) upper_entry(entry);
    if (file != nullptr) {
        char line[LINE_PIECE + 1];
        while (fgets(line, sizeof line, file) != nullptr) read_line(line);
    }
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
    errno = 0;
    FILE* file = open_config(name);
    if (file == nullptr && door_control.config_file_name != nullptr) {
        int error = errno != 0 ? errno : ENOENT;
        door_control.last_error = 4;
        door_fatal_message("Unable to access configuration file.");
        char detail[400];
        snprintf(detail, sizeof detail, "configuration file %s: %s", name, strerror(error));
        door_fatal_detail(detail);
        sys_exit(door_control.custom_errorlevels[1]);
    }

    config_read_stream(file);
    if (file != nullptr) fclose(file);

    kit_state.config_reading = false;
    kit_state.config_reentry = true;
    door_init();
    kit_state.config_reentry = false;
    apply_held_back();
}

void config_reset() {
    custom_reset();
    config = ConfigState{};
}
