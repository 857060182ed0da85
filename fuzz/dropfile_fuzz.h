// The harness shared by the fuzz targets of the drop-file readers (one
// target per format, fuzz/<format>_fuzz.cpp): the input is the file's
// contents. A text file that reads is written back and read again; an
// EXITINFO.BBS that reads is written back twice, and the second write-back
// must not change a byte. Every text field must stay inside its field.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "kit/tessaline.h"
#include "kit/base/control.h"
#include "kit/start/kit_reset.h"
#include "kit/dropfile/dropfile.h"
#include "kit/dropfile/dropfile_text.h"
#include "kit/dropfile/exitinfo.h"
#include "kit/platform/host.h"

namespace {

struct Harness {
    bool ready = false;
    std::string dir;
    std::string text_out;
    std::string exitinfo;
};
Harness harness;

// A scratch directory of this process for the files the targets write.
void prepare() {
    if (harness.ready) return;
    char pattern[] = "/tmp/dropfile-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    harness.dir = pattern;
    harness.text_out = harness.dir + "/OUT";
    harness.exitinfo = harness.dir + "/EXITINFO.BBS";
    harness.ready = true;
}

// Every text field must still end inside itself.
void check_texts() {
    const DoorControl& c = door_control;
    const struct {
        const char* p;
        size_t n;
    } fields[] = {
        {c.system_name, sizeof c.system_name}, {c.sysop_name, sizeof c.sysop_name},
        {c.user_name, sizeof c.user_name},     {c.location, sizeof c.location},
        {c.user_password, sizeof c.user_password}, {c.voice_phone, sizeof c.voice_phone},
        {c.data_phone, sizeof c.data_phone},   {c.user_alias, sizeof c.user_alias},
        {c.user_comment, sizeof c.user_comment}, {c.login_time, sizeof c.login_time},
        {c.last_call_date, sizeof c.last_call_date}, {c.event_time, sizeof c.event_time},
        {c.call_sign, sizeof c.call_sign},     {c.chat_reason, sizeof c.chat_reason},
        {c.last_caller, sizeof c.last_caller}, {c.xi_text_2, sizeof c.xi_text_2},
    };
    for (const auto& f : fields)
        if (memchr(f.p, '\0', f.n) == nullptr) abort();
    for (const auto& e : c.xi_entries)
        if (memchr(e, '\0', sizeof e) == nullptr) abort();
}

std::string read_all(const std::string& path) {
    std::string out;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    fclose(f);
    return out;
}

void write_all(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) abort();
    if (size > 0) fwrite(data, 1, size, f);
    fclose(f);
}

using Reader = bool (*)(FILE*);
using Writer = bool (*)(const char*);

// Reads the bytes as a text drop file; writes back and reads again.
void text_round(Reader reader, Writer writer, const uint8_t* data, size_t size) {
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (f == nullptr) return;  // fmemopen refuses an empty buffer on some systems
    bool ok = reader(f);
    fclose(f);
    check_texts();
    if (!ok || writer == nullptr) return;
    if (!writer(harness.text_out.c_str())) abort();
    f = fopen(harness.text_out.c_str(), "rb");
    if (f == nullptr) abort();
    reader(f);
    fclose(f);
    check_texts();
}

// Reads the bytes as EXITINFO.BBS; the write-back of what was read back
// again must be the same bytes.
void exitinfo_round(const uint8_t* data, size_t size) {
    write_all(harness.exitinfo, data, size);
    str_copy(dropfile.drop_file_dir, (harness.dir + "/").c_str(), sizeof dropfile.drop_file_dir);
    door_control.info_type = INFO_NONE;
    read_exit_info();
    check_texts();
    if (door_control.info_type == INFO_NONE) return;
    // No minutes taken: time left unchanged and no time elapsed.
    kit_state.initial_time_left = door_control.time_left;
    kit_state.door_start_time = host.clock->now();
    if (!write_exit_info(false)) abort();
    std::string once = read_all(harness.exitinfo);
    kit_reset();
    str_copy(dropfile.drop_file_dir, (harness.dir + "/").c_str(), sizeof dropfile.drop_file_dir);
    door_control.info_type = INFO_NONE;
    read_exit_info();
    kit_state.initial_time_left = door_control.time_left;
    kit_state.door_start_time = host.clock->now();
    if (!write_exit_info(false)) abort();
    if (read_all(harness.exitinfo) != once) abort();
}

// One input through a text reader (writer null: read only).
[[maybe_unused]] void fuzz_text(Reader reader, Writer writer, const uint8_t* data, size_t size) {
    prepare();
    kit_reset();
    text_round(reader, writer, data, size);
    kit_reset();
}

// One input as EXITINFO.BBS.
[[maybe_unused]] void fuzz_exitinfo(const uint8_t* data, size_t size) {
    prepare();
    kit_reset();
    exitinfo_round(data, size);
    kit_reset();
}

}  // namespace
