// The sysop's command-line options: door_parse_cmd_line and the help text.
#include "kit/config/cmdline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/base/control.h"
#include "kit/base/dry_run.h"
#include "kit/base/field_path.h"
#include "kit/base/seam.h"
#include "kit/base/parse.h"
#include "kit/config/warnings.h"
#include "kit/kernel/notice.h"
#include "kit/line/connect.h"
#include "kit/platform/host.h"
#include "kit/sysop/sysop.h"

namespace tessaline::detail {

namespace {

// Options, by what they do.
enum Option {
    OPT_CONFIG, OPT_LOCAL, OPT_BAUD, OPT_PORT, OPT_NODE, OPT_HELP, OPT_MAXTIME,
    OPT_ADDRESS, OPT_IRQ, OPT_NOFOSSIL, OPT_NOFIFO, OPT_DROPFILE, OPT_USERNAME,
    OPT_TIMELEFT, OPT_SECURITY, OPT_LOCATION, OPT_GRAPHICS, OPT_BBSNAME,
    OPT_HANDLE, OPT_SILENT,
    // This platform's additions (where the caller is).
    OPT_STDIO, OPT_CONNECT, OPT_DEVICE, OPT_TELNET, OPT_UTF8, OPT_CONSOLE, OPT_CHECK, OPT_RLOGIN,
    OPT_NONE,
};

struct OptionName {
    const char* name;
    Option option;
};

// Names in the order they are tried; the first match decides.
const OptionName option_names[] = {
    {"C", OPT_CONFIG}, {"CONFIG", OPT_CONFIG}, {"CONFIGFILE", OPT_CONFIG},
    {"CFGFILE", OPT_CONFIG}, {"CFG", OPT_CONFIG},
    {"L", OPT_LOCAL}, {"LOCAL", OPT_LOCAL},
    {"B", OPT_BAUD}, {"BPS", OPT_BAUD}, {"BAUD", OPT_BAUD},
    {"P", OPT_PORT}, {"PORT", OPT_PORT},
    {"N", OPT_NODE}, {"NODE", OPT_NODE},
    {"?", OPT_HELP}, {"H", OPT_HELP}, {"HELP", OPT_HELP},
    {"-HELP", OPT_HELP},  // --help, as most Linux programs take it
    {"MAXTIME", OPT_MAXTIME},
    {"ADDRESS", OPT_ADDRESS},
    {"IRQ", OPT_IRQ},
    {"NOFOSSIL", OPT_NOFOSSIL},
    {"NOFIFO", OPT_NOFIFO},
    {"D", OPT_DROPFILE}, {"DROPFILE", OPT_DROPFILE},
    {"USERNAME", OPT_USERNAME},
    {"TIMELEFT", OPT_TIMELEFT},
    {"SECURITY", OPT_SECURITY},
    {"LOCATION", OPT_LOCATION},
    {"G", OPT_GRAPHICS}, {"GRAPHICS", OPT_GRAPHICS},
    {"BBSNAME", OPT_BBSNAME},
    {"HANDLE", OPT_HANDLE},
    {"SILENT", OPT_SILENT},
    {"STDIO", OPT_STDIO},
    {"CONNECT", OPT_CONNECT},
    {"DEVICE", OPT_DEVICE},
    {"TELNET", OPT_TELNET},
    {"UTF8", OPT_UTF8},
    {"CONSOLE", OPT_CONSOLE},
    {"CHECK", OPT_CHECK},
    {"RLOGIN", OPT_RLOGIN},
};

const char help_title[] = "AVALIABLE COMMAND LINE OPTIONS ";

// The built-in list; the first line continues the title line. This
// platform's options follow the standard ones.
const char help_lines[] =
    "(Some can be overriden by config/drop file)\n"
    " -C or -CONFIG    - Specfies configuration filename.\n"
    " -L or -LOCAL     - Causes door to operate in local mode, without requiring a\n"
    "                    door information (drop) file.\n"
    " -D or -DROPFILE  - Door information file directory and/or filename.\n"
    " -N x or -NODE x  - Sets the node number to use.\n"
    " -B x or -BPS x   - Sets the serial port <---> modem bps (baud) rate to use.\n"
    " -P x or -PORT x  - Sets serial port to use. For COM1: use -P 0 or -P COM1, for\n"
    "                    COM2: use -P 1 or -P COM2, etc.\n"
    " -ADDRESS x       - Sets serial port address in HEXIDECIMAL (if no FOSSIL).\n"
    " -IRQ x           - Sets the serial port IRQ line (if FOSSIL is not used).\n"
    " -NOFOSSIL        - Disables use of FOSSIL driver, even if available.\n"
    " -NOFIFO          - Disables use of 16550 FIFO buffers (only if no FOSSIL).\n"
    " -MAXTIME x       - Sets the maximum number of minutes that any user will be\n"
    "                    permitted to access the door, regardless of time left.\n"
    " -SILENT          - Operate in silent mode, with no local display.\n"
    " -G or -GRAPHICS  - Unless followed by 0 or N, turns on ANSI display mode.\n"
    " -BBSNAME x       - Name of BBS.\n"
    " -USERNAME x      - Name of user who is currently online.\n"
    " -TIMELEFT x      - User's time remaining online.\n"
    " -SECURITY x      - User's security level.\n"
    " -LOCATION x      - Location from which user is calling.\n"
    " -?, -H or -HELP  - Displays command-line help and exits.\n"
    " -STDIO           - The caller is on standard input and output.\n"
    " -HANDLE x        - The caller is on inherited file descriptor x (a socket or\n"
    "                    a terminal).\n"
    " -CONNECT x       - Connects to the caller on loopback TCP port x, or on the\n"
    "                    Unix-domain socket at path x.\n"
    " -DEVICE x        - Serial device of the port (default /dev/ttyS<port>).\n"
    " -TELNET          - The caller's line is a raw telnet connection: negotiations\n"
    "                    are answered and removed, 0xFF is sent as IAC IAC.\n"
    " -UTF8            - The caller's terminal uses UTF-8 instead of code page 437.\n"
    " -RLOGIN          - The line is handed over by rlogin: the caller's name and\n"
    "                    terminal come from its preamble (see RLoginBoard).\n"
    " -N auto          - Takes the lowest free node of the node pool (NodePool).\n"
    " -CONSOLE x       - Sysop console socket at path x, or None for none.\n"
    " -CHECK           - Says what the door would do on this node (drop file, line,\n"
    "                    log, files) without doing it; exit status 1 if it would fail.\n";

struct CmdlineState {
    std::string config_file;  // the -C file name, whole; config_file_name points here
};

CmdlineState cmdline;

// True when the argument is an option: it starts with '-' or '/'.
bool is_option(const char* arg) { return arg[0] == '-' || arg[0] == '/'; }

// Compares two texts without regard to (ASCII) case.
bool same_text(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 32) : *a;
        char y = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 32) : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

// The option named by the text after '-' or '/'.
Option find_option(const char* name) {
    for (const OptionName& entry : option_names)
        if (same_text(name, entry.name)) return entry.option;
    return OPT_NONE;
}

// The console stream for help and messages: standard output, unless the
// caller is on it.
FILE* console_stream(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (argv[i] != nullptr && is_option(argv[i]) && find_option(argv[i] + 1) == OPT_STDIO)
            return stderr;
    return stdout;
}

// Prints the missing-parameter message and ends the program.
[[noreturn]] void missing_parameter(FILE* console, const char* option) {
    notice_line(console, (std::string("Missing parameter for option: ") + option).c_str(), false);
    exit(1);
}

// Prints the bad-value message and ends the program like a missing value.
[[noreturn]] void bad_value(FILE* console, const char* option, const char* value, const char* wanted) {
    notice_line(console, (std::string("Not ") + wanted + " for option " + option + ": " + value).c_str(), false);
    exit(1);
}

// A warning line (standard error, and the log once it is open); the parse
// goes on as before.
void warn(const char* format, const char* a, const char* b = "") {
    std::string text(strlen(format) + strlen(a) + strlen(b), '\0');
    text.resize(static_cast<size_t>(snprintf(text.data(), text.size() + 1, format, a, b)));
    warnings_add(nullptr, 0, text);
}

// The bad-value end for a path longer than the system takes.
[[noreturn]] void path_too_long(FILE* console, const char* option, const char* value, size_t limit,
                                const char* what) {
    char wanted[96];
    snprintf(wanted, sizeof wanted, "%s of at most %zu characters", what, limit);
    bad_value(console, option, value, wanted);
}

// True when the text is an option this parser knows (so that taking it as
// the value of the option before it is worth a warning).
bool names_an_option(const char* text) {
    return text != nullptr && is_option(text) && find_option(text + 1) != OPT_NONE;
}

// True when the text is a decimal descriptor number (digits only).
bool is_descriptor_number(const char* text) {
    if (text[0] == '\0') return false;
    for (const char* p = text; *p != '\0'; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// Prints the help text and ends the program.
[[noreturn]] void show_help(FILE* console) {
    fputs(help_title, console);
    fputs(door_control.command_line_help != nullptr ? door_control.command_line_help : help_lines,
          console);
    fflush(console);
    exit(1);
}

// Collects the words after a words option into `field`: every argument up
// to the next option, one blank between them, cut to the field's size (with
// one warning naming the option when anything was cut). Returns the index of
// the last argument consumed.
int collect_words(int argc, char** argv, int i, char* field, size_t size) {
    const char* option = argv[i];
    field[0] = '\0';
    size_t length = 0;
    size_t capacity = size - 1;
    bool first = true;
    std::string whole;
    while (i + 1 < argc && argv[i + 1] != nullptr && !is_option(argv[i + 1])) {
        const char* word = argv[++i];
        if (!whole.empty()) whole += ' ';
        whole += word;
        if (!first) {
            if (length + 1 >= capacity) continue;  // no room for a blank and a character
            field[length++] = ' ';
        }
        first = false;
        size_t n = strnlen(word, capacity - length);
        memcpy(field + length, word, n);
        length += n;
        field[length] = '\0';
    }
    if (whole != field) {
        std::string text = std::string(option) + " \"" + whole + "\": longer than " + std::to_string(capacity) +
                           " characters; \"" + field + "\" is used";
        warnings_add(nullptr, 0, text);
    }
    return i;
}

// The command line being read, and where its messages go.
struct Args {
    int argc;
    char** argv;
    FILE* console;
};

// True for the options that take no value.
bool is_switch(Option option) {
    switch (option) {
    case OPT_LOCAL: case OPT_HELP: case OPT_NOFOSSIL: case OPT_NOFIFO:
    case OPT_GRAPHICS: case OPT_SILENT: case OPT_STDIO: case OPT_TELNET: case OPT_UTF8: case OPT_CHECK:
    case OPT_RLOGIN:
        return true;
    default:
        return false;
    }
}

// True for the options whose value is every word up to the next option.
bool takes_words(Option option) {
    return option == OPT_USERNAME || option == OPT_LOCATION || option == OPT_BBSNAME;
}

// The serial port's options; false for any other option.
bool apply_port_option(Option option, const char* value) {
    DoorControl& dc = door_control;
    switch (option) {
    case OPT_BAUD:
        dc.baud = clamp_to<uint32_t>(parse_decimal(value));
        kit_state.command_line_flags |= 0x0001;
        return true;
    case OPT_PORT:
        if ((value[0] == 'C' || value[0] == 'c') && (value[1] == 'O' || value[1] == 'o') &&
            (value[2] == 'M' || value[2] == 'm'))
            dc.port_number = clamp_to<int16_t>(parse_decimal(value + 3) - 1);
        else
            dc.port_number = clamp_to<int16_t>(parse_decimal(value));
        kit_state.command_line_flags |= 0x0002;
        return true;
    case OPT_ADDRESS: dc.port_address = parse_hex16(value); return true;
    case OPT_IRQ: dc.port_irq = static_cast<uint8_t>(parse_decimal(value) & 0xFF); return true;
    case OPT_NOFOSSIL: dc.no_fossil = true; return true;
    case OPT_NOFIFO: dc.no_fifo = true; return true;
    default: return false;
    }
}

// Where the caller is and how the line is coded, and the sysop console;
// false for any other option.
bool apply_line_option(const Args& a, Option option, const char* arg, const char* value) {
    switch (option) {
    case OPT_HANDLE: {
        if (!is_descriptor_number(value)) bad_value(a.console, arg, value, "a descriptor number");
        int64_t n = parse_decimal(value);
        door_control.command_line_value = clamp_to<uint32_t>(n);
        connect_settings.use_handle = true;
        connect_settings.handle_fd = n >= 0 && n <= 0x7FFFFFFF ? static_cast<int32_t>(n) : -1;
        return true;
    }
    case OPT_STDIO: connect_settings.use_stdio = true; return true;
    case OPT_CONNECT:
        if (!connect_set_target(value))
            path_too_long(a.console, arg, value, HOST_SOCKET_PATH_MAX, "a Unix-domain socket path");
        return true;
    case OPT_DEVICE:
        if (!connect_set_device(value)) path_too_long(a.console, arg, value, HOST_PATH_SIZE - 1, "a path");
        return true;
    case OPT_TELNET: connect_settings.telnet = connect_settings.telnet_option = true; return true;
    case OPT_UTF8: connect_settings.utf8 = true; return true;
    case OPT_RLOGIN: connect_settings.rlogin = true; return true;
    case OPT_CONSOLE:
        if (strlen(value) > HOST_SOCKET_PATH_MAX)
            path_too_long(a.console, arg, value, HOST_SOCKET_PATH_MAX, "a Unix-domain socket path");
        sysop_set_socket(value);
        return true;
    default: return false;
    }
}

// The caller's own fields, for a start without a drop file; false for any
// other option. *i moves past the arguments used.
bool apply_caller_option(const Args& a, Option option, const char* arg, const char* value, int* i) {
    DoorControl& dc = door_control;
    switch (option) {
    case OPT_USERNAME: *i = collect_words(a.argc, a.argv, *i, dc.user_name, sizeof dc.user_name); return true;
    case OPT_LOCATION: *i = collect_words(a.argc, a.argv, *i, dc.location, sizeof dc.location); return true;
    case OPT_BBSNAME: *i = collect_words(a.argc, a.argv, *i, dc.system_name, sizeof dc.system_name); return true;
    case OPT_TIMELEFT: dc.time_left = clamp_to<int16_t>(parse_decimal(value)); return true;
    case OPT_SECURITY: dc.security_level = clamp_to<uint16_t>(parse_decimal(value)); return true;
    case OPT_GRAPHICS:
        // Followed by 0, N or anything that does not start with a non-zero
        // number (an option too): off, and that argument is used up.
        // Otherwise on, and the next argument is left alone.
        if (*i + 1 < a.argc && a.argv[*i + 1] != nullptr && parse_decimal(a.argv[*i + 1]) == 0) {
            if (names_an_option(a.argv[*i + 1])) warn("%s taken as the value of %s", a.argv[*i + 1], arg);
            dc.user_ansi = false;
            ++*i;
        } else {
            dc.user_ansi = true;
        }
        return true;
    default: return false;
    }
}

// The files, the session's limits and the kinds of run.
void apply_session_option(const Args& a, Option option, const char* arg, const char* value) {
    DoorControl& dc = door_control;
    switch (option) {
    case OPT_CONFIG:
        cmdline.config_file = value;
        dc.config_file_name = cmdline.config_file.c_str();
        break;
    case OPT_LOCAL: dc.force_local = true; break;
    case OPT_NODE:
        kit_state.node_pool_asked = same_text(value, "auto");
        dc.node = kit_state.node_pool_asked ? 0 : clamp_to<uint16_t>(parse_decimal(value));
        break;
    case OPT_HELP: show_help(a.console);
    case OPT_MAXTIME: dc.max_door_time = clamp_to<uint16_t>(parse_decimal(value)); break;
    case OPT_DROPFILE: field_path_set(FIELD_INFO_PATH, value, arg); break;
    case OPT_SILENT: dc.silent_mode = true; break;
    case OPT_CHECK: check_request(a.console == stderr); break;
    default: break;
    }
}

// Reads the option at argv[i] with its value; returns the index of the last
// argument it used.
int take_option(const Args& a, int i) {
    const char* arg = a.argv[i];
    Option option = find_option(arg + 1);
    if (option == OPT_NONE) {
        warn("unknown option %s ignored", arg);
        return i;
    }
    const char* value = nullptr;
    if (!is_switch(option)) {
        if (i + 1 >= a.argc || a.argv[i + 1] == nullptr) missing_parameter(a.console, arg);
        value = a.argv[i + 1];
        if (!takes_words(option) && names_an_option(value)) warn("%s taken as the value of %s", value, arg);
        // Words options collect their own arguments (an option right after
        // them leaves the field empty).
        if (!takes_words(option)) ++i;
    }
    if (!apply_port_option(option, value) && !apply_line_option(a, option, arg, value) &&
        !apply_caller_option(a, option, arg, value, &i))
        apply_session_option(a, option, arg, value);
    return i;
}

}  // namespace

extern "C" TESSALINE_API void door_parse_cmd_line(int argc, char** argv) {
    if (!kit_own_thread()) return;
    if (argv == nullptr || argc < 0) {
        kit_error(DOOR_ERROR_BAD_ARGUMENT);
        return;
    }
    kit_state.command_line_handled = true;
    door_control.user_ansi = true;
    door_control.time_left = 60;
    const Args args{argc, argv, console_stream(argc, argv)};
    // A dry run keeps the warnings of the options before -CHECK for its report too.
    for (int i = 1; i < argc; ++i)
        if (argv[i] != nullptr && is_option(argv[i]) && find_option(argv[i] + 1) == OPT_CHECK)
            check_request(args.console == stderr);
    for (int i = 1; i < argc; ++i)
        if (argv[i] != nullptr && is_option(argv[i])) i = take_option(args, i);
}

void cmdline_reset() {
    cmdline = CmdlineState{};
}

}  // namespace tessaline::detail
