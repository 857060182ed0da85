// Test doubles for the platform seam.
#include "tests/support/fakes.h"
#include "tests/support/fake_console.h"

#include <algorithm>
#include <cstring>

#include "kit/tessaline.h"
#include "kit/platform/host.h"
#include "tests/support/fake_wait.h"
#include "tests/support/fake_process.h"

namespace fake {
namespace {

// Gives the kit a clock that moves only on request and a caller's connection held in memory. Each
// install function resets its own state and points the matching host entry at its table; tests
// then advance time, feed input and read what was sent. KitTest resets the kit first and then
// installs these two with the wait, console and process doubles.
struct ClockState {
    uint64_t ms = 0;
    int64_t now = 1700000000;  // a fixed calendar time
} clock_state;

struct LinkState {
    std::string sent;
    size_t taken = 0;
    std::string input;
    bool carrier = true;
    bool dtr = true;
    std::string dtr_log;
    bool carrier_follows_dtr = false;
    uint64_t reads = 0;
    uint64_t writes = 0;
} link_state;

// Whole ticks of 55 ms: 54 ms is still tick 0, 55 is tick 1 and 110 is tick 2.
int32_t fake_ticks() { return static_cast<int32_t>(clock_state.ms / 55); }
uint64_t fake_millis() { return clock_state.ms; }
// Calendar time follows the same counter in whole seconds: 2500 ms after installation it is
// 1700000002.
int64_t fake_now() { return clock_state.now + static_cast<int64_t>(clock_state.ms / 1000); }

const ClockOps fake_clock_ops{fake_ticks, fake_millis, fake_now};

long link_read(uint8_t* buffer, size_t size) {
    link_state.reads++;
    // Queued bytes can still be read after a hang-up; -1 comes only when none are left.
    if (link_state.input.empty()) return link_state.carrier ? 0 : -1;
    size_t n = std::min(size, link_state.input.size());
    memcpy(buffer, link_state.input.data(), n);
    link_state.input.erase(0, n);
    return static_cast<long>(n);
}
long link_write(const uint8_t* bytes, size_t size) {
    link_state.writes++;
    if (!link_state.carrier) return -1;
    link_state.sent.append(reinterpret_cast<const char*>(bytes), size);
    return static_cast<long>(size);
}
bool link_carrier() { return link_state.carrier; }
long link_pending() { return 0; }
void link_set_dtr(bool on) {
    link_state.dtr = on;
    // Logs each call, even one that repeats the present level.
    link_state.dtr_log += on ? '1' : '0';
    // Works both ways: raising DTR brings the carrier back as well.
    if (link_state.carrier_follows_dtr) link_state.carrier = on;
}
void link_purge_input() { link_state.input.clear(); }
void link_purge_output() {}
int link_fd() { return -1; }

const LinkOps fake_link_ops{link_read, link_write, link_carrier, link_pending,
                            link_set_dtr, link_purge_input, link_purge_output, link_fd};

}  // namespace

void clock_install() {
    clock_state = ClockState{};
    host.clock = &fake_clock_ops;
}
uint64_t link_read_calls() { return link_state.reads; }
uint64_t link_write_calls() { return link_state.writes; }
void clock_advance_ms(uint64_t ms) { clock_state.ms += ms; }
// Sets the base only. Time already advanced is still added, so after 5000 ms the clock reads 5
// seconds more than the value given.
void clock_set_now(int64_t calendar_seconds) { clock_state.now = calendar_seconds; }

void link_install() {
    link_state = LinkState{};
    host.link = &fake_link_ops;
}
// The port's collected output first: what the caller has by the kit's next wait.
static void flush_port() {
    // Without a port there is nothing to flush.
    if (kit_state.port != nullptr) com_flush(kit_state.port);
}
std::string link_sent() {
    flush_port();
    return link_state.sent;
}
std::string link_written() { return link_state.sent; }
std::string link_take_sent() {
    // The flush must come before the mark is moved, or bytes held in the port would show up only
    // in a later take.
    flush_port();
    std::string s = link_state.sent.substr(link_state.taken);
    link_state.taken = link_state.sent.size();
    return s;
}
size_t link_input_left() { return link_state.input.size(); }
void link_feed(const std::string& bytes) { link_state.input += bytes; }
void link_hang_up() { link_state.carrier = false; }
bool link_dtr() { return link_state.dtr; }
std::string link_dtr_log() { return link_state.dtr_log; }
void link_carrier_follows_dtr(bool on) { link_state.carrier_follows_dtr = on; }

}  // namespace fake

void KitTest::SetUp() {
    kit_reset();
    fake::clock_install();
    fake::link_install();
    fake::wait_install();
    fake::console_install();
    fake::process_install();
    host.console_socket = nullptr;  // no sysop console socket in the working directory
}
