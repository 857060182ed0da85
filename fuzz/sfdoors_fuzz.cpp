// Fuzz target: SFDOORS.DAT read, written back and read again.
#include "fuzz/dropfile_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_text(read_sfdoors, write_sfdoors, data, size);
    return 0;
}
