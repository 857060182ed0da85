// The serial tests' connection double.
#include "tests/support/fake_serial.h"

#include <algorithm>
#include <cstring>

#include "kit/platform/host.h"
#include "kit/tessaline.h"

namespace fake_serial {
namespace {

// Acts as a caller's connection in memory, with CTS, carrier and write size under the test's
// control. install() resets the shared state and points host.link at the table; fed bytes go out
// through do_read, and do_write collects what the kit sends.
struct State {
    std::string input;
    std::string output;
    bool cts = true;
    bool carrier = true;
    size_t write_limit = 0;
    bool dtr = true;
    bool rts = true;
    int opens = 0;
    bool fail_open = false;
} state;

long do_read(uint8_t* buffer, size_t size) {
    // Bytes fed before the carrier dropped are still delivered; the loss shows as -1 only once the
    // queue is empty.
    if (state.input.empty()) return state.carrier ? 0 : -1;
    size_t n = std::min(size, state.input.size());
    memcpy(buffer, state.input.data(), n);
    state.input.erase(0, n);
    return static_cast<long>(n);
}
long do_write(const uint8_t* bytes, size_t size) {
    if (!state.carrier) return -1;
    // With a limit of 4, a write of 10 bytes takes 4 and returns 4, leaving the other 6 for the
    // writer to offer again.
    if (state.write_limit) size = std::min(size, state.write_limit);
    state.output.append(reinterpret_cast<const char*>(bytes), size);
    return static_cast<long>(size);
}
bool do_carrier() { return state.carrier; }
long do_pending() { return 0; }
void do_set_dtr(bool on) { state.dtr = on; }
void do_purge_input() { state.input.clear(); }
void do_purge_output() {}
int do_fd() { return -1; }
int do_open(const LinkSpec*) {
    // Counted before the outcome, so failed opens are included.
    state.opens++;
    return state.fail_open ? -1 : 0;
}
void do_close(bool) {}
void do_configure(uint32_t, uint8_t, bool) {}
void do_set_rts(bool on) { state.rts = on; }
bool do_cts() { return state.cts; }
int do_out_fd() { return -1; }

const LinkOps ops{do_read,  do_write, do_carrier,   do_pending,  do_set_dtr, do_purge_input,
                  do_purge_output, do_fd, do_open, do_close, do_configure, do_set_rts,
                  do_cts,   do_out_fd};

}  // namespace

void install() {
    state = State{};
    host.link = &ops;
}
void feed(const std::string& bytes) { state.input += bytes; }
std::string sent() {
    // Pushes out what the port still holds, so reading the record can itself cause writes.
    if (kit_state.port != nullptr) com_flush(kit_state.port);
    return state.output;
}
void set_cts(bool on) { state.cts = on; }
void set_carrier(bool on) { state.carrier = on; }
void set_write_limit(size_t bytes) { state.write_limit = bytes; }
bool dtr() { return state.dtr; }
bool rts() { return state.rts; }
int opens() { return state.opens; }
void fail_open(bool on) { state.fail_open = on; }

}  // namespace fake_serial
