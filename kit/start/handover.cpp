// The hand-over as the line opens: the rlogin judge, and the ends of the
// connections that get no session.
#include "kit/start/handover.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "kit/base/control.h"
#include "kit/base/net_address.h"
#include "kit/config/rlogin_boards.h"
#include "kit/config/warnings.h"
#include "kit/kernel/mt.h"
#include "kit/kernel/notice.h"
#include "kit/line/com_port.h"
#include "kit/line/connect.h"
#include "kit/line/link_filter.h"
#include "kit/log/log.h"
#include "kit/platform/host.h"
#include "kit/start/node_pool.h"

namespace tessaline::detail {

namespace {

// What the caller is told when the connection gets no session.
const char TEXT_NOT_TAKEN[] = "Sorry, this door does not take callers from your system.\n\r";
const char TEXT_NO_NAME[] = "Sorry, no caller's name came with the connection.\n\r";
const char TEXT_NO_NODE[] = "Sorry, every node of this door is in use. Please call again later.\n\r";
const char TEXT_NO_POOL[] = "Sorry, this door cannot take a caller now. Please call again later.\n\r";

constexpr uint64_t TELL_DRAIN_MS = 5000;  // the line telling why may take this long to leave
constexpr size_t TERMINAL_SHOWN = 64;     // characters of the terminal type the log shows

struct HandoverState {
    const char* refusal{};  // the text for a refused connection; null: taken
    std::string reason;     // why it was refused, for the log
    std::string came;       // how a taken caller came, for the log
    std::string from;       // the peer's address as text
};

HandoverState handover;

// The peer's address; NET_NONE from this machine. False when it cannot be told.
bool peer_address(NetAddress* out) {
    *out = NetAddress{};
    uint8_t bytes[16] = {};
    const int n = host.link != nullptr && host.link->peer != nullptr ? host.link->peer(bytes) : 0;
    if (n < 0) return false;
    if (n > 0) *out = net_from_bytes(bytes, static_cast<size_t>(n));
    return true;
}

// `text` without blanks at either end.
std::string trimmed(const char* text) {
    std::string s = text;
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The caller's name as the kit keeps it: the preamble's name, cut to leave
// room for "@TAG" in `user_name`, and the tag.
std::string caller_name(std::string name, const RloginBoard* board) {
    const size_t room = sizeof door_control.user_name - 1;
    const std::string tag = board != nullptr ? std::string("@") + board->tag : "";
    if (name.size() > room - tag.size()) name = trimmed(name.substr(0, room - tag.size()).c_str());
    return name + tag;
}

// Refuses the connection being judged.
bool refuse(const char* text, const std::string& reason) {
    handover.refusal = text;
    handover.reason = reason;
    return false;
}

// The judge of a whole preamble: the board, then the caller's name,
// terminal and speed.
bool judge(const RloginPreamble* p) {
    NetAddress from{};
    if (!peer_address(&from)) return refuse(TEXT_NOT_TAKEN, "rlogin: refused a connection whose address cannot be told");
    char address[48];
    net_format_address(from, address, sizeof address);
    handover.from = from.family == NET_NONE ? "this machine" : address;
    const RloginBoard* board = nullptr;
    switch (rlogin_board_find(from, p->server, &board)) {
    case RLOGIN_BOARD_UNKNOWN:
        return refuse(TEXT_NOT_TAKEN, "rlogin: refused " + handover.from + ": " +
                                          (rlogin_boards.count == 0 ? "without RLoginBoard lines only this machine may connect"
                                                                    : "no RLoginBoard line names this address"));
    case RLOGIN_BOARD_BAD_SECRET:
        return refuse(TEXT_NOT_TAKEN, "rlogin: refused " + handover.from +
                                          ": the server user name carries the secret of no RLoginBoard line for this address");
    case RLOGIN_BOARD_TAKEN:
        break;
    }
    const char* source = p->client;
    if (rlogin_boards.name_from_server)
        source = board != nullptr && board->hash[0] != '\0' ? rlogin_board_after_secret(p->server) : p->server;
    const std::string name = trimmed(source);
    if (name.empty())
        return refuse(TEXT_NO_NAME, "rlogin: refused " + handover.from + ": the " +
                                        (rlogin_boards.name_from_server ? "server" : "client") +
                                        " user name names no caller");
    DoorControl& dc = door_control;
    str_copy(dc.user_name, caller_name(name, board).c_str());
    // The terminal type is the caller's own word on what it shows.
    dc.user_ansi = rlogin_terminal_is_ansi(p->terminal);
    dc.user_avatar = false;
    dc.user_rip = false;
    const uint32_t speed = rlogin_terminal_speed(p->terminal);
    if (speed != 0) dc.connect_speed = speed;
    std::string terminal = p->terminal;
    if (terminal.size() > TERMINAL_SHOWN) terminal = terminal.substr(0, TERMINAL_SHOWN) + "...";
    handover.came = std::string("rlogin: ") + dc.user_name + " from " + handover.from +
                    (board != nullptr ? std::string(" (board ") + board->tag + ")" : std::string()) +
                    ", terminal " + (terminal.empty() ? "(none)" : terminal) + (dc.user_ansi ? ": ANSI" : ": plain text");
    return true;
}

// Ends a connection that gets no session: the caller told (when `text`
// is given) in that one line and nothing else, the reason in the log and
// on standard error (never where the caller would see it), the line hung
// up and the program ended with the fatal start-up errorlevel.
[[noreturn]] void end_connection(const char* text, const std::string& reason) {
    ComPort* port = kit_state.port;
    if (port != nullptr && text != nullptr) {
        com_send_buffer(port, reinterpret_cast<const uint8_t*>(text), static_cast<uint16_t>(strlen(text)));
        const uint64_t deadline = host.clock->millis() + TELL_DRAIN_MS;
        for (;;) {
            com_flush(port);
            int16_t pending = 0;
            uint8_t carrier = 0;
            com_carrier(port, &carrier);
            if (com_tx_pending(port, &pending) != COM_OK || pending <= 0 || carrier == 0 ||
                host.clock->millis() >= deadline)
                break;
            mt_yield_output();
        }
    }
    // The reason is the sysop's alone: the log, and standard error unless
    // that is the caller's connection (inetd's descriptors 0, 1 and 2),
    // when the system's log takes it if the door's could not.
    const bool logged = log_note_alone(reason.c_str());
    if (!logged || !notice_reaches_caller(fileno(stderr))) door_fatal_detail(reason.c_str());
    if (port != nullptr) {
        // What the peer sent is dropped, so that the connection closes
        // cleanly rather than being reset.
        com_purge_input(port);
        com_set_dtr(port, false);
    }
    kit_state.kit_initialised = false;
    sys_exit(door_control.custom_errorlevels[1]);
}

// Why a preamble did not become whole, for the log.
std::string unheard(const RloginPreamble* p) {
    switch (p->status) {
    case RLOGIN_MALFORMED:
        return std::string("the preamble is malformed (") + (p->problem != nullptr ? p->problem : "?") + ")";
    case RLOGIN_TOO_LONG: return "the preamble is longer than 512 bytes";
    case RLOGIN_TIMED_OUT: return "the preamble was not whole within 10 seconds";
    default: return "the connection ended before the preamble was whole";
    }
}

}  // namespace

void handover_prepare() {
    if (!connect_settings.rlogin) return;
    // A door.cfg that telnet lines share says "Telnet Yes": only -TELNET
    // itself beside rlogin is a mistake worth a word.
    if (connect_settings.telnet_option)
        warnings_add(nullptr, 0, "-TELNET is ignored: the line speaks rlogin (-RLOGIN, RLogin Yes); leave -TELNET out",
                     true);
    link_filter_rlogin_judge(judge);
}

void handover_check() {
    const RloginPreamble* p = connect_settings.rlogin ? link_filter_rlogin() : nullptr;
    if (p != nullptr) {
        if (p->status != RLOGIN_DONE) {
            NetAddress from{};
            std::string address = "an address that cannot be told";
            if (peer_address(&from)) {
                char text[48];
                net_format_address(from, text, sizeof text);
                address = from.family == NET_NONE ? "this machine" : text;
            }
            end_connection(nullptr, "rlogin: ended the connection from " + address + ": " + unheard(p));
        }
        link_filter_rlogin_wipe();
        if (handover.refusal != nullptr) end_connection(handover.refusal, handover.reason);
    }
    char range[32];
    snprintf(range, sizeof range, "%u-%u", kit_state.node_pool_first, kit_state.node_pool_last);
    if (node_pool_result() == NODE_POOL_FULL)
        end_connection(TEXT_NO_NODE, std::string("No free node: every node of the pool ") + range + " (" +
                                         node_pool_path() + ") is held");
    if (node_pool_result() == NODE_POOL_FAILED)
        end_connection(TEXT_NO_POOL, std::string("No node: the node pool's file ") + node_pool_path() + " " +
                                         node_pool_problem() + "; " + node_pool_advice());
}

void handover_log() {
    if (!handover.came.empty() && door_control.log_open_hook != nullptr) door_log_write(handover.came.c_str());
}

void handover_reset() {
    handover = HandoverState{};
}

}  // namespace tessaline::detail
