// Key words: the keys of the sysop's keyboard (and of a sysop console) as
// the kit's sysop-key slots (`key_chat`, `key_hangup`, ..., `key_status[]`,
// `custom_keys[]`), `last_custom_key` and `hook_local_key` hold them, and the
// extended keys among the key codes of door_get_key_code and door_wait_key.
//
// - A key word is the PC keyboard's: the scan code in the high byte, the
//   character in the low byte. Alt-C is 0x2E00, the letter c 0x2E63, Enter
//   0x1C0D; a slot holding 0 has no key.
// - An extended key (one without a character: function, cursor and editing
//   keys, Alt-letters) has 0 in the low byte. A key code is such a key word,
//   or a character alone (1-255) for every other key, from either side (the
//   caller's terminal sends its extended keys as escape sequences, which
//   the kit decodes; it has no Alt-letters).
// - Cursor and editing keys have the same word with and without Shift.
#pragma once

// Key words of the extended keys. Three macros take a key code or a key
// word apart: DOOR_KEY_IS_EXTENDED(code) is true for an extended key,
// DOOR_KEY_SCAN(code) gives the scan code and DOOR_KEY_CHAR(code) the
// character (0 for an extended key).
typedef enum DoorKey {
    DOOR_KEY_NONE = 0x0000,  // no key (a wait that timed out)

    DOOR_KEY_UP = 0x4800,
    DOOR_KEY_DOWN = 0x5000,
    DOOR_KEY_LEFT = 0x4B00,
    DOOR_KEY_RIGHT = 0x4D00,
    DOOR_KEY_HOME = 0x4700,
    DOOR_KEY_END = 0x4F00,
    DOOR_KEY_PGUP = 0x4900,
    DOOR_KEY_PGDN = 0x5100,
    DOOR_KEY_INS = 0x5200,
    DOOR_KEY_DEL = 0x5300,
    DOOR_KEY_SHIFT_TAB = 0x0F00,

    DOOR_KEY_F1 = 0x3B00,
    DOOR_KEY_F2 = 0x3C00,
    DOOR_KEY_F3 = 0x3D00,
    DOOR_KEY_F4 = 0x3E00,
    DOOR_KEY_F5 = 0x3F00,
    DOOR_KEY_F6 = 0x4000,
    DOOR_KEY_F7 = 0x4100,
    DOOR_KEY_F8 = 0x4200,
    DOOR_KEY_F9 = 0x4300,
    DOOR_KEY_F10 = 0x4400,
    DOOR_KEY_F11 = 0x8500,
    DOOR_KEY_F12 = 0x8600,
    DOOR_KEY_SHIFT_F1 = 0x5400,  // Shift-F2 to Shift-F10 follow: 0x5500 ... 0x5D00
    DOOR_KEY_CTRL_F1 = 0x5E00,   // Ctrl-F2 to Ctrl-F10: 0x5F00 ... 0x6700
    DOOR_KEY_ALT_F1 = 0x6800,    // Alt-F2 to Alt-F10: 0x6900 ... 0x7100

    DOOR_KEY_ALT_A = 0x1E00,
    DOOR_KEY_ALT_B = 0x3000,
    DOOR_KEY_ALT_C = 0x2E00,
    DOOR_KEY_ALT_D = 0x2000,
    DOOR_KEY_ALT_E = 0x1200,
    DOOR_KEY_ALT_F = 0x2100,
    DOOR_KEY_ALT_G = 0x2200,
    DOOR_KEY_ALT_H = 0x2300,
    DOOR_KEY_ALT_I = 0x1700,
    DOOR_KEY_ALT_J = 0x2400,
    DOOR_KEY_ALT_K = 0x2500,
    DOOR_KEY_ALT_L = 0x2600,
    DOOR_KEY_ALT_M = 0x3200,
    DOOR_KEY_ALT_N = 0x3100,
    DOOR_KEY_ALT_O = 0x1800,
    DOOR_KEY_ALT_P = 0x1900,
    DOOR_KEY_ALT_Q = 0x1000,
    DOOR_KEY_ALT_R = 0x1300,
    DOOR_KEY_ALT_S = 0x1F00,
    DOOR_KEY_ALT_T = 0x1400,
    DOOR_KEY_ALT_U = 0x1600,
    DOOR_KEY_ALT_V = 0x2F00,
    DOOR_KEY_ALT_W = 0x1100,
    DOOR_KEY_ALT_X = 0x2D00,
    DOOR_KEY_ALT_Y = 0x1500,
    DOOR_KEY_ALT_Z = 0x2C00,
} DoorKey;

// True when key code `code` is an extended key (a key word with no character).
#define DOOR_KEY_IS_EXTENDED(code) (((code) & 0xFF) == 0 && (code) != 0)
// The scan code of an extended key code or a key word.
#define DOOR_KEY_SCAN(code) (((code) >> 8) & 0xFF)
// The character of a key code or a key word (0 for an extended key).
#define DOOR_KEY_CHAR(code) ((code) & 0xFF)
