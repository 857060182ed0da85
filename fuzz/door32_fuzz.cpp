// Fuzz target: DOOR32.SYS read (it is never written back).
#include "fuzz/dropfile_fuzz.h"
#include "kit/tessaline.h"
#include "kit/dropfile/dropfile_door32.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_text(read_door32, nullptr, data, size);
    return 0;
}
