// Display files and hot-key menus.
#include "kit/display/display_file.h"

#include <cctype>
#include <cstring>
#include <string>

#include "kit/base/control.h"
#include "kit/base/file.h"
#include "kit/base/seam.h"
#include "kit/base/timer.h"
#include "kit/display/emulator.h"
#include "kit/kernel/kernel.h"
#include "kit/kernel/mt.h"
#include "kit/line/com_port.h"
#include "kit/line/winsize.h"
#include "kit/screen/box.h"
#include "kit/term/output.h"
#include "kit/term/prompt.h"
#include "kit/term/queue.h"

namespace tessaline::detail {

namespace {

constexpr int LINE_SIZE = 256;  // a line is read in pieces of at most 255 bytes

constexpr int BLOCK_SIZE = 32 * 1024;  // lines gathered before they are drawn and sent

struct DisplayState {
    const char* menu_hot_keys = nullptr;  // keys that interrupt the file (menus only)
    char menu_key_pressed = 0;            // the hot key that interrupted it
    char line[LINE_SIZE] = {};
    char block[BLOCK_SIZE] = {};          // lines read but not yet drawn or sent
    int block_length = 0;
} display;

// One open display file: reading stops at its first Ctrl-Z, not counting
// one that is an operand of an AVATAR command (a count of 26, attribute 1Ah).
struct DisplayFile {
    FILE* file = nullptr;
    bool ended = false;
    EmuEndScan scan{};
};

// Reads the next piece of a line: up to 255 bytes, ending after a line
// feed. Returns its length; 0 at the end of the file.
int read_line(DisplayFile& f, char* line) {
    if (f.file == nullptr || f.ended) return 0;
    int length = 0;
    while (length < LINE_SIZE - 1) {
        int ch = getc_unlocked(f.file);  // one reader per file: no stream lock per byte
        // Text bytes between sequences cannot end the file: not scanned.
        bool scanned = ch < 0x20 || !emu_scan_in_text(&f.scan);
        if (ch == EOF || (scanned && emu_scan_end(&f.scan, static_cast<uint8_t>(ch)))) {
            f.ended = true;
            break;
        }
        line[length++] = static_cast<char>(ch);
        if (ch == '\n') break;
    }
    line[length] = '\0';
    return length;
}

// Closes a display file.
void close_file(DisplayFile& f) {
    if (f.file) fclose(f.file);
    f = DisplayFile{};
}

// Draws a piece on the local screen only.
void draw_local(const char* line, int length) {
    emu_write_bytes(line, static_cast<uint32_t>(length), false);
}

// Sends a piece to the caller only.
void send_remote(const char* line, int length) {
    door_disp(line, static_cast<int16_t>(length), 0);
}

// How the lines of the main file are shown.
enum ShowMode { SHOW_REMOTE_ONLY, SHOW_CODES_OFF, SHOW_EMULATED };

// Draws and sends the gathered lines as one piece.
void flush_block(ShowMode mode) {
    int length = display.block_length;
    display.block_length = 0;
    if (length == 0) return;
    const char* bytes = display.block;
    switch (mode) {
    case SHOW_REMOTE_ONLY:
        for (int done = 0; done < length;) {  // door_disp takes at most 32767 bytes
            int piece = length - done < 32767 ? length - done : 32767;
            send_remote(bytes + done, piece);
            done += piece;
        }
        break;
    case SHOW_CODES_OFF:
        draw_local(bytes, length);
        for (int done = 0; done < length;) {
            int piece = length - done < 32767 ? length - done : 32767;
            send_remote(bytes + done, piece);
            done += piece;
        }
        break;
    case SHOW_EMULATED:
        emu_write_bytes(bytes, static_cast<uint32_t>(length), true);
        break;
    }
}

// Gathers a line, drawing and sending what was gathered when it is full.
void gather_line(ShowMode mode, const char* line, int length) {
    if (display.block_length + length > BLOCK_SIZE) flush_block(mode);
    memcpy(display.block + display.block_length, line, static_cast<size_t>(length));
    display.block_length += length;
}

// Lower-cases a byte.
char lower(char ch) {
    return static_cast<char>(tolower(static_cast<unsigned char>(ch)));
}

// Takes every waiting key; true when one is a menu hot key (remembered).
bool hot_key_pressed() {
    if (display.menu_hot_keys == nullptr) return false;
    for (;;) {
        char key = queue_get_char(false);
        if (key == 0) return false;
        for (const char* k = display.menu_hot_keys; *k; ++k) {
            if (lower(*k) == lower(key)) {
                display.menu_key_pressed = *k;
                return true;
            }
        }
    }
}

// Upper-cased copy of a name.
std::string upper(const char* name) {
    std::string s(name);
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// Extension of each search level.
constexpr const char* level_extension[5] = {"", ".ASC", ".ANS", ".AVT", ".RIP"};

// True when the caller's terminal can show that level.
bool level_usable(int level) {
    switch (level) {
    case DISPLAY_RIP: return door_control.user_rip;
    case DISPLAY_AVT: return door_control.user_avatar;
    case DISPLAY_ANS: return door_control.user_ansi;
    default: return true;
    }
}

// A display file being sent: the file, a RIP file's companion drawn on
// the local screen in its place, and how the lines are shown and paused.
struct Sending {
    DisplayFile main_file;
    DisplayFile companion;
    bool pausing = door_control.page_pausing;
    bool show_locally = true;
    int counter = 2;  // lines on the screen since the last pause
    ShowMode mode = SHOW_EMULATED;
};

// Opens the file `name` names: that file when it has an extension, else
// the best one the caller's terminal shows, with a RIP file's companion.
// A RIP file pauses nowhere and, without a companion, shows nothing
// locally. False when there is no such file.
bool open_sending(const char* name, Sending& s) {
    if (strchr(name, '.')) {
        s.main_file.file = display_open(name);
        if (s.main_file.file == nullptr) return false;
        if (upper(name).find(".RIP") != std::string::npos) {
            s.pausing = false;
            s.show_locally = false;
        }
        return true;
    }
    int16_t level = DISPLAY_RIP;
    s.main_file.file = find_display_file(name, &level);
    if (s.main_file.file == nullptr) return false;
    if (level == DISPLAY_RIP) {
        s.pausing = false;
        int16_t companion_level = DISPLAY_AVT;
        s.companion.file = find_display_file(name, &companion_level);
        if (s.companion.file == nullptr) s.show_locally = false;
    }
    return true;
}

// The local pop-up that says a file the local screen does not show is
// being sent.
ScrBox* sending_popup(const char* name) {
    std::string text = std::string(door_control.sending_rip_text ? door_control.sending_rip_text : "") + name;
    if (text.size() > 73) text.resize(73);
    return scr_popup(text.c_str());
}

// Between blocks: sends what was gathered, runs the kernel pass (the timer
// then counts to the next) and takes the keys that stop or pause the file.
// True when a hot key or the stop key stops it, or the session ended.
bool look_between_blocks(ShowMode mode, Timer* look) {
    flush_block(mode);
    door_kernel();
    if (!kit_state.kit_initialised) return true;  // the pass ended the session (`exit_returns`)
    timer_start(look, TIMER_TICK_MS);
    if (hot_key_pressed()) return true;
    char stop_key = kern_take_display_stop_key();
    if (stop_key == 'p' && door_control.display_pause_allowed) {
        door_clear_keybuffer();
        door_get_key_code(true);
        return !kit_state.kit_initialised;
    }
    return stop_key == 's' && door_control.display_stop_allowed;
}

// A screen's end with pausing on: the page prompt, after what was gathered
// has gone. True when the caller stopped the file there.
bool page_pause(Sending& s) {
    flush_block(s.mode);
    uint8_t pause_flag = s.pausing ? 1 : 0;
    bool stop = door_page_pause(&pause_flag);
    s.pausing = pause_flag != 0;
    if (!stop) s.counter = 2;
    return stop;
}

// A page pause is due: a window size asked of the caller that has not come
// yet may move it, so what was gathered goes out and the size is waited
// for (bounded; kit/line/winsize.h), the kernel running meanwhile.
void await_window_size(ShowMode mode) {
    uint64_t until = 0;
    if (!winsize_awaited(&until)) return;
    flush_block(mode);
    do {
        mt_yield_until(until, true);
        door_kernel();
        if (!kit_state.kit_initialised) return;  // the pass ended the session (`exit_returns`)
    } while (winsize_awaited(&until));
}

// A RIP line goes to the caller and the companion's next line onto the
// local screen. False once the companion has ended: the rest of the RIP
// file has then gone to the caller without further checks.
bool send_beside_companion(Sending& s, char* line, int length) {
    send_remote(line, length);
    char piece[LINE_SIZE];
    int n = read_line(s.companion, piece);
    if (n > 0) {
        draw_local(piece, n);
        return true;
    }
    while ((length = read_line(s.main_file, line)) > 0) send_remote(line, length);
    return false;
}

// Sends the file's lines until it ends or is stopped; true when a key
// stopped it (what was gathered and not sent is then to be dropped).
bool send_lines(Sending& s) {
    char* line = display.line;
    display.block_length = 0;
    // Lines are gathered and shown in blocks; the kernel pass between them
    // (which looks at the connection and the keyboard) runs first and then
    // once a clock tick has passed, so streaming a file costs no system
    // calls beyond its sends while nothing is typed.
    Timer look{};
    bool look_now = true;
    for (;;) {
        if (look_now || timer_elapsed(&look)) {
            look_now = false;
            if (look_between_blocks(s.mode, &look)) return true;
        }
        int length = read_line(s.main_file, line);
        if (length == 0) {
            flush_block(s.mode);
            char piece[LINE_SIZE];
            int n;
            if (s.companion.file)
                while ((n = read_line(s.companion, piece)) > 0) draw_local(piece, n);
            return false;
        }
        char last = line[length - 1];
        if (last == '\r' || last == '\n') {
            ++s.counter;
            if (s.counter >= door_control.screen_length && s.pausing) await_window_size(s.mode);
            if (s.counter >= door_control.screen_length && s.pausing) {
                if (page_pause(s)) return false;
                look_now = true;  // the prompt ran kernel passes of its own: look again at once
            }
        }
        if (s.show_locally && s.companion.file) {
            if (!send_beside_companion(s, line, length)) return false;
            look_now = true;  // a RIP screen with its companion goes line by line
        } else {
            gather_line(s.mode, line, length);
        }
    }
}

// Waits in kernel passes until the port has sent everything.
void wait_sent() {
    if (door_control.baud == 0 || !kit_state.port) return;
    for (;;) {
        int16_t pending = 0;
        com_tx_pending(kit_state.port, &pending);
        if (pending == 0) return;
        door_kernel();
        door_sleep(0);
    }
}

}  // namespace

FILE* display_open(const char* path) {
    FILE* f = fopen(path, "rb");
    if (f) return f;
    char real[1024];
    if (file_resolve(path, real, sizeof real)) return fopen(real, "rb");
    return nullptr;
}

FILE* find_display_file(const char* base, int16_t* level) {
    while (*level > 0) {
        if (level_usable(*level)) {
            std::string name = std::string(base) + level_extension[*level];
            FILE* f = display_open(name.c_str());
            if (f) return f;
        }
        --*level;
    }
    return nullptr;
}

extern "C" TESSALINE_API bool door_send_file(const char* name) {
    if (!kit_start()) return false;
    if (name == nullptr) {
        kit_error(DOOR_ERROR_BAD_ARGUMENT);
        return false;
    }
    Sending sending;
    if (!open_sending(name, sending)) {
        kit_error(DOOR_ERROR_NO_FILE);
        return false;
    }
    emu_reset();
    kern_take_display_stop_key();
    ScrBox* popup = sending.show_locally ? nullptr : sending_popup(name);
    sending.mode = !sending.show_locally           ? SHOW_REMOTE_ONLY
                   : door_control.display_codes_off ? SHOW_CODES_OFF
                                                    : SHOW_EMULATED;
    const bool abort = send_lines(sending);
    if (abort) display.block_length = 0;  // not yet sent: dropped with the rest
    flush_block(sending.mode);
    if (abort && door_control.baud != 0 && kit_state.port) com_purge_output(kit_state.port);
    close_file(sending.main_file);
    close_file(sending.companion);
    if (!sending.show_locally) {
        wait_sent();
        if (popup) scr_popup_close(popup);
    }
    return true;
}

extern "C" TESSALINE_API char door_hotkey_menu(const char* name, const char* hot_keys, bool wait) {
    if (!kit_start()) return 0;
    if (name == nullptr || hot_keys == nullptr || (wait && hot_keys[0] == '\0')) {
        kit_error(DOOR_ERROR_BAD_ARGUMENT);
        return 0;
    }
    display.menu_hot_keys = hot_keys;
    display.menu_key_pressed = 0;
    bool sent = door_send_file(name);
    display.menu_hot_keys = nullptr;
    if (!sent || !kit_state.kit_initialised) return 0;
    if (display.menu_key_pressed) return display.menu_key_pressed;
    if (!wait) return 0;
    char key = door_get_answer(hot_keys);
    if (door_control.baud != 0 && kit_state.port) com_purge_output(kit_state.port);
    return key;
}

void display_reset() {
    display = DisplayState{};
}

}  // namespace tessaline::detail
