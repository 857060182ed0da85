// Fuzz target: CHAIN.TXT read, written back and read again.
#include "fuzz/dropfile_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_text(read_chain_txt, write_chain_txt, data, size);
    return 0;
}
