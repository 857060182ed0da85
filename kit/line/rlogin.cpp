// The rlogin preamble reader and the window-size control filter.
#include "kit/line/rlogin.h"

#include <cstring>

namespace tessaline::detail {

namespace {

// Where the control filter is in a window-size report.
enum ControlState : uint8_t {
    CTL_DATA = 0,  // between reports
    CTL_FF1,       // 0xFF
    CTL_FF2,       // 0xFF 0xFF
    CTL_S1,        // 0xFF 0xFF 's'
    CTL_BODY,      // 0xFF 0xFF 's' 's': the eight bytes of numbers follow
};

// The part of the preamble being read.
char* part_buffer(RloginPreamble* p) {
    switch (p->part) {
    case 1: return p->client;
    case 2: return p->server;
    default: return p->terminal;
    }
}

// Stops the reader with `status` and the reason.
void stop(RloginPreamble* p, RloginStatus status, const char* problem) {
    p->status = status;
    p->problem = problem;
}

// True for a byte no name or terminal type holds: C0 controls and DEL.
bool is_control(uint8_t b) { return b < 0x20 || b == 0x7F; }

// Lower-cases an ASCII letter.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// True when `text` starts with `prefix` (lower case), in any case.
bool starts_with(const char* text, const char* prefix) {
    for (; *prefix != '\0'; ++text, ++prefix)
        if (lower(*text) != *prefix) return false;
    return true;
}

}  // namespace

void rlogin_preamble_init(RloginPreamble* p) {
    memset(p, 0, sizeof *p);
    p->status = RLOGIN_READING;
}

size_t rlogin_preamble_feed(RloginPreamble* p, const uint8_t* in, size_t count) {
    size_t used = 0;
    while (used < count && p->status == RLOGIN_READING) {
        if (p->length == RLOGIN_PREAMBLE_MAX) {
            stop(p, RLOGIN_TOO_LONG, nullptr);
            break;
        }
        const uint8_t b = in[used++];
        ++p->length;
        if (p->part == 0) {
            if (b != 0) {
                stop(p, RLOGIN_MALFORMED, "it does not start with a NUL byte");
                break;
            }
            p->part = 1;
            continue;
        }
        char* buffer = part_buffer(p);
        if (b == 0) {
            buffer[p->fill] = '\0';
            p->fill = 0;
            if (p->part == 3) {
                p->status = RLOGIN_DONE;
                break;
            }
            ++p->part;
            continue;
        }
        if (is_control(b)) {
            stop(p, RLOGIN_MALFORMED,
                 p->part == 3 ? "a control character in the terminal type" : "a control character in a user name");
            break;
        }
        // The length bound keeps every part within its buffer.
        buffer[p->fill++] = static_cast<char>(b);
    }
    return used;
}

void rlogin_preamble_wipe(RloginPreamble* p) {
    // Through a volatile pointer, so the stores are not left out.
    volatile char* parts[3] = {p->client, p->server, p->terminal};
    for (volatile char* part : parts)
        for (size_t i = 0; i < RLOGIN_PREAMBLE_MAX; ++i) part[i] = '\0';
}

bool rlogin_terminal_is_ansi(const char* terminal) {
    return starts_with(terminal, "ansi") || starts_with(terminal, "vt") || starts_with(terminal, "xterm");
}

uint32_t rlogin_terminal_speed(const char* terminal) {
    const char* slash = strrchr(terminal, '/');
    if (slash == nullptr || slash[1] == '\0') return 0;
    uint64_t speed = 0;
    for (const char* p = slash + 1; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return 0;
        speed = speed * 10 + static_cast<uint64_t>(*p - '0');
        if (speed > 0xFFFFFFFFu) return 0;
    }
    return static_cast<uint32_t>(speed);
}

void rlogin_control_init(RloginControl* c) {
    memset(c, 0, sizeof *c);
}

size_t rlogin_control_input(RloginControl* c, const uint8_t* in, size_t count, uint8_t* out) {
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = in[i];
        switch (c->state) {
        case CTL_FF1:
            if (b == 0xFF) {
                c->state = CTL_FF2;
                continue;
            }
            out[n++] = 0xFF;
            break;
        case CTL_FF2:
            if (b == 's') {
                c->state = CTL_S1;
                continue;
            }
            if (b == 0xFF) {
                out[n++] = 0xFF;  // the first of three: data, the other two may start a report
                continue;
            }
            out[n++] = 0xFF;
            out[n++] = 0xFF;
            break;
        case CTL_S1:
            if (b == 's') {
                c->state = CTL_BODY;
                c->body_length = 0;
                continue;
            }
            out[n++] = 0xFF;
            out[n++] = 0xFF;
            out[n++] = 's';
            break;
        case CTL_BODY:
            c->body[c->body_length++] = b;
            if (c->body_length == sizeof c->body) {
                c->rows = static_cast<uint16_t>(c->body[0] << 8 | c->body[1]);
                c->cols = static_cast<uint16_t>(c->body[2] << 8 | c->body[3]);
                c->size_seen = true;
                c->state = CTL_DATA;
            }
            continue;
        default:
            break;
        }
        // Between reports (also the byte that showed a held start was data).
        c->state = CTL_DATA;
        if (b == 0xFF)
            c->state = CTL_FF1;
        else
            out[n++] = b;
    }
    return n;
}

}  // namespace tessaline::detail
