// Golden screens of the local terminal emulator: real display files and
// small hand-made ones drawn on the 80 x 25 screen, compared cell for cell
// with pinned fixtures in tests/display/fixtures/.
//
// A fixture shows the characters (CP437 as UTF-8, NUL as U+2400, between
// bars), then the foreground and the background digit of every cell's
// attribute lined up under them, then the cursor and the attribute.
// After a deliberate change of the emulator, rewrite them with
//   TESSALINE_UPDATE_GOLDEN=1 build/test_display --gtest_filter='Golden*'
// and look at the difference before committing it.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kit/display/emulator.h"
#include "kit/platform/console.h"
#include "kit/platform/cp437.h"
#include "kit/screen/screen.h"
#include "kit/tessaline.h"
#include "tests/display/screen_dump.h"
#include "tests/support/fakes.h"

namespace {

const std::string fixture_dir = std::string(SOURCE_DIR) + "/tests/display/fixtures/";
constexpr char hex[] = "0123456789ABCDEF";

// The bytes of a file, or an empty string when it cannot be read.
std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Bytes in C notation, for a fixture's header.
std::string escaped(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == 0x1b) {
            out += "\\e";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The whole screen as a fixture's body: characters, foregrounds,
// backgrounds, cursor and attribute.
std::string render_screen() {
    const uint8_t* image = scr_image();
    std::string out = "characters\n";
    for (int r = 0; r < SCR_ROWS; ++r) {
        out += '|';
        for (int c = 0; c < SCR_COLUMNS; ++c) {
            uint8_t ch = image[(r * SCR_COLUMNS + c) * 2];
            char glyph[3];
            if (ch == 0)
                out += "\u2400";
            else
                out.append(glyph, static_cast<size_t>(cp437_glyph_utf8(ch, glyph)));
        }
        out += "|\n";
    }
    for (int half = 0; half < 2; ++half) {
        out += half == 0 ? "foreground\n" : "background\n";
        for (int r = 0; r < SCR_ROWS; ++r) {
            out += '|';
            for (int c = 0; c < SCR_COLUMNS; ++c) {
                uint8_t a = image[(r * SCR_COLUMNS + c) * 2 + 1];
                out += hex[half == 0 ? (a & 15) : (a >> 4)];
            }
            out += "|\n";
        }
    }
    ScrTextInfo info{};
    scr_get_text_info(&info);
    std::ostringstream tail;
    tail << "cursor column " << int(info.cursor_x) << " row " << int(info.cursor_y) << ", attribute " << hex[info.attribute >> 4]
         << hex[info.attribute & 15] << "\n";
    return out + tail.str();
}

// Compares the screen with a fixture, or rewrites the fixture when
// TESSALINE_UPDATE_GOLDEN is set.
void check_fixture(const std::string& name, const std::string& header) {
    const std::string path = fixture_dir + name + ".screen";
    const std::string actual = header + render_screen();
    const char* update = getenv("TESSALINE_UPDATE_GOLDEN");
    if (update != nullptr && *update != '\0' && *update != '0') {
        std::ofstream out(path, std::ios::binary);
        out << actual;
        ASSERT_TRUE(out.good()) << "cannot write " << path;
        return;
    }
    const std::string expected = read_bytes(path);
    ASSERT_FALSE(expected.empty()) << "missing fixture " << path << " (TESSALINE_UPDATE_GOLDEN=1 writes it)";
    // Row by row, so a difference names its line.
    std::istringstream want(expected), got(actual);
    std::string want_line, got_line;
    int line = 0;
    while (true) {
        bool more_want = static_cast<bool>(std::getline(want, want_line));
        bool more_got = static_cast<bool>(std::getline(got, got_line));
        ++line;
        if (!more_want && !more_got) break;
        ASSERT_EQ(got_line, want_line) << path << " line " << line;
    }
}

class GoldenScreen : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        kit_state.kit_initialised = true;  // no start-up in these tests
        door_control.display_codes_off = true;
        scr_init();
        emu_reset();
    }
    // Feeds raw bytes (NUL allowed) to the emulator, local only.
    void feed(const std::string& bytes) {
        emu_write_bytes(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
    }
};

// Real screens from art archives and BBS themes.
struct ArtCase {
    const char* file;
    const char* why;
};

const ArtCase art_cases[] = {
    {"lb-MMENU.ANS", "a BBS main menu in ANSI"},
    {"GRMAIN.AVT", "an AVATAR game screen: ^V^A colours and ^V^H positioning"},
    {"parrot2.avt", "AVATAR art: ^V^A colours and ^Y repeats"},
    {"NAUWH-VN.ANS", "heavy cursor movement: ESC[s / ESC[u, ESC[H, scrolls"},
    {"capture2.ans", "a BBS session capture: ESC[H over and over"},
    {"blademaster_issue136.ans", "a door game capture: ESC[K, ESC[2J, runs of NUL bytes"},
    {"wild1.avt", "AVATAR art: ^V^A colours and ^Y repeats"},
    {"Members01.avt", "AVATAR with ESC sequences and ^Y counts of 26 (1Ah)"},
};

class GoldenArt : public GoldenScreen, public ::testing::WithParamInterface<ArtCase> {};

TEST_P(GoldenArt, DrawsThePinnedScreen) {
    const ArtCase& c = GetParam();
    std::string bytes = read_bytes(std::string(FIXTURE_DIR) + "/art/" + c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    // A display file ends at its first Ctrl-Z that is not an AVATAR operand.
    EmuEndScan scan{};
    for (size_t i = 0; i < bytes.size(); ++i)
        if (emu_scan_end(&scan, static_cast<uint8_t>(bytes[i]))) {
            bytes.resize(i);
            break;
        }
    feed(bytes);
    std::vector<uint8_t> whole(scr_image(), scr_image() + SCR_BYTES);
    check_fixture(std::string("art-") + c.file,
                  std::string("# ") + c.file + ": " + c.why + "\n# " + std::to_string(bytes.size()) +
                      " bytes before the Ctrl-Z that ends it, drawn on the 80 x 25 screen\n");

    // The same file line by line, as display files are read, gives the
    // same screen.
    scr_set_attrib(7);
    scr_clear();
    emu_reset();
    for (size_t at = 0; at < bytes.size();) {
        size_t nl = bytes.find('\n', at);
        size_t next = nl == std::string::npos ? bytes.size() : nl + 1;
        if (next - at > 255) next = at + 255;
        feed(bytes.substr(at, next - at));
        at = next;
    }
    std::vector<uint8_t> by_line(scr_image(), scr_image() + SCR_BYTES);
    EXPECT_TRUE(by_line == whole) << c.file << " differs when fed line by line";
}

INSTANTIATE_TEST_SUITE_P(Art, GoldenArt, ::testing::ValuesIn(art_cases), [](const auto& i) {
    std::string name;
    for (const char* p = i.param.file; *p; ++p) name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// Small display files for the rules that matter.
struct EdgeCase {
    const char* name;
    std::string bytes;
    bool display_codes;  // BBS display codes interpreted
};

// Rows 1 to n labelled "row 1" .. "row n", as a background for area moves.
std::string labelled_rows(int n) {
    std::string s;
    for (int r = 1; r <= n; ++r) s += "\x1b[" + std::to_string(r) + ";1Hrow " + std::to_string(r);
    return s;
}

const EdgeCase edge_cases[] = {
    {"clear-only-2J", "one\r\ntwo\x1b[J\x1b[0Jthree\r\n\x1b[2Jafter 2J", false},
    {"clear-J-kept", "one\r\ntwo\x1b[J\x1b[0Jthree", false},
    {"sgr-bright-red", "\x1b[1;31mbright red\x1b[0m plain", false},
    {"sgr-reverse-0E", "\x16\x01\x0e" "yellow\x1b[7mreversed", false},
    {"sgr-overlong-abandoned", "\x1b[1234mtext", false},
    {"cup-5-empty-and-0H", "\x1b[5;HA\x1b[10;10HB\x1b[0HC", false},
    {"avatar-goto-10-20", std::string("\x16\x08\x0a\x14X", 5), false},
    {"avatar-repeat-200", "\x19-\xc8|", false},
    {"avatar-pattern-abc", std::string("\x16\x19\x03" "abc\x02|", 8), false},
    {"avatar-scroll-down-2", labelled_rows(12) + std::string("\x16\x0b\x02\x01\x01\x0a\x50", 7), false},
    {"avatar-scroll-up-area", labelled_rows(6) + std::string("\x16\x0a\x01\x02\x03\x05\x06", 7), false},
    {"avatar-fill-clipped", std::string("\x1b[20;70H\x16\x0d\x1e#\x0a\x30", 14), false},
    {"display-codes-off", "\x06" "A \x0bO \x01.", false},
    {"display-codes-on", "\x06" "A \x0bO \x06W.", true},
    {"insert-mode", "abcdef\x1b[1;3H\x16\x09XY\x1b[2;1H0123456789\x1b[2;5H\x16\x0e", false},
};

class GoldenEdge : public GoldenScreen, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(GoldenEdge, DrawsThePinnedScreen) {
    const EdgeCase& c = GetParam();
    if (c.display_codes) {
        door_control.display_codes_off = false;
        str_copy(door_control.user_name, "Jane Caller");
        door_control.time_left = 42;
    }
    feed(c.bytes);
    check_fixture(std::string("edge-") + c.name,
                  std::string("# input: ") + escaped(c.bytes) + "\n# display codes " +
                      (c.display_codes ? "on (user Jane Caller, 42 minutes left)" : "off") + "\n");
}

INSTANTIATE_TEST_SUITE_P(Edge, GoldenEdge, ::testing::ValuesIn(edge_cases), [](const auto& i) {
    std::string name;
    for (const char* p = i.param.name; *p; ++p) name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

}  // namespace
