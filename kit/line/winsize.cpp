// The caller's window size: one step sets the page length, and a size
// asked for is awaited, bounded.
#include "kit/line/winsize.h"

#include <atomic>

#include "kit/base/control.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

namespace {

// A report for the main thread: 0 none; else REPORTED | rows << 8 | cols,
// or REFUSED.
constexpr uint32_t REPORTED = 1u << 16;
constexpr uint32_t REFUSED = 1u << 17;

struct WinsizeState {
    bool asked;          // a size was asked for and has not been answered yet
    uint64_t asked_at;   // host.clock->millis() of the asking
};

WinsizeState winsize;

struct WinsizeHandover {
    std::atomic<bool> deferred{};
    std::atomic<uint32_t> held{};
};
WinsizeHandover handover;

// Sets the page length and width from a report, held within sane bounds.
void apply(uint32_t report) {
    winsize.asked = false;  // answered, whatever the answer
    if (!(report & REPORTED)) return;
    unsigned rows = report >> 8 & 0xFF, cols = report & 0xFF;
    if (rows != 0) door_control.screen_length = static_cast<uint16_t>(rows < 5 ? 5 : rows);
    if (cols != 0) door_control.screen_width = static_cast<uint8_t>(cols);
}

// Applies a report now, or holds it for the main thread.
void deliver(uint32_t report) {
    if (handover.deferred.load())
        handover.held.store(report);
    else
        apply(report);
}

}  // namespace

void winsize_report(unsigned rows, unsigned cols) {
    deliver(REPORTED | (rows > 255 ? 255 : rows) << 8 | (cols > 255 ? 255 : cols));
}

// A refusal never replaces a size held for the main thread.
void winsize_refused() {
    if (!handover.deferred.load()) {
        apply(REFUSED);
        return;
    }
    uint32_t none = 0;
    handover.held.compare_exchange_strong(none, REFUSED);
}

void winsize_asked() {
    winsize.asked = true;
    winsize.asked_at = host.clock->millis();
}

bool winsize_awaited(uint64_t* until) {
    winsize_take();
    if (!winsize.asked) return false;
    const uint64_t end = winsize.asked_at + WINSIZE_WAIT_MS;
    if (host.clock->millis() >= end) {
        winsize.asked = false;  // given up: later pauses do not wait
        return false;
    }
    if (until) *until = end;
    return true;
}

void winsize_defer(bool on) {
    handover.deferred.store(on);
    if (!on) winsize_take();
}

void winsize_take() {
    const uint32_t report = handover.held.exchange(0);
    if (report != 0) apply(report);
}

void winsize_reset() {
    winsize = WinsizeState{};
    handover.deferred.store(false);
    handover.held.store(0);
}

}  // namespace tessaline::detail
