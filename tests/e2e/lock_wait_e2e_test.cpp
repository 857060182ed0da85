// The real door waiting for a data file another process holds, with the
// caller on a socket pair: the list comes the moment the holder lets go,
// and a caller who hangs up while the door waits ends the call.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "app/records.h"
#include "kit/platform/host.h"
#include "kit/tessaline.h"
#include "tests/support/dropfile_fixtures.h"
#include "tests/support/lock_holder.h"
#include "tests/support/socket_door.h"

namespace {

std::string one_question() {
    QuestionRecord r{};
    memcpy(r.question, "Tea or coffee?", 14);
    r.answer_count = 2;
    memcpy(r.answers[0], "Tea", 3);
    memcpy(r.answers[1], "Coffee", 6);
    uint8_t bytes[QUESTION_RECORD_SIZE];
    record_question_encode(&r, bytes);
    return std::string(reinterpret_cast<char*>(bytes), sizeof bytes);
}

TEST(LockWaitE2E, TheListComesWhenTheHolderLetsGoAndAHangUpEndsTheWait) {
    fixture::TempDir dir;
    fixture::write_file(dir / "QUIB.QST", one_question());
    e2e::SocketDoor door;
    ASSERT_TRUE(door.start(dir.path, {"-B", "38400", "-P", "0", "-USERNAME", "Ada", "Lovelace"}, dir / "door.err"));
    ASSERT_TRUE(door.wait_for("option of your choice")) << door.received;

    LockHolder holder;
    ASSERT_TRUE(holder.start(dir / "QUIB.QST"));
    ASSERT_EQ(write(door.caller, "V", 1), 1);
    EXPECT_FALSE(door.wait_for("[Q]uit.", 1));  // waiting while it is held
    holder.release();
    ASSERT_TRUE(door.wait_for("[Q]uit.", 5)) << door.received;
    EXPECT_NE(door.received.find("Tea or coffee?"), std::string::npos);
    door.received.clear();
    ASSERT_EQ(write(door.caller, "Q", 1), 1);
    ASSERT_TRUE(door.wait_for("option of your choice")) << door.received;
    door.received.clear();

    // Held again, and the caller hangs up while the door waits for it: the
    // call ends as a lost carrier (errorlevel 1), long before 20 seconds.
    ASSERT_TRUE(holder.start(dir / "QUIB.QST"));
    ASSERT_EQ(write(door.caller, "V", 1), 1);
    EXPECT_FALSE(door.wait_for("[Q]uit.", 1));
    close(door.caller);
    door.caller = -1;
    int status = -2;  // still running
    for (int look = 0; look < 100 && status == -2; ++look) {  // at most 10 seconds
        int raw = 0;
        if (waitpid(door.pid, &raw, WNOHANG) == door.pid) status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        else usleep(100 * 1000);
    }
    if (status != -2) door.pid = -1;
    EXPECT_EQ(status, 1);
    holder.release();
    int free_again = filelock_posix_ops.open_locked((dir / "QUIB.QST").c_str(), false);  // the door left no lock
    EXPECT_GE(free_again, 0);
    filelock_posix_ops.close(free_again);
}

}  // namespace
