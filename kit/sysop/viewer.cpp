// `tessaline-console`: attaching to a node and listing the nodes.
#include "kit/sysop/viewer.h"

#include <cstring>

#include "kit/base/control.h"
#include "kit/kernel/kbd.h"
#include "kit/platform/console.h"
#include "kit/platform/cp437.h"
#include "kit/platform/host.h"
#include "kit/sysop/csp.h"
#include "kit/sysop/sysop.h"

namespace tessaline::detail {

namespace {

constexpr int HELLO_WAIT_MS = 5000;   // a node greets at once; this is a hung one
constexpr uint64_t NOTICE_MS = 3000;  // how long the attach notice stays on the top row
constexpr size_t PATH_SIZE = 512;

// One connection to a node and what has arrived on it.
struct Link {
    int fd{-1};
    CspDecoder decoder{};
    uint8_t bytes[4096]{};
    size_t have{}, at{};
    bool closed{};
    bool untrusted{};  // served by a user this console does not trust: nothing was sent
    bool unsafe_link{};  // another user's link on the way: not followed, nothing sent
    uint32_t node_user{SYSOP_NO_USER};  // who serves it, once told
};

// Helpers, by role.
// The connection
const char* connect_error(int result);
bool next_frame(Link* link, CspFrame* frame, int timeout_ms);
bool send_all(int fd, const uint8_t* bytes, size_t size);
int greet(Link* link, const char* path, uint8_t want, uint32_t trusted, CspHello* hello, FILE* messages);
bool node_trusted(Link* link, const char* path, uint32_t trusted, uint32_t dir_owner, FILE* messages);
void tell_link(FILE* messages, const char* path, const ConsolePlace& place, const char* outcome);
void user_text(uint32_t uid, char* out, size_t size);
bool parse_user(const char* text, uint32_t* uid);
void put_plain(FILE* out, const char* text);
// Attached
bool show(const CspScreen& screen, const char* notice, bool with_notice);
int read_keys(KbdDecoder* decoder, int fd, bool force);
// Listing
bool is_node_socket(const char* name);
void put_name(FILE* out, const char* name, int width);

// What a failed connect means for the sysop.
const char* connect_error(int result) {
    switch (result) {
        case CSOCK_MISSING: return "no such console socket";
        case CSOCK_NO_NODE: return "no node answers on it (a stale socket)";
        case CSOCK_DENIED: return "permission denied (the node belongs to another user)";
        case CSOCK_LINK: return "another user's symbolic link on the way, not followed";
        default: return "cannot connect";
    }
}

// Waits at most `timeout_ms` (-1: without limit) for the next frame; false
// at the end of the connection, on a protocol error or when time runs out.
bool next_frame(Link* link, CspFrame* frame, int timeout_ms) {
    // Matters only for a limit of 0 or more; with -1 it is never looked at.
    const uint64_t deadline = host.clock->millis() + static_cast<uint64_t>(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        // One read can bring several frames. The return on a complete one leaves `at` just behind
        // it, so the next call goes on from there without touching the socket.
        while (link->at < link->have) {
            bool complete = false;
            const long used = csp_decode(&link->decoder, link->bytes + link->at, link->have - link->at, frame, &complete);
            if (used < 0) {
                link->closed = true;
                return false;
            }
            link->at += static_cast<size_t>(used);
            if (complete) return true;
        }
        if (link->closed) return false;
        const long n = host.console_socket->read(link->fd, link->bytes, sizeof link->bytes);
        if (n < 0) {
            link->closed = true;
            return false;
        }
        // A read of 0 means that nothing is waiting now, not that the connection has ended; `have`
        // and `at` are then both 0, an empty buffer.
        link->have = static_cast<size_t>(n);
        link->at = 0;
        if (n > 0) continue;
        int wait_ms = -1;
        if (timeout_ms >= 0) {
            const uint64_t now = host.clock->millis();
            if (now >= deadline) return false;
            // Worked out afresh on each pass, so a frame that trickles in does not stretch the
            // limit: with 5000 ms allowed and a first piece after 3000, the next wait is at most
            // 2000.
            wait_ms = static_cast<int>(deadline - now);
        }
        if (timeout_ms == 0) return false;
        host.wait->wait(&link->fd, 1, -1, wait_ms);
    }
}

// Writes everything, waiting in the poll while the socket is full.
bool send_all(int fd, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        const long n = host.console_socket->write(fd, bytes, size);
        if (n < 0) return false;
        if (n == 0) {
            // A node that makes no room for a whole second is given up as gone. The limit holds
            // for each wait, not for the whole send.
            if (host.wait->wait(nullptr, 0, fd, 1000) == 0) return false;
            continue;
        }
        // A write may take only part of the bytes; the rest goes out on the next pass.
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Connects, takes the node's HELLO and answers it; 0, or the exit status.
int greet(Link* link, const char* path, uint8_t want, uint32_t trusted, CspHello* hello, FILE* messages) {
    const ConsoleSocketOps* ops = host.console_socket;
    ConsolePlace place;
    link->fd = ops->reach != nullptr ? ops->reach(path, true, &place) : ops->connect(path);
    if (link->fd == CSOCK_LINK) {
        link->unsafe_link = true;
        link->node_user = place.link_owner;
        if (messages) tell_link(messages, path, place, "not attached, nothing sent");
        return 1;
    }
    if (link->fd < 0) {
        if (messages) fprintf(messages, "tessaline-console: %s: %s\n", path, connect_error(link->fd));
        return link->fd == CSOCK_MISSING ? 2 : 1;
    }
    if (!node_trusted(link, path, trusted, place.dir_owner, messages)) return 1;
    CspFrame frame{};
    if (!next_frame(link, &frame, HELLO_WAIT_MS)) {
        if (messages) fprintf(messages, "tessaline-console: %s: the node did not greet\n", path);
        return 1;
    }
    if (frame.type == CSP_REFUSED) {
        char text[256];
        csp_parse_text(frame, text, sizeof text);
        if (messages) {
            fprintf(messages, "tessaline-console: %s: refused: ", path);
            put_plain(messages, text);
            fputc('\n', messages);
        }
        return 1;
    }
    if (!csp_parse_hello(frame, hello) || hello->version != CSP_VERSION) {
        if (messages) fprintf(messages, "tessaline-console: %s: not a node console of this version\n", path);
        return 1;
    }
    CspHello answer{};
    answer.version = CSP_VERSION;
    answer.want = want;
    uint8_t bytes[128];
    if (!send_all(link->fd, bytes, csp_encode_hello(answer, bytes, sizeof bytes))) return 1;
    return 0;
}

// Whether the user serving the connected socket may have what is typed;
// says who serves it when not.
bool node_trusted(Link* link, const char* path, uint32_t trusted, uint32_t reached_owner, FILE* messages) {
    const ConsoleSocketOps* ops = host.console_socket;
    if (ops->node_uid == nullptr) return true;
    link->node_user = ops->node_uid(link->fd);
    const uint32_t own = ops->own_uid();
    // Root may read anyone's node, so root trusts only the one whose
    // directory holds the socket: the user the BBS runs that node as (the
    // directory reached without another user's link on the way).
    const uint32_t dir_owner = own == 0 ? reached_owner : SYSOP_NO_USER;
    if (sysop_node_trusted(link->node_user, own, dir_owner, trusted)) return true;
    link->untrusted = true;
    if (messages == nullptr) return false;
    char node[96], owner[96], named[112] = "";
    user_text(link->node_user, node, sizeof node);
    user_text(dir_owner, owner, sizeof owner);
    if (trusted != SYSOP_NO_USER) {
        char text[96];
        user_text(trusted, text, sizeof text);
        snprintf(named, sizeof named, " or %s", text);
    }
    fprintf(messages, "tessaline-console: %s: served by ", path);
    put_plain(messages, node);
    if (own == 0) {
        fputs(", not by the owner of its directory (", messages);
        put_plain(messages, owner);
        fputc(')', messages);
    } else {
        fputs(", not by a node of yours", messages);
    }
    put_plain(messages, named);
    fputs("; not attached, nothing sent\n", messages);
    return false;
}

// Names the link that was not followed and whose it is.
void tell_link(FILE* messages, const char* path, const ConsolePlace& place, const char* outcome) {
    char owner[96];
    user_text(place.link_owner, owner, sizeof owner);
    fputs("tessaline-console: ", messages);
    put_plain(messages, path);
    fputs(": ", messages);
    put_plain(messages, place.link);
    fputs(" is a symbolic link of ", messages);
    put_plain(messages, owner);
    fprintf(messages, ", which is not followed; %s\n", outcome);
}

// "user 1000 (bbs)", "user 1000" when it has no name, or "an unknown user".
void user_text(uint32_t uid, char* out, size_t size) {
    if (uid == SYSOP_NO_USER) {
        snprintf(out, size, "an unknown user");
        return;
    }
    char name[64];
    const ConsoleSocketOps* ops = host.console_socket;
    // The name lookup is optional in the platform's table; without it, or for an id that has no
    // name, the bare number is shown.
    if (ops->user_name && ops->user_name(uid, name, sizeof name)) {
        snprintf(out, size, "user %u (%s)", static_cast<unsigned>(uid), name);
    } else {
        snprintf(out, size, "user %u", static_cast<unsigned>(uid));
    }
}

// A user named on the command line: a name, else a numeric user id.
bool parse_user(const char* text, uint32_t* uid) {
    const ConsoleSocketOps* ops = host.console_socket;
    if (text[0] == '\0') return false;
    // The name is tried first, so a user whose name consists of digits wins over the user id of
    // the same number.
    if (ops->user_id && ops->user_id(text, uid)) return true;
    uint64_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        // Tested after each digit, which keeps `value` far from overflowing its 64 bits and
        // refuses 4294967295, the id that stands for no one.
        if (value >= SYSOP_NO_USER) return false;
    }
    *uid = static_cast<uint32_t>(value);
    return true;
}

// Text from elsewhere (a node's words, a file name) with its control bytes
// shown as '?', so none of them acts on the sysop's terminal.
void put_plain(FILE* out, const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        // Where char is signed, a byte above 0x7F would be negative and pass for a control byte
        // without this cast.
        const auto c = static_cast<unsigned char>(*p);
        fputc(c < 0x20 || c == 0x7F ? '?' : c, out);
    }
}

// Presents the node's screen, with the notice over its top row while it lasts.
bool show(const CspScreen& screen, const char* notice, bool with_notice) {
    if (!with_notice) {
        host.console->present(screen.cells, screen.cursor_col, screen.cursor_row, screen.cursor_visible);
        return true;
    }
    uint8_t cells[CSP_IMAGE_BYTES];
    // The notice goes into a copy: later SCREEN frames carry only changes and are applied to
    // `screen`, which must stay exactly what the node sent.
    memcpy(cells, screen.cells, sizeof cells);
    const size_t n = strlen(notice);
    for (int col = 0; col < CONSOLE_COLUMNS; col++) {
        // A cell is a character byte and then an attribute byte, so column 3 is bytes 6 and 7. The
        // notice is cut at the right edge, or padded with blanks so that the whole top row is
        // covered.
        cells[col * 2] = static_cast<uint8_t>(static_cast<size_t>(col) < n ? notice[col] : ' ');
        cells[col * 2 + 1] = 0x70;  // black on grey
    }
    host.console->present(cells, screen.cursor_col, screen.cursor_row, screen.cursor_visible);
    return true;
}

// Sends the keys typed since the last call; 1 on the detach key, -1 when the
// terminal or the node has gone, else 0.
int read_keys(KbdDecoder* decoder, int fd, bool force) {
    CspKey keys[256];
    int count = 0;
    KbdKey out[KBD_KEYS_PER_STEP];
    bool detach = false;
    // The time for the rest of an escape sequence has run out: what the decoder holds is turned
    // into keys now, ahead of the newly read bytes, to keep the order typed.
    if (force) {
        const int n = kbd_decode_force(decoder, out);
        for (int k = 0; k < n; k++) keys[count++] = CspKey{out[k].word, out[k].shift};
    }
    uint8_t bytes[64];
    const long got = host.console->read(bytes, sizeof bytes);
    if (got < 0) return -1;
    // Stops at the detach key; bytes read after it are dropped.
    for (long i = 0; i < got && !detach; i++) {
        const int n = kbd_decode(decoder, bytes[i], out);
        for (int k = 0; k < n && count < 256; k++) {
            if (out[k].word == VIEWER_DETACH_KEY) {
                detach = true;  // the keys before it still go out
                break;
            }
            keys[count++] = CspKey{out[k].word, out[k].shift};
        }
    }
    if (count > 0) {
        // Room for the header and three bytes for each of up to 256 keys.
        uint8_t frame[CSP_HEADER + 256 * 3];
        if (!send_all(fd, frame, csp_encode_keys(keys, count, frame, sizeof frame))) return -1;
    }
    return detach ? 1 : 0;
}

// A node socket's name: "<program>.node<N>.sock".
bool is_node_socket(const char* name) {
    const char* dot = strstr(name, ".node");
    // Needs at least one character of program name, so ".node1.sock" is not taken for a node.
    if (dot == nullptr || dot == name) return false;
    // Past the five characters of ".node". In "door.node12.sock" `p` stands on "12.sock"; with the
    // digits skipped, exactly ".sock" must be left.
    const char* p = dot + 5;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') p++;
    return strcmp(p, ".sock") == 0;
}

// A node's CP437 name as the screen shows it (glyphs, so no byte of it
// reaches the terminal as a control), padded to `width` characters.
void put_name(FILE* out, const char* name, int width) {
    // Counts characters, not bytes: a glyph can take up to three bytes in UTF-8 yet fills one
    // column. A name longer than `width` is written whole.
    int shown = 0;
    for (const char* p = name; *p != '\0'; ++p, ++shown) {
        // Not terminated; the length comes from cp437_glyph_utf8's result.
        char glyph[3];
        fwrite(glyph, 1, static_cast<size_t>(cp437_glyph_utf8(static_cast<uint8_t>(*p), glyph)), out);
    }
    for (; shown < width; ++shown) fputc(' ', out);
}

}  // namespace

