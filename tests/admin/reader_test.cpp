// The reader's shared lock on Linux: readers share a data file, and a
// reader and a node (or a writing quib-admin) keep each other out.
#include <unistd.h>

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
// behind it (no retries after pauses), served once the node lets go.
TEST_F(AdminTest, AReaderWaitsForANodeInOneLockRequest) {
    write_qst(std::string(664, '\0'));
    const std::string qst_path = path("QUIB.QST");
    LockHolder node;
    ASSERT_TRUE(node.start(qst_path));
    std::thread letting_go([&] {
        usleep(300 * 1000);
        node.release();
    });
    uint64_t requests = filelock_posix_lock_requests();
    bool locked = false;
    int reader = admin_host_posix_ops.open_shared(qst_path.c_str(), 20000, &locked);
    letting_go.join();
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(locked);
    EXPECT_EQ(filelock_posix_lock_requests() - requests, 1u);
    host.filelock->close(reader);
}

}  // namespace
