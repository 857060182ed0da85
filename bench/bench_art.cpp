// Reading the art fixtures for the benchmarks.
#include "bench/bench_art.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kit/tessaline.h"
#include "kit/display/emulator.h"

// Loads the art fixtures and strings them into one large display file. bench_art_file repeats the
// screens from bench_art_screens and appends bench_art_end, the text a reader waits for to know
// that everything has arrived. A missing fixture directory gives no screens, and then a file of
// the mark alone.
std::vector<std::string> bench_art_screens() {
    std::vector<std::filesystem::path> paths;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(FIXTURE_DIR) + "/art", error))
        if (entry.is_regular_file() && entry.path().extension() != ".md") paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> screens;
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EmuEndScan scan{};
        // The scan state carries over from byte to byte and starts anew for each file; resize(i)
        // drops the byte that completed the end as well.
        for (size_t i = 0; i < bytes.size(); ++i)
            if (emu_scan_end(&scan, static_cast<uint8_t>(bytes[i]))) {
                bytes.resize(i);
                break;
            }
        screens.push_back(std::move(bytes));
    }
    return screens;
}

const char bench_art_end[] = "\x1b[0m-- end of the benchmark art --";

std::string bench_art_file() {
    std::string one_pass;
    for (const std::string& bytes : bench_art_screens()) one_pass += bytes + "\x1b[0m\r\n";
    // Whole passes only, so the size may run past 3145728 bytes by less than one pass; without the
    // empty check, no fixtures would mean an endless loop.
    std::string art;
    while (!one_pass.empty() && art.size() < 3u * 1024 * 1024) art += one_pass;
    return art + bench_art_end;
}
