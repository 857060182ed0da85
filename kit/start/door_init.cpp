// Kit start-up: door_init runs on the first call of any public operation
// (through the seam's start, kit/base/seam.h).
//
// Principles of operation
// - The first call fills the built-in defaults (program name, colour words,
//   keyword tables), installs the personality system and, when the
//   configuration reader is linked in, hands over to it: the reader reads
//   its file with `config_reading` set (door_init then returns at once) and
//   calls door_init again with `config_reentry` set, which goes on with the
//   rest of the start-up.
// - The rest: multitasker detection, the start time, the preserved-line
//   buffers, the node number ("TASK", else configuration "Node", else 1),
//   the caller defaults, the input queue, then the drop file
//   (kit/dropfile/dropfile.h) or local mode, and finally start-up completion.
// - A drop file that cannot be read leads to the application's
//   `drop_file_missing_hook`, then local mode when `force_local` is set, a
//   run without a drop file when the command line gave both speed and port,
//   or the fatal message "Unable to read door information (drop) file.".
#include <tessaline/session.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "kit/base/control.h"
#include "kit/base/field_path.h"
#include "kit/base/file.h"
#include "kit/base/input_queue.h"
#include "kit/base/seam.h"
#include "kit/base/session.h"
#include "kit/config/keywords.h"
#include "kit/config/warnings.h"
#include "kit/start/check.h"
#include "kit/start/node_pool.h"
#include "kit/start/startup.h"
#include "kit/dropfile/dropfile.h"
#include "kit/dropfile/dropfile_door32.h"
#include "kit/dropfile/dropfile_text.h"
#include "kit/dropfile/exitinfo.h"
#include "kit/kernel/kernel.h"
#include "kit/kernel/mt.h"
#include "kit/kernel/notice.h"
#include "kit/line/connect.h"
#include "kit/platform/host.h"
#include "kit/screen/screen.h"

