// The art fixtures as the benchmarks draw them.
#pragma once

#include <string>
#include <vector>

// Every display file of tests/fixtures/art in name order, each cut at the
// Ctrl-Z that ends it, as a display file is shown.
std::vector<std::string> bench_art_screens();
// The mark after the last screen of bench_art_file().
extern const char bench_art_end[];
// About 3 MB of the screens above, each ended by a colour reset and a line
// end, then the end mark: a long display file.
std::string bench_art_file();
