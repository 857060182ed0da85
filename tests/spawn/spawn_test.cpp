// Running programs: the search along PATH, the return word, errors, and
// what is restored and charged around a child.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "kit/kernel/kernel.h"
#include "kit/platform/host.h"
#include "kit/screen/screen.h"
#include "kit/spawn/spawn.h"
#include "kit/tessaline.h"
#include "tests/support/fake_console.h"
#include "tests/support/fakes.h"

namespace {

// Writes an executable shell script.
void script(const std::string& path, const std::string& body) {
    std::ofstream out(path);
    out << "#!/bin/sh\n" << body << "\n";
    // The text must be out of the stream's buffer and the file closed before anything runs it.
    out.close();
    chmod(path.c_str(), 0755);
}

// Runs each test inside its own temporary directory, so relative names such as "bin" or "./marker"
// refer to files the test made.
class SpawnTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        kit_state.kit_initialised = true;  // no start-up in these tests
        door_control.time_left = 60;
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/quib-spawn-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        scr_init();
        scr_window(1, 1, 80, 23);
    }
    void TearDown() override {
        (void)chdir("/");
        // The working directory was moved to the root first, so the one removed here is no longer
        // in use.
        std::string cmd = "rm -rf " + dir_;
        (void)system(cmd.c_str());
    }
    std::string dir_;
};

// All three files share the base name and differ in exit code, so the returned number tells which
// was run. Each unlink removes the winner and uncovers the next in the search: .com, .exe, then
// the bare name. The exit code comes back in the low byte with the high byte zero.
TEST_F(SpawnTest, ComBeforeExeAndTheReturnWord) {
    script(dir_ + "/prog.com", "exit 3");
    script(dir_ + "/prog.exe", "exit 4");
    const char* args[] = {"prog", nullptr};
    EXPECT_EQ(door_spawnvpe(0, "prog", args, nullptr), 3);
    unlink((dir_ + "/prog.com").c_str());
    EXPECT_EQ(door_spawnvpe(0, "prog", args, nullptr), 4);
    unlink((dir_ + "/prog.exe").c_str());
    script(dir_ + "/prog", "exit 5");  // a Linux program has no extension
    EXPECT_EQ(door_spawnvpe(0, "prog", args, nullptr), 5);
}

TEST_F(SpawnTest, FoundAlongPathWithArguments) {
    ASSERT_EQ(mkdir("bin", 0755), 0);
    // Exits with 7 only if both arguments arrive in their places; otherwise the result is 1.
    script(dir_ + "/bin/tool", "[ \"$1\" = one ] && [ \"$2\" = two ] && exit 7; exit 1");
    // The first entry does not exist, so the search must pass over it and go on to the second.
    setenv("PATH", (std::string("/nonexistent:") + dir_ + "/bin").c_str(), 1);
    const char* args[] = {"tool", "one", "two", nullptr};
    EXPECT_EQ(door_spawnvpe(0, "tool", args, nullptr), 7);
}

TEST_F(SpawnTest, MissingProgramAndOtherModesFail) {
    setenv("PATH", dir_.c_str(), 1);
    EXPECT_EQ(door_spawnvpe(0, "no-such-program", nullptr, nullptr), -1);
    EXPECT_EQ(spawn_last_error(), SPAWN_NOT_FOUND);
    // Mode 0 runs the program and waits for it. Mode 1 is turned down, with the reason left in
    // door_control.last_error.
    EXPECT_EQ(door_spawnvpe(1, "anything", nullptr, nullptr), -1);
    EXPECT_EQ(door_control.last_error, 3);
    script(dir_ + "/given.bat", "exit 0");
    unlink((dir_ + "/given.bat").c_str());
    EXPECT_EQ(door_spawnvpe(0, "given.bat", nullptr, nullptr), -1);  // an extension must exist
    EXPECT_EQ(spawn_last_error(), SPAWN_NOT_FOUND);
}

TEST_F(SpawnTest, OverlongCommandTailFailsWithoutRunning) {
    script(dir_ + "/marker", "touch ran");
    // The 130 characters alone are past what a command tail may hold. Had the program run all the
    // same, the file "ran" would exist, so the last check looks for it.
    std::string longarg(130, 'x');
    const char* args[] = {"marker", longarg.c_str(), nullptr};
    EXPECT_EQ(door_spawnvpe(0, "./marker", args, nullptr), -1);
    EXPECT_EQ(spawn_last_error(), SPAWN_TOO_LONG);
    EXPECT_NE(access("ran", F_OK), 0);
}

TEST_F(SpawnTest, SignalEndIsReportedInTheHighByte) {
    script(dir_ + "/killed", "kill -TERM $$");
    // SIGTERM is 15, so the word is 0x10F. The 1 in the high byte tells it from a program that
    // ended with exit 15, which would give plain 15.
    EXPECT_EQ(door_spawnvpe(0, "./killed", nullptr, nullptr), 0x100 | 15);
}

