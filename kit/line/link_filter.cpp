// The filtered connection: telnet and UTF-8 between the port and host.link.
#include "kit/line/link_filter.h"

#include <cstring>

#include "kit/base/control.h"
#include "kit/line/connect.h"
#include "kit/line/rlogin.h"
#include "kit/line/telnet.h"
#include "kit/line/utf8_filter.h"
#include "kit/line/winsize.h"
#include "kit/platform/link_fold.h"

namespace tessaline::detail {

namespace {

constexpr size_t READ_PIECE = 4096;   // connection bytes read at a time (the emulated line takes 4096)
constexpr size_t WRITE_PIECE = 4096;  // door bytes encoded at a time
constexpr size_t PENDING_SIZE = WRITE_PIECE * 6 + READ_PIECE + 16;  // UTF-8, doubled IACs, answers

struct LinkFilterState {
    const LinkOps* inner;
    bool utf8;
    TelnetState telnet;
    LinkFold fold;                // Enter as one CR, on the data bytes
    bool started;                 // the opening telnet requests were sent
    bool size_settled;            // the caller's window size came or was refused
    Utf8In in8;
    Utf8Out out8;
    uint8_t backlog[8];           // decoded bytes a read had no room for (a held start of a
                                  // telnet command, rlogin report or UTF-8 sequence released)
    size_t backlog_length;
    uint8_t pending[PENDING_SIZE];  // encoded bytes the connection has not taken yet
    size_t pending_start;
    size_t pending_end;
    bool rlogin;                  // the line speaks rlogin
    bool rlogin_opened;           // its preamble has been read (or given up on)
    RloginPreamble preamble;
    RloginControl control;        // window-size reports removed from the input
    uint8_t early[RLOGIN_PREAMBLE_MAX + 1];  // the caller's bytes that came with the preamble
    size_t early_length;
};

LinkFilterState lf;

// What start-up says of a whole rlogin preamble before it is answered:
// true to take the connection (its window size is then asked for).
RloginJudge rlogin_judge;

// True when output needs encoding.
bool encoding() { return lf.utf8 || lf.telnet.on; }

// Appends bytes to the pending output (room is kept for a piece and its answers).
void queue(const uint8_t* bytes, size_t count) {
    if (count > PENDING_SIZE - lf.pending_end) count = PENDING_SIZE - lf.pending_end;
    memcpy(lf.pending + lf.pending_end, bytes, count);
    lf.pending_end += count;
}

// Sends what is pending: 1 when all of it went, 0 when some is left, -1 when
// the peer has gone.
int flush() {
    while (lf.pending_start < lf.pending_end) {
        long n = lf.inner->write(lf.pending + lf.pending_start, lf.pending_end - lf.pending_start);
        if (n < 0) {
            lf.pending_start = lf.pending_end = 0;
            return -1;
        }
        if (n == 0) return 0;
        lf.pending_start += static_cast<size_t>(n);
    }
    lf.pending_start = lf.pending_end = 0;
    return 1;
}

// The caller's window size from a NAWS or rlogin report, or the news that
// none will come.
void take_window_size() {
    if (lf.control.size_seen) {
        lf.control.size_seen = false;
        lf.size_settled = true;
        winsize_report(lf.control.rows, lf.control.cols);
    }
    if (lf.telnet.size_seen) {
        lf.telnet.size_seen = false;
        lf.size_settled = true;
        winsize_report(lf.telnet.rows, lf.telnet.cols);
    } else if (!lf.size_settled && lf.started && telnet_size_refused(&lf.telnet)) {
        lf.size_settled = true;
        winsize_refused();
    }
}

// The connection's next bytes: first those that came with the rlogin
// preamble, then a read.
long raw_read(uint8_t* raw, size_t want) {
    if (lf.early_length == 0) return lf.inner->read(raw, want);
    size_t n = lf.early_length < want ? lf.early_length : want;
    memcpy(raw, lf.early, n);
    memmove(lf.early, lf.early + n, lf.early_length - n);
    lf.early_length -= n;
    return static_cast<long>(n);
}

// Input: the byte over from last time, then the connection's bytes filtered.
long f_read(uint8_t* buffer, size_t size) {
    // A line whose rlogin preamble was not whole is done with: nothing
    // after it can be told from the rest of the preamble.
    if (lf.rlogin_opened && lf.preamble.status != RLOGIN_DONE) return -1;
    if (lf.pending_end > 0) flush();
    size_t n = lf.backlog_length < size ? lf.backlog_length : size;
    memcpy(buffer, lf.backlog, n);
    memmove(lf.backlog, lf.backlog + n, lf.backlog_length - n);
    lf.backlog_length -= n;
    if (n == size) return static_cast<long>(n);

    uint8_t raw[READ_PIECE];
    size_t want = size - n < sizeof raw ? size - n : sizeof raw;
    long got = raw_read(raw, want);
    if (got <= 0) return n > 0 ? static_cast<long>(n) : got;

    // rlogin's window-size reports leave the stream first.
    uint8_t plain[READ_PIECE + 3];
    const uint8_t* stream = raw;
    size_t stream_length = static_cast<size_t>(got);
    if (lf.rlogin) {
        stream_length = rlogin_control_input(&lf.control, raw, stream_length, plain);
        stream = plain;
    }
    uint8_t data[READ_PIECE + 4];
    uint8_t reply[READ_PIECE + 5];
    size_t reply_length = 0;
    size_t count = telnet_input(&lf.telnet, stream, stream_length, data, reply, &reply_length);
    if (reply_length > 0) {
        queue(reply, reply_length);
        flush();
    }
    take_window_size();
    // Only the data bytes are folded: a 13 inside a telnet command (a NAWS
    // size, say) is no Enter.
    count = link_fold_enter(&lf.fold, data, count);
    uint8_t decoded[READ_PIECE + 5];
    const uint8_t* bytes = data;
    if (lf.utf8) {
        count = utf8_decode(&lf.in8, data, count, decoded);
        bytes = decoded;
    }
    size_t room = size - n;
    size_t take = count < room ? count : room;
    memcpy(buffer + n, bytes, take);
    size_t over = count - take;
    if (over > sizeof lf.backlog - lf.backlog_length) over = sizeof lf.backlog - lf.backlog_length;
    memcpy(lf.backlog + lf.backlog_length, bytes + take, over);
    lf.backlog_length += over;
    return static_cast<long>(n + take);
}

// Output: what was kept goes first; then the bytes encoded.
long f_write(const uint8_t* bytes, size_t size) {
    int sent = lf.pending_end > 0 ? flush() : 1;
    if (sent < 0) return -1;
    if (sent == 0) return 0;
    if (!encoding()) return lf.inner->write(bytes, size);
    // Piece by piece while the connection takes everything; the rest of a
    // piece it did not take is kept and the piece counts as accepted.
    size_t done = 0;
    while (done < size) {
        size_t take = size - done < WRITE_PIECE ? size - done : WRITE_PIECE;
        uint8_t utf8[WRITE_PIECE * 3];
        const uint8_t* piece = bytes + done;
        size_t length = take;
        if (lf.utf8) {
            length = utf8_encode(&lf.out8, piece, take, utf8);
            piece = utf8;
        }
        lf.pending_start = 0;
        lf.pending_end = telnet_output(&lf.telnet, piece, length, lf.pending);
        sent = flush();
        if (sent < 0) return done > 0 ? static_cast<long>(done) : -1;
        done += take;
        if (sent == 0) break;
    }
    return static_cast<long>(done);
}

// The rest passes to the real connection; pending output counts what is kept.
bool f_carrier() { return lf.inner->carrier(); }

long f_pending() {
    if (lf.pending_end > 0) flush();
    return lf.inner->pending() + static_cast<long>(lf.pending_end - lf.pending_start);
}

void f_set_dtr(bool on) { lf.inner->set_dtr(on); }

// Purged input takes the half-read sequences and the byte over with it.
void f_purge_input() {
    lf.backlog_length = 0;
    lf.early_length = 0;
    rlogin_control_init(&lf.control);
    lf.in8 = Utf8In{};
    lf.fold = LinkFold{};
    telnet_purge(&lf.telnet);
    lf.inner->purge_input();
}

void f_purge_output() {
    lf.pending_start = lf.pending_end = 0;
    lf.inner->purge_output();
}

int f_fd() { return lf.inner->fd(); }

// Reads the rlogin preamble as the line first opens, waiting in the
// host's poll for at most RLOGIN_PREAMBLE_MS, lets start-up judge a whole
// one, and answers it with its NUL (and, taken, the urgent request for the
// window size, which the first page pause then waits for as for telnet's).
// Whatever came after it is the caller's first input; the preamble itself
// never is.
void rlogin_open() {
    lf.rlogin_opened = true;
    rlogin_preamble_init(&lf.preamble);
    const uint64_t deadline = host.clock->millis() + RLOGIN_PREAMBLE_MS;
    uint8_t raw[RLOGIN_PREAMBLE_MAX + 1];
    while (lf.preamble.status == RLOGIN_READING) {
        // At most one byte past the longest preamble, so what comes after
        // a whole one fits `early`.
        const long got = lf.inner->read(raw, sizeof raw - lf.preamble.length);
        if (got < 0) {
            lf.preamble.status = RLOGIN_CLOSED;
            break;
        }
        if (got > 0) {
            const size_t used = rlogin_preamble_feed(&lf.preamble, raw, static_cast<size_t>(got));
            if (lf.preamble.status == RLOGIN_DONE) {
                lf.early_length = static_cast<size_t>(got) - used;
                memcpy(lf.early, raw + used, lf.early_length);
            }
            continue;
        }
        const uint64_t now = host.clock->millis();
        if (now >= deadline) {
            lf.preamble.status = RLOGIN_TIMED_OUT;
            break;
        }
        const int fd = lf.inner->fd();
        host.wait->wait(&fd, fd >= 0 ? 1 : 0, -1, static_cast<int>(deadline - now));
    }
    if (lf.preamble.status != RLOGIN_DONE) return;
    // A refused connection is answered too, so that the line telling the
    // caller why reaches them; only a taken one is asked for its window.
    const bool taken = rlogin_judge == nullptr || rlogin_judge(&lf.preamble);
    const uint8_t answer = 0;
    queue(&answer, 1);
    if (flush() == 1 && taken && lf.inner->send_urgent != nullptr && lf.inner->send_urgent(RLOGIN_ASK_WINDOW))
        winsize_asked();
}

// Opens the connection; the first open reads an rlogin preamble or sends
// the opening telnet requests.
int f_open(const LinkSpec* where) {
    int result = lf.inner->open ? lf.inner->open(where) : 0;
    lf.fold = LinkFold{};
    if (result == 0 && lf.rlogin && !lf.rlogin_opened) rlogin_open();
    if (result == 0 && !lf.started) {
        lf.started = true;
        uint8_t opening[16];
        const size_t n = telnet_start(&lf.telnet, opening);
        queue(opening, n);
        flush();
        if (n > 0) winsize_asked();  // the window size is among the requests
    }
    if (result == 0) link_filter_take_window_size();  // a terminal's size from the start
    return result;
}

// Sends what can go of the kept output, then releases the connection.
void f_close(bool final) {
    if (lf.pending_end > 0) flush();
    if (lf.inner->close) lf.inner->close(final);
}

void f_configure(uint32_t speed, uint8_t line_control, bool rts_cts) {
    if (lf.inner->configure) lf.inner->configure(speed, line_control, rts_cts);
}

void f_set_rts(bool on) {
    if (lf.inner->set_rts) lf.inner->set_rts(on);
}

bool f_cts() { return lf.inner->cts ? lf.inner->cts() : true; }

int f_out_fd() { return lf.inner->out_fd ? lf.inner->out_fd() : lf.inner->fd(); }

int f_probe(int fd) { return lf.inner->probe ? lf.inner->probe(fd) : LINK_PROBE_CLOSED; }

int f_peer(uint8_t* bytes) { return lf.inner->peer ? lf.inner->peer(bytes) : 0; }

bool f_send_urgent(uint8_t byte) { return lf.inner->send_urgent ? lf.inner->send_urgent(byte) : false; }

// Output kept back goes out at the next read, so the kernel looks every tick
// while some is kept.
bool f_hangup_wakes() {
    return lf.pending_end == lf.pending_start && lf.inner->hangup_wakes && lf.inner->hangup_wakes();
}

const LinkOps filter_ops{f_read,  f_write, f_carrier,   f_pending, f_set_dtr, f_purge_input, f_purge_output,
                         f_fd,    f_open,  f_close,     f_configure, f_set_rts, f_cts,       f_out_fd,
                         f_probe, f_hangup_wakes, nullptr /* sizes: link_filter_take_window_size */, f_peer,
                         f_send_urgent};

}  // namespace

void link_filter_attach() {
    if (host.link == nullptr || host.link == &filter_ops) return;
    lf = LinkFilterState{};
    lf.inner = host.link;
    lf.utf8 = connect_settings.utf8;
    lf.rlogin = connect_settings.rlogin;
    telnet_init(&lf.telnet, connect_settings.telnet && !connect_settings.rlogin);
    rlogin_control_init(&lf.control);
    host.link = &filter_ops;
}

void link_filter_detach() {
    if (host.link != &filter_ops) return;
    host.link = lf.inner;
    lf.inner = nullptr;
}

void link_filter_reset() {
    if (host.link == &filter_ops) host.link = lf.inner;
    lf = LinkFilterState{};
    rlogin_judge = nullptr;
}

bool link_filter_answers() {
    return host.link == &filter_ops && lf.telnet.on;
}

const RloginPreamble* link_filter_rlogin() {
    return host.link == &filter_ops && lf.rlogin_opened ? &lf.preamble : nullptr;
}

void link_filter_rlogin_wipe() {
    rlogin_preamble_wipe(&lf.preamble);
}

void link_filter_rlogin_judge(RloginJudge judge) {
    rlogin_judge = judge;
}

void link_filter_take_window_size() {
    unsigned rows = 0, cols = 0;
    if (lf.inner != nullptr && lf.inner->take_window_size && lf.inner->take_window_size(&rows, &cols))
        winsize_report(rows, cols);
    winsize_take();
}

}  // namespace tessaline::detail
