// The configuration keywords' values: each one checked, warned of with
// what the door uses instead, and applied (to the control block, the kit's
// state, or held back until start-up has run); the table's keywords and
// this platform's own.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/base/control.h"
#include "kit/base/field_path.h"
#include "kit/base/file.h"
#include "kit/base/parse.h"
#include "kit/config/config_internal.h"
#include "kit/config/custom.h"
#include "kit/config/keywords.h"
#include "kit/config/rlogin_boards.h"
#include "kit/config/warnings.h"
#include "kit/dropfile/dropfile.h"
#include "kit/dropfile/dropfile_door32.h"
#include "kit/line/connect.h"
#include "kit/platform/host.h"
#include "kit/status/pers.h"
#include "kit/sysop/sysop.h"
#include "kit/term/format.h"

namespace tessaline::detail {

using namespace config_file;

namespace {

constexpr size_t SAVED_DIRECTORY_SIZE = HOST_PATH_SIZE;  // a start-up directory as deep as the system allows

// This platform's keywords, looked up after the table's.
const char serial_device_keyword[] = "SERIALDEVICE";
const char telnet_keyword[] = "TELNET";          // Yes: the line is a raw telnet connection
const char utf8_keyword[] = "UTF8";              // Yes: the caller's terminal uses UTF-8
const char door32_seconds_keyword[] = "DOOR32SECONDS";  // Yes: DOOR32.SYS line 9 is in seconds
const char console_socket_keyword[] = "CONSOLESOCKET";
const char rlogin_keyword[] = "RLOGIN";            // Yes: the line is handed over by rlogin
const char rlogin_name_keyword[] = "RLOGINNAME";   // client or server: which user name is the caller
const char rlogin_board_keyword[] = "RLOGINBOARD"; // TAG ADDRESS[/PREFIX] [HASH]: a board that may connect
const char node_pool_keyword[] = "NODEPOOL";       // FIRST-LAST: the numbers of -N auto

// A number of the value, held at `max`; a value that is not digits alone
// or is beyond `max` is warned of with the number used.
uint32_t checked_number(const char* value, uint32_t max) {
    uint32_t n = parse_config_number(value);
    if (n > max) n = max;
    if (!parse_config_number_ok(value, max))
        warn_line("not a number from 0 to " + std::to_string(max) + "; " + std::to_string(n) + " is used");
    return n;
}

// A yes-or-no value; anything but a yes or no word is warned of (as no).
bool checked_bool(const char* value) {
    if (!parse_config_bool_ok(value)) warn_line("not Yes or No; No is used");
    return parse_config_bool(value);
}

// A keyword that takes effect by being there: a value given is warned of.
void check_presence(const char* value) {
    if (value[0] != '\0') warn_line("takes no value; the value is ignored and the setting is on");
}

// A text cut to the field's `size` - 1 characters, with a warning when cut.
void checked_text(char* field, size_t size, const char* value) {
    str_copy(field, value, size);
    if (strlen(value) > size - 1)
        warn_line("longer than " + std::to_string(size - 1) + " characters; \"" + field + "\" is used");
}

// A colour attribute from colour words; a word that is none is warned of.
uint8_t checked_colour(const char* value) {
    char word[40];
    if (format_colour_unknown_word(value, word, sizeof word))
        warn_line(std::string("\"") + word + "\" is not a colour word and is ignored");
    return format_colour_from_name(value);
}

// A time of day (minutes after midnight) as H:MM.
std::string clock_text(uint16_t minutes) {
    char text[16];
    snprintf(text, sizeof text, "%u:%02u", minutes / 60u, minutes % 60u);
    return text;
}

// Reads the paging hours of a day line: two times of day separated by blanks.
void read_paging_hours(const char* value, bool today) {
    const char* p = nullptr;
    uint16_t start = parse_time_of_day(value, &p);
    while (*p != '\0' && !is_blank(*p)) ++p;  // the rest of the first time
    uint16_t end = parse_time_of_day(p, nullptr);
    if (!parse_config_times_ok(value))
        warn_line("not two times of day such as 9:00 22:00; read as " + clock_text(start) + " to " +
                  clock_text(end));
    if (!today) return;
    config.page_start = start;
    config.page_end = end;
    config.page_set = true;
}

// "DoorDir": saves the start-up directory once, holds the directory back.
void read_door_dir(const char* value) {
    config.door_dir = value;
    size_t n = config.door_dir.size();
    if (n > 1 && (config.door_dir[n - 1] == '\\' || config.door_dir[n - 1] == '/') &&
        config.door_dir[n - 2] != ':')
        config.door_dir.pop_back();
    config.door_dir_set = true;
    config.door_dir_line = config.line_number;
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

// "InactivityTimeout": seconds; a value that does not fit a signed 16-bit
// number counts as 0, and 0 keeps the default.
void read_inactivity_timeout(const char* value) {
    uint32_t seconds = parse_config_number(value);
    config.inactivity_timeout = seconds > 32767 ? 0 : static_cast<uint16_t>(seconds);
    config.inactivity_set = true;
    if (!parse_config_number_ok(value, 32767))
        warn_line(std::string("not a number from 0 to 32767; ") +
                  (config.inactivity_timeout == 0 ? "the default timeout is used"
                                                  : std::to_string(config.inactivity_timeout) + " is used"));
}

// "FIFOTriggerSize": 1, 4, 8 or 14 bytes; start-up completion makes any
// other value 4.
void read_fifo_trigger_size(const char* value) {
    uint8_t size = clamp_to<uint8_t>(parse_config_number(value));
    door_control.fifo_trigger_size = size;
    bool known = size == 1 || size == 4 || size == 8 || size == 14;
    if (!known || !parse_config_number_ok(value, 255))
        warn_line("not 1, 4, 8 or 14; " + std::to_string(known ? size : 4) + " is used");
}

// "PortAddress": a hexadecimal number.
void read_port_address(const char* value) {
    door_control.port_address = parse_config_hex(value);
    if (!parse_config_hex_ok(value, 0xFFFF)) {
        char used[8];
        snprintf(used, sizeof used, "%X", door_control.port_address);
        warn_line(std::string("not a hexadecimal number from 0 to FFFF; ") + used + " is used");
    }
}

// "CustomFileLine": a line type the table does not know uses the custom
// file's line up without effect.
void read_custom_line(const char* value) {
    if (!custom_type_known(value)) warn_line("not a custom line type; the custom file's line is skipped");
    custom_line(value);
}

// "CustomFileName": the custom drop file, looked for where drop files are;
// one that is not found leaves the usual search.
void read_custom_file_name(const char* value) {
    if (custom_is_open() || door_control.force_local) return;  // a second name, or no drop file at all
    errno = 0;
    if (custom_open(value)) return;
    char path[HOST_PATH_SIZE];
    if (value[0] == '\0' || !dropfile_locate(value, path, sizeof path))
        warn_line("not found in " + dropfile_search_dirs() +
                      "; the usual drop files are looked for instead; correct the name (or a BBSDir line before it)",
                  true);
    else
        warn_line(std::string("cannot be opened (") + (errno != 0 ? strerror(errno) : "unknown reason") +
                      "); the usual drop files are looked for instead; let the door's user read it",
                  true);
}

// "Personality": a name the table lacks keeps the standard status line.
void read_personality(const char* value) {
    checked_text(kit_state.personality_name, sizeof kit_state.personality_name, value);
    // Selection by name exists once the personality system is installed;
    // the table then holds every personality the door can start with.
    if (kit_state.set_personality == nullptr || pers_find(kit_state.personality_name) >= 0) return;
    warn_line("no such personality (" + pers_names() +
                  "); the standard status line is used; correct the name",
              true);
}

// A path kept whole beside its field, named after the line that gave it.
void read_path(FieldPath which, const char* value) {
    std::string source = config.keyword + " in " + config.file + " line " + std::to_string(config.line_number);
    field_path_set(which, value, source.c_str());
}

// Compares two ASCII texts without regard to case.
bool same_word(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 32) : *a;
        const char y = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 32) : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

// "Node": a number, or auto for the lowest free node of the pool.
void read_node(const char* value) {
    if (same_word(value, "auto"))
        kit_state.config_node = CONFIG_NODE_AUTO;
    else
        kit_state.config_node = static_cast<int16_t>(checked_number(value, 32767));
}

// "NodePool": FIRST-LAST, 1 <= FIRST <= LAST <= 65535; else the pool stays
// as it was (1-64 by default).
void read_node_pool(const char* value) {
    const char* dash = strchr(value, '-');
    bool ok = dash != nullptr && dash != value && dash[1] != '\0';
    for (const char* p = value; ok && *p != '\0'; ++p)
        if (p != dash && (*p < '0' || *p > '9')) ok = false;
    const uint32_t first = ok ? parse_config_number(value) : 0;
    const uint32_t last = ok ? parse_config_number(dash + 1) : 0;
    if (!ok || first < 1 || first > last || last > 65535 || dash - value > 5 || strlen(dash + 1) > 5) {
        warn_line("not FIRST-LAST with 1 <= FIRST <= LAST <= 65535; " +
                  std::to_string(kit_state.node_pool_first) + "-" + std::to_string(kit_state.node_pool_last) +
                  " is used");
        return;
    }
    kit_state.node_pool_first = static_cast<uint16_t>(first);
    kit_state.node_pool_last = static_cast<uint16_t>(last);
}

// "RLoginName": client or server.
void read_rlogin_name(const char* value) {
    if (same_word(value, "server"))
        rlogin_boards.name_from_server = true;
    else if (same_word(value, "client"))
        rlogin_boards.name_from_server = false;
    else
        warn_line(std::string("not client or server; ") + (rlogin_boards.name_from_server ? "server" : "client") +
                  " is used");
}

// An RLoginBoard line's value as its warnings show it: the tag and the
// address, and "..." for the secret's hash.
std::string board_shown(const char* value) {
    std::string shown;
    const char* p = value;
    for (int word = 0; word < 2 && *p != '\0'; ++word) {
        while (*p != '\0' && !is_blank(*p)) shown += *p++;
        while (is_blank(*p)) ++p;
        if (word == 0 && *p != '\0') shown += ' ';
    }
    if (*p != '\0') shown += " ...";
    return shown;
}

// "RLoginBoard": a board that may connect.
void read_rlogin_board(const char* value) {
    RloginBoard board{};
    std::string problem;
    bool ok = rlogin_board_parse(value, &board, &problem);
    if (ok && !rlogin_board_add(board)) {
        ok = false;
        problem = "more than " + std::to_string(RLOGIN_BOARDS_MAX) + " boards";
    }
    if (!ok)
        warnings_add(config.file.c_str(), config.line_number,
                     config.keyword + " \"" + board_shown(value) + "\": " + problem + "; the line is ignored");
}

}  // namespace

namespace config_file {

// Applies one keyword of the table.
void apply(int keyword, char* value) {
    DoorControl& dc = door_control;
    switch (keyword) {
    case KW_NODE: read_node(value); break;
    case KW_BBS_DIR: read_path(FIELD_INFO_PATH, value); break;
    case KW_DOOR_DIR: read_door_dir(value); break;
    case KW_LOG_FILE_NAME: read_path(FIELD_LOG_FILE_NAME, value); break;
    case KW_DISABLE_LOGGING: check_presence(value); dc.logging_disabled = true; break;
    case KW_SUNDAY_PAGING_HOURS: case KW_MONDAY_PAGING_HOURS: case KW_TUESDAY_PAGING_HOURS:
    case KW_WEDNESDAY_PAGING_HOURS: case KW_THURSDAY_PAGING_HOURS: case KW_FRIDAY_PAGING_HOURS:
    case KW_SATURDAY_PAGING_HOURS:
        read_paging_hours(value, keyword - KW_SUNDAY_PAGING_HOURS == config.weekday);
        break;
    case KW_MAXIMUM_DOOR_TIME: dc.max_door_time = static_cast<uint16_t>(checked_number(value, 65535)); break;
    case KW_SYSOP_NAME:
        checked_text(config.sysop_name, sizeof config.sysop_name, value);
        config.sysop_set = true;
        str_copy(kit_state.config_sysop_name, value);
        kit_state.config_sysop_name_set = true;
        break;
    case KW_SYSTEM_NAME:
        checked_text(config.system_name, sizeof config.system_name, value);
        config.system_set = true;
        str_copy(kit_state.config_system_name, value);
        kit_state.config_system_name_set = true;
        break;
    case KW_SWAPPING_DISABLE: check_presence(value); dc.swapping_disabled = true; break;
    case KW_SWAPPING_DIR: checked_text(dc.swap_dir, sizeof dc.swap_dir, value); break;
    case KW_SWAPPING_NO_EMS: check_presence(value); dc.swapping_no_ems = true; break;
    case KW_LOCKED_BPS: kit_state.locked_baud = checked_number(value, 0xFFFFFFFFu); break;
    case KW_SERIAL_PORT: kit_state.locked_port = static_cast<int16_t>(checked_number(value, 32767)); break;
    case KW_CUSTOM_FILE_NAME: read_custom_file_name(value); break;
    case KW_CUSTOM_FILE_LINE: read_custom_line(value); break;
    case KW_INACTIVITY_TIMEOUT: read_inactivity_timeout(value); break;
    case KW_PAGE_DURATION:
        config.page_duration = static_cast<uint8_t>(checked_number(value, 255));
        config.duration_set = true;
        break;
    case KW_CHAT_USER_COLOUR: dc.colour_chat_user = checked_colour(value); break;
    case KW_CHAT_SYSOP_COLOUR: dc.colour_chat_sysop = checked_colour(value); break;
    case KW_FILE_LIST_TITLE_COLOUR: dc.colour_list_title = checked_colour(value); break;
    case KW_FILE_LIST_NAME_COLOUR: dc.colour_list_name = checked_colour(value); break;
    case KW_FILE_LIST_SIZE_COLOUR: dc.colour_list_size = checked_colour(value); break;
    case KW_FILE_LIST_DESCRIPTION_COLOUR: dc.colour_list_description = checked_colour(value); break;
    case KW_FILE_LIST_OFFLINE_COLOUR: dc.colour_list_offline = checked_colour(value); break;
    case KW_PERSONALITY: read_personality(value); break;
    case KW_NO_FOSSIL: check_presence(value); dc.no_fossil = true; break;
    case KW_PORT_ADDRESS: read_port_address(value); break;
    case KW_PORT_IRQ: dc.port_irq = static_cast<uint8_t>(checked_number(value, 255)); break;
    case KW_RECEIVE_BUFFER: dc.receive_buffer_size = static_cast<uint16_t>(checked_number(value, 65535)); break;
    case KW_TRANSMIT_BUFFER: dc.transmit_buffer_size = static_cast<uint16_t>(checked_number(value, 65535)); break;
    case KW_PAGE_PROMPT_COLOUR: dc.colour_continue_prompt = checked_colour(value); break;
    case KW_LOCAL_MODE: check_presence(value); dc.force_local = true; break;
    case KW_POPUP_MENU_TITLE_COLOUR: dc.colour_menu_title = checked_colour(value); break;
    case KW_POPUP_MENU_BORDER_COLOUR: dc.colour_menu_border = checked_colour(value); break;
    case KW_POPUP_MENU_TEXT_COLOUR: dc.colour_menu_text = checked_colour(value); break;
    case KW_POPUP_MENU_KEY_COLOUR: dc.colour_menu_key = checked_colour(value); break;
    case KW_POPUP_MENU_HIGHLIGHT_COLOUR: dc.colour_menu_highlight = checked_colour(value); break;
    case KW_POPUP_MENU_HIGH_KEY_COLOUR: dc.colour_menu_high_key = checked_colour(value); break;
    case KW_NO_FIFO: check_presence(value); dc.no_fifo = true; break;
    case KW_FIFO_TRIGGER_SIZE: read_fifo_trigger_size(value); break;
    case KW_DISABLE_DTR: checked_text(dc.dtr_disable_string, sizeof dc.dtr_disable_string, value); break;
    case KW_NO_DTR_DISABLE: check_presence(value); dc.disable_flags |= 0x0080; break;
    default: break;
    }
}

// Applies one of this platform's keywords; false when `key` is none of them.
bool apply_platform(const char* key, const char* value) {
    if (strcmp(key, serial_device_keyword) == 0) {
        if (!connect_set_device(value))
            warn_line("longer than " + std::to_string(HOST_PATH_SIZE - 1) + " characters; the line is ignored");
    } else if (strcmp(key, telnet_keyword) == 0) {
        // Yes turns it on; No leaves what the command line said.
        if (checked_bool(value)) connect_settings.telnet = true;
    } else if (strcmp(key, utf8_keyword) == 0) {
        if (checked_bool(value)) connect_settings.utf8 = true;
    } else if (strcmp(key, rlogin_keyword) == 0) {
        if (checked_bool(value)) connect_settings.rlogin = true;
    } else if (strcmp(key, rlogin_name_keyword) == 0) {
        read_rlogin_name(value);
    } else if (strcmp(key, rlogin_board_keyword) == 0) {
        read_rlogin_board(value);
    } else if (strcmp(key, node_pool_keyword) == 0) {
        read_node_pool(value);
    } else if (strcmp(key, door32_seconds_keyword) == 0) {
        door32_settings.time_in_seconds = checked_bool(value);
    } else if (strcmp(key, console_socket_keyword) == 0) {
        if (strlen(value) > HOST_SOCKET_PATH_MAX) {
            warn_line("longer than the " + std::to_string(HOST_SOCKET_PATH_MAX) +
                      " characters a socket path may have; no console is offered");
            sysop_set_socket("None");
        } else {
            sysop_set_socket(value);
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace config_file

}  // namespace tessaline::detail
