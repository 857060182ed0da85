// A started kit for kernel, queue and prompt tests.
#include "tests/support/kernel_fixture.h"

#include "kit/tessaline.h"
#include "kit/kernel/kbd.h"
#include "kit/line/com_port.h"
#include "tests/support/fake_console.h"

namespace fake {
namespace {

// Brings the kit to a running local session for kernel tests and takes it down again. SetUp builds
// on KitTest, fills in the supervision settings, creates the input queue and runs kern_init;
// messages arrive here through the hook. A test may then call kernel_go_remote to add a port on
// the fake connection.
std::vector<std::string> messages;

void record_message(const char* text) { messages.emplace_back(text); }

}  // namespace

std::vector<std::string>& kernel_messages() { return messages; }

void kernel_go_remote() {
    door_control.baud = 38400;
    // A failed assertion returns from this function only; the calling test goes on.
    ASSERT_EQ(com_alloc(&kit_state.port), 0);
    ASSERT_EQ(com_open(kit_state.port), 0);
}

void kernel_type_local(const std::string& bytes) { console_feed(bytes); }

}  // namespace fake

void KernelTest::SetUp() {
    KitTest::SetUp();
    // The list is static and outlives a test, so it is emptied here.
    fake::messages.clear();
    kit_state.kit_initialised = true;
    DoorControl& dc = door_control;
    dc.user_keyboard_on = true;
    dc.time_left = 60;
    dc.inactivity_timeout = 200;
    dc.inactivity_warning = 10;
    dc.prompt_inactivity_warning =
        "\n\rWARNING: Inactivity timeout in 10 seconds, press a key now to remain online.\n\r\n\r";
    dc.prompt_inactivity_timeout = "\n\rMaximum user inactivity time has elapsed, please call again.\n\r\n\r";
    dc.prompt_time_warning = "\n\rWARNING: You only have %d minute(s) remaining for this session.\n\r\n\r";
    dc.prompt_time_up = "\n\rSorry, you have used up of your time for this session.\n\r\n\r";
    dc.hook_status_message = fake::record_message;
    ASSERT_EQ(queue_create(&kit_state.input_queue, QUEUE_DEFAULT_CAPACITY), 0);
    kern_init();
}

void KernelTest::TearDown() {
    queue_destroy(kit_state.input_queue);
    kit_state.input_queue = nullptr;
    // The port exists only if the test went remote.
    if (kit_state.port) com_free(kit_state.port);
    kit_state.port = nullptr;
}
