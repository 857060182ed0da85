// tessaline-console against a fake node: the node's screen reaches the
// local console's table (host.console, the renderer a local door uses),
// typed bytes go out as key words of the local keyboard's decoder, Ctrl-]
// detaches, and refused or missing sockets fail with a message.
#include "kit/tessaline.h"
#include "kit/sysop/viewer.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/platform/host.h"
#include "kit/sysop/csp.h"
#include "kit/sysop/sysop.h"
#include "tests/support/fake_console.h"
#include "tests/support/fakes.h"

namespace {

constexpr int NODE_FD = 70;

struct FakeNode {
    int connect_result = NODE_FD;
    std::string to_viewer;    // what the node sends
    std::string from_viewer;  // what the viewer sent
    bool hang_up_when_drained = false;
} node;

int f_listen(const char*, ConsoleSocketFile*) { return CSOCK_FAILED; }
int f_accept(int, uint32_t*) { return -1; }
int f_connect(const char*) { return node.connect_result; }
long f_read(int, uint8_t* buffer, size_t size) {
    if (node.to_viewer.empty()) return node.hang_up_when_drained ? -1 : 0;
    size_t n = std::min<size_t>(size, 5);  // in small pieces
    n = std::min(n, node.to_viewer.size());
    memcpy(buffer, node.to_viewer.data(), n);
    node.to_viewer.erase(0, n);
    return static_cast<long>(n);
}
long f_write(int, const uint8_t* bytes, size_t size) {
    node.from_viewer.append(reinterpret_cast<const char*>(bytes), size);
    return static_cast<long>(size);
}
void f_close(int) {}
void f_remove(const char*, const ConsoleSocketFile*) {}
uint32_t f_uid() { return 1000; }
uint32_t f_pid() { return 1; }
const ConsoleSocketOps fake_sockets{f_listen, f_accept, f_connect, f_read, f_write, f_close, f_remove, f_uid, f_pid};
// Users as the checked socket layer tells them: who runs the console, who
// listens on the node's socket, who owns its directory, and their names.
struct Users {
    uint32_t own = 1000;
    uint32_t serving = 1000;
    uint32_t dir_owner = 1000;
} users;
uint32_t f_own_uid() { return users.own; }
uint32_t f_node_uid(int) { return users.serving; }
int f_reach(const char*, bool connect, ConsolePlace* place) {
    place->dir_owner = users.dir_owner;
    return connect ? node.connect_result : 0;
}
const struct { const char* name; uint32_t uid; } user_table[] = {{"root", 0}, {"bbs", 1000}, {"eve", 2000}};
bool f_user_id(const char* name, uint32_t* uid) {
    for (const auto& u : user_table)
        if (strcmp(u.name, name) == 0) return *uid = u.uid, true;
    return false;
}
bool f_user_name(uint32_t uid, char* out, size_t size) {
    for (const auto& u : user_table)
        if (u.uid == uid) return snprintf(out, size, "%s", u.name), true;
    return false;
}
const ConsoleSocketOps checked_sockets{f_listen,  f_accept,   f_connect,   f_read,    f_write,    f_close,
                                       f_remove,  f_own_uid,  f_pid,       f_node_uid, f_reach,     f_user_id,
                                       f_user_name};

// Waiting moves the fake clock on (a wait without limit by 100 ms).
int f_wait(const int*, int, int, int timeout_ms) {
    fake::clock_advance_ms(timeout_ms < 0 ? 100 : static_cast<uint64_t>(timeout_ms));
    return 0;
}
const WaitOps fake_wait{f_wait};

template <typename Encode>
std::string frame(Encode encode) {
    uint8_t out[CSP_FRAME_MAX];
    return std::string(reinterpret_cast<char*>(out), encode(out, sizeof out));
}

std::string node_hello() {
    return frame([](uint8_t* o, size_t c) {
        CspHello h{CSP_VERSION, 0, 3, 99, "Quib"};
        return csp_encode_hello(h, o, c);
    });
}

// Runs the viewer; its status, its messages in `messages`.
int attach(std::string* messages) {
    char buffer[512] = {};
    FILE* out = fmemopen(buffer, sizeof buffer - 1, "w");
    int status = viewer_attach("quib.node3.sock", out);
    fclose(out);
    *messages = buffer;
    return status;
}

// Types of the frames the viewer sent, KEYS as their words ("keys 3b00").
std::string sent_frames() {
    static CspDecoder decoder;
    decoder = CspDecoder{};
    std::string out;
    size_t at = 0;
    while (at < node.from_viewer.size()) {
        CspFrame f{};
        bool complete = false;
        long n = csp_decode(&decoder, reinterpret_cast<const uint8_t*>(node.from_viewer.data()) + at,
                            node.from_viewer.size() - at, &f, &complete);
        if (n < 0) return out + "error";
        at += static_cast<size_t>(n);
        if (!complete) continue;
        if (f.type == CSP_HELLO) out += "hello ";
        if (f.type == CSP_KEYS) {
            CspKey keys[CSP_KEYS_MAX];
            int count = csp_parse_keys(f, keys);
            out += "keys";
            for (int i = 0; i < count; i++) {
                char word[8];
                snprintf(word, sizeof word, " %04x", keys[i].word);
                out += word;
            }
            out += " ";
        }
    }
    return out;
}

class ViewerTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        node = FakeNode{};
        users = Users{};
        host.console_socket = &fake_sockets;
        host.wait = &fake_wait;
    }
};

}  // namespace

