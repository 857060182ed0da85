// Test double of host.wait: advances the fake clock instead of blocking.
#include "tests/support/fake_wait.h"

#include "kit/tessaline.h"
#include "kit/platform/host.h"
#include "tests/support/fakes.h"

namespace fake {
namespace {

// Turns each blocking wait of the kit into a step of the fake clock and counts it. wait_install
// resets the counters and sets host.wait.
struct WaitState {
    uint64_t count = 0;
    uint64_t output_count = 0;
    int last_read_count = 0;
} wait_state;

int fake_wait(const int*, int count, int write_fd, int timeout_ms) {
    wait_state.count++;
    if (write_fd >= 0) wait_state.output_count++;
    wait_state.last_read_count = count;
    // The timeout must not be negative, as the cast would make it a huge step. The 0 returned
    // means no descriptor became ready.
    clock_advance_ms(static_cast<uint64_t>(timeout_ms));
    return 0;
}

const WaitOps fake_wait_ops{fake_wait};

}  // namespace

void wait_install() {
    wait_state = WaitState{};
    host.wait = &fake_wait_ops;
}
uint64_t wait_count() { return wait_state.count; }
uint64_t wait_output_count() { return wait_state.output_count; }
int wait_last_read_count() { return wait_state.last_read_count; }

}  // namespace fake
