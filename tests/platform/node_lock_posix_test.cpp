// The production node locks on a real file: the lowest number no other
// open file holds, none when all are held, nothing made or held by a look,
// a planted link, a second name or another user's file refused, the node
// let go by release; and hashed secrets
// through crypt(3).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "kit/platform/host.h"
#include "tests/support/dropfile_fixtures.h"

using namespace tessaline::detail;

namespace {

// Holds node n of the pool file the way another door's open file would.
int hold(const std::string& path, int n) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    lk.l_start = n;
    lk.l_len = 1;
    EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &lk), 0);
    return fd;
}

class NodeLockPosix : public ::testing::Test {
protected:
    fixture::TempDir temp;
    std::string pool = temp / "quib.nodes";
    const NodeLockOps& ops = node_lock_posix_ops;
    void TearDown() override { ops.release(); }
};

TEST_F(NodeLockPosix, TheLowestNumberNoOtherOpenFileHolds) {
    EXPECT_EQ(ops.peek(pool.c_str(), 3, 9), 3) << "a missing file: every node is free";
    EXPECT_NE(access(pool.c_str(), F_OK), 0) << "a look makes nothing";
    const int a = hold(pool, 3), b = hold(pool, 4);
    EXPECT_EQ(ops.peek(pool.c_str(), 3, 9), 5);
    EXPECT_EQ(ops.take(pool.c_str(), 3, 9), 5);
    EXPECT_EQ(ops.take(pool.c_str(), 3, 9), 5) << "one node a process";
    EXPECT_EQ(ops.peek(pool.c_str(), 3, 9), 6) << "the node taken is held";
    close(a);  // that door ended: its node is free at once
    EXPECT_EQ(ops.peek(pool.c_str(), 3, 9), 3);
    ops.release();
    EXPECT_EQ(ops.peek(pool.c_str(), 4, 5), 5) << "released";
    struct stat st {};
    ASSERT_EQ(stat(pool.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0) << "the file says nothing";
    close(b);
}

TEST_F(NodeLockPosix, EveryNodeHeldGivesNone) {
    const int a = hold(pool, 1), b = hold(pool, 2);
    EXPECT_EQ(ops.peek(pool.c_str(), 1, 2), 0);
    EXPECT_EQ(ops.take(pool.c_str(), 1, 2), 0);
    EXPECT_EQ(ops.take(pool.c_str(), 2, 3), 3) << "the next range has room";
    close(a);
    close(b);
}

TEST_F(NodeLockPosix, APlantedLinkOrADirectoryThatCannotBeWrittenFails) {
    ASSERT_EQ(symlink((temp / "elsewhere").c_str(), pool.c_str()), 0);
    errno = 0;
    EXPECT_EQ(ops.take(pool.c_str(), 1, 64), -1);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_NE(access((temp / "elsewhere").c_str(), F_OK), 0) << "nothing made through the link";
    EXPECT_EQ(ops.peek(pool.c_str(), 1, 64), -1);
    errno = 0;
    EXPECT_EQ(ops.take((temp / "no-such-dir/quib.nodes").c_str(), 1, 64), -1);
    EXPECT_EQ(errno, ENOENT);
}

// The file lies where others may write: made for the door's user alone,
// and one with a second name (or another user's) is used for nothing.
TEST_F(NodeLockPosix, TheFileIsTheDoorsOwnOrNotUsed) {
    EXPECT_EQ(ops.take(pool.c_str(), 1, 64), 1);
    struct stat st {};
    ASSERT_EQ(stat(pool.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "whoever may open it could keep nodes";
    ops.release();
    ASSERT_EQ(link(pool.c_str(), (temp / "second").c_str()), 0);
    errno = 0;
    EXPECT_EQ(ops.take(pool.c_str(), 1, 64), -1);
    EXPECT_EQ(errno, EPERM);
    errno = 0;
    EXPECT_EQ(ops.peek(pool.c_str(), 1, 64), -1);
    EXPECT_EQ(errno, EPERM);
    ASSERT_EQ(unlink((temp / "second").c_str()), 0);
    if (geteuid() != 0) return;  // another user's file needs root to make
    ASSERT_EQ(chown(pool.c_str(), 65534, 65534), 0);
    errno = 0;
    EXPECT_EQ(ops.take(pool.c_str(), 1, 64), -1);
    EXPECT_EQ(errno, EPERM);
    ASSERT_EQ(stat(pool.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u) << "left as it was";
}

TEST(SecretPosix, AHashAndTheSecretsItMatches) {
    const SecretOps& ops = secret_posix_ops;
    // openssl passwd -6 -salt Qb7xT2 s3cret; a yescrypt hash of the same.
    const char* sha512 = "$6$Qb7xT2$cJVqkqLijNHOhN6XJhXIu7scw9HkG6YQ8RKThn11XzHd.z6hh1K3LdYycNwNY/J6aP04tBEuxUU7iFiFPB0b/0";
    const char* yescrypt = "$y$j9T$abcdefghijklmnop$tySFNIfWVy.ymkBDHEMW6bAQ07dlkLVGalgni.VV4l8";
    for (const char* hash : {sha512, yescrypt}) {
        EXPECT_TRUE(ops.hash_usable(hash)) << hash;
        EXPECT_TRUE(ops.matches("s3cret", hash)) << hash;
        EXPECT_FALSE(ops.matches("s3cre", hash)) << hash;
        EXPECT_FALSE(ops.matches("s3cret ", hash)) << hash;
        EXPECT_FALSE(ops.matches("", hash)) << hash;
    }
    for (const char* not_hash : {"s3cret", "abJnggxhB/yWI", "$6$", "$9$whatever$x", "", "$6$Qb7xT2$short"})
        EXPECT_FALSE(ops.hash_usable(not_hash)) << not_hash;
    EXPECT_FALSE(ops.matches("s3cret", "s3cret")) << "a secret written plain matches nothing";
}

}  // namespace