TEST_F(ViewerTest, ShowsTheNodesScreenOnTheLocalConsoleUntilTheNodeEnds) {
    static uint8_t image[CSP_IMAGE_BYTES];
    for (int i = 0; i < CSP_CELLS; i++) {
        image[i * 2] = static_cast<uint8_t>('a' + i % 26);
        image[i * 2 + 1] = 0x1E;
    }
    node.to_viewer = node_hello() + frame([](uint8_t* o, size_t c) {
        return csp_encode_screen(nullptr, image, 4, 9, true, o, c);
    }) + frame([](uint8_t* o, size_t c) { return csp_encode_text(CSP_BYE, "the node has ended", o, c); });
    std::string messages;
    EXPECT_EQ(attach(&messages), 0);
    EXPECT_NE(messages.find("node 3: the node has ended"), std::string::npos) << messages;
    EXPECT_EQ(fake::console_begins(), 1);
    EXPECT_EQ(fake::console_ends(), 1);  // the terminal given back
    const std::string shown = fake::console_shown();
    // The top row carries the attach notice; the rest is the node's screen.
    EXPECT_NE(fake::screen_rows(reinterpret_cast<const uint8_t*>(shown.data()), 1, 1).find("Ctrl-] detaches"),
              std::string::npos);
    EXPECT_EQ(shown.substr(160), std::string(reinterpret_cast<char*>(image) + 160, CSP_IMAGE_BYTES - 160));
    EXPECT_EQ(fake::console_cursor_col(), 4);
    EXPECT_EQ(fake::console_cursor_row(), 9);
    EXPECT_EQ(sent_frames(), "hello ");
}

TEST_F(ViewerTest, KeysAreDecodedAsLocallyAndCtrlBracketDetaches) {
    node.to_viewer = node_hello();
    fake::console_feed("\x1bOP" "a" "\x1b" "c" "\x1b" "\x1d");  // F1, a, Alt-C, Esc, Ctrl-]
    std::string messages;
    EXPECT_EQ(attach(&messages), 0);
    EXPECT_NE(messages.find("detached; the node goes on"), std::string::npos) << messages;
    EXPECT_EQ(sent_frames(), "hello keys 3b00 1e61 2e00 011b ");
    EXPECT_EQ(fake::console_ends(), 1);
}