TEST_F(SpawnTest, DoorSpawnRunsTheCommandProcessor) {
    setenv("COMSPEC", "/bin/sh", 1);
    // The redirection works only if a shell reads the line, so the file's content proves that one
    // did. The result is 1 and not the exit code, here and for "exit 0" below.
    EXPECT_EQ(door_spawn("echo hello > out.txt"), 1);
    std::ifstream in("out.txt");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "hello");
    setenv("COMSPEC", "/nonexistent/shell", 1);  // falls back to /bin/sh
    EXPECT_EQ(door_spawn("exit 0"), 1);
}

// A child run through a test double: moves the clock, changes the
// directory and draws on the screen, as a real program would leave things.
struct FakeChild {
    // How far the fake child moves the clock, in seconds; the kit sees it as the time the program
    // took.
    int64_t seconds = 0;
    int runs = 0;
} fake_child;

// Leaves the directory, window, cursor and screen text all different from before, so each must be
// put back for the restore test to pass. The arguments are ignored and no process is started.
long fake_run(const char*, char* const*, char* const*, int*) {
    fake::clock_advance_ms(static_cast<uint64_t>(fake_child.seconds) * 1000);
    ++fake_child.runs;
    (void)chdir("/");
    scr_window(1, 1, 80, 25);
    scr_gotoxy(10, 10);
    scr_puts("child was here");
    return 0;
}

// An empty environment: the list holds just its closing null.
char* const no_environment[] = {nullptr};

char* const* fake_environment() {
    return no_environment;
}

const SpawnOps fake_spawn_ops{fake_run, fake_environment};

class SpawnRestoreTest : public SpawnTest {
protected:
    void SetUp() override {
        SpawnTest::SetUp();
        // The fake replaces only the running of the program. The file is there for the search,
        // which would otherwise have nothing to find.
        script(dir_ + "/prog", "exit 0");
        host.spawn = &fake_spawn_ops;
        fake_child = FakeChild{};
        door_control.time_left = 30;
        // Puts the next charge a full minute away, so a change in time_left comes from the spawn
        // and not from a minute that was already due.
        kern_set_next_minute_time(host.clock->now() + 60);
    }
};

TEST_F(SpawnRestoreTest, ScreenWindowCursorAndDirectoryComeBack) {
    // Attribute, cursor and text are set to values the child does not leave behind, so a missed
    // restore shows.
    scr_set_attrib(0x1E);
    scr_gotoxy(5, 3);
    scr_puts("before");
    ScrTextInfo before{};
    scr_get_text_info(&before);
    // Copied into a string because the child draws into the live image; a kept pointer would
    // compare the screen with itself.
    std::string image_before(reinterpret_cast<const char*>(scr_image()), SCR_BYTES);
    char cwd_before[1024];
    ASSERT_NE(getcwd(cwd_before, sizeof cwd_before), nullptr);

    EXPECT_EQ(door_spawnvpe(0, "./prog", nullptr, nullptr), 0);
    EXPECT_EQ(fake_child.runs, 1);

    ScrTextInfo after{};
    scr_get_text_info(&after);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(scr_image()), SCR_BYTES), image_before);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.bottom, before.bottom);
    EXPECT_EQ(after.attribute, before.attribute);
    EXPECT_EQ(after.cursor_x, before.cursor_x);
    EXPECT_EQ(after.cursor_y, before.cursor_y);
    char cwd_after[1024];
    ASSERT_NE(getcwd(cwd_after, sizeof cwd_after), nullptr);
    EXPECT_STREQ(cwd_after, cwd_before);
    EXPECT_GE(fake::console_begins(), 2);  // the terminal was taken back
}

TEST_F(SpawnRestoreTest, ProgramTimeIsChargedOnce) {
    // 330 seconds hold five whole minutes, so 30 becomes 25. The next minute moves on by all 330
    // seconds, not 300; left where it was, it would be overdue and the kernel could charge the
    // same time again.
    fake_child.seconds = 5 * 60 + 30;
    int64_t next_minute = kern_next_minute_time();
    door_spawnvpe(0, "./prog", nullptr, nullptr);
    EXPECT_EQ(door_control.time_left, 25);
    EXPECT_EQ(kern_next_minute_time(), next_minute + fake_child.seconds);
}

TEST_F(SpawnRestoreTest, FreeTimeChargesNothing) {
    fake_child.seconds = 5 * 60;
    // The same five minutes that would otherwise bring 30 down to 25 leave it at 30.
    door_control.spawn_time_free = true;
    door_spawnvpe(0, "./prog", nullptr, nullptr);
    EXPECT_EQ(door_control.time_left, 30);
}

}  // namespace
