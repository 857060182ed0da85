// The node's side of the sysop console against a fake socket layer: when a
// console is offered, greeting and refusing viewers, coalesced screen
// frames, a stalled viewer, keys from several viewers, and the end.
#include "kit/tessaline.h"
#include "kit/sysop/sysop.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/base/control.h"
#include "kit/kernel/kbd.h"
#include "kit/kernel/mt.h"
#include "kit/platform/host.h"
#include "kit/screen/screen.h"
#include "kit/sysop/csp.h"
#include "tests/support/fakes.h"

namespace {

constexpr int LISTEN_FD = 50;

// One fake peer: what the node wrote to it, what it sends, how much room it has.
struct Peer {
    uint32_t uid = 0;
    std::string sent_to_peer;
    std::string from_peer;
    size_t room = 1 << 20;
    int writes = 0;
    bool closed = false;
};

struct FakeSockets {
    int listen_result = LISTEN_FD;
    std::string listened, removed;
    uint64_t removed_inode = 0;  // which bound file the node asked to remove
    std::vector<int> waiting;  // accepted next
    bool out_of_descriptors = false;
    int listen_watched = 0;    // waits that watched the listening socket
    int last_timeout = -2;     // the timeout of the last wait
    std::map<int, Peer> peers;
} sockets;

int f_listen(const char* path, ConsoleSocketFile* bound) {
    sockets.listened = path;
    if (sockets.listen_result >= 0) *bound = ConsoleSocketFile{7, 4242};
    return sockets.listen_result;
}
int f_accept(int, uint32_t* uid) {
    if (sockets.out_of_descriptors) return -2;
    if (sockets.waiting.empty()) return -1;
    int fd = sockets.waiting.front();
    sockets.waiting.erase(sockets.waiting.begin());
    *uid = sockets.peers[fd].uid;
    return fd;
}
int f_connect(const char*) { return CSOCK_MISSING; }
long f_read(int fd, uint8_t* buffer, size_t size) {
    Peer& p = sockets.peers[fd];
    size_t n = std::min(size, p.from_peer.size());
    memcpy(buffer, p.from_peer.data(), n);
    p.from_peer.erase(0, n);
    return static_cast<long>(n);
}
long f_write(int fd, const uint8_t* bytes, size_t size) {
    Peer& p = sockets.peers[fd];
    p.writes++;
    size_t n = std::min(size, p.room);
    p.room -= n;
    p.sent_to_peer.append(reinterpret_cast<const char*>(bytes), n);
    return static_cast<long>(n);
}
void f_close(int fd) { sockets.peers[fd].closed = true; }
void f_remove(const char* path, const ConsoleSocketFile* bound) {
    sockets.removed = path;
    sockets.removed_inode = bound->inode;
}
uint32_t f_uid() { return 1000; }
uint32_t f_pid() { return 77; }
const ConsoleSocketOps fake_sockets{f_listen, f_accept, f_connect, f_read, f_write, f_close, f_remove, f_uid, f_pid};

// A wait that finds ready whatever has something: a connection to accept,
// bytes to read, room to write.
int f_wait(const int*, int, int, int) { return 0; }
int f_wait_more(const int*, int, int, int timeout_ms, WaitFd* more, int count) {
    sockets.last_timeout = timeout_ms;
    for (int i = 0; i < count; i++) {
        const int fd = more[i].fd;
        if (fd == LISTEN_FD) sockets.listen_watched++;
        more[i].readable = more[i].want_read &&
                           (fd == LISTEN_FD ? !sockets.waiting.empty() : !sockets.peers[fd].from_peer.empty());
        more[i].writable = more[i].want_write && fd != LISTEN_FD && sockets.peers[fd].room > 0;
    }
    return 0;
}
const WaitOps fake_wait{f_wait, f_wait_more};

std::string hello_from_viewer(uint8_t want) {
    CspHello h{};
    h.version = CSP_VERSION;
    h.want = want;
    uint8_t out[64];
    return std::string(reinterpret_cast<char*>(out), csp_encode_hello(h, out, sizeof out));
}

// Frames a peer received, as type numbers, with SCREEN frames applied to `screen`.
std::vector<int> frames_received(const std::string& bytes, CspScreen* screen = nullptr) {
    static CspDecoder decoder;
    decoder = CspDecoder{};
    std::vector<int> types;
    size_t at = 0;
    while (at < bytes.size()) {
        CspFrame f{};
        bool complete = false;
        long n = csp_decode(&decoder, reinterpret_cast<const uint8_t*>(bytes.data()) + at, bytes.size() - at, &f, &complete);
        if (n < 0) return {-1};
        at += static_cast<size_t>(n);
        if (!complete) continue;
        types.push_back(f.type);
        if (f.type == CSP_SCREEN && screen) csp_apply_screen(f, screen);
    }
    return types;
}

class SysopTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        sockets = FakeSockets{};
        host.console_socket = &fake_sockets;
        host.wait = &fake_wait;
        str_copy(door_control.program_name, "Quib");
        door_control.node = 3;
        kit_state.kit_initialised = true;  // as at the end of start-up
        door_control.logging_disabled = true;
    }
    // A viewer of user `uid` connects on descriptor `fd`.
    void connect(int fd, uint32_t uid = 1000) {
        sockets.peers[fd].uid = uid;
        sockets.waiting.push_back(fd);
        mt_yield();
    }
};

}  // namespace