// Greets first, then takes over the terminal and loops: apply what has arrived, present it, send
// the keys, wait. Returns greet's status when that fails, 1 without a terminal, and 0 however the
// session ends after that.
int viewer_attach(const char* path, FILE* messages, uint32_t trusted) {
    Link link;
    CspHello hello{};
    const int refused = greet(&link, path, CSP_WANT_WATCH, trusted, &hello, messages);
    if (refused != 0) {
        // A refusal after connecting leaves the descriptor open; a failed connect leaves a
        // negative number and nothing to close.
        if (link.fd >= 0) host.console_socket->close(link.fd);
        return refused;
    }
    // Only after the greeting, so that greet's messages are written while the terminal is still in
    // its ordinary state.
    if (!host.console->begin()) {
        fprintf(messages, "tessaline-console: standard input and output must be a terminal\n");
        host.console_socket->close(link.fd);
        return 1;
    }
    char notice[160];
    snprintf(notice, sizeof notice, " Node %u (%s) - Ctrl-] detaches, the node goes on ",
             static_cast<unsigned>(hello.node), hello.program);
    const uint64_t notice_until = host.clock->millis() + NOTICE_MS;
    CspScreen screen{};
    // Light grey on black until the node's first SCREEN frame replaces it.
    for (int i = 0; i < CSP_CELLS; i++) screen.cells[i * 2 + 1] = 0x07;
    screen.cursor_col = screen.cursor_row = -1;
    KbdDecoder decoder{};
    uint64_t escape_deadline = 0;
    bool notice_shown = true;
    const char* ending = nullptr;
    int status = 0;
    show(screen, notice, true);
    for (;;) {
        // Everything that has arrived, then one present of the result.
        CspFrame frame{};
        bool changed = false;
        // A limit of 0 takes what is there without waiting, so a burst of frames costs one
        // present.
        while (next_frame(&link, &frame, 0)) {
            if (frame.type == CSP_SCREEN) {
                // `|=` does not short-circuit: each frame is applied even when an earlier one has
                // already changed the picture.
                changed |= csp_apply_screen(frame, &screen);
            } else if (frame.type == CSP_BYE) {
                // Does not leave at once: the node sends its last picture ahead of BYE, and that
                // is still presented below before `closed` ends the loop.
                link.closed = true;
            }
        }
        const uint64_t now = host.clock->millis();
        if (notice_shown && now >= notice_until) {
            notice_shown = false;
            // Forces a present even when no frame came, or the notice would stay over the node's
            // top row until the next change.
            changed = true;
        }
        if (changed) show(screen, notice, notice_shown);
        if (link.closed) {
            ending = "the node has ended";
            break;
        }
        const bool force = escape_deadline != 0 && now >= escape_deadline;
        const int keys = read_keys(&decoder, link.fd, force);
        if (force) escape_deadline = 0;
        if (keys == 1) {
            ending = "detached; the node goes on";
            break;
        }
        if (keys < 0) {
            ending = "the terminal or the node has gone";
            break;
        }
        // The decoder holds the start of a sequence, perhaps just the Esc key. A deadline already
        // running is not moved, so further bytes cannot put it off.
        if (kbd_decode_pending(&decoder) && escape_deadline == 0) escape_deadline = now + KBD_ESCAPE_MS;
        int timeout = -1;
        // The escape deadline goes before the notice's, which is then seen to on a later pass.
        // With neither running `timeout` stays -1 and only the node or the terminal ends the wait.
        const uint64_t wake = escape_deadline != 0 ? escape_deadline : notice_shown ? notice_until : 0;
        if (wake != 0) timeout = wake > now ? static_cast<int>(wake - now) : 0;
        const int fds[2] = {link.fd, host.console->fd()};
        host.wait->wait(fds, fds[1] >= 0 ? 2 : 1, -1, timeout);
    }
    // Gives the terminal back before the closing message is written, so that the message does not
    // land on the node's picture.
    host.console->end();
    host.console_socket->close(link.fd);
    fprintf(messages, "tessaline-console: node %u: %s\n", static_cast<unsigned>(hello.node), ending);
    return status;
}

