// The local keyboard: the key buffer over the key decoder.
#include "kit/kernel/kbd.h"

#include <cstring>

#include "kit/base/timer.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

// The sysop's profile of the key decoder.
int kbd_decode(KbdDecoder* decoder, uint8_t byte, KbdKey out[KBD_KEYS_PER_STEP]) {
    return keydec_feed(decoder, byte, out);
}

bool kbd_decode_pending(const KbdDecoder* decoder) {
    return keydec_pending(decoder);
}

int kbd_decode_force(KbdDecoder* decoder, KbdKey out[KBD_KEYS_PER_STEP]) {
    return keydec_force(decoder, out);
}

// The key buffer above the decoder.

constexpr int KBD_BUFFER_SIZE = 32;

static struct KbdState {
    KbdDecoder decoder;
    KbdKey keys[KBD_BUFFER_SIZE];  // decoded keys not yet read
    uint8_t head;
    uint8_t count;
    uint8_t shift;       // shift state of the key last read
    Timer escape_timer;  // runs while the decoder waits for the rest of a sequence
    bool console_gone;   // the terminal reported end of input: it is not read again
    bool console_held;   // bytes may wait in the terminal: the buffer had no room for them
} kbd;

// Empties the decoder and the key buffer.
void kbd_reset() {
    kbd = KbdState{};
}

// Appends decoded keys; a full buffer drops the newest (reads take only
// what fits, so only a forced escape sequence could meet a full buffer).
static int kbd_store(const KbdKey* keys, int n) {
    for (int i = 0; i < n; i++) {
        if (kbd.count == KBD_BUFFER_SIZE) return i;
        kbd.keys[(kbd.head + kbd.count) % KBD_BUFFER_SIZE] = keys[i];
        kbd.count++;
    }
    return n;
}

// Decodes raw bytes; a sequence left open starts (or restarts) its timeout.
void kbd_feed(const uint8_t* bytes, size_t count) {
    KbdKey out[KBD_KEYS_PER_STEP];
    for (size_t i = 0; i < count; i++) kbd_store(out, kbd_decode(&kbd.decoder, bytes[i], out));
    if (count > 0 && kbd_decode_pending(&kbd.decoder)) timer_start(&kbd.escape_timer, KBD_ESCAPE_MS);
}

// Keys decoded elsewhere (a sysop console) join the buffer while it has room.
int kbd_push(const KbdKey* keys, int count) {
    return kbd_store(keys, count);
}

// Reads from the console only as many bytes as the buffer surely has room
// for (one byte finishes at most KBD_KEYS_PER_STEP keys): the rest waits
// in the terminal, never thrown away. Then answers whether a key waits. An
// unfinished sequence whose timeout has run out is forced out first.
bool kbd_key_waiting() {
    if (host.console != nullptr && !kbd.console_gone) {
        uint8_t bytes[64];
        kbd.console_held = false;
        for (;;) {
            size_t room = static_cast<size_t>(KBD_BUFFER_SIZE - kbd.count) / KBD_KEYS_PER_STEP;
            if (room == 0) {
                kbd.console_held = true;
                break;
            }
            long n = host.console->read(bytes, room < sizeof bytes ? room : sizeof bytes);
            if (n < 0) kbd.console_gone = true;
            if (n <= 0) break;
            kbd_feed(bytes, static_cast<size_t>(n));
        }
    }
    if (kbd_decode_pending(&kbd.decoder) && timer_elapsed(&kbd.escape_timer)) {
        KbdKey out[KBD_KEYS_PER_STEP];
        kbd_store(out, kbd_decode_force(&kbd.decoder, out));
    }
    return kbd.count > 0;
}

// Takes the oldest key.
uint16_t kbd_read_key() {
    if (kbd.count == 0) return 0;
    KbdKey k = kbd.keys[kbd.head];
    kbd.head = static_cast<uint8_t>((kbd.head + 1) % KBD_BUFFER_SIZE);
    kbd.count--;
    kbd.shift = k.shift;
    return k.word;
}

// Whether decoded keys wait in the buffer (the console is not read).
bool kbd_keys_buffered() {
    return kbd.count > 0;
}

// Whether part of an escape sequence waits for the rest (or its time-out).
bool kbd_sequence_pending() {
    return kbd_decode_pending(&kbd.decoder);
}

// Whether bytes may still wait in the terminal because the buffer was full.
bool kbd_console_held() {
    return kbd.console_held;
}

// Whether the local terminal has gone (its input ended).
bool kbd_console_gone() {
    return kbd.console_gone;
}

// Shift state of the key last read.
uint8_t kbd_shift_state() {
    return kbd.shift;
}

}  // namespace tessaline::detail
