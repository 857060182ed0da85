// tessaline-console against a fake node: the node's screen reaches the
// local console's table (host.console, the renderer a local door uses),
// typed bytes go out as key words of the local keyboard's decoder, Ctrl-]
// detaches, and refused or missing sockets fail with a message.
#include "kit/sysop/viewer.h"

#include <cstdio>
#include <cstring>
#include <string>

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
uint32_t serving_uid = 1000;  // who listens on the fake node's socket
uint32_t f_node_uid(int) { return serving_uid; }
const ConsoleSocketOps checked_sockets{f_listen, f_accept, f_connect, f_read,    f_write,
                                       f_close,  f_remove, f_uid,     f_pid,     f_node_uid};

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

// Keys go only to a socket served by the sysop's own user (or root); one
// that another user planted gets nothing, not even the greeting's answer.
TEST_F(ViewerTest, ASocketServedByAnotherUserGetsNoKeys) {
    struct Case {
        uint32_t node, own;
        bool trusted;
    } cases[] = {{1000, 1000, true}, {0, 1000, true}, {2000, 0, true}, {2000, 1000, false}, {UINT32_MAX, 1000, false}};
    for (const Case& c : cases) EXPECT_EQ(sysop_node_trusted(c.node, c.own), c.trusted) << c.node << " " << c.own;

    host.console_socket = &checked_sockets;
    serving_uid = 2000;
    node.to_viewer = node_hello();
    std::string messages;
    EXPECT_EQ(attach(&messages), 1);
    EXPECT_NE(messages.find("served by user 2000, not by a node of yours; not attached"), std::string::npos)
        << messages;
    EXPECT_EQ(node.from_viewer, "");

    serving_uid = 1000;  // the sysop's own node is attached as before
    node = FakeNode{};
    node.to_viewer = node_hello();
    node.hang_up_when_drained = true;
    attach(&messages);
    EXPECT_NE(sent_frames().find("hello"), std::string::npos);
}
