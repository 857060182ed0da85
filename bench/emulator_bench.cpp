// Throughput of the local terminal emulator drawing the real screens of
// the art fixtures (tests/fixtures/art), and of libvterm drawing the same bytes (when it is
// installed), with the ratio of the two measured in the same run.
//
// Each file is drawn as a display file is: from a fresh interpreter, up to
// the Ctrl-Z that ends it. libvterm gets the same bytes as 8-bit text (no UTF-8)
// on its 80 x 25 screen layer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_art.h"
#include "kit/display/emulator.h"
#include "kit/platform/console.h"
#include "kit/platform/host.h"
#include "kit/screen/screen.h"
#include "kit/tessaline.h"

#ifdef HAVE_LIBVTERM
#include <vterm.h>
#endif

namespace {

// The art files, each cut at the Ctrl-Z that ends it.
struct Art {
    std::vector<std::string> screens;
    int64_t bytes = 0;
};

// Reads every display file of the art fixtures.
Art load_art() {
    Art art;
    for (std::string& bytes : bench_art_screens()) {
        art.bytes += static_cast<int64_t>(bytes.size());
        art.screens.push_back(std::move(bytes));
    }
    return art;
}

// A kit with the local screen in memory only, display codes off.
void emulator_kit() {
    kit_reset();
    host.console = &console_headless_ops;
    kit_state.kit_initialised = true;
    door_control.display_codes_off = true;
    scr_init();
}

// Draws every screen once through the emulator.
void emulator_pass(const Art& art) {
    for (const std::string& s : art.screens) {
        scr_set_attrib(7);
        scr_clear();
        emu_reset();
        emu_write_bytes(s.data(), static_cast<uint32_t>(s.size()), false);
    }
    benchmark::DoNotOptimize(scr_image()[0]);
}

#ifdef HAVE_LIBVTERM
// Draws every screen once through libvterm's screen layer.
void vterm_pass(VTerm* vt, VTermScreen* screen, const Art& art) {
    for (const std::string& s : art.screens) {
        vterm_screen_reset(screen, 1);
        vterm_input_write(vt, s.data(), s.size());
    }
    VTermScreenCell cell;
    vterm_screen_get_cell(screen, VTermPos{0, 0}, &cell);
    benchmark::DoNotOptimize(cell.chars[0]);
}

// A libvterm terminal of 80 x 25 taking 8-bit text.
VTerm* vterm_open(VTermScreen** screen) {
    VTerm* vt = vterm_new(25, 80);
    vterm_set_utf8(vt, 0);
    *screen = vterm_obtain_screen(vt);
    vterm_screen_reset(*screen, 1);
    return vt;
}
#endif

}  // namespace

// The emulator alone, in MB/s of display-file bytes.
static void BM_EmulatorArt(benchmark::State& state) {
    Art art = load_art();
    if (art.bytes == 0) {
        state.SkipWithError("no art files");
        return;
    }
    emulator_kit();
    for (auto _ : state) emulator_pass(art);
    state.SetBytesProcessed(state.iterations() * art.bytes);
    scr_shutdown();
}
BENCHMARK(BM_EmulatorArt);

#ifdef HAVE_LIBVTERM
// libvterm alone on the same bytes.
static void BM_LibvtermArt(benchmark::State& state) {
    Art art = load_art();
    if (art.bytes == 0) {
        state.SkipWithError("no art files");
        return;
    }
    VTermScreen* screen = nullptr;
    VTerm* vt = vterm_open(&screen);
    for (auto _ : state) vterm_pass(vt, screen, art);
    state.SetBytesProcessed(state.iterations() * art.bytes);
    vterm_free(vt);
}
BENCHMARK(BM_LibvtermArt);

// Both in turn in every iteration (the emulator's time is the iteration's
// time); the counters give each one's MB/s and emulator_vs_libvterm, the
// emulator's speed over libvterm's (above 1: the emulator is faster).
static void BM_EmulatorVsLibvterm(benchmark::State& state) {
    Art art = load_art();
    if (art.bytes == 0) {
        state.SkipWithError("no art files");
        return;
    }
    emulator_kit();
    VTermScreen* screen = nullptr;
    VTerm* vt = vterm_open(&screen);
    double emulator_seconds = 0, vterm_seconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        emulator_pass(art);
        auto t1 = std::chrono::steady_clock::now();
        vterm_pass(vt, screen, art);
        auto t2 = std::chrono::steady_clock::now();
        double e = std::chrono::duration<double>(t1 - t0).count();
        emulator_seconds += e;
        vterm_seconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(e);
    }
    double megabytes = static_cast<double>(state.iterations()) * static_cast<double>(art.bytes) / 1e6;
    state.counters["emulator_MBps"] = megabytes / emulator_seconds;
    state.counters["libvterm_MBps"] = megabytes / vterm_seconds;
    state.counters["emulator_vs_libvterm"] = vterm_seconds / emulator_seconds;
    state.SetBytesProcessed(state.iterations() * art.bytes);
    vterm_free(vt);
    scr_shutdown();
}
BENCHMARK(BM_EmulatorVsLibvterm)->UseManualTime();
#endif
