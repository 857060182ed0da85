// Fuzz target: EXITINFO.BBS read and written back twice over the same bytes.
#include "fuzz/dropfile_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_exitinfo(data, size);
    return 0;
}
