// Fuzz target: DOOR.SYS read, written back and read again.
#include "fuzz/dropfile_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_text(read_door_sys, write_door_sys, data, size);
    return 0;
}
