// The telnet filter: the input parser's state tables, option negotiation
// and the output encoding.
#include "kit/line/telnet.h"

#include <cstring>

namespace tessaline::detail {

namespace {

// Where the input parser is.
enum Parse : uint8_t {
    P_DATA,       // plain data
    P_IAC,        // after IAC
    P_OPTION,     // after IAC WILL/WONT/DO/DONT: the option byte
    P_SB_OPTION,  // after IAC SB: the option byte
    P_SB,         // inside a subnegotiation
    P_SB_IAC,     // IAC inside a subnegotiation
    P_COUNT,
};

// What a row does with the byte.
enum Action : uint8_t {
    A_EMIT,         // the byte is data
    A_HOLD,         // nothing yet (an IAC)
    A_DROP,         // consumed
    A_IAC_DATA,     // the IAC held was a 0xFF data byte (guard: IAC IAC)
    A_IAC_AND_BYTE, // the IAC held and this byte are both data (guard)
    A_COMMAND,      // WILL/WONT/DO/DONT: remember it
    A_NEGOTIATE,    // the option byte of a command
    A_SB_BEGIN,     // IAC SB
    A_SB_OPTION,    // the option of a subnegotiation
    A_SB_BYTE,      // a byte of a subnegotiation
    A_SB_END,       // IAC SE: the subnegotiation is complete
    A_SB_ABORT,     // a malformed end: the subnegotiation is dropped
    A_ERASE,        // IAC EC: the caller erased a character, a backspace
};

// One row: bytes first..last in a state do `action` and go to `next`.
struct Row {
    uint8_t first;
    uint8_t last;
    Action action;
    Parse next;
};

// Telnet on. Every byte value of every state is covered.
const Row on_data[] = {
    {0x00, 0xFE, A_EMIT, P_DATA},        // data
    {0xFF, 0xFF, A_HOLD, P_IAC},         // IAC
};
const Row on_iac[] = {
    {0x00, 0xEF, A_EMIT, P_DATA},        // not a command: the stray IAC is dropped
    {0xF0, 0xF6, A_DROP, P_DATA},        // SE outside SB, NOP, DM, BRK, IP, AO, AYT
    {0xF7, 0xF7, A_ERASE, P_DATA},       // EC
    {0xF8, 0xF9, A_DROP, P_DATA},        // EL, GA
    {0xFA, 0xFA, A_SB_BEGIN, P_SB_OPTION},  // SB
    {0xFB, 0xFE, A_COMMAND, P_OPTION},   // WILL, WONT, DO, DONT
    {0xFF, 0xFF, A_EMIT, P_DATA},        // IAC IAC: one 0xFF
};
const Row on_option[] = {
    {0x00, 0xFF, A_NEGOTIATE, P_DATA},   // the option
};
const Row any_sb_option[] = {
    {0x00, 0xFF, A_SB_OPTION, P_SB},     // the option
};
const Row any_sb[] = {
    {0x00, 0xFE, A_SB_BYTE, P_SB},       // data of the subnegotiation
    {0xFF, 0xFF, A_HOLD, P_SB_IAC},      // IAC
};
const Row any_sb_iac[] = {
    {0x00, 0xEF, A_SB_ABORT, P_DATA},    // malformed: dropped with the subnegotiation
    {0xF0, 0xF0, A_SB_END, P_DATA},      // SE
    {0xF1, 0xF9, A_SB_ABORT, P_DATA},    // another command: the block is dropped
    {0xFA, 0xFA, A_SB_BEGIN, P_SB_OPTION},  // SB: a new block (the old one dropped)
    {0xFB, 0xFE, A_COMMAND, P_OPTION},   // WILL..DONT: the old block dropped
    {0xFF, 0xFF, A_SB_BYTE, P_SB},       // IAC IAC: 0xFF as data
};

// The guard (telnet off): only plain negotiation is removed.
const Row off_iac[] = {
    {0x00, 0xF9, A_IAC_AND_BYTE, P_DATA},  // not negotiation: both bytes are data
    {0xFA, 0xFA, A_SB_BEGIN, P_SB_OPTION},  // SB
    {0xFB, 0xFE, A_COMMAND, P_OPTION},   // WILL, WONT, DO, DONT
    {0xFF, 0xFF, A_IAC_DATA, P_IAC},     // the first 0xFF is data, this one may start a command
};
const Row off_option[] = {
    {0x00, 0xFF, A_DROP, P_DATA},        // the option: dropped unanswered
};

struct Table {
    const Row* rows;
    size_t count;
};

#define TABLE(rows) {rows, sizeof rows / sizeof rows[0]}
const Table on_tables[P_COUNT] = {
    TABLE(on_data), TABLE(on_iac), TABLE(on_option), TABLE(any_sb_option), TABLE(any_sb), TABLE(any_sb_iac),
};
const Table off_tables[P_COUNT] = {
    TABLE(on_data), TABLE(off_iac), TABLE(off_option), TABLE(any_sb_option), TABLE(any_sb), TABLE(any_sb_iac),
};
#undef TABLE
static_assert(sizeof on_tables / sizeof on_tables[0] == P_COUNT);

// The row of the byte in the state's table (every table covers 0x00-0xFF).
const Row& find_row(const Table& table, uint8_t b) {
    for (size_t i = 0; i < table.count; ++i)
        if (b >= table.rows[i].first && b <= table.rows[i].last) return table.rows[i];
    return table.rows[table.count - 1];
}

// RFC 1143 states of one side of an option.
enum Side : uint8_t { Q_NO = 0, Q_YES = 1, Q_WANTNO = 2, Q_WANTYES = 3 };

// Options the door does itself (answers DO with WILL).
bool we_do(uint8_t option) {
    return option == TELNET_OPT_ECHO || option == TELNET_OPT_SGA || option == TELNET_OPT_BINARY;
}

// Options the door accepts from the caller (answers WILL with DO).
bool we_accept(uint8_t option) {
    return option == TELNET_OPT_NAWS || option == TELNET_OPT_SGA || option == TELNET_OPT_BINARY;
}

// Appends IAC command option to the reply.
void answer(uint8_t* reply, size_t* length, uint8_t command, uint8_t option) {
    reply[(*length)++] = TELNET_IAC;
    reply[(*length)++] = command;
    reply[(*length)++] = option;
}

// Tests and sets the "refused once" bit of an option.
bool refuse_once(uint8_t* bits, uint8_t option) {
    uint8_t mask = static_cast<uint8_t>(1u << (option & 7));
    if (bits[option >> 3] & mask) return false;
    bits[option >> 3] |= mask;
    return true;
}

// A WILL/WONT (the caller's side) or DO/DONT (ours) received for `option`.
void negotiate(TelnetState* s, uint8_t command, uint8_t option, uint8_t* reply, size_t* length) {
    bool ours = command == TELNET_DO || command == TELNET_DONT;
    bool enable = command == TELNET_WILL || command == TELNET_DO;
    uint8_t& side = ours ? s->us[option] : s->him[option];
    uint8_t yes = ours ? TELNET_WILL : TELNET_DO;
    uint8_t no = ours ? TELNET_WONT : TELNET_DONT;
    if (enable) {
        switch (side) {
        case Q_NO:
            if (ours ? we_do(option) : we_accept(option)) {
                side = Q_YES;
                answer(reply, length, yes, option);
            } else if (refuse_once(ours ? s->refused_us : s->refused_him, option)) {
                answer(reply, length, no, option);
            }
            break;
        case Q_WANTYES: side = Q_YES; break;  // our request was granted
        case Q_WANTNO: side = Q_NO; break;    // answers a request of ours: no reply
        default: break;                       // already in force
        }
    } else {
        switch (side) {
        case Q_YES:
            side = Q_NO;
            answer(reply, length, no, option);
            break;
        case Q_WANTYES:
        case Q_WANTNO: side = Q_NO; break;
        default: break;  // already off
        }
    }
}

// A complete subnegotiation: NAWS gives the caller's window size.
void subnegotiation(TelnetState* s) {
    if (!s->on || s->sb_option != TELNET_OPT_NAWS || s->sb_length != 4) return;
    s->cols = static_cast<uint16_t>(s->sb_data[0] << 8 | s->sb_data[1]);
    s->rows = static_cast<uint16_t>(s->sb_data[2] << 8 | s->sb_data[3]);
    s->size_seen = true;
}

}  // namespace

void telnet_init(TelnetState* state, bool on) {
    *state = TelnetState{};
    state->on = on;
}

size_t telnet_start(TelnetState* state, uint8_t* out) {
    if (!state->on) return 0;
    size_t n = 0;
    state->us[TELNET_OPT_ECHO] = Q_WANTYES;
    answer(out, &n, TELNET_WILL, TELNET_OPT_ECHO);
    state->us[TELNET_OPT_SGA] = Q_WANTYES;
    answer(out, &n, TELNET_WILL, TELNET_OPT_SGA);
    state->him[TELNET_OPT_NAWS] = Q_WANTYES;
    answer(out, &n, TELNET_DO, TELNET_OPT_NAWS);
    return n;
}

size_t telnet_input(TelnetState* s, const uint8_t* in, size_t count, uint8_t* out, uint8_t* reply,
                    size_t* reply_length) {
    const Table* tables = s->on ? on_tables : off_tables;
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = in[i];
        const Row& row = find_row(tables[s->parse], b);
        Parse next = row.next;
        switch (row.action) {
        case A_EMIT: out[n++] = b; break;
        case A_HOLD: break;
        case A_DROP: break;
        case A_IAC_DATA: out[n++] = TELNET_IAC; break;
        case A_IAC_AND_BYTE:
            out[n++] = TELNET_IAC;
            out[n++] = b;
            break;
        case A_COMMAND: s->command = b; break;
        case A_NEGOTIATE:
            if (s->on) negotiate(s, s->command, b, reply, reply_length);
            break;
        case A_SB_BEGIN: s->sb_length = 0; break;
        case A_SB_OPTION: s->sb_option = b; break;
        case A_SB_BYTE:
            if (s->sb_length < TELNET_SB_KEEP) s->sb_data[s->sb_length] = b;
            // A block that never ends is given up: what follows is data again.
            if (++s->sb_length > TELNET_SB_LIMIT) next = P_DATA;
            break;
        case A_SB_END: subnegotiation(s); break;
        case A_SB_ABORT: break;
        case A_ERASE: out[n++] = 0x08; break;
        }
        s->parse = next;
    }
    return n;
}

size_t telnet_output(const TelnetState* state, const uint8_t* in, size_t count, uint8_t* out) {
    if (!state->on) {
        memcpy(out, in, count);
        return count;
    }
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = in[i];
        out[n++] = b;
        if (b == TELNET_IAC) {
            out[n++] = TELNET_IAC;
        } else if (b == '\r' && (i + 1 == count || in[i + 1] != '\n')) {
            // CR LF or CR NUL: a client would take the byte after a bare CR.
            out[n++] = 0;
        }
    }
    return n;
}

bool telnet_size_refused(const TelnetState* state) {
    return state->on && state->him[TELNET_OPT_NAWS] == Q_NO;
}

void telnet_purge(TelnetState* state) {
    state->parse = P_DATA;
    state->sb_length = 0;
}

}  // namespace tessaline::detail
