// The art fixtures as the benchmarks draw them.
#pragma once

#include <string>
#include <vector>

// Every display file of tests/fixtures/art in name order, each cut at the
// Ctrl-Z that ends it, as a display file is shown.
std::vector<std::string> bench_art_screens();