TEST_F(ViewerTest, RefusedMissingAndSilentNodesFail) {
    struct Case {
        const char* name;
        int connect_result;
        std::string node_sends;
        int status;
        const char* message;
    } cases[] = {
        {"missing", CSOCK_MISSING, "", 2, "no such console socket"},
        {"stale", CSOCK_NO_NODE, "", 1, "stale"},
        {"other user's", CSOCK_DENIED, "", 1, "permission denied"},
        {"refused", NODE_FD,
         frame([](uint8_t* o, size_t c) { return csp_encode_text(CSP_REFUSED, "user 5 may not attach", o, c); }), 1,
         "refused: user 5 may not attach"},
        {"silent", NODE_FD, "", 1, "did not greet"},
        {"not the protocol", NODE_FD, "HTTP/1.0 200 OK\r\n", 1, "did not greet"},
    };
    for (const Case& c : cases) {
        node = FakeNode{};
        node.connect_result = c.connect_result;
        node.to_viewer = c.node_sends;
        std::string messages;
        EXPECT_EQ(attach(&messages), c.status) << c.name;
        EXPECT_NE(messages.find(c.message), std::string::npos) << c.name << ": " << messages;
    }
    EXPECT_EQ(fake::console_begins(), 0);  // the terminal was never taken
}

namespace {

// A directory holding one node socket, as `-l` lists it.
void* d_open(const char*) { return &node; }
bool d_next(void*, char* name, size_t size) {
    static bool given = false;
    if (given || node.to_viewer.empty()) return given = false;
    given = true;
    snprintf(name, size, "quib.node3.sock");
    return true;
}
void d_close(void*) {}

}  // namespace

TEST_F(ViewerTest, ANodesTextsNeverReachTheTerminalAsControls) {
    // A caller whose name carries a terminal command (an OSC setting the
    // window title, then a screen clear) and a CP437 letter.
    CspInfo info{3, 42, 7, "Quib", "Eve\x1b]0;pwned\x07\x1b[2J\x82"};
    node.to_viewer = node_hello() + frame([&](uint8_t* o, size_t c) { return csp_encode_info(info, o, c); });
    DirOps dir = *host.dir;
    dir.open = d_open;
    dir.next = d_next;
    dir.close = d_close;
    host.dir = &dir;
    char buffer[1024] = {};
    FILE* out = fmemopen(buffer, sizeof buffer - 1, "w");
    EXPECT_EQ(viewer_list(".", out, out), 0);
    fclose(out);
    const std::string list = buffer;
    EXPECT_EQ(list.find('\x1b'), std::string::npos) << list;
    EXPECT_EQ(list.find('\x07'), std::string::npos) << list;
    EXPECT_NE(list.find("Eve"), std::string::npos) << list;
    EXPECT_NE(list.find("\xc3\xa9"), std::string::npos) << list;  // é as the screen shows it

    node = FakeNode{};
    node.to_viewer = frame([](uint8_t* o, size_t c) { return csp_encode_text(CSP_REFUSED, "no\x1b[2J", o, c); });
    std::string messages;
    EXPECT_EQ(attach(&messages), 1);
    EXPECT_EQ(messages.find('\x1b'), std::string::npos) << messages;
    EXPECT_NE(messages.find("refused: no?[2J"), std::string::npos) << messages;
}

// Keys go only to a node served by a user the console trusts: its own, the
// one named with -u, root's for anyone else, and for root the owner of the
// socket's directory (the user the BBS runs that node as).
TEST(ViewerTrust, WhoseNodeGetsTheKeys) {
    constexpr uint32_t NO = SYSOP_NO_USER;
    struct Case {
        uint32_t node, own, dir_owner, named;
        bool trusted;
    } cases[] = {
        {1000, 1000, NO, NO, true},      // a user's own node
        {0, 1000, NO, NO, true},         // root's node, for a user
        {2000, 1000, 2000, NO, false},   // for a user the directory's owner is nobody special
        {2000, 1000, NO, 2000, true},    // named with -u
        {NO, 1000, NO, NO, false},       // the serving user cannot be told
        {0, 0, 1000, NO, true},          // root's own node
        {1000, 0, 1000, NO, true},       // root: the directory owner's node
        {2000, 0, 1000, NO, false},      // root: a socket another user planted there
        {2000, 0, 0, NO, false},         // root: planted in a directory of root's (/tmp)
        {2000, 0, 1000, 2000, true},     // root: named with -u
        {NO, 0, NO, NO, false},          // unknown never matches an unknown owner
    };
    for (const Case& c : cases)
        EXPECT_EQ(sysop_node_trusted(c.node, c.own, c.dir_owner, c.named), c.trusted)
            << c.node << " " << c.own << " " << c.dir_owner << " " << c.named;
}

