// The reader's shared lock on Linux: readers share a data file, and a
// reader and a node (or a writing quib-admin) keep each other out.
#include <sys/stat.h>

#include <thread>

#include "admin/host.h"
#include "kit/tessaline.h"
#include "kit/platform/host.h"
#include "tests/admin/admin_fixture.h"
#include "tests/support/lock_holder.h"

namespace {

TEST_F(AdminTest, ASharedLockSharesWithReadersAndExcludesTheDoor) {
    write_qst(std::string(664, '\0'));
    const std::string qst_path = path("QUIB.QST");
    bool locked = false;
    int first = admin_host_posix_ops.open_shared(qst_path.c_str(), 0, &locked);
    ASSERT_GE(first, 0);
    EXPECT_TRUE(locked);
    int second = admin_host_posix_ops.open_shared(qst_path.c_str(), 0, &locked);
    EXPECT_GE(second, 0) << "readers share the file";
    EXPECT_EQ(host.filelock->open_locked(qst_path.c_str(), false), FILE_LOCK_BUSY) << "a node waits for readers";
    host.filelock->close(first);
    host.filelock->close(second);

    int node = host.filelock->open_locked(qst_path.c_str(), false);
    ASSERT_GE(node, 0);
    EXPECT_EQ(admin_host_posix_ops.open_shared(qst_path.c_str(), 0, &locked), FILE_LOCK_BUSY)
        << "a reader waits for a node";
    host.filelock->close(node);
    EXPECT_EQ(admin_host_posix_ops.open_shared(path("QUIB.USR").c_str(), 0, &locked), FILE_LOCK_FAILED);
}

// While a node holds the file, a reader waits in one lock request queued
// behind it (no retries after pauses), served once the node lets go, which
// it does only once the request waits behind it.
TEST_F(AdminTest, AReaderWaitsForANodeInOneLockRequest) {
    if (!lock_requests_visible()) GTEST_SKIP() << "no /proc/locks to see the queued request";
    write_qst(std::string(664, '\0'));
    const std::string qst_path = path("QUIB.QST");
    struct stat file {};
    ASSERT_EQ(stat(qst_path.c_str(), &file), 0);
    LockHolder node;
    ASSERT_TRUE(node.start(qst_path));
    bool queued = false;
    std::thread letting_go([&] {
        queued = lock_request_queued(file.st_ino);
        node.release();
    });
    uint64_t requests = filelock_posix_lock_requests();
    bool locked = false;
    int reader = admin_host_posix_ops.open_shared(qst_path.c_str(), 20000, &locked);
    letting_go.join();
    EXPECT_TRUE(queued);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(locked);
    EXPECT_EQ(filelock_posix_lock_requests() - requests, 1u);
    host.filelock->close(reader);
}

}  // namespace
