// The node's sysop console socket: listening, viewers, screen frames and keys.
#include "kit/sysop/sysop.h"

#include <cstdio>
#include <cstring>

#include "kit/base/control.h"
#include "kit/kernel/kbd.h"
#include "kit/kernel/mt.h"
#include "kit/log/log.h"
#include "kit/platform/file_worker.h"
#include "kit/platform/host.h"
#include "kit/screen/screen.h"
#include "kit/sysop/csp.h"

namespace tessaline::detail {

namespace {

constexpr size_t PATH_SIZE = 256;
constexpr size_t CWD_SIZE = 4096;  // a working directory as deep as the system allows
constexpr uint64_t ACCEPT_PAUSE_MS = 1000;
constexpr size_t READ_SIZE = 1024;  // bytes taken from a viewer's socket at once
// Keys one read can finish: a frame begun in earlier reads, and frames
// wholly inside this one (three bytes a key at least).
constexpr int PENDING_MAX = CSP_KEYS_MAX + static_cast<int>(READ_SIZE / 3) + 1;

struct SysopViewer {
    int fd{-1};
    bool gone{};              // closed, or not to be served any more: dropped at the next chance
    bool watching{};          // asked to watch: gets SCREEN frames
    bool blocked{};           // its socket was full: wait for room before anything else
    bool repaint{};           // frames were dropped: the next one is a full repaint
    bool shown_valid{};       // `shown` holds what the viewer shows
    uint8_t shown[CSP_IMAGE_BYTES]{};
    int shown_col{-1}, shown_row{-1};
    bool shown_cursor{};
    uint64_t greet_by{};      // host.clock->millis() by which its HELLO must come; 0 once it has
    uint32_t accepted_in{};   // the accept pass that took it (SysopState::accept_pass)
    uint64_t arrival{};       // the order connections were taken in
    size_t out_len{}, out_at{};  // the frame in flight and how much of it is sent
    uint8_t out[CSP_FRAME_MAX]{};
    CspDecoder decoder{};
};

struct SysopState {
    bool configured{};        // ConsoleSocket / -CONSOLE given
    bool none{};              // "None": no console at all
    char setting[PATH_SIZE]{};
    char path[PATH_SIZE]{};   // the socket in use
    char remove_path[CWD_SIZE + PATH_SIZE]{};  // the same, absolute: the door may change directory before its end
    int listen_fd{-1};
    ConsoleSocketFile file{};  // the socket file bound: only that one is removed at the end
    uint64_t listen_paused_until{};  // accepting failed: the socket is not watched before this
    int cursor_col{-1}, cursor_row{-1};  // the screen's cursor at the last flush
    bool cursor_visible{};
    SysopViewer viewers[SYSOP_VIEWERS_MAX]{};
    int count{};              // viewers in use (the first `count` entries)
    uint32_t accept_pass{};   // counts the passes that accept connections
    uint64_t arrivals{};      // counts the connections taken
    // Keys received that the local keyboard's buffer had no room for, in
    // order. While any wait here, no viewer's socket is read: the rest stays
    // in the sockets until the buffer has taken these.
    KbdKey pending[PENDING_MAX]{};
    int pending_at{}, pending_count{};
};

SysopState sysop;

// Helpers, by role.
// Viewers
void accept_viewers();
bool free_a_silent_place();
void serve_input(SysopViewer* v);
void handle_frame(SysopViewer* v, const CspFrame& frame);
void drop_viewer(int index);
void drop_silent();
bool send_frame(SysopViewer* v, const uint8_t* bytes, size_t size);
bool flush_out(SysopViewer* v);
void send_screen(SysopViewer* v);
void send_info(SysopViewer* v);
// Hooks of the wait and the screen
int watch_fds(WaitFd* out, int cap);
void watch_ready(const WaitFd* fds, int count);
uint64_t watch_due();
void mirror(const uint8_t* cells, int cursor_col, int cursor_row, bool cursor_visible);
void log_line(const char* format, const char* path);
bool is_none(const char* value);
bool drain_pending();

const MtWatcher watcher{watch_fds, watch_ready, watch_due};

// A place for a new connection when all are taken: the one of the
// connection that has been silent longest, of those taken before this pass
// (a console greets at once, so it is answered before the next pass; one
// that has not by then holds its place only until another comes). False
// when every place is a console's that greeted, or is this pass's.
bool free_a_silent_place() {
    int oldest = -1;
    for (int i = 0; i < sysop.count; i++) {
        const SysopViewer& v = sysop.viewers[i];
        if (v.greet_by == 0 || v.accepted_in == sysop.accept_pass) continue;
        if (oldest < 0 || v.arrival < sysop.viewers[oldest].arrival) oldest = i;
    }
    if (oldest < 0) return false;
    drop_viewer(oldest);
    return true;
}

// Takes every waiting connection: greets the allowed ones, refuses the rest.
void accept_viewers() {
    const ConsoleSocketOps* ops = host.console_socket;
    drop_silent();  // their places are free for these
    sysop.accept_pass++;
    for (;;) {
        uint32_t peer = 0;
        const int fd = ops->accept(sysop.listen_fd, &peer);
        if (fd == -2) {
            // The connection stays queued and the socket readable: listen
            // again only after a pause, or every wait would return at once.
            sysop.listen_paused_until = host.clock->millis() + ACCEPT_PAUSE_MS;
            return;
        }
        if (fd < 0) return;
        uint8_t frame[256];
        if (!sysop_peer_allowed(peer, ops->own_uid())) {
            char text[96];
            snprintf(text, sizeof text, "user %u may not attach to this node", static_cast<unsigned>(peer));
            ops->write(fd, frame, csp_encode_text(CSP_REFUSED, text, frame, sizeof frame));
            ops->close(fd);
            log_line("Sysop console: refused a user other than the door's on %s", sysop.path);
            continue;
        }
        if (sysop.count == SYSOP_VIEWERS_MAX && !free_a_silent_place()) {
            ops->write(fd, frame, csp_encode_text(CSP_REFUSED, "too many consoles attached", frame, sizeof frame));
            ops->close(fd);
            continue;
        }
        SysopViewer* v = &sysop.viewers[sysop.count++];
        *v = SysopViewer{};
        v->fd = fd;
        v->greet_by = host.clock->millis() + SYSOP_GREETING_MS;
        v->accepted_in = sysop.accept_pass;
        v->arrival = ++sysop.arrivals;
        CspHello hello{};
        hello.version = CSP_VERSION;
        hello.node = door_control.node;
        hello.pid = ops->own_pid();
        str_copy(hello.program, door_control.program_name);
        const size_t n = csp_encode_hello(hello, frame, sizeof frame);
        if (!send_frame(v, frame, n)) drop_viewer(sysop.count - 1);
    }
}

// Reads what a viewer sent: its HELLO, then keys.
void serve_input(SysopViewer* v) {
    uint8_t bytes[READ_SIZE];
    const long n = host.console_socket->read(v->fd, bytes, sizeof bytes);
    if (n == 0) return;
    const int index = static_cast<int>(v - sysop.viewers);
    if (n < 0) {
        drop_viewer(index);
        return;
    }
    size_t at = 0;
    while (at < static_cast<size_t>(n)) {
        CspFrame frame{};
        bool complete = false;
        const long used = csp_decode(&v->decoder, bytes + at, static_cast<size_t>(n) - at, &frame, &complete);
        if (used < 0) {
            drop_viewer(index);  // not our protocol
            return;
        }
        at += static_cast<size_t>(used);
        if (complete) {
            handle_frame(v, frame);
            if (v->gone) {
                drop_viewer(index);
                return;
            }
        }
    }
}

// One frame from a viewer; sets v->fd to -1 when the viewer is done.
void handle_frame(SysopViewer* v, const CspFrame& frame) {
    if (frame.type == CSP_HELLO) {
        v->greet_by = 0;
        CspHello hello{};
        if (!csp_parse_hello(frame, &hello) || hello.version != CSP_VERSION) {
            v->gone = true;
        } else if (hello.want == CSP_WANT_WATCH) {
            v->watching = true;
            send_screen(v);
        } else {
            send_info(v);
            v->gone = true;  // a listing asks once
        }
        return;
    }
    if (frame.type == CSP_KEYS && v->watching) {
        CspKey keys[CSP_KEYS_MAX];
        const int count = csp_parse_keys(frame, keys);
        // Without a local terminal a shell would get the caller's connection
        // as its terminal: the shell key from a console does nothing then.
        const bool headless = host.console == nullptr || host.console->fd() < 0;
        for (int i = 0; i < count; i++) {
            if (headless && door_control.key_shell != 0 && keys[i].word == door_control.key_shell) continue;
            const KbdKey key{keys[i].word, keys[i].shift};
            if (sysop.pending_count == 0 && kbd_push(&key, 1) == 1) continue;
            if (sysop.pending_count < PENDING_MAX) sysop.pending[sysop.pending_count++] = key;  // see PENDING_MAX
        }
    }
}

// Closes viewer `index` and closes the gap in the table.
void drop_viewer(int index) {
    if (sysop.viewers[index].fd >= 0) host.console_socket->close(sysop.viewers[index].fd);
    sysop.count--;
    if (index != sysop.count) sysop.viewers[index] = sysop.viewers[sysop.count];
    sysop.viewers[sysop.count] = SysopViewer{};
}

// Closes every connection whose HELLO has not come in time.
void drop_silent() {
    const uint64_t now = host.clock->millis();
    for (int i = sysop.count - 1; i >= 0; i--) {
        if (sysop.viewers[i].greet_by != 0 && now >= sysop.viewers[i].greet_by) drop_viewer(i);
    }
}

// Starts sending a frame; false when the viewer has gone.
bool send_frame(SysopViewer* v, const uint8_t* bytes, size_t size) {
    if (size == 0) return true;
    memcpy(v->out, bytes, size);
    v->out_len = size;
    v->out_at = 0;
    return flush_out(v);
}

// Sends what is left of the frame in flight; false when the viewer has gone.
bool flush_out(SysopViewer* v) {
    while (v->out_at < v->out_len) {
        const long n = host.console_socket->write(v->fd, v->out + v->out_at, v->out_len - v->out_at);
        if (n < 0) return false;
        if (n == 0) {
            v->blocked = true;  // full: wait in the poll for room
            v->repaint = true;  // and drop whatever changes meanwhile
            return true;
        }
        v->out_at += static_cast<size_t>(n);
    }
    v->out_len = v->out_at = 0;
    return true;
}

// Brings a watching viewer up to the current screen.
void send_screen(SysopViewer* v) {
    if (!v->watching || v->blocked || v->gone) return;
    if (v->out_at < v->out_len) {
        if (!flush_out(v)) v->gone = true;
        if (v->gone || v->blocked) return;
    }
    const uint8_t* image = scr_image();
    if (image == nullptr) return;
    const bool full = v->repaint || !v->shown_valid;
    if (!full && v->shown_col == sysop.cursor_col && v->shown_row == sysop.cursor_row &&
        v->shown_cursor == sysop.cursor_visible && memcmp(v->shown, image, CSP_IMAGE_BYTES) == 0)
        return;
    uint8_t frame[CSP_FRAME_MAX];
    const size_t n = csp_encode_screen(full ? nullptr : v->shown, image, sysop.cursor_col, sysop.cursor_row,
                                       sysop.cursor_visible, frame, sizeof frame);
    memcpy(v->shown, image, CSP_IMAGE_BYTES);
    v->shown_col = sysop.cursor_col;
    v->shown_row = sysop.cursor_row;
    v->shown_cursor = sysop.cursor_visible;
    v->shown_valid = true;
    v->repaint = false;
    if (!send_frame(v, frame, n)) v->gone = true;
}

// The node's summary for a listing.
void send_info(SysopViewer* v) {
    CspInfo info{};
    info.node = door_control.node;
    info.minutes_left = door_control.time_left;
    // Since the caller's last key, or since the door started when none came yet.
    const int64_t last = kit_state.caller_last_key != 0 ? kit_state.caller_last_key : kit_state.door_start_time;
    const int64_t idle = last > 0 ? host.clock->now() - last : 0;
    info.idle_seconds = idle > 0 ? static_cast<uint32_t>(idle) : 0;
    str_copy(info.program, door_control.program_name);
    str_copy(info.caller, door_control.user_name);
    uint8_t frame[256];
    const size_t n = csp_encode_info(info, frame, sizeof frame);
    host.console_socket->write(v->fd, frame, n);
}

// Moves held keys into the keyboard's buffer as far as it has room; true
// when none is left.
bool drain_pending() {
    if (sysop.pending_count == 0) return true;
    const int taken = kbd_push(sysop.pending + sysop.pending_at, sysop.pending_count - sysop.pending_at);
    sysop.pending_at += taken;
    if (sysop.pending_at < sysop.pending_count) return false;
    sysop.pending_at = sysop.pending_count = 0;
    return true;
}

// The listening socket and every viewer, for input (not while keys are held
// back for want of room); blocked viewers for room.
int watch_fds(WaitFd* out, int cap) {
    drop_silent();
    const bool reading = drain_pending();
    int n = 0;
    const bool paused = sysop.listen_paused_until != 0 && host.clock->millis() < sysop.listen_paused_until;
    if (sysop.listen_fd >= 0 && !paused && n < cap) out[n++] = WaitFd{sysop.listen_fd, true, false, false, false};
    for (int i = 0; i < sysop.count && n < cap; i++) {
        const SysopViewer& v = sysop.viewers[i];
        if (!v.gone && (reading || v.blocked)) out[n++] = WaitFd{v.fd, reading, v.blocked, false, false};
    }
    return n;
}

// When the wait must end for this service: the first greeting deadline,
// or the end of a pause in listening (0: none to come).
uint64_t watch_due() {
    const uint64_t now = host.clock->millis();
    uint64_t due = sysop.listen_paused_until > now ? sysop.listen_paused_until : 0;
    for (int i = 0; i < sysop.count; i++) {
        const uint64_t by = sysop.viewers[i].greet_by;
        if (by > now && (due == 0 || by < due)) due = by;
    }
    return due;
}

// Serves what the poll found ready: room first, then input, then new viewers.
void watch_ready(const WaitFd* fds, int count) {
    bool accept = false;
    for (int i = 0; i < count; i++) {
        if (fds[i].fd == sysop.listen_fd) {
            accept = fds[i].readable;
            continue;
        }
        for (int k = 0; k < sysop.count; k++) {
            SysopViewer* v = &sysop.viewers[k];
            if (v->fd != fds[i].fd) continue;
            if (fds[i].writable) {
                v->blocked = false;
                send_screen(v);
            }
            // Another viewer's keys may have filled the buffer meanwhile.
            if (!v->gone && fds[i].readable && drain_pending()) serve_input(v);  // may drop it
            else if (v->gone) drop_viewer(k);
            break;
        }
    }
    if (accept) accept_viewers();
}

// The screen at a flush: each watching viewer gets what changed.
void mirror(const uint8_t*, int cursor_col, int cursor_row, bool cursor_visible) {
    if (sysop.count == 0) return;
    sysop.cursor_col = cursor_col;
    sysop.cursor_row = cursor_row;
    sysop.cursor_visible = cursor_visible;
    for (int i = sysop.count - 1; i >= 0; i--) {
        send_screen(&sysop.viewers[i]);
        if (sysop.viewers[i].gone) drop_viewer(i);
    }
}

// One line in the activity log naming the socket, when the log is linked in.
void log_line(const char* format, const char* path) {
    if (door_control.log_open_hook == nullptr) return;
    char text[PATH_SIZE + 96];
    snprintf(text, sizeof text, format, path);
    door_log_write(text);
}

// "None" in any case.
bool is_none(const char* value) {
    const char none[] = "none";
    for (int i = 0; i < 5; i++) {
        char c = value[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != none[i]) return false;
    }
    return true;
}

}  // namespace

void sysop_set_socket(const char* value) {
    if (value == nullptr) value = "";
    sysop.configured = true;
    sysop.none = is_none(value) || value[0] == '\0';
    str_copy(sysop.setting, sysop.none ? "" : value);
}

void sysop_default_path(const char* program, uint16_t node, char* out, unsigned size) {
    char name[40];
    size_t n = 0;
    for (const char* p = program; *p != '\0' && n < sizeof name - 1; ++p) {
        const char c = *p;
        if (c >= 'A' && c <= 'Z') name[n++] = static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') name[n++] = c;
        else if (c == ' ') name[n++] = '_';
    }
    name[n] = '\0';
    snprintf(out, size, "%s.node%u.sock", n > 0 ? name : "door", static_cast<unsigned>(node));
}

bool sysop_planned_path(bool own_terminal, char* out, unsigned size) {
    if (sysop.none || host.console_socket == nullptr) return false;
    // A door on its own terminal offers a console only when asked to.
    if (own_terminal && !sysop.configured) return false;
    if (sysop.configured) {
        str_copy(out, sysop.setting, size);
    } else {
        sysop_default_path(door_control.program_name, door_control.node, out, size);
    }
    return true;
}

void sysop_start() {
    if (sysop.listen_fd >= 0) return;
    const bool own_terminal = host.console != nullptr && host.console->fd() >= 0;
    if (!sysop_planned_path(own_terminal, sysop.path, sizeof sysop.path)) return;
    const int fd = host.console_socket->listen(sysop.path, &sysop.file);
    if (fd == CSOCK_LIVE) {
        log_line("Sysop console: another node answers on %s; running without a console", sysop.path);
    } else if (fd < 0) {
        log_line("Sysop console: cannot create the socket %s; running without a console", sysop.path);
    }
    if (fd < 0) {
        sysop.path[0] = '\0';
        return;
    }
    sysop.listen_fd = fd;
    char cwd[CWD_SIZE];
    if (sysop.path[0] != '/' && host.dir->getcwd(cwd, sizeof cwd)) {
        snprintf(sysop.remove_path, sizeof sysop.remove_path, "%s/%s", cwd, sysop.path);
    } else {
        str_copy(sysop.remove_path, sysop.path);
    }
    mt_watch(&watcher);
    scr_set_mirror(mirror);
}

void sysop_stop() {
    if (sysop.listen_fd < 0) return;
    const ConsoleSocketOps* ops = host.console_socket;
    uint8_t frame[64];
    const size_t n = csp_encode_text(CSP_BYE, "the node has ended", frame, sizeof frame);
    for (int i = 0; i < sysop.count; i++) {
        SysopViewer* v = &sysop.viewers[i];
        if (v->watching && !v->blocked) {
            send_screen(v);  // the last picture, where it fits
            if (!v->gone && !v->blocked) ops->write(v->fd, frame, n);
        }
        if (v->fd >= 0) ops->close(v->fd);
        v->fd = -1;
    }
    sysop.count = 0;
    ops->close(sysop.listen_fd);
    sysop.listen_fd = -1;
    // Not on a share that stopped answering: the call would hold the door.
    if (!fworker_on_hung_share(sysop.remove_path)) ops->remove(sysop.remove_path, &sysop.file);
    sysop.path[0] = '\0';
    mt_watch(nullptr);
    scr_set_mirror(nullptr);
}

const char* sysop_socket_path() { return sysop.path; }

int sysop_viewer_count() { return sysop.count; }

bool sysop_peer_allowed(uint32_t peer, uint32_t own) { return peer == own || peer == 0; }

bool sysop_node_trusted(uint32_t node, uint32_t own, uint32_t dir_owner, uint32_t named) {
    if (node == SYSOP_NO_USER) return false;
    if (node == own || node == named) return true;
    return own == 0 ? node == dir_owner : node == 0;
}

void sysop_reset() {
    sysop = SysopState{};
}

}  // namespace tessaline::detail