// Root's console and a socket another user planted: it names who serves it,
// fails and sends nothing; -u (a name or a user id) trusts that user.
TEST_F(ViewerTest, RootsConsoleSendsNothingToASocketPlantedByAnotherUser) {
    host.console_socket = &checked_sockets;
    users = Users{0, 2000, 1000};
    node.to_viewer = node_hello();
    std::string messages;
    EXPECT_EQ(attach(&messages), 1);
    EXPECT_NE(messages.find("served by user 2000 (eve), not by the owner of its directory (user 1000 (bbs)); "
                            "not attached, nothing sent"),
              std::string::npos)
        << messages;
    EXPECT_EQ(node.from_viewer, "");
    EXPECT_EQ(fake::console_begins(), 0);

    struct Case {
        std::vector<const char*> args;
        int status;
        bool attached;
    } cases[] = {
        {{"-u", "eve", "quib.node3.sock"}, 0, true},
        {{"quib.node3.sock", "-u", "2000"}, 0, true},
        {{"-u", "bbs", "quib.node3.sock"}, 1, false},  // someone else
        {{"-u", "mallory", "quib.node3.sock"}, 2, false},
        {{"-u", "20x", "quib.node3.sock"}, 2, false},
        {{"-u", "quib.node3.sock"}, 2, false},  // no user given
    };
    for (const Case& c : cases) {
        node = FakeNode{};
        node.to_viewer = node_hello();
        node.hang_up_when_drained = true;
        std::vector<char*> argv{const_cast<char*>("tessaline-console")};
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        EXPECT_EQ(viewer_main(static_cast<int>(argv.size()) - 1, argv.data()), c.status) << c.args[1];
        EXPECT_EQ(sent_frames().find("hello") != std::string::npos, c.attached) << c.args[1];
    }

    // A user's console keeps to its own user's and root's nodes.
    users = Users{1000, 2000, 2000};
    node = FakeNode{};
    node.to_viewer = node_hello();
    EXPECT_EQ(attach(&messages), 1);
    EXPECT_NE(messages.find("served by user 2000 (eve), not by a node of yours; not attached"), std::string::npos)
        << messages;
    EXPECT_EQ(node.from_viewer, "");
}

// The listing keeps to the same rule: an untrusted socket is named with its
// user, and its own account of itself is neither asked for nor shown.
TEST_F(ViewerTest, ListingNamesAnUntrustedNodesUserAndAsksItNothing) {
    host.console_socket = &checked_sockets;
    users = Users{0, 2000, 0};
    CspInfo info{3, 42, 7, "Quib", "Mallory"};
    node.to_viewer = node_hello() + frame([&](uint8_t* o, size_t c) { return csp_encode_info(info, o, c); });
    DirOps dir = *host.dir;
    dir.open = d_open;
    dir.next = d_next;
    dir.close = d_close;
    host.dir = &dir;
    char buffer[1024] = {};
    FILE* out = fmemopen(buffer, sizeof buffer - 1, "w");
    EXPECT_EQ(viewer_list(".", out, out), 0);
    fclose(out);
    const std::string list = buffer;
    EXPECT_NE(list.find("quib.node3.sock  (served by user 2000 (eve), not trusted)"), std::string::npos) << list;
    EXPECT_EQ(list.find("Mallory"), std::string::npos) << list;
    EXPECT_EQ(node.from_viewer, "");
}
