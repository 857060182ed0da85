// Fuzz target: the local terminal emulator, fed the input in pieces of
// varying length so that every kind of sequence gets cut between calls.
// The pieces come from a generator seeded with a hash of the input, so a
// display file replays as it is and a mutation also moves the cuts. The
// low bit of the hash draws on a full 80 x 25 window or on rows 1-23 (the
// window of a display file under the status line).
//
// After every piece: the interpreter's state is within its bounds and the
// display file's end-of-file scan stands where the interpreter does, the
// cursor is inside the window, and the rows outside the window are as they
// were. The image is the silent-mode heap buffer, so the sanitizers see
// any write past it. Display codes stay off: Ctrl-A would wait for Enter
// and Ctrl-K X would end the call.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/display/emulator.h"
#include "kit/platform/console.h"
#include "kit/platform/host.h"
#include "kit/screen/screen.h"
#include "kit/tessaline.h"

namespace {

// FNV-1a over the input.
uint32_t hash_bytes(const uint8_t* data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

// xorshift32 step.
uint32_t next_random(uint32_t* state) {
    uint32_t x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return *state = x;
}

// Length of the next piece: mostly short, now and then a long one.
size_t piece_length(uint32_t* state) {
    uint32_t r = next_random(state);
    switch (r & 7) {
    case 0: return 1 + (r >> 8) % 400;
    case 1:
    case 2: return 1;
    default: return 1 + (r >> 8) % 12;
    }
}

// Fails the run.
[[noreturn]] void fail(const char* what) {
    fprintf(stderr, "emulator fuzz: %s\n", what);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kit_reset();
    host.console = &console_headless_ops;
    kit_state.kit_initialised = true;  // no start-up: the emulator alone
    door_control.silent_mode = true;   // the image on the heap
    door_control.display_codes_off = true;
    door_control.emulate_baud = false;
    if (scr_init() != 0) fail("no screen");

    uint32_t seed = hash_bytes(data, size);
    const uint8_t last_row = (seed & 1) ? 23 : 25;
    scr_window(1, 1, 80, last_row);
    // Rows below the window hold a pattern that must survive.
    uint8_t below[SCR_BYTES];
    memcpy(below, scr_image(), SCR_BYTES);
    for (int i = last_row * SCR_COLUMNS * 2; i < SCR_BYTES; ++i) below[i] = static_cast<uint8_t>(i * 7 + 1);
    uint8_t* image = const_cast<uint8_t*>(scr_image());
    memcpy(image + last_row * SCR_COLUMNS * 2, below + last_row * SCR_COLUMNS * 2,
           static_cast<size_t>(SCR_BYTES - last_row * SCR_COLUMNS * 2));
    emu_reset_all();
    emu_reset();

    EmuEndScan scan{};  // follows the same bytes
    uint32_t state = seed | 1;
    for (size_t at = 0; at < size;) {
        size_t n = piece_length(&state);
        if (n > size - at) n = size - at;
        emu_write_bytes(reinterpret_cast<const char*>(data + at), static_cast<uint32_t>(n), false);
        for (size_t i = 0; i < n; ++i) emu_scan_end(&scan, data[at + i]);
        at += n;

        if (!emu_consistent()) fail("interpreter state out of bounds");
        if (!emu_scan_matches(&scan)) fail("end-of-file scan parted from the interpreter");
        ScrTextInfo info{};
        scr_get_text_info(&info);
        if (info.left != 1 || info.top != 1 || info.right != 80 || info.bottom != last_row)
            fail("window changed");
        if (info.cursor_x < 1 || info.cursor_x > 80 || info.cursor_y < 1 || info.cursor_y > last_row)
            fail("cursor outside the window");
        if (memcmp(scr_image() + last_row * SCR_COLUMNS * 2, below + last_row * SCR_COLUMNS * 2,
                   static_cast<size_t>(SCR_BYTES - last_row * SCR_COLUMNS * 2)) != 0)
            fail("drawn outside the window");
    }
    scr_shutdown();
    return 0;
}
