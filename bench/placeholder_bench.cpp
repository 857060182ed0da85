// Benchmarks of the kit's hot paths.
#include <benchmark/benchmark.h>

#include "kit/tessaline.h"

// Copying a text into a control-block field.
static void BM_StrCopy(benchmark::State& state) {
    for (auto _ : state) {
        str_copy(door_control.user_name, "A caller with a reasonably long name");
        benchmark::DoNotOptimize(door_control.user_name);
    }
}
BENCHMARK(BM_StrCopy);
