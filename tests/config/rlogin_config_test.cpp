// The rlogin and node-pool settings of the configuration file: board lines
// read and refused (warnings that never show a secret, a secret written as
// itself refused), which board a connection comes from, RLoginName,
// NodePool, "Node auto" and "RLogin Yes".
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "kit/config/config.h"
#include "kit/config/keywords.h"
#include "kit/config/rlogin_boards.h"
#include "kit/config/warnings.h"
#include "kit/line/connect.h"
#include "kit/term/format.h"
#include "kit/tessaline.h"
#include "tests/support/fakes.h"

namespace {

// openssl passwd -6 -salt Qb7xT2 s3cret, and a hash of "other".
const char kHashOfS3cret[] =
    "$6$Qb7xT2$cJVqkqLijNHOhN6XJhXIu7scw9HkG6YQ8RKThn11XzHd.z6hh1K3LdYycNwNY/J6aP04tBEuxUU7iFiFPB0b/0";
const char kHashOfOther[] =
    "$6$Zz9$TTovqMqOeXQiv0PlEKEcGv0Q8xp7rrYBD12F3FqDwCX30SWDWSsU/r24mjxd0fvi2/yqQF6UL41lXTtSmNvg3/";

// Each test runs inside its own new temporary directory, because `read` writes and opens
// `door.cfg` by a relative name. That bare name also appears in the expected warnings, so they
// don't depend on where the directory lies.
class RloginConfig : public KitTest {
protected:
    std::filesystem::path old_dir_, dir_;
    // The old directory is saved before `mkdtemp` can fail: GoogleTest runs `TearDown` even after
    // a fatal failure here, and it needs a directory to go back to.
    void SetUp() override {
        KitTest::SetUp();
        old_dir_ = std::filesystem::current_path();
        // `mkdtemp` writes the chosen name over the six X's, so this must be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/quib-rlogin-config-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        // Leave the temporary directory before deleting it, or the process would be left in a
        // working directory that no longer exists.
        std::filesystem::current_path(old_dir_);
        std::filesystem::remove_all(dir_);
    }
    // Reads configuration text as the reader does; what it said on standard error.
    std::string read(const std::string& text) {
        // Only empty slots get their default keyword, so a name that is already set is kept and
        // `read` can be called repeatedly within one test.
        for (int i = 0; i < CONFIG_KEYWORD_COUNT; ++i)
            if (door_control.config_keywords[i][0] == '\0')
                str_copy(door_control.config_keywords[i], config_keyword_names[i]);
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file. A named stream would still be open, and its text perhaps unwritten, when
        // `fopen` reads the file below.
        std::ofstream("door.cfg") << text;
        FILE* f = fopen("door.cfg", "r");
        testing::internal::CaptureStderr();
        config_read_stream(f);
        fclose(f);
        return testing::internal::GetCapturedStderr();
    }
    // A text that doesn't parse is reported with `EXPECT_TRUE`, since the `ASSERT_` macros can't
    // be used in a function that returns a value; the test then goes on with whatever `a` holds.
    static NetAddress address(const char* text) {
        NetAddress a;
        EXPECT_TRUE(net_parse_address(text, &a)) << text;
        return a;
    }
};

TEST_F(RloginConfig, BoardLinesAndTheOtherKeywords) {
    // The second board line also checks that keywords match in any case, that runs of spaces
    // separate fields, and that a `;` comment after the hash is dropped: the stored hash must
    // equal `kHashOfS3cret` with no trailing blanks.
    const std::string err = read(std::string("RLogin Yes\nRLoginName Server\nNode auto\nNodePool 5-9\n") +
                                 "RLoginBoard A 10.0.0.0/8\nrloginboard west-1.b 2001:db8::/32   " + kHashOfS3cret +
                                 "  ; the west board\n");
    EXPECT_EQ(err, "");
    EXPECT_TRUE(connect_settings.rlogin);
    EXPECT_TRUE(rlogin_boards.name_from_server);
    EXPECT_EQ(kit_state.config_node, CONFIG_NODE_AUTO);
    EXPECT_EQ(kit_state.node_pool_first, 5);
    EXPECT_EQ(kit_state.node_pool_last, 9);
    ASSERT_EQ(rlogin_boards.count, 2);
    EXPECT_STREQ(rlogin_boards.boards[0].tag, "A");
    EXPECT_EQ(rlogin_boards.boards[0].network.prefix, 8);
    // A board line without a secret is valid and leaves the hash empty.
    EXPECT_STREQ(rlogin_boards.boards[0].hash, "");
    EXPECT_STREQ(rlogin_boards.boards[1].tag, "west-1.b");
    EXPECT_STREQ(rlogin_boards.boards[1].hash, kHashOfS3cret);
}

TEST_F(RloginConfig, BadLinesAreWarnedOfWithoutTheirSecret) {
    // `warning` holds only the message itself; the loop adds the "Warning: door.cfg:2: " in front
    // and the newline behind.
    struct Case {
        std::string line;
        std::string warning;
    } cases[] = {
        {"RLoginBoard A 10.0.0.5 hunter2",
         "RLoginBoard \"A 10.0.0.5 ...\": the secret must be written as its crypt(3) hash (made with `openssl "
         "passwd -6`), never as itself; the line is ignored"},
        {"RLoginBoard A 10.0.0.5 abJnggxhB/yWI",  // the old DES form is refused too
         "RLoginBoard \"A 10.0.0.5 ...\": the secret must be written as its crypt(3) hash (made with `openssl "
         "passwd -6`), never as itself; the line is ignored"},
        {"RLoginBoard A board.example.org",
         "RLoginBoard \"A board.example.org\": no IPv4 or IPv6 address (with /PREFIX for a network) after the tag; "
         "the line is ignored"},
        {"RLoginBoard A 10.0.0.0/33",
         "RLoginBoard \"A 10.0.0.0/33\": no IPv4 or IPv6 address (with /PREFIX for a network) after the tag; the "
         "line is ignored"},
        {"RLoginBoard A", "RLoginBoard \"A\": no IPv4 or IPv6 address (with /PREFIX for a network) after the tag; "
                          "the line is ignored"},
        {"RLoginBoard", "RLoginBoard \"\": no tag, address or secret given; the line is ignored"},
        {"RLoginBoard A@B 10.0.0.5",
         "RLoginBoard \"A@B 10.0.0.5\": the tag may hold only letters, digits, '-', '_' and '.'; the line is ignored"},
        {"RLoginBoard ABCDEFGHIJKLMNOPQ 10.0.0.5",
         "RLoginBoard \"ABCDEFGHIJKLMNOPQ 10.0.0.5\": the tag is longer than 16 characters; the line is ignored"},
        {std::string("RLoginBoard A 10.0.0.5 ") + kHashOfS3cret + " more",
         "RLoginBoard \"A 10.0.0.5 ...\": more than a tag, an address and a secret; the line is ignored"},
        {"RLoginName both", "RLoginName \"both\": not client or server; client is used"},
        {"NodePool 9-5", "NodePool \"9-5\": not FIRST-LAST with 1 <= FIRST <= LAST <= 65535; 1-64 is used"},
        {"NodePool 0-5", "NodePool \"0-5\": not FIRST-LAST with 1 <= FIRST <= LAST <= 65535; 1-64 is used"},
        {"NodePool 1-70000", "NodePool \"1-70000\": not FIRST-LAST with 1 <= FIRST <= LAST <= 65535; 1-64 is used"},
        {"NodePool 12", "NodePool \"12\": not FIRST-LAST with 1 <= FIRST <= LAST <= 65535; 1-64 is used"},
        {"NodePool 1 - 8", "NodePool \"1 - 8\": not FIRST-LAST with 1 <= FIRST <= LAST <= 65535; 1-64 is used"},
        {"RLogin Perhaps", "RLogin \"Perhaps\": not Yes or No; No is used"},
    };
    for (const Case& c : cases) {
        // Without the reset, boards and warnings from earlier cases would add up and the exact
        // counts below would fail from the second case on.
        kit_reset();
        // The leading comment line puts the tested line second, so the reported number 2 shows
        // that comment lines are counted too. The whole output is compared, so a second warning
        // would also fail.
        EXPECT_EQ(read("; boards\n" + c.line + "\n"), "Warning: door.cfg:2: " + c.warning + "\n");
        EXPECT_EQ(rlogin_boards.count, 0) << c.line;
        // A refused NodePool line leaves the whole default range: "9-5" must not leave 9 or 5 in
        // either end.
        EXPECT_EQ(kit_state.node_pool_first, 1) << c.line;
        EXPECT_EQ(kit_state.node_pool_last, 64) << c.line;
        ASSERT_EQ(warnings_count(), 1u) << c.line;
        EXPECT_EQ(warnings_at(0).text.find("hunter2"), std::string::npos);
    }
}

TEST_F(RloginConfig, TheBoardAConnectionComesFrom) {
    // A and B share one address on purpose, so the address alone can't decide between them. For
    // "other:Jane" the part before the colon fails A's hash and fits B's, giving B; LAN has no
    // hash, so "anything" is accepted there.
    read(std::string("RLoginBoard LAN 192.168.0.0/16\n") + "RLoginBoard A 203.0.113.7 " + kHashOfS3cret + "\n" +
         "RLoginBoard B 203.0.113.7 " + kHashOfOther + "\n" + "RLoginBoard V6 2001:db8::/32\n");
    ASSERT_EQ(rlogin_boards.count, 4);
    // `server` is the text the connection sends: the secret, optionally followed by a colon and a
    // name. A null `tag` means that no board may be returned.
    struct Case {
        const char* from;
        const char* server;
        RloginBoardVerdict verdict;
        const char* tag;
    } cases[] = {
        {"192.168.4.4", "anything", RLOGIN_BOARD_TAKEN, "LAN"},
        {"::ffff:192.168.4.4", "", RLOGIN_BOARD_TAKEN, "LAN"},
        {"203.0.113.7", "s3cret", RLOGIN_BOARD_TAKEN, "A"},
        {"203.0.113.7", "s3cret:Jane Doe", RLOGIN_BOARD_TAKEN, "A"},
        {"203.0.113.7", "other:Jane", RLOGIN_BOARD_TAKEN, "B"},  // one address, two boards told apart by secret
        {"203.0.113.7", "S3CRET:Jane", RLOGIN_BOARD_BAD_SECRET, nullptr},
        {"203.0.113.7", "s3cre", RLOGIN_BOARD_BAD_SECRET, nullptr},
        {"203.0.113.7", "Jane", RLOGIN_BOARD_BAD_SECRET, nullptr},
        {"203.0.113.8", "s3cret", RLOGIN_BOARD_UNKNOWN, nullptr},
        {"127.0.0.1", "s3cret", RLOGIN_BOARD_UNKNOWN, nullptr},  // with lines, loopback too must be named
        {"2001:db8::99", "", RLOGIN_BOARD_TAKEN, "V6"},
    };
    for (const Case& c : cases) {
        // Starts as null for each case, so that a board found for an earlier row can't satisfy or
        // spoil this one.
        const RloginBoard* board = nullptr;
        EXPECT_EQ(rlogin_board_find(address(c.from), c.server, &board), c.verdict) << c.from << " " << c.server;
        if (c.tag != nullptr) {
            ASSERT_NE(board, nullptr) << c.from;
            EXPECT_STREQ(board->tag, c.tag) << c.from << " " << c.server;
        } else {
            EXPECT_EQ(board, nullptr);
        }
    }
    EXPECT_STREQ(rlogin_board_after_secret("s3cret:Jane Doe"), "Jane Doe");
    // Only the first colon ends the secret; later ones belong to the name.
    EXPECT_STREQ(rlogin_board_after_secret("s3cret:a:b"), "a:b");
    EXPECT_STREQ(rlogin_board_after_secret("s3cret"), "");
}

TEST_F(RloginConfig, WithoutBoardLinesOnlyThisMachineMayConnect) {
    const RloginBoard* board = nullptr;
    EXPECT_EQ(rlogin_board_find(address("127.0.0.1"), "", &board), RLOGIN_BOARD_TAKEN);
    EXPECT_EQ(rlogin_board_find(address("127.3.2.1"), "", &board), RLOGIN_BOARD_TAKEN);
    EXPECT_EQ(rlogin_board_find(address("::1"), "", &board), RLOGIN_BOARD_TAKEN);
    EXPECT_EQ(rlogin_board_find(NetAddress{}, "", &board), RLOGIN_BOARD_TAKEN) << "a Unix-domain socket";
    EXPECT_EQ(rlogin_board_find(address("10.0.0.1"), "", &board), RLOGIN_BOARD_UNKNOWN);
    // The accepted loopback calls leave the pointer null as well, since no board line exists to
    // point to; code that gets RLOGIN_BOARD_TAKEN must still check for null.
    EXPECT_EQ(board, nullptr);
    read("RLoginBoard HERE 127.0.0.1\n");
    EXPECT_EQ(rlogin_board_find(NetAddress{}, "", &board), RLOGIN_BOARD_TAKEN) << "it counts as 127.0.0.1";
    ASSERT_NE(board, nullptr);
    EXPECT_STREQ(board->tag, "HERE");
}

}  // namespace