TEST_F(SysopTest, OfferedOnlyWhereItShouldBe) {
    sysop_start();
    EXPECT_EQ(sockets.listened, "quib.node3.sock");  // headless: the default name
    sysop_stop();
    char cwd[256];
    ASSERT_TRUE(host.dir->getcwd(cwd, sizeof cwd));
    EXPECT_EQ(sockets.removed, std::string(cwd) + "/quib.node3.sock");  // wherever the door has gone since
    EXPECT_EQ(sockets.removed_inode, 4242u);  // only the file it bound

    // A door on its own terminal offers one only when asked to.
    static ConsoleOps with_terminal = *host.console;
    with_terminal.fd = [] { return 0; };
    host.console = &with_terminal;
    sockets.listened.clear();
    sysop_start();
    EXPECT_EQ(sockets.listened, "");
    sysop_set_socket("/run/bbs/node3.sock");
    sysop_start();
    EXPECT_EQ(sockets.listened, "/run/bbs/node3.sock");
    sysop_stop();

    sysop_set_socket("NONE");
    sockets.listened.clear();
    sysop_start();
    EXPECT_EQ(sockets.listened, "");

    // Another node answers there: no console, no mirror.
    sysop_set_socket("quib.node3.sock");
    sockets.listen_result = CSOCK_LIVE;
    sysop_start();
    EXPECT_STREQ(sysop_socket_path(), "");
    connect(60);
    EXPECT_EQ(sysop_viewer_count(), 0);
}

TEST_F(SysopTest, RemovedAtTheEndFromADeepWorkingDirectoryToo) {
    // A door directory deeper than most: the socket is still removed where
    // it was made, not by its relative name wherever the door is at its end.
    static const std::string deep = "/bbs/" + std::string(300, 'd');
    static DirOps dir = *host.dir;
    dir.getcwd = [](char* buffer, size_t size) {
        if (deep.size() >= size) return false;
        memcpy(buffer, deep.c_str(), deep.size() + 1);
        return true;
    };
    host.dir = &dir;
    sysop_start();
    sysop_stop();
    EXPECT_EQ(sockets.removed, deep + "/quib.node3.sock");
}

TEST(SysopNames, DefaultPathAndWhoMayAttach) {
    struct Case {
        const char* program;
        uint16_t node;
        const char* path;
    } cases[] = {
        {"Quib", 3, "quib.node3.sock"},
        {"My Door!", 12, "my_door.node12.sock"},
        {"../x", 1, "x.node1.sock"},  // never a path of its own
        {"", 0, "door.node0.sock"},
    };
    for (const Case& c : cases) {
        char path[64];
        sysop_default_path(c.program, c.node, path, sizeof path);
        EXPECT_STREQ(path, c.path) << c.program;
    }
    EXPECT_TRUE(sysop_peer_allowed(1000, 1000));
    EXPECT_TRUE(sysop_peer_allowed(0, 1000));  // root
    EXPECT_FALSE(sysop_peer_allowed(1001, 1000));
    EXPECT_FALSE(sysop_peer_allowed(1000, 0));  // a root node: root only
}

