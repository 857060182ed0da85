// The end scan of a display file: the interpreter's transitions followed
// without drawing anything, so that a Ctrl-Z that is an operand of an AVATAR
// command is not taken for the end of the file.
#include "kit/base/control.h"
#include "kit/display/emulator.h"
#include "kit/display/emulator_syntax.h"

namespace tessaline::detail {

using namespace emulator;

bool emu_scan_in_text(const EmuEndScan* scan) {
    return scan->escape_mode == ESC_TEXT && scan->avatar_state == AV_NONE;
}

bool emu_scan_end(EmuEndScan* scan, uint8_t ch) {
    // The same transitions as interpret(), without drawing anything.
    EmuEndScan& s = *scan;
    switch (s.escape_mode) {
    case ESC_AFTER_ESC:
        s.escape_mode = ch == '[' ? ESC_SEQUENCE : ESC_TEXT;
        s.digit_count = 0;
        s.param_count = 0;
        return ch == 0x1A;
    case ESC_SEQUENCE:
        if ((ch >= '0' && ch <= '9') || ch == '?') {
            if (s.digit_count >= 3) s.escape_mode = ESC_TEXT;
            else ++s.digit_count;
        } else if (ch == ';') {
            if (s.param_count >= MAX_PARAMS) s.escape_mode = ESC_TEXT;
            else ++s.param_count, s.digit_count = 0;
        } else {
            s.escape_mode = ESC_TEXT;
        }
        return ch == 0x1A;
    default:
        break;
    }
    uint8_t state = s.avatar_state;
    uint8_t next = AV_NONE;
    switch (state) {
    case AV_NONE:
        if (ch == 27) s.escape_mode = ESC_AFTER_ESC;
        else if (ch == 0x19) next = AV_REPEAT_CHAR;
        else if (ch == 0x16) next = AV_COMMAND;
        else if (ch == 0x06 && !door_control.display_codes_off) next = AV_CALLER_CODE;
        else if (ch == 0x0B && !door_control.display_codes_off) next = AV_SYSTEM_CODE;
        break;
    case AV_COMMAND: next = avatar_first_operand(ch); break;
    case AV_PATTERN_LENGTH:
        s.pattern_length = ch & 0x7F;
        s.pattern_index = 0;
        next = AV_PATTERN;
        break;
    case AV_PATTERN:
        if (s.pattern_index < s.pattern_length) {
            ++s.pattern_index;
            next = AV_PATTERN;
        }
        break;
    default: {
        // An operand (after the last, the next byte is text), or a display code letter.
        const AvatarOperand* operand = avatar_operand(state);
        if (operand != nullptr) next = operand->next;
        break;
    }
    }
    s.avatar_state = next;
    return state == AV_NONE && ch == 0x1A;
}

}  // namespace tessaline::detail
