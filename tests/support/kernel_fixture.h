// A started kit for kernel, queue and prompt tests: the input queue, the
// kernel clocks, the default supervision settings, and the kit's messages
// recorded through hook_status_message.
#pragma once

#include <string>
#include <vector>

#include "tests/support/fakes.h"

namespace fake {

// Messages the kernel showed (inactivity, time warnings) since set-up.
std::vector<std::string>& kernel_messages();
// Turns the kit into remote mode on the fake connection.
void kernel_go_remote();
// Types on the sysop's keyboard.
void kernel_type_local(const std::string& bytes);

}  // namespace fake

// Fixture: KitTest plus a started kit in local mode, with the queue created
// and kern_init run; 60 minutes left, timeout 200 s with 10 s warning.
class KernelTest : public KitTest {
protected:
    void SetUp() override;
    void TearDown() override;
};
