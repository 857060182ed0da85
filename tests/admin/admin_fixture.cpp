// The quib-admin test set-up.
#include "tests/admin/admin_fixture.h"

#include <cerrno>

#include "admin/cli.h"
#include "admin/host.h"
#include "kit/tessaline.h"
#include "kit/start/kit_reset.h"
#include "kit/platform/host.h"

namespace admin_fake {

// The fake host's state.
struct FakeHost {
    Settings settings;
    // Milliseconds; only fake_wait_lock moves it, so a long lock wait costs a test no real time.
    uint64_t now{0};
};
static FakeHost fake_host;

// A reference to the live state: what a hook changes in mid-run already counts for the next
// operation.
Settings& settings() {
    return fake_host.settings;
}

// The whole wait passes at once on the fake clock, then one attempt.
static int fake_wait_lock(const char* path, uint32_t ms) {
    // Time passes before the attempt, so a wait of 20000 ms has used up its limit when the lock is
    // still held.
    fake_host.now += ms;
    ++fake_host.settings.waits;
    // The lock itself is real: a handle the test keeps open on the same path makes this attempt
    // fail.
    return host.filelock->open_locked(path, false);
}
static uint64_t fake_now() {
    return fake_host.now;
}
static bool fake_prepare(const char* target, const char* like, const uint8_t* bytes, size_t size,
                         std::string* temp, std::string* error) {
    std::string name = target;
    const std::string& fail = fake_host.settings.fail_name;
    // Matches the end of the path: "/tmp/a/QUIB.USR" (15 characters) is compared from 7 with
    // "QUIB.USR" (8). The size test comes first because the subtraction would wrap on a shorter
    // path, and an empty name must be ruled out since it ends every path.
    bool failing = fake_host.settings.fail_replace ||
                   (!fail.empty() && name.size() >= fail.size() && name.compare(name.size() - fail.size(), fail.size(), fail) == 0);
    if (failing) {
        *error = "cannot write " + name + ": No space left on device";
        return false;
    }
    return admin_host_posix_ops.prepare(target, like, bytes, size, temp, error);
}
static bool fake_commit(const std::string& temp, const char* target, std::string* error) {
    // Runs before the name is tested, so a hook can make this very commit fail, and it also counts
    // commits that fail.
    if (fake_host.settings.on_commit) fake_host.settings.on_commit();
    std::string name = target;
    const std::string& fail = fake_host.settings.fail_commit_name;
    if (!fail.empty() && name.size() >= fail.size() && name.compare(name.size() - fail.size(), fail.size(), fail) == 0) {
        *error = "cannot replace " + name + ": Input/output error";
        return false;
    }
    return admin_host_posix_ops.commit(temp, target, error);
}
static bool fake_discard(const std::string& temp) {
    const std::string& fail = fake_host.settings.fail_discard_name;
    if (!fail.empty() && temp.size() >= fail.size() && temp.compare(temp.size() - fail.size(), fail.size(), fail) == 0) {
        // The reason travels in errno, since this call has no error string.
        errno = EACCES;
        return false;
    }
    return admin_host_posix_ops.discard(temp);
}
static bool fake_terminal() {
    return fake_host.settings.terminal;
}
static bool fake_confirm(const char* question) {
    fake_host.settings.asked.push_back(question);
    // Runs before the answer is read, so a hook can change the files, or the answer, behind the
    // open question.
    if (fake_host.settings.on_confirm) fake_host.settings.on_confirm();
    return fake_host.settings.answer_yes;
}

static bool fake_may_write(const char* path) {
    return !fake_host.settings.read_only && admin_host_posix_ops.may_write(path);
}

// Filled by position: fake_confirm and fake_may_write have the same signature, so swapping them
// would still compile.
static const AdminHostOps fake_ops{fake_wait_lock,
                                   fake_now,
                                   admin_host_posix_ops.exists,
                                   fake_prepare,
                                   fake_commit,
                                   fake_discard,
                                   fake_terminal,
                                   fake_confirm,
                                   admin_host_posix_ops.same_file,
                                   admin_host_posix_ops.open_shared,
                                   fake_may_write};

}  // namespace admin_fake

void AdminTest::SetUp() {
    kit_reset();
    // Also drops the last test's hooks, whose captured references died with that test.
    admin_fake::fake_host = admin_fake::FakeHost{};
    admin_host = &admin_fake::fake_ops;
}

void AdminTest::TearDown() {
    admin_host_reset();
}

AdminResult AdminTest::run(std::vector<std::string> args, bool utf8) {
    // Goes in front, so {"delete", "2"} runs as -d, the directory, delete, 2.
    args.insert(args.begin(), {"-d", dir_.path});
    AdminResult result{};
    result.status = admin_run(args, utf8, &result.out, &result.err);
    return result;
}
