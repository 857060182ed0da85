// Fuzz target: the configuration reader with a custom drop file.
// The input up to its first NUL byte is the configuration file; what follows
// is the custom drop file "C.DAT" that its "CustomFileName" lines may name.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/config/config.h"
#include "kit/config/keywords.h"
#include "kit/term/format.h"
#include "kit/tessaline.h"

namespace {

// The private scratch directory each input runs in, and the directory the
// fuzzer was started in: every input returns there, so that the fuzzer can
// still read and write its corpus by the relative path it was given.
struct ScratchState {
    char scratch[64];
    char start[4096];
};
ScratchState scratch_state;

// Moves into the scratch directory, made once per process.
void enter_scratch_dir() {
    ScratchState& s = scratch_state;
    if (s.scratch[0] == '\0') {
        if (getcwd(s.start, sizeof s.start) == nullptr) abort();
        strcpy(s.scratch, "/tmp/quib-config-fuzz-XXXXXX");
        if (mkdtemp(s.scratch) == nullptr) abort();
    }
    if (chdir(s.scratch) != 0) abort();
}

// Back to the directory the fuzzer was started in.
void leave_scratch_dir() {
    if (chdir(scratch_state.start) != 0) abort();
}

// Writes bytes to a file in the current directory.
void write_file(const char* name, const uint8_t* data, size_t size) {
    FILE* f = fopen(name, "wb");
    if (f == nullptr) abort();
    if (size > 0 && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
}

// The application's hook: both texts must be whole NUL-terminated strings.
void line_hook(char* keyword, char* value) {
    volatile size_t n = strlen(keyword) + strlen(value);
    (void)n;
}

// Every text field of the control block must still end within its array.
void check_texts() {
    const DoorControl& dc = door_control;
    if (strnlen(dc.info_path, sizeof dc.info_path) == sizeof dc.info_path ||
        strnlen(dc.user_name, sizeof dc.user_name) == sizeof dc.user_name ||
        strnlen(dc.user_alias, sizeof dc.user_alias) == sizeof dc.user_alias ||
        strnlen(dc.location, sizeof dc.location) == sizeof dc.location ||
        strnlen(dc.sysop_name, sizeof dc.sysop_name) == sizeof dc.sysop_name ||
        strnlen(dc.system_name, sizeof dc.system_name) == sizeof dc.system_name ||
        strnlen(dc.log_file_name, sizeof dc.log_file_name) == sizeof dc.log_file_name ||
        strnlen(dc.swap_dir, sizeof dc.swap_dir) == sizeof dc.swap_dir ||
        strnlen(dc.dtr_disable_string, sizeof dc.dtr_disable_string) == sizeof dc.dtr_disable_string ||
        strnlen(kit_state.personality_name, sizeof kit_state.personality_name) ==
            sizeof kit_state.personality_name)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    enter_scratch_dir();
    kit_reset();
    for (int i = 0; i < CONFIG_KEYWORD_COUNT; ++i)
        str_copy(door_control.config_keywords[i], config_keyword_names[i]);
    for (int i = 0; i < CUSTOM_LINE_KEYWORD_COUNT; ++i)
        str_copy(door_control.custom_line_keywords[i], custom_line_type_names[i]);
    for (int i = 0; i < COLOUR_NAME_COUNT; ++i)
        str_copy(door_control.colour_names[i], format_colour_words[i]);
    door_control.config_line_hook = line_hook;

    const uint8_t* nul = static_cast<const uint8_t*>(memchr(data, 0, size));
    size_t config_size = nul != nullptr ? static_cast<size_t>(nul - data) : size;
    write_file("door.cfg", data, config_size);
    if (nul != nullptr)
        write_file("C.DAT", nul + 1, size - config_size - 1);
    else
        unlink("C.DAT");

    FILE* f = fopen("door.cfg", "r");
    if (f == nullptr) abort();
    config_read_stream(f);
    fclose(f);
    check_texts();

    free(kit_state.saved_directory);
    kit_state.saved_directory = nullptr;
    leave_scratch_dir();
    return 0;
}
