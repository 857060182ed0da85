// The dry run (-CHECK): the looks of a start that opens nothing, at
// start-up completion and at a door's data files (the report and the end
// of the program are check_report.cpp's).
#include "kit/start/check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kit/base/control.h"
#include "kit/base/field_path.h"
#include "kit/base/seam.h"
#include "kit/config/custom.h"
#include "kit/dropfile/dropfile.h"
#include "kit/dropfile/dropfile_door32.h"
#include "kit/dropfile/exitinfo.h"
#include "kit/kernel/may_act_on.h"
#include "kit/line/com_port.h"
#include "kit/line/connect.h"
#include "kit/config/rlogin_boards.h"
#include "kit/platform/file_io.h"
#include "kit/platform/host.h"
#include "kit/start/door_exit.h"
#include "kit/start/node_pool.h"
#include "kit/start/startup.h"
#include "kit/sysop/sysop.h"

namespace tessaline::detail {

namespace {

// Findings of start-up completion, in their order.
void note_drop_file();
void note_node_pool();
void note_write_back();
void note_line();
void note_log();
void note_console();

// The effective user, as advice names it.
std::string door_user() {
    char name[64];
    host.probe->user(name, sizeof name);
    return name;
}

// The directory of an absolute path.
std::string directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "/var/log/door.log" gives "/var/log", "/door.log" gives "/", and a name without a slash
    // gives the current directory.
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// What to do about a directory that takes no new file.
std::string make_writable(const std::string& path) {
    // The advice names the directory and not the file, because making a new file needs write
    // permission on its directory.
    return "make " + directory_of(path) + " writable by " + door_user();
}

// "1 minute", "2 minutes".
std::string count(long long n, const char* one, const char* many) {
    // Only exactly 1 takes the singular, so 0 reads "0 minutes".
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What a drop file of `info_type` is called.
std::string drop_file_kind(uint8_t info_type) {
    switch (info_type) {
    case INFO_DORINFO: return "DORINFO";
    // The four EXITINFO layouts share one description, since they differ in the record and not in
    // the file's name.
    case INFO_EXITINFO: case INFO_EXITINFO_EXT: case INFO_EXITINFO_MID: case INFO_EXITINFO_LARGE:
        return "EXITINFO.BBS, with DORINFO1.DEF beside it";
    case INFO_CHAIN_TXT: return "CHAIN.TXT";
    case INFO_SFDOORS: return "SFDOORS.DAT";
    case INFO_CALLINFO: return "CALLINFO.BBS";
    case INFO_DOOR_SYS_LONG: case INFO_DOOR_SYS_FULL: return "DOOR.SYS, long form";
    case INFO_DOOR_SYS_SHORT: return "DOOR.SYS, short form";
    case INFO_CUSTOM: return "the custom format of CustomFileName";
    case INFO_DOOR32: return "DOOR32.SYS";
    default: return "drop file";
    }
}

// The node: its number, or what the pool would give.
std::string node_details() {
    // Without a pool the number in door_control is final. With one, the text can only tell which
    // node is free at this moment, so a real start may get another.
    if (!node_pool_asked()) return "node " + std::to_string(door_control.node);
    std::string text = "node from the pool " + std::to_string(kit_state.node_pool_first) + "-" +
                       std::to_string(kit_state.node_pool_last) + " (" + check_absolute(node_pool_path()) + ": ";
    const int next = node_pool_peek();
    if (next > 0) return text + std::to_string(next) + " is free now)";
    return text + (next == 0 ? "every node is held now)" : "it cannot be used)");
}

// The node pool's file, when a start would take its node from it: where
// it would take none, the caller is told and the connection ended.
void note_node_pool() {
    if (!node_pool_asked()) return;
    const char* topic = "Node pool";
    const char* path = node_pool_path();
    const std::string full = check_absolute(path);
    const std::string range =
        std::to_string(kit_state.node_pool_first) + "-" + std::to_string(kit_state.node_pool_last);
    // The sign carries the answer: below 0 the pool cannot be used, 0 means that every node is
    // held, and above 0 is a free node. A usable pool with a free node adds no finding here, as
    // caller_details names the node.
    const int next = node_pool_peek();
    if (next < 0) {
        // A failure and not a warning, because no caller could get in until the pool is put right.
        check_add(CHECK_DROP_FILE, topic, DOOR_CHECK_FAILS,
                  full + " " + node_pool_problem() + ": a real start would take no node and tell every caller " +
                      "so; " + node_pool_advice());
    } else if (next == 0) {
        // Only a warning, because the state passes as soon as a session ends.
        check_add(CHECK_DROP_FILE, topic, DOOR_CHECK_WARNING,
                  full + ": every node of " + range + " is held now, so a caller would be told so and the "
                         "connection ended; wait for a session to end, or widen NodePool");
    } else if (host.probe->kind(path, nullptr) == PROBE_NONE) {
        // The pool can offer a node although its file does not exist yet, so whether the file
        // could be made is asked separately.
        if (int error = host.probe->may_create(path))
            check_add(CHECK_DROP_FILE, topic, DOOR_CHECK_FAILS,
                      full + " cannot be made (" + check_reason(error) + "), so a real start would take no node " +
                          "and tell every caller so; " + make_writable(full));
    }
}

// The caller as the drop file (or the command line) gave them.
std::string caller_details() {
    const DoorControl& c = door_control;
    std::string text = "caller ";
    text += c.user_name[0] != '\0' ? c.user_name : "(no name)";
    // Shows the time the caller came with, and adds the time inside the door when part was
    // withheld: 60 minutes with 45 allowed reads "60 minutes left (45 in the door: its maximum
    // time)".
    text += ", " + count(kit_state.initial_time_left, "minute", "minutes") + " left";
    if (c.time_withheld != 0) text += " (" + std::to_string(c.time_left) + " in the door: its maximum time)";
    text += ", " + node_details();
    return text;
}

void note_drop_file() {
    const DoorControl& c = door_control;
    const char* topic = "Drop file";
    if (check_state.drop_failed) return;  // why there is none is in already
    // The tests run from the strongest reason to have no file to the weakest: the door supplies
    // the details itself, then local mode, then a line given by options alone. What remains is a
    // file that was really read.
    if (c.disable_flags & 0x0001) {
        check_add(CHECK_DROP_FILE, topic, DOOR_CHECK_OK, "none read: the door gives the caller's details itself");
    } else if (c.info_type == INFO_NONE && c.force_local) {
        check_add(CHECK_DROP_FILE, topic, DOOR_CHECK_OK, "none needed: local mode (-L or LocalMode)");
    } else if (c.info_type == INFO_NONE) {
        // Sized for several paths, since the text describes every place that was searched.
        char searched[4 * HOST_PATH_SIZE];
        dropfile_describe_search(searched, sizeof searched);
        check_add(CHECK_DROP_FILE, topic, DOOR_CHECK_NOTE,
                  std::string("none (") + searched + "); the command line's speed and port (-B, -P) start the " +
                      "door without one, " + caller_details());
    } else {
        // The path is kept in a different place for each family: custom formats and EXITINFO have
        // their own lookups, and the rest use the path remembered when the drop file was found.
        char path[HOST_PATH_SIZE];
        if (c.info_type == INFO_CUSTOM) str_copy(path, custom_path(), sizeof path);
        else if (c.info_type == INFO_EXITINFO || c.info_type == INFO_EXITINFO_EXT || c.info_type == INFO_EXITINFO_MID ||
                 c.info_type == INFO_EXITINFO_LARGE)
            exit_info_path(path, sizeof path);
        else str_copy(path, dropfile.drop_file_path, sizeof path);
        check_add(CHECK_DROP_FILE, topic, DOOR_CHECK_OK,
                  check_absolute(path) + " (" + drop_file_kind(c.info_type) + "): " + caller_details());
    }
}

// One drop file the exit writes back: replaced through a new file beside
// it when its directory takes one, else written in place (never through
// a symbolic link), and only while it is still the file read; and the
// temporary files a stopped write-back left.
void note_replaced(const ExitWriteBack& back) {
    const char* topic = "Write-back";
    const std::string path = check_absolute(back.path);
    char why[256];
    // Asked before anything about permissions, because a file that may not be written back is left
    // alone however writable it is. The reason in why is worded to follow "is".
    if (!dropfile_may_write_back(back.path.c_str(), back.owner, why, sizeof why)) {
        check_add(CHECK_DROP_FILE, topic, DOOR_CHECK_WARNING,
                  path + " is " + why + ", so a real start leaves it as it is at exit (\"Will not write back\"); "
                      "have the BBS write the file there itself");
    } else if (int error = host.probe->may_create(path.c_str())) {
        // A symbolic link is given ELOOP without asking for write permission, since writing in
        // place does not follow links and the permissions behind one do not matter.
        int in_place = host.probe->kind(path.c_str(), nullptr) == PROBE_LINK ? ELOOP
                                                                             : host.probe->may(path.c_str(), false, true);
        // Writing in place is the second choice, but the session still ends properly, so the
        // verdict stays OK and the text says why no new file can be used.
        if (in_place == 0) {
            check_add(CHECK_DROP_FILE, topic, DOOR_CHECK_OK,
                      path + ", written in place at exit (" + directory_of(path) + " takes no new file: " +
                          check_reason(error) + ")");
        } else {
            // The reason is used twice below, once in the explanation and once in the quoted
            // message, so both always agree.
            const std::string reason = in_place == ELOOP ? "it is a symbolic link, which is not followed"
                                                         : check_reason(in_place);
            // Fails only when both ways are closed: the directory takes no new file and the
            // existing file cannot be written either.
            check_add(CHECK_DROP_FILE, topic, DOOR_CHECK_FAILS,
                      path + " cannot be written back: " + directory_of(path) + " takes no new file (" +
                          check_reason(error) + ") and the file cannot be written (" + reason +
                          "); a real start ends its session with \"Cannot write back " + path + ": " + reason +
                          "\"; " + make_writable(path));
        }
    } else {
        check_add(CHECK_DROP_FILE, topic, DOOR_CHECK_OK, path + ", replaced at exit through a new file beside it");
    }
    // The rule a real start removes them by (startup.cpp): this user's own.
    for (const StaleTemp& stale : stale_temps(back.path.c_str(), REPLACE_TEMP_MARK, fio_own_user(), false)) {
        const std::string left = check_absolute(stale.path) + " was left by a door stopped while writing " +
                                 path + " back";
        // The verdict found with the file decides whether a real start would remove it; for any
        // other verdict the text gives the reason and leaves the removal to a person.
        if (stale.found.verdict == DOOR_FILE_MAY_ACT)
            check_add(CHECK_DROP_FILE, topic, DOOR_CHECK_NOTE, left + "; a real start removes it");
        else
            check_add(CHECK_DROP_FILE, topic, DOOR_CHECK_WARNING,
                      left + ", but it is " + stale.found.why +
                          ", so a real start leaves it; look at it and remove it by hand (its owner or root can)");
    }
}

void note_write_back() {
    // When the drop file failed, that finding is already in and there is nothing to write back.
    if (check_state.drop_failed) return;
    for (const ExitWriteBack& back : exit_write_back_paths()) note_replaced(back);
}

// Where the caller would be, whether a start could have it, and what to
// do when it could not.
struct LinkLook {
    // Starts as OK, so the branches of look_at_link set a verdict only where there is something to
    // say. A caller can rely on problem and advice being empty otherwise.
    DoorCheckVerdict verdict = DOOR_CHECK_OK;
    std::string what;     // "descriptor 5, a connected socket"
    std::string problem;  // why a start could not use it ("" when it could)
    std::string advice;   // what to do about the problem
};

// A descriptor the caller would be read from: closed, or /dev/null, ends
// a real start at once with carrier lost.
void look_at_input(int fd, const char* name, LinkLook* look) {
    const int kind = host.probe->descriptor(fd);
    // Every other kind of descriptor leaves the look untouched, so the description already built
    // by the caller stands with its verdict.
    if (kind != PROBE_FD_CLOSED && kind != PROBE_FD_NULL) return;
    look->verdict = DOOR_CHECK_FAILS;
    look->problem = std::string(name) + (kind == PROBE_FD_NULL ? " is /dev/null" : " is not open") +
                    ", so a real start ends at once with \"Carrier lost\" (errorlevel 1)";
    look->advice = "start the door with the caller's connection there";
}

// Looks at the line without connecting to it or opening it. Each branch fills what first, so the
// finding names the line even when a problem is added.
LinkLook look_at_link(const LinkSpec& where) {
    LinkLook look;
    switch (where.kind) {
    case LINK_STDIO:
        look.what = "standard input and output";
        look_at_input(0, "standard input", &look);
        return look;
    case LINK_HANDLE: {
        look.what = "descriptor " + std::to_string(where.handle);
        // A host without a link layer, or without a probe in it, counts as a closed descriptor and
        // therefore as a failure.
        int what = host.link != nullptr && host.link->probe != nullptr ? host.link->probe(where.handle)
                                                                       : LINK_PROBE_CLOSED;
        if (what == LINK_PROBE_CLOSED) {
            look.verdict = DOOR_CHECK_FAILS;
            look.problem = "it is not open";
            look.advice = "have the BBS hand it over, or give the recipe's options (-STDIO, -HANDLE)";
            return look;
        }
        // Sockets are recognised by the link layer's probe; only for other descriptors is the
        // general probe asked for the kind.
        if (what == LINK_PROBE_SOCKET) {
            look.what += ", a connected socket";
        } else {
            switch (host.probe->descriptor(where.handle)) {
            case PROBE_FD_TERMINAL: look.what += ", a terminal"; break;
            case PROBE_FD_PIPE: look.what += ", a pipe"; break;
            case PROBE_FD_FILE: look.what += ", a regular file"; break;
            case PROBE_FD_NULL: break;  // the problem below says it
            default: look.what += ", open (not a connected socket)"; break;
            }
        }
        // Adds a problem when the descriptor turns out to be /dev/null; a socket, terminal, pipe
        // or file passes unchanged.
        look_at_input(where.handle, ("descriptor " + std::to_string(where.handle)).c_str(), &look);
        return look;
    }
    case LINK_CONNECT:
        if (connect_settings.connect_kind == CONNECT_TCP) {
            // Port 0 marks a -CONNECT value that gave no usable port, so the text quotes what was
            // typed instead of a number.
            if (connect_settings.connect_port == 0) {
                look.what = "-CONNECT " + std::string(connect_settings.connect_path);
                look.verdict = DOOR_CHECK_FAILS;
                look.problem = "it is no port from 1 to 65535";
                look.advice = "give the port the BBS listens on";
                return look;
            }
            look.what = "TCP port " + std::to_string(connect_settings.connect_port) +
                        " on 127.0.0.1, connected to at start (not tried now)";
            // A note and not OK, because whether anything listens on the port is not found out
            // here.
            look.verdict = DOOR_CHECK_NOTE;
            return look;
        }
        look.what = "the Unix-domain socket " + check_absolute(where.path);
        // Existence and type are all that is looked at. A socket returns at once with the OK
        // verdict; the other two cases set a problem and go on to the shared failure below.
        switch (host.probe->kind(where.path, nullptr)) {
        case PROBE_SOCKET: look.what += ", connected to at start (not tried now)"; return look;
        case PROBE_NONE: look.problem = "it does not exist"; break;
        default: look.problem = "it is not a socket"; break;
        }
        look.verdict = DOOR_CHECK_FAILS;
        look.advice = "give -CONNECT the socket the BBS listens on";
        return look;
    default: {
        look.what = std::string("serial device ") + where.path;
        // Tells whether the user chose the device, which decides the advice: without a chosen one,
        // correcting a -DEVICE value would make no sense.
        const bool named = connect_settings.device_path[0] != '\0';
        int kind = host.probe->kind(where.path, nullptr);
        // A missing device is not asked for permissions, so error stays 0 and the kind alone
        // carries the problem.
        int error = kind == PROBE_NONE ? 0 : host.probe->may(where.path, true, true);
        if (kind != PROBE_NONE && error == 0) return look;
        look.verdict = DOOR_CHECK_FAILS;
        look.problem = kind == PROBE_NONE ? "it does not exist"
                                          : "it cannot be opened for reading and writing (" + check_reason(error) + ")";
        // Three cases in order: no device was named, the named one does not exist, or it exists
        // and this user may not read and write it.
        look.advice = !named            ? STARTUP_SERIAL_HINT
                      : kind == PROBE_NONE ? "correct -DEVICE or SerialDevice"
                                           : "let " + door_user() + " read and write it (often the dialout group)";
        return look;
    }
    }
}

// True when the line is the terminal the door was started from.
bool line_on_standard_io() {
    // At speed 0 the door is in local mode and has no line, so settings left in connect_settings
    // must not count.
    if (door_control.baud == 0) return false;
    if (connect_settings.use_stdio) return true;
    // A handle counts when it is 0 or 1, the two descriptors a report on standard output could
    // share with the caller; handle 5 does not.
    return connect_settings.use_handle && (connect_settings.handle_fd == 0 || connect_settings.handle_fd == 1);
}

void note_line() {
    const DoorControl& c = door_control;
    const char* topic = "Line";
    // Holds a remark in parentheses that ends the description of the line. A closed DOOR32.SYS
    // handle replaces the general note below, since it explains more exactly why the line is not
    // the expected one.
    std::string why = door32_settings.note[0] != '\0' ? std::string(" (") + door32_settings.note + ")" : "";
    // The BBS named a socket the door did not get: a real start takes
    // standard input and output, as DOOR32.SYS's comm type 2 says.
    if (door32_settings.closed_handle >= 0)
        why = " (DOOR32.SYS line 2 names descriptor " + std::to_string(door32_settings.closed_handle) +
              ", which is not open: the BBS did not hand its socket over, so a real start takes the caller to be "
              "on standard input and output)";
    if (c.baud == 0) {
        const std::string reason = startup_local_reason();
        const std::string mode = "none: local mode" + (reason.empty() ? "" : " (" + reason + ")");
        // Both descriptors must be terminals, because local mode reads the keyboard from one and
        // shows the screen on the other.
        if (host.probe->is_terminal(0) && host.probe->is_terminal(1))
            check_add(CHECK_LINE, topic, DOOR_CHECK_OK, mode + ", on this terminal" + why);
        else
            check_add(CHECK_LINE, topic, DOOR_CHECK_FAILS,
                      mode + ", which needs a terminal, and standard input and output are not one" + why +
                          "; start the door on a terminal, or have the BBS name the caller's line");
        // Local mode has no link, so nothing below applies to it.
        return;
    }
    // A locked port wins over the one from the drop file or the options; -1 means that none is
    // locked.
    int16_t port = kit_state.locked_port != -1 ? kit_state.locked_port : c.port_number;
    LinkSpec where{};
    com_link_for_port(static_cast<uint8_t>(port), &where);
    // The report must not go where the caller is.
    if (line_on_standard_io()) check_state.to_stderr = true;
    LinkLook look = look_at_link(where);
    // Lowers only an OK. The line may work, but it is not the one the BBS named, and a failure
    // already found must not be softened to a note.
    if (look.verdict == DOOR_CHECK_OK && door32_settings.closed_handle >= 0) look.verdict = DOOR_CHECK_NOTE;
    // The parts are joined in a fixed order: line, speed, protocol, character set, driver, remark,
    // problem, advice. A telnet socket may read "descriptor 5, a connected socket at 38400 bps,
    // telnet, UTF-8".
    std::string text = look.what + " at " + std::to_string(c.baud) + " bps";
    if (connect_settings.rlogin)
        text += ", rlogin (the caller's name and terminal from its preamble; " +
                (rlogin_boards.count == 0 ? std::string("only this machine may connect")
                                          : count(rlogin_boards.count, "RLoginBoard line", "RLoginBoard lines")) +
                ")";
    else if (connect_settings.telnet)
        text += ", telnet";
    if (connect_settings.utf8) text += ", UTF-8";
    if (c.no_fossil) text += ", through the door's own UART driver (-NOFOSSIL)";
    text += why;
    // Either part may be empty, and its separator goes in only with it, so a line without findings
    // ends in no stray punctuation.
    if (!look.problem.empty()) text += ": " + look.problem;
    if (!look.advice.empty()) text += "; " + look.advice;
    check_add(CHECK_LINE, topic, look.verdict, text);
}

void note_log() {
    const DoorControl& c = door_control;
    const char* topic = "Log";
    // The missing hook is tested before the setting: a door that has no log is not described as
    // one whose log was switched off.
    if (c.log_open_hook == nullptr) {
        check_add(CHECK_LOG, topic, DOOR_CHECK_NOTE, "none: this door keeps no log");
        return;
    }
    if (c.logging_disabled) {
        check_add(CHECK_LOG, topic, DOOR_CHECK_NOTE, "off (DisableLogging)");
        return;
    }
    const std::string path = check_absolute(field_path_get(FIELD_LOG_FILE_NAME));
    // Shared by the log findings that are warnings. None of them is a failure, because the door
    // still runs without its log.
    const std::string without = ": the door would run without a log; ";
    switch (host.probe->kind(path.c_str(), nullptr)) {
    case PROBE_NONE:
        if (int error = host.probe->may_create(path.c_str()))
            check_add(CHECK_LOG, topic, DOOR_CHECK_WARNING,
                      path + " cannot be made (" + check_reason(error) + ")" + without + make_writable(path) +
                          ", or name another with LogFileName");
        else
            check_add(CHECK_LOG, topic, DOOR_CHECK_OK, path + ", made at the first start");
        return;
    case PROBE_FILE: {
        FioFound found;
        // Ownership and hard links are judged before write permission, because such a file is set
        // aside even when this user could write it.
        const int verdict = fio_may_append(path.c_str(), -1, &found);
        if (verdict == FIO_FOREIGN || verdict == FIO_LINKED) {
            // The owner's name is needed for the foreign case only; the hard-link text does not
            // use it.
            char who[160];
            fio_user_text(found.uid, who, sizeof who);
            const std::string why = verdict == FIO_FOREIGN
                                        ? std::string(" belongs to ") + who + ", neither the door's user nor the directory's owner"
                                        : " has a second name (a hard link)";
            check_add(CHECK_LOG, topic, DOOR_CHECK_WARNING,
                      path + why + ": set aside" + without + "look at it and remove it (its owner or root can)");
        } else if (int error = host.probe->may(path.c_str(), false, true)) {
            check_add(CHECK_LOG, topic, DOOR_CHECK_WARNING,
                      path + " cannot be written (" + check_reason(error) + ")" + without + "let " + door_user() +
                          " write it");
        } else {
            check_add(CHECK_LOG, topic, DOOR_CHECK_OK, path + ", appended to");
        }
        return;
    }
    case PROBE_LINK:
        // Reported by its type alone, whatever it points to, since the log is not opened through a
        // link.
        check_add(CHECK_LOG, topic, DOOR_CHECK_WARNING,
                  path + " is a symbolic link, which is never followed" + without + "put the file itself there");
        return;
    default:
        check_add(CHECK_LOG, topic, DOOR_CHECK_WARNING,
                  path + " is not a regular file" + without + "name another with LogFileName");
    }
}

void note_console() {
    const char* topic = "Console socket";
    // The local screen is shown when the door has a terminal of its own.
    const bool own_terminal = (door_control.baud == 0 || !door_control.silent_mode) && !line_on_standard_io() &&
                              host.probe->is_terminal(0) && host.probe->is_terminal(1);
    char path[HOST_PATH_SIZE];
    // No planned path can have two causes. Asking again as if there were no terminal separates
    // them: a path now means that the terminal made the socket unnecessary, and still none means
    // that it was switched off.
    if (!sysop_planned_path(own_terminal, path, sizeof path)) {
        if (sysop_planned_path(false, path, sizeof path))
            check_add(CHECK_CONSOLE, topic, DOOR_CHECK_OK,
                      "none: the door shows the local screen on this terminal (ConsoleSocket PATH offers one too)");
        else
            check_add(CHECK_CONSOLE, topic, DOOR_CHECK_NOTE, "none (ConsoleSocket None)");
        return;
    }
    const std::string full = check_absolute(path);
    // As with the log, a console that cannot be offered leads to warnings at worst, because the
    // door runs on without it.
    const std::string without = ": the door would run without a console; ";
    // The length is tested before the file system is asked, as a socket address has a fixed space
    // for its path and a longer one cannot be bound at all.
    if (strlen(path) > HOST_SOCKET_PATH_MAX) {
        check_add(CHECK_CONSOLE, topic, DOOR_CHECK_WARNING,
                  full + " is longer than the " + std::to_string(HOST_SOCKET_PATH_MAX) +
                      " characters a socket path may have" + without + "name a shorter one with ConsoleSocket");
        return;
    }
    switch (host.probe->kind(path, nullptr)) {
    case PROBE_NONE:
        if (int error = host.probe->may_create(path))
            check_add(CHECK_CONSOLE, topic, DOOR_CHECK_WARNING,
                      full + " cannot be made (" + check_reason(error) + ")" + without + make_writable(full) +
                          ", or name another place with ConsoleSocket");
        else
            check_add(CHECK_CONSOLE, topic, DOOR_CHECK_OK, full + ", can be made");
        return;
    case PROBE_SOCKET: {
        // A live socket and one left behind look alike on disk, so a connection is tried. A
        // descriptor of 0 or more means that a node answered, CSOCK_NO_NODE that nobody listens,
        // and other negative values that the socket cannot be used.
        int fd = host.console_socket->connect(path);
        if (fd >= 0) {
            // The connection only served as a question and is closed at once, so the other node
            // does not keep an idle console.
            host.console_socket->close(fd);
            check_add(CHECK_CONSOLE, topic, DOOR_CHECK_WARNING,
                      full + ": another node answers there" + without + "give each node its own number (Node)");
        } else if (fd == CSOCK_NO_NODE) {
            check_add(CHECK_CONSOLE, topic, DOOR_CHECK_OK, full + ": a stale socket there would be replaced");
        } else {
            check_add(CHECK_CONSOLE, topic, DOOR_CHECK_WARNING,
                      full + ": a socket this user cannot use" + without + "remove it, or name another with ConsoleSocket");
        }
        return;
    }
    default:
        check_add(CHECK_CONSOLE, topic, DOOR_CHECK_WARNING,
                  full + " is there and is not a socket" + without + "move it away, or name another with ConsoleSocket");
    }
}

}  // namespace

void check_startup() {
    // Without this note, a door that reads no configuration file would show no configuration line
    // at all.
    if (!check_state.config_seen)
        check_add(CHECK_CONFIG, "Configuration", DOOR_CHECK_NOTE, "none: this door reads no configuration file");
    note_drop_file();
    note_node_pool();
    note_write_back();
    // The line is derived from the drop file's values, so after a failed one it would describe
    // settings no caller gave. The log and the console socket are still looked at, so one run
    // shows as many problems as it can.
    if (!check_state.drop_failed) note_line();
    note_log();
    note_console();
}

// A data file a real start could not use: -1, the line added says why.
static int64_t unusable() {
    kit_error(DOOR_ERROR_FILE_ACCESS);
    return -1;
}

// Returns the number of whole records, or -1 with a kit error when a real start could not use the
// file or the call was wrong. Nothing is made or changed; each outcome for a valid path adds one
// finding under its absolute name.
extern "C" TESSALINE_API int64_t door_check_shared_file(const char* path, size_t record_size) {
    // A call from another thread is refused before the shared report is touched.
    if (!kit_own_thread()) return -1;
    if (path == nullptr || path[0] == '\0') {
        kit_error(DOOR_ERROR_BAD_ARGUMENT);
        return -1;
    }
    const std::string full = check_absolute(path);
    uint64_t size = 0;
    // The size is filled in by the same probe and is used only when the path turns out to be a
    // regular file.
    switch (host.probe->kind(path, &size)) {
    case PROBE_NONE:
        if (int error = host.probe->may_create(path)) {
            check_add(CHECK_DOOR, full, DOOR_CHECK_FAILS,
                      "missing, and it cannot be made (" + check_reason(error) + "); " + make_writable(full));
            return unusable();
        }
        check_add(CHECK_DOOR, full, DOOR_CHECK_OK, "missing: made empty at its first use");
        // A file that can be made counts as an empty one, so the door gets 0 records and can go on
        // with its check.
        return 0;
    case PROBE_FILE:
        break;
    case PROBE_LINK:
        check_add(CHECK_DOOR, full, DOOR_CHECK_FAILS,
                  "a symbolic link, which the door never opens; put the file itself there");
        return unusable();
    default:
        check_add(CHECK_DOOR, full, DOOR_CHECK_FAILS, "not a regular file; move it away");
        return unusable();
    }
    // Reading and writing are asked together, since a shared data file needs both.
    if (int error = host.probe->may(path, true, true)) {
        check_add(CHECK_DOOR, full, DOOR_CHECK_FAILS,
                  "cannot be opened for reading and writing (" + check_reason(error) + "); let " + door_user() +
                      " read and write it");
        return unusable();
    }
    // A file of 1050 bytes with records of 100 gives 10 whole records and a rest of 50. A record
    // size of 0 is not divided by: the text then counts bytes and the function returns 0.
    const uint64_t records = record_size != 0 ? size / record_size : 0;
    const uint64_t rest = record_size != 0 ? size % record_size : 0;
    std::string text = record_size != 0 ? count(static_cast<long long>(records), "whole record", "whole records") +
                                              " of " + std::to_string(record_size) + " bytes"
                                        : count(static_cast<long long>(size), "byte", "bytes");
    if (rest != 0)
        text += ", and a torn last one of " + count(static_cast<long long>(rest), "byte", "bytes") +
                " (the next record added is written over it)";
    // A torn last record lowers the verdict to a note only, because the whole records before it
    // can still be used, and they alone are counted in the result.
    check_add(CHECK_DOOR, full, rest != 0 ? DOOR_CHECK_NOTE : DOOR_CHECK_OK, text + "; readable and writable");
    return static_cast<int64_t>(records);
}

}  // namespace tessaline::detail
