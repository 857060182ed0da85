// Benchmarks of the local screen's writer and the console renderer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "kit/tessaline.h"
#include "kit/platform/console.h"
#include "kit/platform/host.h"

// Text with line ends, as a display file or menu reaches the local screen.
static void BM_ScrWriteText(benchmark::State& state) {
    kit_reset();
    host.console = &console_headless_ops;
    scr_init();
    scr_window(1, 1, 80, 23);
    std::vector<char> text;
    const char line[] = "The quick brown fox jumps over the lazy dog; 0123456789 and a tab\there.\r\n";
    while (text.size() + sizeof line < 4096) text.insert(text.end(), line, line + sizeof line - 1);
    for (auto _ : state) {
        scr_write(text.data(), static_cast<uint16_t>(text.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    scr_shutdown();
}
BENCHMARK(BM_ScrWriteText);

// Single characters, as door_putch echoes them.
static void BM_ScrPutch(benchmark::State& state) {
    kit_reset();
    host.console = &console_headless_ops;
    scr_init();
    uint8_t ch = 'a';
    for (auto _ : state) {
        scr_putch(ch);
        ch = ch == 'z' ? 'a' : static_cast<uint8_t>(ch + 1);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()));
    scr_shutdown();
}
BENCHMARK(BM_ScrPutch);

// A repaint of a screen where one row in five changed since the last one.
static void BM_ConsoleRenderPartial(benchmark::State& state) {
    uint8_t cells[CONSOLE_CELL_BYTES];
    for (int i = 0; i < 2000; i++) cells[i * 2] = static_cast<uint8_t>('A' + i % 26), cells[i * 2 + 1] = 0x1E;
    ConsoleView view;
    std::vector<char> out(CONSOLE_RENDER_MAX);
    console_render(&view, cells, 0, 0, true, out.data(), out.size());
    uint8_t flip = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        flip ^= 0x01;
        for (int row = 0; row < 25; row += 5)
            for (int col = 0; col < 80; col++) cells[(row * 80 + col) * 2 + 1] = static_cast<uint8_t>(0x1E ^ flip);
        bytes += console_render(&view, cells, 0, 0, true, out.data(), out.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ConsoleRenderPartial);
