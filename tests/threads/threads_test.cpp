// The kit and the door's threads: shared-file updates and log lines from
// several threads at once (without a session, and beside one running in
// the main thread), and every other call refused in a thread that is not
// the session's, touching nothing. Built with ThreadSanitizer by
// `make test-thread`.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kit/log/log.h"
#include "kit/platform/host.h"
#include "kit/start/kit_reset.h"
#include "kit/tessaline.h"
#include "tests/support/dropfile_fixtures.h"
#include "tests/support/fake_console.h"
#include "tests/support/fakes.h"

namespace {

constexpr int THREADS = 4;
constexpr int UPDATES = 500;

// What one worker met: updates that could not be made, and why.
struct WorkerResult {
    int failures = 0;
    int last_error = 0;
    int error_number = 0;
};

// One locked read-modify-write of the counter at the start of `path`.
bool add_one(const std::string& path) {
    int handle = door_shared_open_wait(path.c_str(), 60000);
    if (handle < 0) return false;
    uint64_t count = 0;
    bool ok = door_shared_read_at(handle, 0, &count, sizeof count) >= 0;
    ++count;
    ok = ok && door_shared_write_at(handle, 0, &count, sizeof count) == static_cast<long>(sizeof count);
    door_shared_close(handle);
    return ok;
}

// The counter's value.
uint64_t counter(const std::string& path) {
    std::string bytes = fixture::read_file(path);
    uint64_t count = 0;
    if (bytes.size() >= sizeof count) memcpy(&count, bytes.data(), sizeof count);
    return count;
}

// Runs `work` in THREADS threads at once and collects what each met.
std::vector<WorkerResult> in_threads(const std::function<void(WorkerResult&, int)>& work) {
    std::vector<WorkerResult> results(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) threads.emplace_back([&, t] { work(results[t], t); });
    for (std::thread& t : threads) t.join();
    return results;
}

// The counter updated by every worker, each update under the lock.
void count_updates(WorkerResult& r, const std::string& path) {
    for (int i = 0; i < UPDATES; ++i) {
        if (!add_one(path)) {
            ++r.failures;
            r.last_error = door_last_error();
            r.error_number = errno;
        }
    }
}

class Threads : public ::testing::Test {
protected:
    fixture::TempDir dir;
    void SetUp() override { tessaline::detail::kit_reset(); }
    void TearDown() override { tessaline::detail::filelock_posix_wait_in_thread(false); }
};

// Four threads, no session: 2000 updates counted, whether the waits are
// made in the threads' own lock requests or in request threads (as on a
// file system other machines share).
TEST_F(Threads, FourThreadsCountEveryUpdateOfASharedFile) {
    for (bool request_threads : {false, true}) {
        SCOPED_TRACE(request_threads ? "request threads" : "in the caller's thread");
        tessaline::detail::filelock_posix_wait_in_thread(request_threads);
        const std::string path = dir / (request_threads ? "COUNT.B" : "COUNT.A");
        auto results = in_threads([&](WorkerResult& r, int) { count_updates(r, path); });
        for (const WorkerResult& r : results)
            EXPECT_EQ(r.failures, 0) << door_error_text(r.last_error) << ", errno " << strerror(r.error_number);
        EXPECT_EQ(counter(path), uint64_t{THREADS * UPDATES});
    }
}

// A session runs in the main thread (local mode, on a fake console, with
// the real clock, waits and files) while four workers update the shared
// file and write log lines: every update counted, every line whole in the
// log, and the main thread's last_error untouched by the workers.
class ThreadsBesideASession : public KitTest {
protected:
    fixture::TempDir dir;
    char old_cwd[4096]{};
    void SetUp() override {
        KitTest::SetUp();
        host.clock = &tessaline::detail::clock_posix_ops;
        host.wait = &tessaline::detail::wait_posix_ops;
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        door_control.force_local = true;
        door_control.exit_returns = true;
        door_control.disable_flags = DISABLE_LOCAL_LOGIN;
        door_control.log_open_hook = tessaline::detail::log_open;
        str_copy(door_control.user_name, "Main Thread");
        door_init();
    }
    void TearDown() override {
        if (chdir(old_cwd) != 0) ADD_FAILURE() << "chdir back failed";
    }
};

TEST_F(ThreadsBesideASession, WorkersSaveAndLogWhileTheSessionRuns) {
    ASSERT_TRUE(kit_state.kit_initialised);
    door_control.last_error = DOOR_ERROR_NONE;
    const std::string path = dir / "SCORES.DAT";
    std::atomic<int> done{0};
    std::vector<WorkerResult> results(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < UPDATES; ++i) {
                if (!add_one(path)) ++results[t].failures;
                if (i % 100 == 0 && !door_log_write(("worker " + std::to_string(t) + " at " + std::to_string(i)).c_str()))
                    ++results[t].failures;
            }
            results[t].last_error = door_last_error();
            ++done;
        });
    // The session goes on meanwhile: kernel passes and waits.
    while (done.load() < THREADS) {
        door_kernel();
        door_sleep(5);
    }
    for (std::thread& t : threads) t.join();
    for (const WorkerResult& r : results) {
        EXPECT_EQ(r.failures, 0);
        EXPECT_EQ(r.last_error, DOOR_ERROR_NONE);
    }
    EXPECT_EQ(counter(path), uint64_t{THREADS * UPDATES});
    EXPECT_EQ(door_control.last_error, DOOR_ERROR_NONE);
    door_exit(0, false);
    const std::vector<std::string> log = fixture::split_lines(fixture::read_file(dir / "DOOR.LOG"));
    int worker_lines = 0, entering = 0;
    for (const std::string& line : log) {
        if (line.find("  worker ") != std::string::npos) ++worker_lines;
        if (line.find("Main Thread entering door") != std::string::npos) ++entering;
    }
    EXPECT_EQ(worker_lines, THREADS * (UPDATES / 100));
    EXPECT_EQ(entering, 1);
}