int viewer_list(const char* dir, FILE* out, FILE* messages, uint32_t trusted) {
    // The directory is reached as a socket is: not through another user's link.
    ConsolePlace place;
    if (host.console_socket->reach != nullptr && host.console_socket->reach(dir, false, &place) == CSOCK_LINK) {
        tell_link(messages, dir, place, "nothing listed");
        return 1;
    }
    void* listing = host.dir->open(dir);
    if (listing == nullptr) {
        fprintf(messages, "tessaline-console: cannot read the directory %s\n", dir);
        return 1;
    }
    fprintf(out, "%-5s %-16s %-30s %8s %6s\n", "Node", "Program", "Caller", "Minutes", "Idle");
    char name[256];
    while (host.dir->next(listing, name, sizeof name)) {
        if (!is_node_socket(name)) continue;
        char path[PATH_SIZE];
        snprintf(path, sizeof path, "%s/%s", dir, name);
        Link link;
        CspHello hello{};
        CspFrame frame{};
        CspInfo info{};
        const bool asked = greet(&link, path, CSP_WANT_INFO, trusted, &hello, nullptr) == 0;
        if (asked && next_frame(&link, &frame, HELLO_WAIT_MS) && csp_parse_info(frame, &info)) {
            fprintf(out, "%-5u ", static_cast<unsigned>(info.node));
            put_name(out, info.program, 16);
            fputc(' ', out);
            put_name(out, info.caller, 30);
            fprintf(out, " %8d %5us\n", info.minutes_left, static_cast<unsigned>(info.idle_seconds));
        } else {
            fprintf(out, "%-5s ", "-");
            put_plain(out, name);
            for (size_t n = strlen(name); n < 16; n++) fputc(' ', out);
            if (link.untrusted || link.unsafe_link) {
                char user[96];
                user_text(link.node_user, user, sizeof user);
                fputs(link.untrusted ? " (served by " : " (through a symbolic link of ", out);
                put_plain(out, user);
                fputs(link.untrusted ? ", not trusted)\n" : ", not followed)\n", out);
            } else {
                fprintf(out, " (%s)\n", asked || link.fd >= 0 ? "no answer" : connect_error(link.fd));
            }
        }
        if (link.fd >= 0) host.console_socket->close(link.fd);
    }
    host.dir->close(listing);
    return 0;
}

