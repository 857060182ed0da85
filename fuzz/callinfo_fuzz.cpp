// Fuzz target: CALLINFO.BBS read, written back and read again.
#include "fuzz/dropfile_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_text(read_callinfo, nullptr, data, size);
    return 0;
}
