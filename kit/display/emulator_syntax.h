// The emulator's syntax, shared by its interpreter (kit/display/emulator.cpp)
// and the end scan of a display file (emulator_scan.cpp), which follows the
// same states without drawing; nothing else includes this. The interpreter's
// state itself stays within emulator.cpp.
#pragma once

#include <cstdint>

#include "kit/base/timer.h"

namespace tessaline::detail::emulator {

constexpr int MAX_PARAMS = 10;
constexpr int PARAM_EMPTY = -1;     // ESC [ ; : an empty parameter
constexpr int PARAM_QUERY_9 = -2;   // ESC [ ? 9

enum EscapeMode : uint8_t { ESC_TEXT = 0, ESC_AFTER_ESC = 1, ESC_SEQUENCE = 2 };

// AVATAR and display-code states: what the next byte is.
enum AvatarState : uint8_t {
    AV_NONE = 0,
    AV_REPEAT_CHAR = 1,
    AV_REPEAT_COUNT = 2,
    AV_COMMAND = 3,
    AV_ATTRIBUTE = 4,
    AV_GOTO_ROW = 5,
    AV_GOTO_COLUMN = 6,
    AV_SCROLL_LINES = 7,
    AV_SCROLL_TOP = 8,
    AV_SCROLL_LEFT = 9,
    AV_SCROLL_BOTTOM = 10,
    AV_SCROLL_RIGHT = 11,
    AV_CLEAR_ATTRIBUTE = 14,
    AV_FILL_ATTRIBUTE = 15,
    AV_FILL_CHAR = 16,
    AV_FILL_LINES = 17,
    AV_FILL_COLUMNS = 18,
    AV_PATTERN_LENGTH = 19,
    AV_PATTERN = 20,
    AV_CALLER_CODE = 21,
    AV_SYSTEM_CODE = 22,
};

struct EmuState {
    uint8_t escape_mode = ESC_TEXT;
    uint8_t avatar_state = AV_NONE;
    bool insert_mode = false;
    uint8_t start_attribute = 0x07;
    char digits[4] = {};
    uint8_t digit_count = 0;
    uint8_t param_count = 0;
    int16_t params[MAX_PARAMS] = {};
    uint8_t saved_x = 1, saved_y = 1;
    // AVATAR operands
    uint8_t repeat_char = 0;
    uint8_t row = 0;
    uint8_t scroll_lines = 0;  // as sent: a signed count
    bool scroll_up = true;
    uint8_t area_top = 0, area_left = 0, area_bottom = 0, area_right = 0;
    uint8_t fill_attribute = 0, fill_char = ' ';
    uint8_t fill_lines = 0;
    uint8_t pattern_length = 0, pattern_index = 0;
    char pattern[130] = {};
    char fill_line[81] = {};
    // throttling
    Timer throttle_timer{};
    uint32_t throttle_limit = 0;
    uint32_t throttle_count = 0;
};

// An AVATAR state that takes one operand byte: where the byte is kept (null:
// not kept) with the bits kept, the state of the next byte, and what is done
// once it is in (null: nothing yet). The interpreter and the end scan both
// follow these rows.
struct AvatarOperand {
    uint8_t state;
    uint8_t EmuState::*keep;
    uint8_t mask;
    uint8_t next;
    void (*act)(uint8_t ch);
};

// The row of a state that takes one operand byte, or null.
const AvatarOperand* avatar_operand(uint8_t state);
// The state of a command's first operand; AV_NONE for a command without.
uint8_t avatar_first_operand(uint8_t command);

}  // namespace tessaline::detail::emulator