namespace tessaline::detail {

// Start-up steps
static void fill_tables();
static void set_node();
static int direct_index(const char* path);
static bool read_drop_file(int index);
static void failure_path();
static void named_path_missing(const char* path, int error);
static void note_found_elsewhere(const char* named);
static void local_mode();
[[noreturn]] static void fatal(const char* text);

// The colour words of door_printf, in their fixed order.
static const char* const colour_name_defaults[COLOUR_NAME_COUNT] = {
    "BLACK", "BLUE", "GREEN", "CYAN", "RED", "MAGENTA",
    "YELLOW", "WHITE", "BROWN", "GREY", "BRIGHT", "FLASHING",
};

// Prints a fatal start-up message and ends with the fatal errorlevel.
static void fatal(const char* text) {
    door_fatal_message(text);
    sys_exit(check_active() ? 1 : door_control.custom_errorlevels[1]);
}

// Fills every empty entry of the colour words and keyword tables.
static void fill_tables() {
    DoorControl& c = door_control;
    for (int i = 0; i < COLOUR_NAME_COUNT; ++i)
        if (c.colour_names[i][0] == '\0') str_copy(c.colour_names[i], colour_name_defaults[i]);
    for (int i = 0; i < CUSTOM_LINE_KEYWORD_COUNT; ++i)
        if (c.custom_line_keywords[i][0] == '\0') str_copy(c.custom_line_keywords[i], custom_line_type_names[i]);
    for (int i = 0; i < CONFIG_KEYWORD_COUNT; ++i)
        if (c.config_keywords[i][0] == '\0') str_copy(c.config_keywords[i], config_keyword_names[i]);
}

// Node number: "TASK" first, then the configuration's "Node", else the
// command line's (the pool's when that, or "Node", is auto), else 1.
static void set_node() {
    if (node_pool_asked()) {
        node_pool_take();
        return;
    }
    const char* task = getenv("TASK");
    if (task != nullptr) {
        unsigned value = 0;
        for (const char* p = task; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<unsigned>(*p - '0');
        door_control.node = static_cast<uint16_t>(value);
    } else if (kit_state.config_node != -1) {
        door_control.node = static_cast<uint16_t>(kit_state.config_node);
    } else if (door_control.node == 0) {
        door_control.node = 1;
    }
}

// Index of a drop file named directly by its path: a DORINFOn.DEF name, else
// the first table name the path ends with, else none.
static int direct_index(const char* path) {
    size_t len = strlen(path);
    if (ends_with(path, ".DEF") && len >= 12) {
        char seven[8];
        memcpy(seven, path + len - 12, 7);
        seven[7] = '\0';
        if (ends_with(seven, "DORINFO")) return DROP_DORINFO_NODE;
    }
    const char* names[DROP_TABLE_SIZE] = {
        "EXITINFO.BBS", dropfile.node_dorinfo, "DORINFO1.DEF", "CHAIN.TXT", "SFDOORS.DAT", "DOOR.SYS",
        "CALLINFO.BBS", "SFMAIN.DAT", "SFFILE.DAT", "SFMESS.DAT", "SFSYSOP.DAT", "DOOR32.SYS",
    };
    for (int i = 0; i < DROP_TABLE_SIZE; ++i)
        if (names[i][0] != '\0' && ends_with(path, names[i])) return i;
    return DROP_NONE;
}

// Opens a text drop file and runs its reader; false when it cannot be
// opened or ends before its last required line.
static bool read_text(const char* path, bool (*reader)(FILE*)) {
    FILE* f = path[0] != '\0' ? fopen(path, "rb") : nullptr;
    if (f == nullptr) return false;
    if (path == dropfile.drop_file_path) dropfile_note_owner(path, &dropfile.drop_file_owner);
    bool ok = reader(f);
    fclose(f);
    return ok;
}

// Reads the drop file of the table entry `index`; false takes the failure path.
static bool read_drop_file(int index) {
    DoorControl& c = door_control;
    switch (index) {
    case DROP_EXITINFO: {
        c.info_type = INFO_NONE;
        read_exit_info();
        if (c.info_type == INFO_NONE) return false;
        // DORINFO1.DEF proper-cases the names it carries: where it names the
        // same caller and place, the spelling of the BBS's own record stays,
        // so the write-back does not change the caller's name in it.
        char name[sizeof c.user_name], location[sizeof c.location];
        str_copy(name, c.user_name);
        str_copy(location, c.location);
        char dorinfo[HOST_PATH_SIZE];
        dropfile_beside("DORINFO1.DEF", dorinfo, sizeof dorinfo);
        if (!read_text(dorinfo, read_dorinfo)) return false;
        if (strcasecmp(name, c.user_name) == 0) str_copy(c.user_name, name);
        if (strcasecmp(location, c.location) == 0) str_copy(c.location, location);
        return true;
    }
    case DROP_DORINFO_NODE:
    case DROP_DORINFO1:
        c.info_type = INFO_DORINFO;
        return read_text(dropfile.drop_file_path, read_dorinfo);
    case DROP_CHAIN_TXT:
        c.info_type = INFO_CHAIN_TXT;
        return read_text(dropfile.drop_file_path, read_chain_txt);
    case DROP_SFDOORS:
    case DROP_SFMAIN:
    case DROP_SFFILE:
    case DROP_SFMESS:
    case DROP_SFSYSOP:
        c.info_type = INFO_SFDOORS;
        return read_text(dropfile.drop_file_path, read_sfdoors);
    case DROP_DOOR_SYS:
        return read_text(dropfile.drop_file_path, read_door_sys);
    case DROP_CALLINFO:
        c.info_type = INFO_CALLINFO;
        return read_text(dropfile.drop_file_path, read_callinfo);
    case DROP_DOOR32:
        c.info_type = INFO_DOOR32;
        return read_text(dropfile.drop_file_path, read_door32);
    default:
        return false;
    }
}

// Local mode: no serial port, the caller's location from the BBS name.
static void local_mode() {
    DoorControl& c = door_control;
    c.info_type = INFO_NONE;
    c.baud = 0;
    if (!kit_state.command_line_handled) {
        c.user_ansi = true;
        c.time_left = 60;
    }
    if (kit_state.config_system_name_set)
        str_copy(c.location, kit_state.config_system_name);
    else if (c.system_name[0] != '\0')
        str_copy(c.location, c.system_name);
    else
        str_copy(c.location, "Unknown Location");
}

// No drop file could be read: the application's hook, then local mode, a
// run without a drop file (speed and port from the command line), or the
// fatal message.
static void failure_path() {
    DoorControl& c = door_control;
    c.info_type = INFO_NONE;
    // A record read before the failure is not the caller's: never write it back.
    c.user_attribute_known = false;
    exitinfo_release();
    if (c.drop_file_missing_hook != nullptr) c.drop_file_missing_hook();
    if (c.force_local) {
        local_mode();
        return;
    }
    if (c.info_type == INFO_NONE && (kit_state.command_line_flags & 0x0003) != 0x0003) {
        char detail[4 * HOST_PATH_SIZE];
        dropfile_describe_search(detail, sizeof detail);
        if (check_active()) {
            // A drop file found but cut short is the BBS's to write whole.
            check_no_drop_file(detail, dropfile.drop_file_path[0] != '\0'
                                           ? "have the BBS write it whole, or name the right one with -D"
                                           : "name the drop file or its directory with -D (or BBSDir)");
            return;
        }
        door_fatal_message("Unable to read door information (drop) file.");
        door_fatal_detail(detail);
        sys_exit(door_control.custom_errorlevels[1]);
    }
}

// The drop-file path the sysop gave names nothing: the door ends rather than
// take whatever drop file the search would find elsewhere.
static void named_path_missing(const char* path, int error) {
    std::string detail = std::string(path) + " (given with " + field_path_source(FIELD_INFO_PATH) +
                         ") does not exist: " + strerror(error);
    if (check_active()) {
        check_no_drop_file(detail, "correct -D or BBSDir");
        return;
    }
    door_fatal_message("Unable to read door information (drop) file.");
    door_fatal_detail(detail.c_str());
    sys_exit(door_control.custom_errorlevels[1]);
}

// The search found the drop file outside the path the sysop gave: the log
// says where.
static void note_found_elsewhere(const char* named) {
    DirEntryInfo info{};
    char real[HOST_PATH_SIZE];
    bool directory = file_resolve(named, real, sizeof real) && host.dir->stat(real, &info) && info.is_directory;
    std::string text = std::string(named) + " (given with " + field_path_source(FIELD_INFO_PATH) + ") " +
                       (directory ? "holds no drop file" : "is not a drop file this door reads") +
                       "; the search found " + dropfile.drop_file_path;
    warnings_note(text);
}

// Finds the drop file and reads it; local mode or the failure path when
// that gives nothing.
static void choose_drop_file() {
    DoorControl& c = door_control;
    dropfile_node_name(dropfile.node_dorinfo, sizeof dropfile.node_dorinfo, c.node);
    dropfile.drop_file_path[0] = '\0';
    dropfile.drop_file_dir[0] = '\0';
    int index = DROP_NONE;
    const char* named = field_path_get(FIELD_INFO_PATH);
    int error = 0;
    if (named[0] != '\0' && dropfile_path_missing(named, &error)) {
        named_path_missing(named, error);  // ends the door, unless in a dry run
        c.info_type = INFO_NONE;
        return;
    }
    char real[HOST_PATH_SIZE];
    if (dropfile_readable(named, real, sizeof real)) {
        index = direct_index(named);
        if (index != DROP_NONE) {
            str_copy(dropfile.drop_file_path, real);
            // EXITINFO.BBS named directly: its companion is in the same directory.
            if (index == DROP_EXITINFO) {
                char* slash = strrchr(real, '/');
                if (slash != nullptr) {
                    slash[1] = '\0';
                    str_copy(dropfile.drop_file_dir, real);
                }
            }
        }
    }
    if (index == DROP_NONE) {
        index = dropfile_search();
        if (index != DROP_NONE && named[0] != '\0' && strcmp(dropfile.drop_file_dir, named) != 0)
            note_found_elsewhere(named);
    }
    if (index == DROP_NONE || !read_drop_file(index)) failure_path();
}

// Starts the kit (see door_init.h for the steps).
extern "C" TESSALINE_API void door_init() {
    DoorControl& c = door_control;
    if (!kit_own_thread()) return;  // another thread's session
    if (kit_state.config_reading) return;
    if (!kit_state.config_reentry) {
        if (kit_state.kit_initialised) return;
        if (kit_state.session_ended) {  // a second session only through door_new_session
            kit_error(DOOR_ERROR_SESSION_ENDED);
            return;
        }
        session_claim();
        kit_state.kit_initialised = true;
        if (c.program_name[0] == '\0') str_copy(c.program_name, "Tessaline");
        fill_tables();
        if (c.personality_hook != nullptr) c.personality_hook();
        if (c.baud != 0) kit_state.locked_baud = c.baud;
        if (c.port_number != 0) kit_state.locked_port = c.port_number;
        if (c.config_reader_hook != nullptr) {
            c.config_reader_hook();
            if (check_active()) check_finish();  // the reader has run the rest, as for a real start
            return;
        }
    }

    mt_detect();
    kit_state.door_start_time = host.clock->now();
    if (!dropfile_alloc_lines()) fatal("Insufficient memory available to start up program.");
    set_node();
    const uint16_t pooled_node = c.node;
    if (c.info_type != INFO_CUSTOM) {
        c.user_avatar = false;
        c.user_rip = false;
        c.user_attribute = 6;
        c.screen_length = 23;
        c.page_pausing = true;
        c.page_duration = 15;
    } else {
        if (c.time_left == 0) c.time_left = 60;
        if (c.port_number == -1) c.baud = 0;
    }
    uint16_t capacity = c.input_queue_size != 0 ? c.input_queue_size : 128;
    if (queue_create(&kit_state.input_queue, capacity) != 0)
        fatal("Insufficient memory available to start up program.");
    c.user_keyboard_on = true;

    if (c.disable_flags & 0x0001)
        c.info_type = INFO_NONE;
    else if (c.force_local)
        local_mode();
    else if (c.info_type != INFO_CUSTOM)
        choose_drop_file();
    // The pool's node stays the session's, whatever a drop file says: its
    // lock, console socket and log lines go by it.
    if (node_pool_asked()) c.node = pooled_node;
    startup_complete();
    if (check_active() && !kit_state.config_reentry) check_finish();
}

// A second session in this process, asked for after door_exit returned.
extern "C" TESSALINE_API void door_new_session() {
    if (!kit_own_thread() || kit_state.kit_initialised) return;  // another thread's, or one runs
    kit_state.session_ended = false;
    door_init();
}

}  // namespace tessaline::detail
