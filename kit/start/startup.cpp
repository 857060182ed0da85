// Start-up completion: turns what door_init gathered into a running
// session, in a fixed order: defaults and texts, the time limit, the local
// name, the port speed, the serial port, the local screen, the exit
// handler, the kernel clocks, the local login, the status line and the log.
#include "kit/start/startup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kit/base/control.h"
#include "kit/config/warnings.h"
#include "kit/start/check.h"
#include "kit/start/door_exit.h"
#include "kit/dropfile/dropfile.h"
#include "kit/start/handover.h"
#include "kit/dropfile/dropfile_door32.h"
#include "kit/kernel/kernel.h"
#include "kit/kernel/may_act_on.h"
#include "kit/kernel/notice.h"
#include "kit/kernel/sig.h"
#include "kit/line/com_port.h"
#include "kit/line/connect.h"
#include "kit/log/log.h"
#include "kit/platform/file_io.h"
#include "kit/dropfile/dropfile.h"
#include "kit/platform/file_worker.h"
#include "kit/platform/host.h"
#include "kit/screen/box.h"
#include "kit/screen/screen.h"
#include "kit/spawn/spawn.h"
#include "kit/status/pers.h"
#include "kit/sysop/chat.h"
#include "kit/sysop/sysop.h"
#include "kit/term/colour.h"
#include "kit/term/edit_field.h"

