// The local terminal emulator: ANSI subset, AVATAR, BBS display codes
// (their expansions in kit/display/display_codes.cpp; the end scan of a
// display file, which follows the same states, in emulator_scan.cpp).
#include "kit/display/emulator.h"

#include <cstdio>
#include <cstring>

#include "kit/base/control.h"
#include "kit/base/seam.h"
#include "kit/base/timer.h"
#include "kit/display/display_codes.h"
#include "kit/display/emulator_syntax.h"
#include "kit/line/com_port.h"
#include "kit/screen/screen.h"
#include "kit/term/prompt.h"  // door_get_answer

namespace tessaline::detail {

using namespace emulator;

namespace {


// ANSI colour number 0-7 to PC colour.
constexpr uint8_t ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

EmuState emu;


// Bytes bound for the caller, gathered so that one call of emu_write_bytes
// reaches the port in a few large sends rather than one per byte. Always
// empty between two calls.
struct EmuTransmit {
    uint8_t bytes[4096];
    uint16_t count = 0;
} emu_tx;

// Sends what has been gathered for the caller.
void transmit_flush() {
    if (emu_tx.count == 0) return;
    uint16_t count = emu_tx.count;
    emu_tx.count = 0;
    if (door_control.baud != 0 && kit_state.port != nullptr) com_send_buffer(kit_state.port, emu_tx.bytes, count);
}

// Gathers one byte for the caller.
void transmit(uint8_t ch) {
    if (emu_tx.count == sizeof emu_tx.bytes) transmit_flush();
    emu_tx.bytes[emu_tx.count++] = ch;
}

// Sets the drawing attribute and records it as the caller's colour.
void set_attribute(uint8_t attribute) {
    door_control.current_attrib = attribute;
    scr_set_attrib(attribute);
}

// The cursor (window-relative, 1-based) and attribute of the local screen.
ScrTextInfo screen_info() {
    ScrTextInfo info{};
    scr_get_text_info(&info);
    return info;
}

// Clamps an ANSI row or column to 1..limit.
int clamp(int value, int limit) {
    if (value < 1) return 1;
    if (value > limit) return limit;
    return value;
}

// A row or column operand of an ANSI cursor position, as scr_gotoxy takes
// it: an empty parameter means 1; 0 (and anything that does not fit a
// byte) ends on the window's last row or column.
uint8_t position_operand(int value) {
    if (value == PARAM_EMPTY) return 1;
    if (value < 0 || value > 255) return 0;
    return static_cast<uint8_t>(value);
}

// Fills the area (left, top)-(right, bottom), window-relative and inclusive,
// with the fill character in the current attribute. The area is clipped to
// the window; reversed corners fill nothing.
void area_fill(int left, int top, int right, int bottom, uint8_t ch) {
    ScrTextInfo info = screen_info();
    int width = info.right - info.left + 1;
    int height = info.bottom - info.top + 1;
    if (left < 1) left = 1;
    if (top < 1) top = 1;
    if (right > width) right = width;
    if (bottom > height) bottom = height;
    if (right < left || bottom < top) return;
    int count = right - left + 1;
    if (count > 80) count = 80;
    memset(emu.fill_line, ch, static_cast<size_t>(count));
    emu.fill_line[count] = '\0';
    scr_set_scroll(false);
    for (int row = top; row <= bottom; ++row) {
        scr_gotoxy(static_cast<uint8_t>(left), static_cast<uint8_t>(row));
        scr_write(emu.fill_line, static_cast<uint16_t>(count));
    }
    scr_gotoxy(info.cursor_x, info.cursor_y);
    scr_set_scroll(true);
}

// Scrolls the area by k rows up or down, blanking the rows left behind.
// The area is first clipped to the window: rows and columns beyond it are
// blank, and a move must not carry cells past the window's last row
// (under a window of rows 1-23 that is the status line).
void area_scroll(bool up, int k, int top, int left, int bottom, int right) {
    ScrTextInfo info = screen_info();
    int width = info.right - info.left + 1;
    int height = info.bottom - info.top + 1;
    if (top < 1) top = 1;
    if (left < 1) left = 1;
    if (bottom > height) bottom = height;
    if (right > width) right = width;
    if (right < left || bottom < top) return;
    if (k <= 0 || k > bottom - top) {
        area_fill(left, top, right, bottom, ' ');
        return;
    }
    if (up) {
        scr_movetext(static_cast<uint8_t>(left), static_cast<uint8_t>(top + k), static_cast<uint8_t>(right),
                     static_cast<uint8_t>(bottom), static_cast<uint8_t>(left), static_cast<uint8_t>(top));
        area_fill(left, bottom - k + 1, right, bottom, ' ');
    } else {
        scr_movetext(static_cast<uint8_t>(left), static_cast<uint8_t>(top), static_cast<uint8_t>(right),
                     static_cast<uint8_t>(bottom - k), static_cast<uint8_t>(left), static_cast<uint8_t>(top + k));
        area_fill(left, top, right, top + k - 1, ' ');
    }
}

// Closes the parameter in the digit buffer.
void close_parameter() {
    int16_t value;
    if (emu.digit_count == 0)
        value = PARAM_EMPTY;
    else if (strcmp(emu.digits, "?9") == 0)
        value = PARAM_QUERY_9;
    else {
        value = 0;
        for (uint8_t i = 0; i < emu.digit_count && emu.digits[i] >= '0' && emu.digits[i] <= '9'; ++i)
            value = static_cast<int16_t>(value * 10 + (emu.digits[i] - '0'));
    }
    emu.params[emu.param_count++] = value;
    emu.digit_count = 0;
    emu.digits[0] = '\0';
}

// ESC [ ... m: select graphic rendition.
void ansi_colour(uint8_t attribute) {
    if (emu.param_count == 0) {
        set_attribute(0x07);
        return;
    }
    for (uint8_t i = 0; i < emu.param_count; ++i) {
        int p = emu.params[i];
        uint8_t a = attribute;
        if (p == 0)
            a = 0x07;
        else if (p == 1)
            a = attribute | 0x08;
        else if (p == 2)
            a = attribute & ~0x08;
        else if (p == 4)
            a = (attribute & 0xF8) | 0x01;
        else if (p == 5)
            a = attribute | 0x80;
        else if (p == 7)
            a = static_cast<uint8_t>((attribute << 4) | (attribute >> 4));
        else if (p == 8)
            a = (attribute & 0xF0) | ((attribute >> 4) & 0x07);
        else if (p >= 30 && p <= 37)
            a = (attribute & 0xF8) | ansi_to_pc[p - 30];
        else if (p >= 40 && p <= 47)
            a = (attribute & 0x8F) | static_cast<uint8_t>(ansi_to_pc[p - 40] << 4);
        else
            continue;
        attribute = a;
        set_attribute(attribute);
    }
}

// Carries out a complete ANSI control sequence.
void ansi_command(uint8_t final) {
    ScrTextInfo info = screen_info();
    int x = info.cursor_x, y = info.cursor_y;
    int n = emu.param_count > 0 ? emu.params[0] : 1;
    int m = emu.param_count > 1 ? emu.params[1] : PARAM_EMPTY;
    switch (final) {
    case 'A':  // CUU: cursor up
        scr_gotoxy(static_cast<uint8_t>(x), static_cast<uint8_t>(clamp(y - n, 25)));
        break;
    case 'B':  // CUD: cursor down
        scr_gotoxy(static_cast<uint8_t>(x), static_cast<uint8_t>(clamp(y + n, 25)));
        break;
    case 'C':  // CUF: cursor forward
        scr_gotoxy(static_cast<uint8_t>(clamp(x + n, 80)), static_cast<uint8_t>(y));
        break;
    case 'D':  // CUB: cursor back
        scr_gotoxy(static_cast<uint8_t>(clamp(x - n, 80)), static_cast<uint8_t>(y));
        break;
    case 'H':  // CUP: cursor position
    case 'f':  // HVP
        if (emu.param_count == 0)
            scr_gotoxy(1, 1);
        else if (emu.param_count == 1)
            scr_gotoxy(1, n > 0 ? position_operand(n) : static_cast<uint8_t>(y));
        else
            scr_gotoxy(position_operand(m), position_operand(n));
        break;
    case 'J':  // ED: only "clear the whole screen"
        if (emu.param_count >= 1 && n == 2) scr_clear();
        break;
    case 'K':  // EL: only "to the end of the line"
        if (emu.param_count == 0 || n == 0) scr_clear_eol();
        break;
    case 'm':  // SGR
        ansi_colour(info.attribute);
        break;
    case 's':  // save cursor
        emu.saved_x = static_cast<uint8_t>(x);
        emu.saved_y = static_cast<uint8_t>(y);
        break;
    case 'u':  // restore cursor
        scr_gotoxy(emu.saved_x, emu.saved_y);
        break;
    case 'h':  // ESC [ ? 9 h: home
        if (n == PARAM_QUERY_9) scr_gotoxy(1, 1);
        break;
    default:  // l and every other final: nothing
        break;
    }
}

// Handles one byte inside an ANSI control sequence.
void ansi_sequence_byte(uint8_t ch) {
    if ((ch >= '0' && ch <= '9') || ch == '?') {
        if (emu.digit_count >= 3) {  // too long: abandon, drop this byte
            emu.escape_mode = ESC_TEXT;
            return;
        }
        emu.digits[emu.digit_count++] = static_cast<char>(ch);
        emu.digits[emu.digit_count] = '\0';
        return;
    }
    if (ch == ';') {
        if (emu.param_count >= MAX_PARAMS) {  // too many: abandon
            emu.escape_mode = ESC_TEXT;
            return;
        }
        close_parameter();
        return;
    }
    emu.escape_mode = ESC_TEXT;
    if ((emu.digit_count > 0 || emu.param_count > 0) && emu.param_count < MAX_PARAMS) close_parameter();
    ansi_command(ch);
}

// An ordinary character: drawn, after opening a column in insert mode.
void ordinary(uint8_t ch) {
    if (emu.insert_mode) {
        ScrTextInfo info = screen_info();
        if (info.cursor_x < 80)
            scr_movetext(info.cursor_x, info.cursor_y, 79, info.cursor_y, static_cast<uint8_t>(info.cursor_x + 1),
                         info.cursor_y);
    }
    scr_putch(ch);
}

// ^V ^N: delete the character under the cursor.
void delete_character() {
    ScrTextInfo info = screen_info();
    if (info.cursor_x < 80)
        scr_movetext(static_cast<uint8_t>(info.cursor_x + 1), info.cursor_y, 80, info.cursor_y, info.cursor_x,
                     info.cursor_y);
    scr_set_scroll(false);
    scr_gotoxy(80, info.cursor_y);
    scr_putch(' ');
    scr_set_scroll(true);
    scr_gotoxy(info.cursor_x, info.cursor_y);
}

// ^Y character count: draws the kept character `count` times.
void repeat_character(uint8_t count) {
    for (int i = 0; i < count; ++i) scr_putch(emu.repeat_char);
}

// ^V ^H row column: moves the cursor there.
void goto_column(uint8_t column) {
    scr_gotoxy(column, emu.row);
}

// ^V ^J or ^V ^K lines top left bottom right: scrolls the area once its
// last operand is in.
void scroll_area(uint8_t) {
    area_scroll(emu.scroll_up, static_cast<int8_t>(emu.scroll_lines), emu.area_top, emu.area_left, emu.area_bottom,
                emu.area_right);
}

// ^V ^L attribute lines columns: a clear is a fill with blanks.
void fill_with_blanks(uint8_t) {
    emu.fill_char = ' ';
}

// ^V ^L and ^V ^M, last operand: fills from the cursor to `columns` more
// columns and `fill_lines` more rows in the fill attribute.
void fill_area(uint8_t columns) {
    set_attribute(emu.fill_attribute);
    ScrTextInfo info = screen_info();
    area_fill(info.cursor_x, info.cursor_y, info.cursor_x + columns, info.cursor_y + emu.fill_lines, emu.fill_char);
}

const AvatarOperand avatar_operands[] = {
    {AV_REPEAT_CHAR, &EmuState::repeat_char, 0xFF, AV_REPEAT_COUNT, nullptr},                // ^Y: the character
    {AV_REPEAT_COUNT, nullptr, 0, AV_NONE, repeat_character},                                 //   its count
    {AV_ATTRIBUTE, nullptr, 0, AV_NONE, set_attribute},                                       // ^V ^A: the attribute
    {AV_GOTO_ROW, &EmuState::row, 0xFF, AV_GOTO_COLUMN, nullptr},                             // ^V ^H: the row
    {AV_GOTO_COLUMN, nullptr, 0, AV_NONE, goto_column},                                       //   the column
    {AV_SCROLL_LINES, &EmuState::scroll_lines, 0xFF, AV_SCROLL_TOP, nullptr},                 // ^V ^J, ^V ^K: lines
    {AV_SCROLL_TOP, &EmuState::area_top, 0xFF, AV_SCROLL_LEFT, nullptr},                      //   top row
    {AV_SCROLL_LEFT, &EmuState::area_left, 0xFF, AV_SCROLL_BOTTOM, nullptr},                  //   left column
    {AV_SCROLL_BOTTOM, &EmuState::area_bottom, 0xFF, AV_SCROLL_RIGHT, nullptr},               //   bottom row
    {AV_SCROLL_RIGHT, &EmuState::area_right, 0xFF, AV_NONE, scroll_area},                     //   right column
    {AV_CLEAR_ATTRIBUTE, &EmuState::fill_attribute, 0x7F, AV_FILL_LINES, fill_with_blanks},  // ^V ^L: attribute
    {AV_FILL_ATTRIBUTE, &EmuState::fill_attribute, 0x7F, AV_FILL_CHAR, nullptr},              // ^V ^M: attribute
    {AV_FILL_CHAR, &EmuState::fill_char, 0xFF, AV_FILL_LINES, nullptr},                       //   character
    {AV_FILL_LINES, &EmuState::fill_lines, 0xFF, AV_FILL_COLUMNS, nullptr},                   // both: lines
    {AV_FILL_COLUMNS, nullptr, 0, AV_NONE, fill_area},                                        //   columns
};

}  // namespace

const AvatarOperand* emulator::avatar_operand(uint8_t state) {
    for (const AvatarOperand& row : avatar_operands)
        if (row.state == state) return &row;
    return nullptr;
}

namespace {

// The AVATAR commands that take operands, and the state of the first.
struct AvatarCommand {
    uint8_t command;
    uint8_t first;
};

const AvatarCommand avatar_commands_with_operands[] = {
    {0x01, AV_ATTRIBUTE},        // ^V ^A: set the attribute
    {0x08, AV_GOTO_ROW},         // ^V ^H: cursor to row and column
    {0x0A, AV_SCROLL_LINES},     // ^V ^J: scroll an area up
    {0x0B, AV_SCROLL_LINES},     // ^V ^K: scroll an area down
    {0x0C, AV_CLEAR_ATTRIBUTE},  // ^V ^L: clear an area
    {0x0D, AV_FILL_ATTRIBUTE},   // ^V ^M: fill an area
    {0x19, AV_PATTERN_LENGTH},   // ^V ^Y: repeat a pattern
};

}  // namespace

uint8_t emulator::avatar_first_operand(uint8_t command) {
    for (const AvatarCommand& row : avatar_commands_with_operands)
        if (row.command == command) return row.first;
    return AV_NONE;
}

namespace {

// The AVATAR command after ^V: those without operands act at once.
void avatar_command(uint8_t command) {
    if (command >= 0x01 && command <= 0x08) emu.insert_mode = false;
    ScrTextInfo info = screen_info();
    emu.avatar_state = avatar_first_operand(command);
    switch (command) {
    case 0x02: set_attribute(info.attribute | 0x80); break;  // blink on
    case 0x03:
        if (info.cursor_y > 1) scr_gotoxy(info.cursor_x, static_cast<uint8_t>(info.cursor_y - 1));
        break;
    case 0x04:
        if (info.cursor_y < 25) scr_gotoxy(info.cursor_x, static_cast<uint8_t>(info.cursor_y + 1));
        break;
    case 0x05:
        if (info.cursor_x > 1) scr_gotoxy(static_cast<uint8_t>(info.cursor_x - 1), info.cursor_y);
        break;
    case 0x06:
        if (info.cursor_x < 80) scr_gotoxy(static_cast<uint8_t>(info.cursor_x + 1), info.cursor_y);
        break;
    case 0x07: scr_clear_eol(); break;
    case 0x09: emu.insert_mode = true; break;
    case 0x0A: emu.scroll_up = true; break;
    case 0x0B: emu.scroll_up = false; break;
    case 0x0E: delete_character(); break;
    default: break;
    }
}

// A byte with no AVATAR command pending: form feed, the starts of AVATAR
// commands and display codes, else an ordinary character. False for a byte
// of a display code (not sent to the caller).
bool text_byte(uint8_t ch) {
    switch (ch) {
    case 0x0C:  // form feed
        emu.insert_mode = false;
        set_attribute(emu.start_attribute);
        scr_clear();
        return true;
    case 0x19:  // ^Y: repeat
        emu.insert_mode = false;
        emu.avatar_state = AV_REPEAT_CHAR;
        return true;
    case 0x16:  // ^V: AVATAR command
        emu.avatar_state = AV_COMMAND;
        return true;
    case 0x01:  // ^A: wait for Enter
        if (door_control.display_codes_off) break;
        door_get_answer("\n\r");
        return false;
    case 0x06:  // ^F: caller code
        if (door_control.display_codes_off) break;
        emu.avatar_state = AV_CALLER_CODE;
        return false;
    case 0x0B:  // ^K: system code
        if (door_control.display_codes_off) break;
        emu.avatar_state = AV_SYSTEM_CODE;
        return false;
    default:
        break;
    }
    ordinary(ch);
    return true;
}

// ^V ^Y length pattern count: the pattern's bytes, then the count of times
// it is drawn.
void pattern_byte(uint8_t ch) {
    if (emu.pattern_index < emu.pattern_length) {
        emu.pattern[emu.pattern_index++] = static_cast<char>(ch);
        emu.pattern[emu.pattern_index] = '\0';
        return;
    }
    emu.avatar_state = AV_NONE;
    for (int i = 0; i < ch; ++i) scr_puts(emu.pattern);
}

// Handles a byte in text mode (no ANSI sequence pending). Returns false for
// a byte that belongs to a display code and is not sent to the caller.
bool avatar_byte(uint8_t ch) {
    const uint8_t state = emu.avatar_state;
    switch (state) {
    case AV_NONE: return text_byte(ch);
    case AV_COMMAND: avatar_command(ch); return true;
    case AV_PATTERN_LENGTH:
        emu.pattern_length = ch & 0x7F;
        emu.pattern_index = 0;
        emu.pattern[0] = '\0';
        emu.avatar_state = AV_PATTERN;
        return true;
    case AV_PATTERN: pattern_byte(ch); return true;
    case AV_CALLER_CODE:
        emu.avatar_state = AV_NONE;
        transmit_flush();  // what came before the code goes first
        display_codes_caller(ch);
        return false;
    case AV_SYSTEM_CODE:
        emu.avatar_state = AV_NONE;
        transmit_flush();
        display_codes_system(ch);
        return false;
    default: break;
    }
    const AvatarOperand* operand = avatar_operand(state);
    if (operand == nullptr) {
        emu.avatar_state = AV_NONE;
        return true;
    }
    emu.avatar_state = operand->next;
    if (operand->keep != nullptr) emu.*(operand->keep) = ch & operand->mask;
    if (operand->act != nullptr) operand->act(ch);
    return true;
}

// Interprets one byte; false when it belongs to a display code.
bool interpret(uint8_t ch) {
    switch (emu.escape_mode) {
    case ESC_AFTER_ESC:
        if (ch == '[') {
            emu.escape_mode = ESC_SEQUENCE;
            emu.digit_count = 0;
            emu.digits[0] = '\0';
            emu.param_count = 0;
            return true;
        }
        emu.escape_mode = ESC_TEXT;
        scr_putch(27);
        scr_putch(ch);
        return true;
    case ESC_SEQUENCE:
        ansi_sequence_byte(ch);
        return true;
    default:
        if (ch == 27 && emu.avatar_state == AV_NONE) {
            emu.escape_mode = ESC_AFTER_ESC;
            return true;
        }
        return avatar_byte(ch);
    }
}

// True when the next byte is read as text: no sequence, code or insert
// mode pending.
bool plain_text_now() {
    return emu.escape_mode == ESC_TEXT && emu.avatar_state == AV_NONE && !emu.insert_mode;
}

// A byte that, read as text, is only drawn: printable, CR or LF.
bool is_plain(uint8_t ch) {
    return ch >= 0x20 || ch == '\r' || ch == '\n';
}

// Starts the throttle for one call when `emulate_baud` is set.
void throttle_start() {
    uint32_t speed = door_control.connect_speed ? door_control.connect_speed : door_control.baud;
    uint32_t cps = door_control.baud == 0 ? 960 : speed / 10;
    emu.throttle_limit = cps * 54 / 1000;
    emu.throttle_count = 0;
    timer_start(&emu.throttle_timer, 54);
}

// Waits for the next 54 ms slot once the slot's characters are drawn.
void throttle_step() {
    if (emu.throttle_count >= emu.throttle_limit) {
        timer_wait(&emu.throttle_timer);
        timer_start(&emu.throttle_timer, 54);
        emu.throttle_count = 0;
    } else {
        ++emu.throttle_count;
    }
}

}  // namespace

void emu_write_bytes(const char* bytes, uint32_t length, bool send) {
    if (!kit_start()) return;
    bool throttle = door_control.emulate_baud;
    if (throttle) throttle_start();
    bool remote = send && door_control.baud != 0 && kit_state.port != nullptr;
    for (uint32_t i = 0; i < length; ++i) {
        if (!throttle && plain_text_now()) {
            // A run of plain text is drawn by one screen write.
            uint32_t end = i;
            while (end < length && end - i < 0xFFFF && is_plain(static_cast<uint8_t>(bytes[end]))) ++end;
            if (end > i) {
                scr_write(bytes + i, static_cast<uint16_t>(end - i));
                if (remote)
                    for (uint32_t k = i; k < end; ++k) transmit(static_cast<uint8_t>(bytes[k]));
                i = end - 1;
                continue;
            }
        }
        if (throttle) {
            transmit_flush();  // an emulated line speed sends each byte in its slot
            throttle_step();
        }
        uint8_t ch = static_cast<uint8_t>(bytes[i]);
        if (interpret(ch) && remote) transmit(ch);
    }
    transmit_flush();
}

void emu_reset() {
    emu.escape_mode = ESC_TEXT;
    emu.avatar_state = AV_NONE;
    emu.insert_mode = false;
    emu.start_attribute = 0x07;
}

void emu_reset_all() {
    emu = EmuState{};
    emu_tx = EmuTransmit{};
}

bool emu_scan_matches(const EmuEndScan* scan) {
    if (scan->escape_mode != emu.escape_mode) return false;
    if (scan->escape_mode == ESC_SEQUENCE)
        return scan->digit_count == emu.digit_count && scan->param_count == emu.param_count;
    if (scan->avatar_state != emu.avatar_state) return false;
    if (scan->avatar_state == AV_PATTERN)
        return scan->pattern_length == emu.pattern_length && scan->pattern_index == emu.pattern_index;
    return true;
}

bool emu_consistent() {
    return emu.escape_mode <= ESC_SEQUENCE && emu.avatar_state <= AV_SYSTEM_CODE && emu.digit_count <= 3 &&
           memchr(emu.digits, '\0', sizeof emu.digits) != nullptr && emu.param_count <= MAX_PARAMS &&
           emu.pattern_length <= 127 && emu.pattern_index <= emu.pattern_length &&
           memchr(emu.pattern, '\0', sizeof emu.pattern) != nullptr &&
           memchr(emu.fill_line, '\0', sizeof emu.fill_line) != nullptr;
}

}  // namespace tessaline::detail