TEST_F(SysopTest, OtherUsersAreRefusedAndTheOwnUserGreeted) {
    sysop_start();
    connect(60, 1001);
    EXPECT_EQ(frames_received(sockets.peers[60].sent_to_peer), std::vector<int>{CSP_REFUSED});
    EXPECT_TRUE(sockets.peers[60].closed);
    connect(61);
    EXPECT_EQ(frames_received(sockets.peers[61].sent_to_peer), std::vector<int>{CSP_HELLO});
    EXPECT_FALSE(sockets.peers[61].closed);
    EXPECT_EQ(sysop_viewer_count(), 1);
}

TEST_F(SysopTest, ConnectionThatCannotBeTakenPausesListeningInsteadOfSpinning) {
    sysop_start();
    sockets.out_of_descriptors = true;
    connect(60);  // readable, but accept fails
    const int watched = sockets.listen_watched;
    mt_yield();
    EXPECT_EQ(sockets.listen_watched, watched);  // not watched during the pause
    fake::clock_advance_ms(1000);
    sockets.out_of_descriptors = false;
    mt_yield();
    mt_yield();
    EXPECT_EQ(sysop_viewer_count(), 1);
}

// Connections that never greet hold a place only until their greeting
// deadline, which ends the node's wait: then a console that greets attaches.
TEST_F(SysopTest, SilentConnectionsAreClosedAtTheirGreetingDeadline) {
    sysop_start();
    scr_init();
    sockets.peers[60].from_peer = hello_from_viewer(CSP_WANT_WATCH);
    connect(60);
    mt_yield();  // greets: keeps its place for good
    for (int fd = 61; fd < 60 + SYSOP_VIEWERS_MAX; fd++) connect(fd);  // seven that say nothing
    ASSERT_EQ(sysop_viewer_count(), SYSOP_VIEWERS_MAX);

    // An idle wait ends at the deadline, not at its own end.
    mt_yield_until(host.clock->millis() + 60000, false);
    EXPECT_EQ(sockets.last_timeout, static_cast<int>(SYSOP_GREETING_MS));
    fake::clock_advance_ms(SYSOP_GREETING_MS - 1);
    mt_yield();
    EXPECT_EQ(sysop_viewer_count(), SYSOP_VIEWERS_MAX);  // not yet

    fake::clock_advance_ms(1);
    sockets.peers[69].from_peer = hello_from_viewer(CSP_WANT_WATCH);
    connect(69);
    mt_yield();
    EXPECT_EQ(frames_received(sockets.peers[69].sent_to_peer), (std::vector<int>{CSP_HELLO, CSP_SCREEN}));
    EXPECT_EQ(sysop_viewer_count(), 2);
    for (int fd = 61; fd < 68; fd++) EXPECT_TRUE(sockets.peers[fd].closed) << fd;
    EXPECT_FALSE(sockets.peers[60].closed);
    // Nothing left to wait for: the wait lasts as long as it was asked to.
    mt_yield_until(host.clock->millis() + 60000, false);
    EXPECT_EQ(sockets.last_timeout, 60000);
}

