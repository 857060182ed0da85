// The sysop's shell key: the shell runs through the spawn operation and
// its time is never taken from the caller.
#include <string>

#include "kit/kernel/kernel.h"
#include "kit/platform/host.h"
#include "kit/screen/screen.h"
#include "kit/spawn/spawn.h"
#include "kit/tessaline.h"
#include "tests/support/kernel_fixture.h"

namespace {

struct ShellRun {
    int runs = 0;
    std::string program;
} shell_run;

// A shell that takes five minutes.
long five_minute_shell(const char* path, char* const*, char* const*, int*) {
    ++shell_run.runs;
    shell_run.program = path;
    fake::clock_advance_ms(5 * 60 * 1000);
    return 0;
}

char* const no_environment[] = {nullptr};
char* const* empty_environment() { return no_environment; }
const SpawnOps fake_shell_ops{five_minute_shell, empty_environment};

using ShellKeyTest = KernelTest;

TEST_F(ShellKeyTest, FiveMinutesInTheShellLeaveTheTimeUnchanged) {
    scr_init();
    host.spawn = &fake_shell_ops;
    kern_links.spawn = spawn_shell;
    door_control.key_shell = 0x2400;  // Alt-J
    setenv("COMSPEC", "/bin/sh", 1);
    shell_run = ShellRun{};
    int16_t before = door_control.time_left;
    fake::kernel_type_local("\x1bj");
    fake::clock_advance_ms(200);  // past the decoder's lone-Esc wait
    door_kernel();
    door_kernel();
    ASSERT_EQ(shell_run.runs, 1);
    EXPECT_EQ(shell_run.program, "/bin/sh");
    // The kernel's next minute falls after the time away: nothing charged.
    for (int i = 0; i < 5; ++i) door_kernel();
    EXPECT_EQ(door_control.time_left, before);
}

}  // namespace
