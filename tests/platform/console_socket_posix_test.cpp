// The production console sockets on real paths: mode 0600, a stale socket
// replaced, a live one and anything that is not a socket left alone, the
// peer's user told at accept, a node removing only the file it bound, the
// console's way to a socket, and the user names its trust check asks for.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "kit/tessaline.h"
#include "kit/platform/host.h"

namespace {

class ConsoleSocketPosixTest : public ::testing::Test {
protected:
    std::string dir;
    const ConsoleSocketOps& ops = console_socket_posix_ops;
    void SetUp() override {
        char tmpl[] = "/tmp/console-socket-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

}  // namespace

TEST_F(ConsoleSocketPosixTest, ListensPrivatelyAndTellsThePeer) {
    const std::string path = dir + "/quib.node1.sock";
    ConsoleSocketFile bound;
    const int fd = ops.listen(path.c_str(), &bound);
    ASSERT_GE(fd, 0);
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(bound.device, static_cast<uint64_t>(info.st_dev));
    EXPECT_EQ(bound.inode, static_cast<uint64_t>(info.st_ino));

    ConsoleSocketFile second;
    EXPECT_EQ(ops.listen(path.c_str(), &second), CSOCK_LIVE);  // a second node on the same path
    uint32_t uid = 12345;
    const int probe = ops.accept(fd, &uid);  // the second node's probe: already gone
    ASSERT_GE(probe, 0);
    uint8_t got[4];
    EXPECT_EQ(ops.read(probe, got, sizeof got), -1);
    ops.close(probe);
    EXPECT_EQ(ops.accept(fd, &uid), -1);  // nobody else waiting

    const int client = ops.connect(path.c_str());
    ASSERT_GE(client, 0);
    const int server = ops.accept(fd, &uid);
    ASSERT_GE(server, 0);
    EXPECT_EQ(uid, ops.own_uid());
    EXPECT_EQ(ops.node_uid(client), ops.own_uid());  // and the console program tells the node's user
    const uint8_t hello[] = "hi";
    EXPECT_EQ(ops.write(client, hello, 2), 2);
    EXPECT_EQ(ops.read(server, got, sizeof got), 2);
    ops.close(client);
    EXPECT_EQ(ops.read(server, got, sizeof got), -1);  // the peer has gone
    ops.close(server);
    ops.close(fd);
    ops.remove(path.c_str(), &bound);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ConsoleSocketPosixTest, StaleSocketReplacedOtherFilesLeftAlone) {
    const std::string stale = dir + "/old.node2.sock";
    ConsoleSocketFile bound;
    const int left = ops.listen(stale.c_str(), &bound);
    ASSERT_GE(left, 0);
    ops.close(left);  // a node that died without removing it
    EXPECT_EQ(ops.connect(stale.c_str()), CSOCK_NO_NODE);
    const int fd = ops.listen(stale.c_str(), &bound);
    EXPECT_GE(fd, 0);
    ops.close(fd);

    const std::string file = dir + "/notes.node3.sock";
    std::ofstream(file) << "not a socket";
    EXPECT_EQ(ops.listen(file.c_str(), &bound), CSOCK_FAILED);
    struct stat info {};
    ASSERT_EQ(lstat(file.c_str(), &info), 0);
    const ConsoleSocketFile same_file{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    ops.remove(file.c_str(), &same_file);
    EXPECT_TRUE(std::filesystem::exists(file));  // never removed: only sockets are

    EXPECT_EQ(ops.connect((dir + "/none.sock").c_str()), CSOCK_MISSING);
    EXPECT_EQ(ops.listen((dir + "/" + std::string(120, 'x')).c_str(), &bound), CSOCK_FAILED);  // too long for a socket
}

// Two nodes on one path: the first one's socket went stale (or was removed by
// hand) and a second node now listens there. The first node's end must leave
// the second one's live socket in place; the second then removes its own.
TEST_F(ConsoleSocketPosixTest, RemovesOnlyTheSocketItBound) {
    const std::string path = dir + "/quib.node4.sock";
    ConsoleSocketFile first_file;
    const int first = ops.listen(path.c_str(), &first_file);
    ASSERT_GE(first, 0);

    const std::string moved = dir + "/moved.sock";  // keeps the first inode alive so it cannot be reused
    ASSERT_EQ(rename(path.c_str(), moved.c_str()), 0);
    ConsoleSocketFile second_file;
    const int second = ops.listen(path.c_str(), &second_file);
    ASSERT_GE(second, 0);
    EXPECT_NE(second_file.inode, first_file.inode);

    ops.close(first);
    ops.remove(path.c_str(), &first_file);
    EXPECT_TRUE(std::filesystem::exists(path));  // the second node's socket stays
    const int viewer = ops.connect(path.c_str());
    EXPECT_GE(viewer, 0);  // and still answers
    ops.close(viewer);

    ops.remove(path.c_str(), nullptr);  // no bound file: nothing is removed
    EXPECT_TRUE(std::filesystem::exists(path));
    ops.close(second);
    ops.remove(path.c_str(), &second_file);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::exists(moved));  // never touched by either removal
}

// The console's way to a socket: every part looked at without following
// it, a link of its own user's (or root's) followed, another user's named
// and not followed; the directory reached tells its owner. Also the
// listing's way to a directory.
TEST_F(ConsoleSocketPosixTest, ReachesASocketOnlyThroughLinksOfItsOwnOrRoots) {
    const bool root = geteuid() == 0;
    const std::string node = dir + "/node";
    ASSERT_EQ(mkdir(node.c_str(), 0755), 0);
    if (root) {
        ASSERT_EQ(chown(node.c_str(), 4321, static_cast<gid_t>(-1)), 0);  // a BBS user's node directory
    }
    struct stat info {};
    ASSERT_EQ(stat(node.c_str(), &info), 0);
    ConsoleSocketFile bound;
    const int listener = ops.listen((node + "/quib.node1.sock").c_str(), &bound);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(symlink("node", (dir + "/mine").c_str()), 0);
    ASSERT_EQ(symlink((node + "/quib.node1.sock").c_str(), (dir + "/mine.sock").c_str()), 0);
    ASSERT_EQ(symlink("node", (dir + "/theirs").c_str()), 0);
    ASSERT_EQ(symlink("quib.node1.sock", (node + "/theirs.sock").c_str()), 0);
    if (root) {
        ASSERT_EQ(lchown((dir + "/theirs").c_str(), 65534, 65534), 0);
        ASSERT_EQ(lchown((node + "/theirs.sock").c_str(), 65534, 65534), 0);
    }
    struct Case {
        std::string path;
        bool connect;
        int result;  // >= 0: connected (or a directory reached)
        std::string link;  // for CSOCK_LINK
        bool needs_root;
    } cases[] = {
        {node + "/quib.node1.sock", true, 1, "", false},
        {dir + "/./mine/quib.node1.sock", true, 1, "", false},
        {dir + "/mine.sock", true, 1, "", false},
        {dir + "/theirs/quib.node1.sock", true, CSOCK_LINK, dir + "/theirs", true},
        {node + "/theirs.sock", true, CSOCK_LINK, node + "/theirs.sock", true},
        {dir + "/theirs", false, CSOCK_LINK, dir + "/theirs", true},
        {dir + "/mine", false, 0, "", false},
        {node + "/none.sock", true, CSOCK_MISSING, "", false},
        {node + "/quib.node1.sock/x", true, CSOCK_MISSING, "", false},
    };
    for (const Case& c : cases) {
        if (c.needs_root && !root) continue;
        SCOPED_TRACE(c.path);
        ConsolePlace place;
        const int fd = ops.reach(c.path.c_str(), c.connect, &place);
        if (c.result == 1) {
            ASSERT_GE(fd, 0);
            EXPECT_EQ(ops.node_uid(fd), geteuid());
            ops.close(fd);
        } else {
            EXPECT_EQ(fd, c.result);
        }
        if (c.result >= 0) {
            EXPECT_EQ(place.dir_owner, info.st_uid);
        }
        if (c.result == CSOCK_LINK) {
            EXPECT_EQ(place.link, c.link);
            EXPECT_EQ(place.link_owner, 65534u);
        }
    }
    ops.close(listener);
    if (!root) GTEST_SKIP() << "another user's links need root to make (the rest was checked)";
}

TEST_F(ConsoleSocketPosixTest, TellsUsersByName) {
    uint32_t uid = 12345;
    EXPECT_TRUE(ops.user_id("root", &uid));
    EXPECT_EQ(uid, 0u);
    EXPECT_FALSE(ops.user_id("no-such-user-here", &uid));
    char name[32];
    EXPECT_TRUE(ops.user_name(0, name, sizeof name));
    EXPECT_STREQ(name, "root");
}