// Silent connections coming faster than their deadline (one a pass, or
// many at once) never keep a console that greets out: each takes the place
// of the one silent longest, never a console's that greeted, nor one the
// same pass took. Only consoles that greeted fill the places for good.
TEST_F(SysopTest, SilentConnectionsNeverKeepAConsoleOut) {
    sysop_start();
    scr_init();
    sockets.peers[60].from_peer = hello_from_viewer(CSP_WANT_WATCH);
    connect(60);
    mt_yield();
    for (int fd = 100; fd < 140; fd++) connect(fd);  // a flood of silent ones, one a pass
    EXPECT_EQ(sysop_viewer_count(), SYSOP_VIEWERS_MAX);
    for (int fd = 100; fd < 133; fd++) EXPECT_TRUE(sockets.peers[fd].closed) << fd;
    for (int fd = 133; fd < 140; fd++) EXPECT_FALSE(sockets.peers[fd].closed) << fd;

    // A console and a burst of silent ones in the same pass: the console's
    // place is not taken by those that came with it.
    sockets.peers[200].uid = 1000;
    sockets.peers[200].from_peer = hello_from_viewer(CSP_WANT_WATCH);
    sockets.waiting.push_back(200);
    for (int fd = 140; fd < 160; fd++) {
        sockets.peers[fd].uid = 1000;
        sockets.waiting.push_back(fd);
    }
    mt_yield();
    connect(160);  // one more silent one, a pass later
    EXPECT_EQ(frames_received(sockets.peers[200].sent_to_peer), (std::vector<int>{CSP_HELLO, CSP_SCREEN}));
    EXPECT_FALSE(sockets.peers[200].closed);
    EXPECT_FALSE(sockets.peers[60].closed);
    EXPECT_EQ(frames_received(sockets.peers[159].sent_to_peer), std::vector<int>{CSP_REFUSED});

    // Consoles that greeted keep their places; with all eight taken by them
    // a ninth is refused.
    for (int fd = 300; fd < 300 + SYSOP_VIEWERS_MAX - 2; fd++) {
        sockets.peers[fd].from_peer = hello_from_viewer(CSP_WANT_WATCH);
        connect(fd);
        mt_yield();
    }
    connect(399);
    EXPECT_EQ(frames_received(sockets.peers[399].sent_to_peer), std::vector<int>{CSP_REFUSED});
    EXPECT_FALSE(sockets.peers[60].closed);
    EXPECT_FALSE(sockets.peers[200].closed);
    EXPECT_EQ(sysop_viewer_count(), SYSOP_VIEWERS_MAX);
}

TEST_F(SysopTest, StalledViewerIsSkippedThenRepaintedWhole) {
    sysop_start();
    scr_init();
    mt_yield();
    EXPECT_EQ(sockets.peers.size(), 0u);  // nobody attached: nothing written

    connect(60);
    sockets.peers[60].from_peer = hello_from_viewer(CSP_WANT_WATCH);
    mt_yield();
    scr_puts("one");
    scr_puts(" two");
    mt_yield();  // both writes in one frame
    static CspScreen viewer;
    EXPECT_EQ(frames_received(sockets.peers[60].sent_to_peer, &viewer),
              (std::vector<int>{CSP_HELLO, CSP_SCREEN, CSP_SCREEN}));
    EXPECT_EQ(memcmp(viewer.cells, scr_image(), CSP_IMAGE_BYTES), 0);

    // The viewer stops reading: a frame is cut off, then nothing more is tried.
    sockets.peers[60].room = 5;
    scr_puts(" three");
    mt_yield();
    const int writes = sockets.peers[60].writes;
    for (int i = 0; i < 20; i++) {
        scr_printf(" %d", i);
        mt_yield();
    }
    EXPECT_EQ(sockets.peers[60].writes, writes);

    // Room again: the rest of the cut frame, then one full repaint of the present screen.
    sockets.peers[60].room = 1 << 20;
    mt_yield();
    EXPECT_EQ(frames_received(sockets.peers[60].sent_to_peer, &viewer).size(), 5u);
    EXPECT_EQ(memcmp(viewer.cells, scr_image(), CSP_IMAGE_BYTES), 0);
}