// Returns 0 for help, 2 for a wrong command line or an unknown user, and otherwise the status of
// the listing or the session.
int viewer_main(int argc, char** argv) {
    bool list = false, help = false, wrong = false;
    const char* operand = nullptr;
    const char* user = nullptr;
    for (int i = 1; i < argc && !wrong; i++) {
        // A -u with nothing after it, or a second one, fails this test and, as it begins with '-',
        // ends up as a usage error.
        if (strcmp(argv[i], "-u") == 0 && i + 1 < argc && user == nullptr) user = argv[++i];
        else if (strcmp(argv[i], "-l") == 0 && !list) list = true;
        else if (strcmp(argv[i], "-h") == 0) help = true;
        else if (argv[i][0] != '-' && operand == nullptr) operand = argv[i];
        else wrong = true;
    }
    if (help || wrong || (!list && operand == nullptr)) {
        fprintf(help ? stdout : stderr,
                "usage: tessaline-console [-u USER] SOCKET    attach this terminal to a node (Ctrl-] detaches)\n"
                "       tessaline-console [-u USER] -l [DIR]  list the nodes whose sockets are in DIR\n"
                "Keys go only to a node served by your own user or by USER (a name or a user id); for\n"
                "root also by the owner of the socket's directory, for anyone else also by root.\n");
        // Help asked for along with a wrong argument still counts as an error.
        return help && !wrong ? 0 : 2;
    }
    // Matches nobody, so without -u only the built-in rules of sysop_node_trusted apply.
    uint32_t trusted = SYSOP_NO_USER;
    if (user != nullptr && !parse_user(user, &trusted)) {
        fputs("tessaline-console: no such user: ", stderr);
        put_plain(stderr, user);
        fputc('\n', stderr);
        return 2;
    }
    if (list) return viewer_list(operand != nullptr ? operand : ".", stdout, stderr, trusted);
    return viewer_attach(operand, stderr, trusted);
}

}  // namespace tessaline::detail