namespace tessaline::detail {

namespace {

// Module state: flags that live for the whole program run.
struct StartupState {
    bool atexit_pending{true};       // the exit handler is still to be registered
    bool local_login_prompt{false};  // ask the local user's name (local login box)
};

StartupState startup_state;

// Colour defaults, stored only into colours that are still 0.
struct ColourDefault {
    uint8_t DoorControl::*field;
    uint8_t value;
};

const ColourDefault COLOUR_DEFAULTS[] = {
    {&DoorControl::colour_chat_sysop, 0x0C},        // ChatSysopColour
    {&DoorControl::colour_chat_user, 0x0F},         // ChatUserColour
    {&DoorControl::colour_continue_prompt, 0x0F},   // PagePromptColour
    {&DoorControl::colour_list_title, 0x0F},        // FileListTitleColour
    {&DoorControl::colour_list_name, 0x0E},         // FileListNameColour
    {&DoorControl::colour_list_size, 0x0D},         // FileListSizeColour
    {&DoorControl::colour_list_description, 0x03},  // FileListDescriptionColour
    {&DoorControl::colour_list_offline, 0x0C},      // FileListOfflineColour
    {&DoorControl::colour_menu_title, 0x74},        // PopupMenuTitleColour
    {&DoorControl::colour_menu_border, 0x70},       // PopupMenuBorderColour
    {&DoorControl::colour_menu_text, 0x70},         // PopupMenuTextColour
    {&DoorControl::colour_menu_key, 0x7F},          // PopupMenuKeyColour
    {&DoorControl::colour_menu_highlight, 0x07},    // PopupMenuHighlightColour
    {&DoorControl::colour_menu_high_key, 0x0F},     // PopupMenuHighKeyColour
};

// Default texts of the kit's prompts and status lines.
struct TextDefault {
    const char* DoorControl::*field;
    const char* text;
};

const TextDefault TEXT_DEFAULTS[] = {
    {&DoorControl::prompt_before_shell, "\n\rPlease wait a moment...\n\r"},
    {&DoorControl::prompt_after_shell, "\n\r...Thanks for waiting\n\r\n\r"},
    {&DoorControl::prompt_chat_start,
     "\n\rThe system operator has placed you in chat mode to talk with you:\n\r\n\r"},
    {&DoorControl::prompt_chat_ended, "\n\rChat mode ended.\n\r\n\r"},
    {&DoorControl::prompt_inactivity_timeout,
     "\n\rMaximum user inactivity time has elapsed, please call again.\n\r\n\r"},
    {&DoorControl::prompt_inactivity_warning,
     "\n\rWARNING: Inactivity timeout in 10 seconds, press a key now to remain online.\n\r\n\r"},
    {&DoorControl::prompt_time_warning,
     "\n\rWARNING: You only have %d minute(s) remaining for this session.\n\r\n\r"},
    {&DoorControl::prompt_time_up, "\n\rSorry, you have used up of your time for this session.\n\r\n\r"},
    {&DoorControl::prompt_sysop_unavailable,
     "\n\rSorry, the system operator is not available at this time.\n\r"},
    {&DoorControl::prompt_press_enter, "Press [Enter] to continue"},
    {&DoorControl::prompt_chat_reason,
     "               Why would you like to chat? (Blank line to cancel)\n\r"},
    {&DoorControl::prompt_paging, "\n\rPaging system operator for chat"},
    {&DoorControl::prompt_no_response, " No response.\n\r\n\r"},
    {&DoorControl::prompt_continue, "Continue? [Y/n/=]"},
    {&DoorControl::status_help_text,
     "  Alt: [C]hat [H]angup [L]ockout [J]Dos [K]eyboard-Off [D]rop to BBS            "},
    {&DoorControl::status_line1_text,
     "                                                                     [Node:     "},
    {&DoorControl::status_user_format, "%s of %s at %lu BPS"},
    {&DoorControl::status_line2_text,
     "Security:        Time:                                               [F9]=Help "},
    {&DoorControl::status_time_format, "%d mins   "},
    {&DoorControl::status_sysop_next_text, "[SN] "},
    {&DoorControl::status_keyboard_off_text, "[Keyboard]"},
    {&DoorControl::status_want_chat_text, "[Want-Chat]"},
    {&DoorControl::status_offline_text, "[OFFLINE] "},
    {&DoorControl::sending_rip_text, "Sending RIP file: "},
    {&DoorControl::ending_call_text, "Ending call..."},
    {&DoorControl::exiting_text, "Program is exiting..."},
};

const char* const MONTH_NAMES[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const DAY_NAMES[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

const char* const LOCAL_LOGIN_LINES[4] = {
    "This program has been started in local mode,",
    "independently of a BBS system. When operating in this",
    "mode, you may specify what name you should be known to",
    "the program by.",
};

const char* const MSG_NO_MEMORY = "Insufficient memory available to start up program.";

// The last part of a path.
std::string base_name(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}
const char* const MSG_NO_METHOD = "No method of accessing serial port, cannot continue.\n";

}  // namespace

const char* const STARTUP_SERIAL_HINT =
    "if the caller is not on a serial line, -STDIO, -HANDLE or a DOOR32.SYS line is the usual cure";

std::string startup_local_reason() {
    const DoorControl& c = door_control;
    if (c.baud != 0) return "";
    if (c.force_local) return "";  // the sysop asked for it (-L, LocalMode)
    if (c.info_type == INFO_DOOR32) return "";  // its line choice says why
    if (c.info_type == INFO_NONE) return "the command line's speed is 0 (-B)";
    if (c.info_type == INFO_CUSTOM) return "the custom drop file names a local session";
    const char* read = c.info_type == INFO_EXITINFO || c.info_type == INFO_EXITINFO_EXT ||
                               c.info_type == INFO_EXITINFO_MID || c.info_type == INFO_EXITINFO_LARGE
                           ? "DORINFO1.DEF"
                           : nullptr;
    const std::string name = read != nullptr ? std::string(read) : base_name(dropfile.drop_file_path);
    return name + " names no serial port (COM0 or speed 0: a local login)";
}

std::string startup_given_connection() {
    if (connect_settings.use_stdio) return "-STDIO";
    if (connect_settings.use_handle) return "-HANDLE " + std::to_string(connect_settings.handle_fd);
    if (connect_settings.connect_kind != CONNECT_NONE) return std::string("-CONNECT ") + connect_settings.connect_path;
    return "";
}

// Steps of start-up completion, in their order.
static void set_defaults();
static void apply_time_limit();
static void choose_local_name();
static void apply_speed_rules();
static void open_port();
static void prepare_local_screen();
static void register_exit_handler();
static void local_login();
static void set_up_status_line();
static void open_log();
static void tell_small_terminal();
static void warn_unused_connection();
static void remove_stale_temporaries();
[[noreturn]] static void fatal(const char* message);

// Start-up completion. The order matters: the speed the drop file gave is
// kept before the speed rules change it, the port is open before the local
// screen and the exit handler (which hangs up and closes it), and the log
// opens last, once the caller's name is final.
void startup_complete() {
    set_defaults();
    apply_time_limit();
    if (door_control.sysop_name[0] == '\0') str_copy(door_control.sysop_name, "Sysop");
    choose_local_name();
    kit_state.drop_file_baud = door_control.baud;
    apply_speed_rules();
    warn_unused_connection();
    // AVATAR codes carry raw bytes that a UTF-8 terminal cannot take.
    if (connect_settings.utf8) door_control.user_avatar = false;
    if (check_active()) {
        // A dry run tells what would be opened from here on instead.
        log_fill_default_messages();
        if (door_control.log_file_name[0] == '\0') str_copy(door_control.log_file_name, "DOOR.LOG");
        check_startup();
        return;
    }
    if (door_control.baud != 0) {
        handover_prepare();
        open_port();
    }
    handover_check();                      // an rlogin preamble judged; no session, no node: told and ended
    prepare_local_screen();
    register_exit_handler();
    if (door_control.user_rip) door_clr_scr();
    kern_init();
    if (startup_state.local_login_prompt) local_login();
    // The status line's first draw shows the caller's speed.
    if (door_control.connect_speed == 0) door_control.connect_speed = door_control.baud;
    set_up_status_line();
    tell_small_terminal();
    door_control.display_pause_allowed = true;
    door_control.display_stop_allowed = true;
    open_log();
    warnings_log();                        // what the command line and configuration file were warned of
    // Where a DOOR32.SYS put the caller, and why.
    if (door32_settings.note[0] != '\0' && door_control.log_open_hook != nullptr) door_log_write(door32_settings.note);
    handover_log();                        // who came by rlogin, from which board
    remove_stale_temporaries();
    sysop_start();                         // the sysop console socket, where one is offered
}

// A drop file that makes the session local beside a command line that
// named the caller's connection: said, since that connection goes unused.
static void warn_unused_connection() {
    const DoorControl& c = door_control;
    if (c.baud != 0 || c.force_local || c.info_type == INFO_NONE || c.info_type == INFO_DOOR32) return;
    const std::string given = startup_given_connection();
    if (given.empty()) return;
    warnings_add(nullptr, 0,
                 given + " is not used: " + startup_local_reason() + ", so the door runs in local mode; leave " +
                     given + " out for a local login, or have the BBS name the caller's port",
                 true);
}

// Temporary files a door stopped during its write-back left beside the
// drop file: this user's own (door_file_may_act_on) are removed and
// logged; any other is left and said, with what it is.
static void remove_stale_temporaries() {
    for (const ExitWriteBack& back : exit_write_back_paths()) {
        const std::string& target = back.path;
        for (const StaleTemp& stale : stale_temps(target.c_str(), REPLACE_TEMP_MARK, fio_own_user(), true)) {
            if (stale.removed)
                warnings_note("Removed " + stale.path + ", left by a door stopped while writing " + target + " back");
            else if (stale.found.verdict == DOOR_FILE_MAY_ACT)
                warnings_add(nullptr, 0,
                             "Cannot remove " + stale.path + ", left by a door stopped while writing the drop file back: " +
                                 strerror(stale.error) + "; remove it by hand",
                             true);
            else
                warnings_add(nullptr, 0,
                             stale.path + " looks left by a door stopped while writing the drop file back, but it is " +
                                 stale.found.why + ", so it is set aside, left as it is; look at it and remove it by "
                                 "hand (its owner or root can)",
                             true);
        }
    }
}

// FIFO control byte for a receive trigger level of 1, 4, 8 or 14 bytes.
uint8_t startup_fifo_byte(bool no_fifo, uint8_t* trigger_size) {
    if (no_fifo) return 0;
    switch (*trigger_size) {
        case 1: return 0x01;
        case 4: return 0x41;
        case 8: return 0x81;
        case 14: return 0xC1;
        default: *trigger_size = 4; return 0x41;
    }
}

// Fatal message for a com_open result; null for success.
const char* startup_open_message(int result) {
    switch (result) {
        case COM_OK: return nullptr;
        case COM_NO_MEMORY: return MSG_NO_MEMORY;
        case COM_NO_ADDRESS: return "Serial port address is unknown, cannot continue.";
        case COM_NO_UART: return "No UART at specified port address, cannot continue.\n";
        default: return "Unable to access serial port, cannot continue.\n";
    }
}

// Back to the flags of program start.
void startup_reset() {
    startup_state = StartupState{};
}

// Colours when 0, then the settings and texts that are always stored.
static void set_defaults() {
    DoorControl& dc = door_control;
    for (const ColourDefault& c : COLOUR_DEFAULTS) {
        if (dc.*c.field == 0) dc.*c.field = c.value;
    }
    dc.colour_char = 0;
    dc.colour_delimiter = '`';
    dc.page_mode = 2;
    dc.page_start = 480;
    dc.page_end = 1320;
    dc.inactivity_timeout = 200;
    dc.inactivity_warning = 10;
    dc.always_clear = true;
    dc.current_attrib = -1;
    dc.clear_on_exit = true;
    dc.display_codes_off = true;
    dc.key_continue_yes = 'y';
    dc.key_continue_no = 'n';
    dc.key_continue_nonstop = '=';
    dc.display_pause_allowed = true;
    dc.display_stop_allowed = true;
    for (const TextDefault& t : TEXT_DEFAULTS) dc.*t.field = t.text;
    for (int i = 0; i < 12; ++i) dc.month_names[i] = MONTH_NAMES[i];
    for (int i = 0; i < 7; ++i) dc.day_names[i] = DAY_NAMES[i];
    if (dc.dtr_disable_string[0] == '\0') str_copy(dc.dtr_disable_string, "~+++~  AT&D0|  ATO|");
}

// The door's own time limit: minutes beyond it are withheld until exit.
static void apply_time_limit() {
    DoorControl& dc = door_control;
    kit_state.initial_time_left = dc.time_left;
    // A negative time left (a caller with no time) is not raised to the limit.
    if (dc.max_door_time >= 1 && dc.max_door_time <= 1440 && dc.time_left > dc.max_door_time) {
        dc.time_withheld = static_cast<uint16_t>(dc.time_left - dc.max_door_time);
        dc.time_left = static_cast<int16_t>(dc.max_door_time);
    }
}

// Local mode without a caller name: the sysop's name, asked for in a box.
static void choose_local_name() {
    DoorControl& dc = door_control;
    if (!dc.force_local || dc.user_name[0] != '\0') return;
    if (!(dc.disable_flags & DISABLE_LOCAL_LOGIN)) startup_state.local_login_prompt = true;
    const char* name = kit_state.config_sysop_name_set ? kit_state.config_sysop_name : dc.sysop_name;
    str_copy(dc.user_name, name);
}

// A locked speed replaces the drop file's, but never makes a local session
// remote unless asked to.
static void apply_speed_rules() {
    DoorControl& dc = door_control;
    if (kit_state.locked_baud != 1 && ((dc.disable_flags & DISABLE_FORCE_SPEED) || dc.baud != 0)) {
        dc.baud = kit_state.locked_baud;
    }
}

// One line on standard error naming the connection that could not be
// opened and the system's reason.
static void describe_link_failure(const ComPort* port, int result, int error) {
    if (result == COM_NO_MEMORY) return;
    LinkSpec where{};
    com_link_from_settings(port, &where);
    char what[HOST_PATH_SIZE + 64];
    switch (where.kind) {
    case LINK_STDIO: snprintf(what, sizeof what, "standard input and output (-STDIO)"); break;
    case LINK_HANDLE: snprintf(what, sizeof what, "descriptor %d (-HANDLE)", where.handle); break;
    case LINK_CONNECT:
        if (connect_settings.connect_kind == CONNECT_TCP)
            snprintf(what, sizeof what, "TCP port %s on 127.0.0.1 (-CONNECT)", where.path);
        else
            snprintf(what, sizeof what, "Unix-domain socket %s (-CONNECT)", where.path);
        break;
    default: snprintf(what, sizeof what, "serial device %s", where.path); break;
    }
    char line[sizeof what + 256];
    snprintf(line, sizeof line, "cannot open %s: %s%s%s", what,
             error != 0 ? strerror(error) : "no connection there",
             where.kind == LINK_DEVICE && connect_settings.device_path[0] == '\0' ? "; " : "",
             where.kind == LINK_DEVICE && connect_settings.device_path[0] == '\0' ? STARTUP_SERIAL_HINT : "");
    door_fatal_detail(line);
}

// Creates, sets up and opens the serial port; any failure ends the program.
static void open_port() {
    DoorControl& dc = door_control;
    ComPort* port = nullptr;
    if (com_alloc(&port) != COM_OK || port == nullptr) fatal(MSG_NO_MEMORY);
    kit_state.port = port;
    if (dc.flow_control_mode == 1) com_set_flow_control(port, 0x02);
    if (dc.flow_control_mode == 2) com_set_flow_control(port, 0x00);
    if (kit_state.locked_port != -1) dc.port_number = kit_state.locked_port;
    com_set_port(port, static_cast<uint8_t>(dc.port_number));
    if (dc.port_address != 0) com_set_address(port, dc.port_address);
    if (dc.port_irq >= 1 && dc.port_irq <= 14) com_set_irq(port, dc.port_irq);
    com_set_speed(port, (dc.disable_flags & DISABLE_SET_SPEED) ? 0 : dc.baud);
    if (dc.no_fossil) com_set_method(port, 2);
    if (dc.receive_buffer_size == 0) dc.receive_buffer_size = 256;
    if (dc.transmit_buffer_size == 0) dc.transmit_buffer_size = 3072;
    com_set_rx_size(port, dc.receive_buffer_size);
    com_set_tx_size(port, dc.transmit_buffer_size);
    com_set_fifo(port, startup_fifo_byte(dc.no_fifo, &dc.fifo_trigger_size));
    com_set_idle_callback(port, door_kernel);
    errno = 0;
    int result = com_open(port);
    int error = errno;
    const char* message = startup_open_message(result);
    if (message != nullptr) {
        door_fatal_message(message);
        describe_link_failure(port, result, error);
        kit_state.kit_initialised = false;
        kit_state.session_ended = true;  // the process ends: nothing may start the kit again
        sys_exit(door_control.custom_errorlevels[1]);
    }
    com_set_dtr(port, true);
    uint16_t method = 0;
    com_get_method(port, &method);
    if (method < 1 || method > 3) fatal(MSG_NO_METHOD);
    dc.com_method = static_cast<uint8_t>(method);
}

// The local screen: always shown in local mode; user text on rows 1-23.
static void prepare_local_screen() {
    if (door_control.baud == 0) door_control.silent_mode = false;
    scr_init();
    // Local mode has no caller: without the sysop's terminal nobody could
    // use it (the real console found none; test consoles may be headless).
    if (door_control.baud == 0 && host.console == &console_posix_ops && !scr_console_shown()) {
        const std::string reason = startup_local_reason();
        const std::string text = "Local mode" + (reason.empty() ? "" : " (" + reason + ")") +
                                 " needs a terminal: standard input and output are not one.";
        door_fatal_detail(text.c_str());
        kit_state.kit_initialised = false;
        kit_state.session_ended = true;  // the process ends: nothing may start the kit again
        sys_exit(door_control.custom_errorlevels[1]);
    }
    scr_window(1, 1, 80, 23);
}

// A sysop terminal smaller than the 80 x 25 local screen hides the status
// line's second row (with the F9 help hint): said once, on the first row.
static void tell_small_terminal() {
    if (!scr_console_shown() || !door_control.status_enabled) return;
    int cols = 80, rows = 25;
    host.console->size(&cols, &rows);
    if (cols >= 80 && rows >= 25) return;
    char text[96];
    snprintf(text, sizeof text, " This terminal is %d x %d: the local screen needs 80 x 25 (F9 = help).", cols,
             rows);
    kern_status_notice(text, 15);
}

// The exit handler, once per program run, and the signals that end the door.
static void register_exit_handler() {
    if (startup_state.atexit_pending) {
        host.process->at_exit(kit_exit_handler);
        startup_state.atexit_pending = false;
    }
    sig_watch(true);
}

// Asks the local user's name in a box titled with the program's name.
static void local_login() {
    DoorControl& dc = door_control;
    ScrBox* box = scr_open_box(10, 8, 70, 15, 0x19, dc.program_name, 0x19);
    if (box == nullptr) return;
    for (int i = 0; i < 4; ++i) {
        scr_gotoxy(12, static_cast<uint8_t>(9 + i));
        scr_puts(LOCAL_LOGIN_LINES[i]);
    }
    scr_gotoxy(12, 14);
    scr_puts("Your name:");
    scr_edit_field(23, 14, dc.user_name, 35);
    scr_close_box(box);
    scr_gotoxy(1, 1);
}

// A personality chosen by name, else the application's or the standard
// handler, then the first status page. No name chosen is no failed
// selection: last_error stays as it was.
static void set_up_status_line() {
    kern_links.set_status_line = pers_show_page;
    kern_links.chat_run = chat_run;
    kern_links.spawn = spawn_shell;
    kern_links.show_text = door_disp_str;
    if (kit_state.set_personality != nullptr && kit_state.personality_name[0] != '\0' &&
        kit_state.set_personality(kit_state.personality_name)) {
        return;
    }
    kit_state.status_handler = door_control.status_handler_custom != nullptr
                                   ? door_control.status_handler_custom
                                   : pers_standard;
    if (kit_state.status_handler != nullptr) kit_state.status_handler(20);
    door_set_status_line(kit_state.status_page_in_dropfile ? kit_state.dropfile_status_page : 0);
}

// The log's texts and name, then the log itself when linked in. From here
// on the session's calls on a share go to the file worker (the log's too),
// the drop file's place noted while the share still answers.
static void open_log() {
    fworker_begin_session(dropfile.drop_file_path);
    log_fill_default_messages();
    if (door_control.log_file_name[0] == '\0') str_copy(door_control.log_file_name, "DOOR.LOG");
    if (door_control.log_open_hook != nullptr) door_control.log_open_hook();
}

// Prints a fatal start-up message and ends the program without touching the
// drop file (the exit handler has nothing to write back).
[[noreturn]] static void fatal(const char* message) {
    door_fatal_message(message);
    kit_state.kit_initialised = false;
    kit_state.session_ended = true;  // the process ends: nothing may start the kit again
    sys_exit(door_control.custom_errorlevels[1]);
}

}  // namespace tessaline::detail