TEST_F(SysopTest, KeysFromEveryViewerButNoShellReachTheKeyboardAndTheEndSaysBye) {
    sysop_start();
    connect(60);
    connect(61);
    door_control.key_shell = 0x2400;  // Alt-J
    const CspKey alt_c[2] = {{0x2400, 0x08}, {0x2E00, 0x08}}, up{0x4800, 0};
    uint8_t frame[64];
    sockets.peers[60].from_peer = hello_from_viewer(CSP_WANT_WATCH) +
                                  std::string(reinterpret_cast<char*>(frame), csp_encode_keys(alt_c, 2, frame, sizeof frame));
    sockets.peers[61].from_peer = hello_from_viewer(CSP_WANT_WATCH) +
                                  std::string(reinterpret_cast<char*>(frame), csp_encode_keys(&up, 1, frame, sizeof frame));
    mt_yield();
    ASSERT_TRUE(kbd_key_waiting());
    EXPECT_EQ(kbd_read_key(), 0x2E00);  // the shell key (headless node) was dropped
    EXPECT_EQ(kbd_shift_state(), 0x08);
    EXPECT_EQ(kbd_read_key(), 0x4800);

    sysop_stop();
    for (int fd : {60, 61}) {
        EXPECT_EQ(frames_received(sockets.peers[fd].sent_to_peer).back(), CSP_BYE) << fd;
        EXPECT_TRUE(sockets.peers[fd].closed);
    }
    EXPECT_NE(sockets.removed.find("/quib.node3.sock"), std::string::npos);
}

// A paste far larger than the keyboard's buffer: keys that do not fit wait
// (and so do the frames behind them, in the socket) until the door reads
// keys; none is lost or reordered.
TEST_F(SysopTest, KeysBeyondTheKeyboardsRoomWaitAndArriveInOrder) {
    sysop_start();
    connect(60);
    std::vector<CspKey> paste;
    for (int i = 0; i < 410; i++) paste.push_back(CspKey{static_cast<uint16_t>(0x1E00 + i), 0});
    std::vector<uint8_t> frame(CSP_FRAME_MAX);
    auto keys_frame = [&](int from, int count) {
        return std::string(reinterpret_cast<char*>(frame.data()),
                           csp_encode_keys(paste.data() + from, count, frame.data(), frame.size()));
    };
    // 400 keys span two reads of the socket; 10 more come after them.
    sockets.peers[60].from_peer = hello_from_viewer(CSP_WANT_WATCH) + keys_frame(0, 400) + keys_frame(400, 10);
    std::vector<uint16_t> got;
    for (int wait = 0; wait < 100 && got.size() < paste.size(); wait++) {
        mt_yield();
        while (kbd_key_waiting()) got.push_back(kbd_read_key());
    }
    ASSERT_EQ(got.size(), paste.size());
    for (size_t i = 0; i < got.size(); i++) ASSERT_EQ(got[i], paste[i].word) << i;
}

TEST_F(SysopTest, ListingGetsTheNodesSummaryAndIsClosed) {
    str_copy(door_control.user_name, "Jane Q");
    door_control.time_left = 42;
    fake::clock_set_now(100000);
    kit_state.caller_last_key = 100000 - 30;
    sysop_start();
    connect(60);
    sockets.peers[60].from_peer = hello_from_viewer(CSP_WANT_INFO);
    mt_yield();
    EXPECT_EQ(frames_received(sockets.peers[60].sent_to_peer), (std::vector<int>{CSP_HELLO, CSP_INFO}));
    static CspDecoder decoder;
    const std::string& sent = sockets.peers[60].sent_to_peer;
    CspFrame frame{};
    bool complete = false;
    size_t at = static_cast<size_t>(csp_decode(&decoder, reinterpret_cast<const uint8_t*>(sent.data()), sent.size(), &frame, &complete));
    csp_decode(&decoder, reinterpret_cast<const uint8_t*>(sent.data()) + at, sent.size() - at, &frame, &complete);
    CspInfo info{};
    ASSERT_TRUE(csp_parse_info(frame, &info));
    EXPECT_EQ(info.node, 3);
    EXPECT_EQ(info.minutes_left, 42);
    EXPECT_EQ(info.idle_seconds, 30u);
    EXPECT_STREQ(info.caller, "Jane Q");
    EXPECT_TRUE(sockets.peers[60].closed);
    EXPECT_EQ(sysop_viewer_count(), 0);
    // A stream that is not the protocol is dropped too.
    connect(61);
    sockets.peers[61].from_peer = "GET / HTTP/1.0\r\n";
    mt_yield();
    EXPECT_TRUE(sockets.peers[61].closed);
}