// Every call of the session's own, made from another thread, is refused
// with DOOR_ERROR_WRONG_THREAD and its failure value: nothing reaches the
// screen or the caller, no key is taken, the session goes on, and the
// main thread's last_error stays as it was.
TEST_F(ThreadsBesideASession, CallsOfTheSessionFromAnotherThreadAreRefused) {
    ASSERT_TRUE(kit_state.kit_initialised);
    door_control.last_error = DOOR_ERROR_NONE;
    fake::console_feed("k");
    door_kernel();  // the key waits in the queue
    const std::string screen_before = fake::console_shown();
    uint8_t pausing = 1;
    char line[8] = "x";
    DoorTimer timer{};
    struct Case {
        const char* call;
        std::function<bool()> refused;  // true when the call gave its failure value
    };
    const std::vector<Case> cases = {
        {"door_init", [] { door_init(); return true; }},
        {"door_kernel", [] { door_kernel(); return true; }},
        {"door_disp_str", [] { door_disp_str("from a worker"); return true; }},
        {"door_printf", [] { door_printf("from a %s", "worker"); return true; }},
        {"door_print", [] { door_print("from a worker"); return true; }},
        {"door_set_attrib", [] { door_set_attrib(0x1F); return door_control.current_attrib != 0x1F; }},
        {"door_clr_scr", [] { door_clr_scr(); return true; }},
        {"door_get_key", [] { return door_get_key(0) == 0; }},
        {"door_get_key_code", [] { return door_get_key_code(1) == 0; }},
        {"door_wait_key", [] { return door_wait_key(100) == 0; }},
        {"door_get_answer", [] { return door_get_answer("k") == 0; }},
        {"door_input_str", [&] { door_input_str(line, 5, ' ', '~'); return line[0] == '\0'; }},
        {"door_page_pause", [&] { return door_page_pause(&pausing) == 1 && pausing == 1; }},
        {"door_carrier", [] { return door_carrier() == 0; }},
        {"door_send_file", [] { return !door_send_file("MENU"); }},
        {"door_hotkey_menu", [] { return door_hotkey_menu("MENU", "AB", false) == 0; }},
        {"door_set_personality", [] { return !door_set_personality("WILDCAT"); }},
        {"door_set_status_line", [] { door_set_status_line(8); return true; }},
        {"door_spawn", [] { return door_spawn("true") == 0; }},
        {"door_exit", [] { door_exit(3, true); return kit_state.kit_initialised; }},
        {"door_exit_errorlevel", [] { return door_exit_errorlevel() == -1; }},
        {"door_parse_cmd_line", [] { char* argv[] = {nullptr}; door_parse_cmd_line(0, argv); return true; }},
        {"door_check_line", [] { door_check_line("topic", "text", DOOR_CHECK_OK); return true; }},
        {"door_new_session", [] { door_new_session(); return true; }},
    };
    std::vector<std::string> failures;
    std::thread worker([&] {
        for (const Case& c : cases) {
            if (!c.refused()) failures.push_back(std::string(c.call) + ": no failure value");
            if (door_last_error() != DOOR_ERROR_WRONG_THREAD)
                failures.push_back(std::string(c.call) + ": door_last_error " + std::to_string(door_last_error()));
        }
        // The helpers that touch no session state work from any thread.
        timer_start(&timer, 0);
        char copy[4];
        str_copy(copy, "abcdef", sizeof copy);
        if (strcmp(copy, "abc") != 0) failures.push_back("str_copy");
    });
    worker.join();
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    EXPECT_EQ(door_control.last_error, DOOR_ERROR_NONE);
    EXPECT_TRUE(kit_state.kit_initialised);
    EXPECT_EQ(fake::console_shown(), screen_before);
    EXPECT_EQ(door_get_key(0), 'k');  // still the session's
}

}  // namespace
