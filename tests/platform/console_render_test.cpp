// The console renderer core: the bytes it produces, replayed on a small
// terminal model, must show the cell image; CP437 glyphs against iconv.
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/platform/console.h"
#include "kit/platform/cp437.h"
#include "kit/tessaline.h"

namespace {

// A terminal as the renderer uses it: CUP, SGR, ED 2, cursor show/hide,
// UTF-8 text, no automatic wrap.
struct Terminal {
    int cols, rows;
    // Stored row by row with the terminal's own width, whereas the cell image is 80 wide whatever
    // the terminal.
    std::vector<uint32_t> glyph;
    std::vector<int> attrib;
    int col = 0, row = 0;
    // No cell attribute, 0 to 255, equals -1, so a cell the renderer failed to paint cannot pass
    // the comparison by chance.
    int attr = -1;  // -1: the terminal's default colours
    bool cursor_shown = true;

    Terminal(int c, int r) : cols(c), rows(r), glyph(c * r, ' '), attrib(c * r, -1) {}

    // Turns SGR parameters back into a PC attribute byte: colour in bits 0-2, bright in bit 3,
    // background in bits 4-6, blink in bit 7. For 0;93;44 the value goes from 0x07 to 0x0E to
    // 0x1E.
    void sgr(const std::vector<int>& params) {
        // ANSI counts red as 1 and blue as 4, the PC the other way round, so the table swaps those
        // two bits: 1 becomes 4 and 3 becomes 6.
        static const int pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        // Starts from grey on black and not from the current attribute, so each sequence has to
        // state its full colour.
        int a = 0x07;
        for (int p : params) {
            if (p == 0) a = 0x07;
            else if (p >= 30 && p <= 37) a = (a & 0xF0) | pc[p - 30];
            else if (p >= 90 && p <= 97) a = (a & 0xF0) | 8 | pc[p - 90];
            else if (p >= 40 && p <= 47) a = (a & 0x8F) | pc[p - 40] << 4;
            else if (p == 5) a |= 0x80;
            else ADD_FAILURE() << "unexpected SGR parameter " << p;
        }
        attr = a;
    }
    // Cursor, colour and contents carry over from call to call, but an escape sequence must be
    // complete within one call, since a partial one is not remembered.
    void feed(const std::string& bytes) {
        size_t i = 0;
        while (i < bytes.size()) {
            const uint8_t b = static_cast<uint8_t>(bytes[i]);
            if (b == 0x1B) {
                ASSERT_LT(i + 1, bytes.size());
                ASSERT_EQ(bytes[i + 1], '[');
                i += 2;
                bool priv = false;
                if (bytes[i] == '?') {
                    priv = true;
                    i++;
                }
                // Begins with a single 0, so a sequence without digits reads as parameter 0; each
                // semicolon opens another. The digits of "25" build up as 2, then 2 * 10 + 5.
                std::vector<int> params{0};
                while (i < bytes.size() && (isdigit(static_cast<unsigned char>(bytes[i])) || bytes[i] == ';')) {
                    if (bytes[i] == ';') params.push_back(0);
                    else params.back() = params.back() * 10 + (bytes[i] - '0');
                    i++;
                }
                ASSERT_LT(i, bytes.size());
                const char final = bytes[i++];
                if (priv) {
                    ASSERT_EQ(params.size(), 1u);
                    if (params[0] == 25) cursor_shown = final == 'h';
                    else ADD_FAILURE() << "unexpected private mode " << params[0];
                } else if (final == 'H') {
                    ASSERT_EQ(params.size(), 2u);
                    // The sequence counts rows and columns from 1, the model from 0.
                    row = params[0] - 1;
                    col = params[1] - 1;
                    EXPECT_TRUE(row >= 0 && row < rows && col >= 0 && col < cols) << "cursor off the terminal";
                } else if (final == 'm') {
                    sgr(params);
                } else if (final == 'J') {
                    ASSERT_EQ(params[0], 2);
                    std::fill(glyph.begin(), glyph.end(), ' ');
                    // Cleared cells take the current colour. The renderer resets the colour before
                    // it clears, so they become grey on black, 0x07, and not the unpainted -1.
                    std::fill(attrib.begin(), attrib.end(), attr);
                } else {
                    ADD_FAILURE() << "unexpected final " << final;
                }
                continue;
            }
            uint32_t cp = b;
            int extra = 0;
            if (b >= 0xE0) cp = b & 0x0F, extra = 2;
            else if (b >= 0xC0) cp = b & 0x1F, extra = 1;
            else ASSERT_GE(b, 0x20) << "control byte in the output";
            // Each continuation byte adds six bits: E2 94 80 starts as 2, becomes 0x94 and ends as
            // 0x2500.
            for (int k = 0; k < extra; k++) cp = cp << 6 | (static_cast<uint8_t>(bytes[++i]) & 0x3F);
            i++;
            ASSERT_TRUE(col < cols && row < rows);
            glyph[row * cols + col] = cp;
            attrib[row * cols + col] = attr;
            // The cursor sticks in the last column instead of wrapping, so the renderer must send
            // a cursor move to reach the next row.
            if (col < cols - 1) col++;
        }
    }
    // Compares what the terminal shows with the top-left of the image.
    void expect_shows(const uint8_t* cells) const {
        // Only the area common to both is compared: 80 by 25 cells on a 132 by 50 terminal, a
        // single cell on a 1 by 1 one.
        for (int r = 0; r < rows && r < 25; r++) {
            for (int c = 0; c < cols && c < 80; c++) {
                // Two bytes a cell, the character first and then its attribute.
                const uint8_t* cell = cells + (r * 80 + c) * 2;
                ASSERT_EQ(glyph[r * cols + c], cp437_glyph(cell[0])) << "row " << r << " col " << c;
                ASSERT_EQ(attrib[r * cols + c], cell[1]) << "row " << r << " col " << c;
            }
        }
    }
};

// A cell image filled by a small pseudo-random generator.
struct Image {
    uint8_t cells[CONSOLE_CELL_BYTES];
    // The caller chooses the seed, so a failing image comes out the same on every run.
    uint32_t seed;
    explicit Image(uint32_t s) : seed(s) { fill(0, 2000); }
    uint32_t next() { return seed = seed * 1103515245u + 12345u; }
    void fill(int first, int count) {
        for (int i = first; i < first + count; i++) {
            // Taken from bits 16 to 23, because the low bits of such a generator repeat after very
            // short cycles.
            cells[i * 2] = static_cast<uint8_t>(next() >> 16);
            cells[i * 2 + 1] = static_cast<uint8_t>(next() >> 16);
        }
    }
};

std::string render(ConsoleView* view, const uint8_t* cells, int col, int row, bool visible) {
    std::vector<char> out(CONSOLE_RENDER_MAX);
    const size_t n = console_render(view, cells, col, row, visible, out.data(), out.size());
    // Built from the returned length; the rendered bytes are not treated as a terminated string.
    return std::string(out.data(), n);
}

TEST(ConsoleRender, FramesReplayedOnATerminalShowTheImage) {
    // The exact size of the image, one larger, one smaller, and the smallest possible.
    const int sizes[][2] = {{80, 25}, {132, 50}, {40, 10}, {1, 1}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
        Terminal term(size[0], size[1]);
        // One view and one terminal serve all frames of a size. Each later frame sends just
        // differences, so a change missed once stays visible as a mismatch.
        ConsoleView view;
        view.cols = size[0];
        view.rows = size[1];
        Image image(size[0] * 7u + 1);
        term.feed(render(&view, image.cells, 10, 5, true));
        term.expect_shows(image.cells);
        // The cursor is at column 10, row 5 counted from 0, which lies on the first three
        // terminals but not on the 1 by 1 one, where it must stay hidden.
        EXPECT_EQ(term.cursor_shown, size[0] > 10 && size[1] > 5);
        // Later frames change a few scattered runs.
        for (int frame = 0; frame < 20; frame++) {
            // A run starts at 1989 at most and has at most 9 cells, so it ends by cell 1997,
            // inside the 2000.
            for (int k = 0; k < 5; k++) image.fill(static_cast<int>(image.next() % 1990), 1 + frame % 9);
            const int col = static_cast<int>(image.next() % 80), row = static_cast<int>(image.next() % 25);
            term.feed(render(&view, image.cells, col, row, frame % 3 != 0));
            term.expect_shows(image.cells);
            const bool on_terminal = frame % 3 != 0 && col < size[0] && row < size[1];
            EXPECT_EQ(term.cursor_shown, on_terminal);
            // The position is left unchecked for a hidden cursor, because the renderer need not
            // move it then.
            if (on_terminal) {
                EXPECT_EQ(term.col, col);
                EXPECT_EQ(term.row, row);
            }
        }
    }
}

TEST(ConsoleRender, OnlyChangedCellsAreSent) {
    ConsoleView view;
    uint8_t cells[CONSOLE_CELL_BYTES];
    for (int i = 0; i < 2000; i++) cells[i * 2] = ' ', cells[i * 2 + 1] = 0x07;
    const std::string first = render(&view, cells, 0, 0, true);
    EXPECT_EQ(first.substr(0, 8), "\x1b[0m\x1b[2J");
    EXPECT_EQ(render(&view, cells, 0, 0, true), "");  // nothing changed
    cells[(4 * 80 + 9) * 2] = 0xC4;                     // one cell at column 10, row 5
    cells[(4 * 80 + 10) * 2] = 'x';
    cells[(4 * 80 + 10) * 2 + 1] = 0x1E;
    // The cursor is hidden while drawing and put back afterwards. The first cell keeps 0x07, the
    // colour in force since the last frame, so it needs no SGR; the x changes colour but follows
    // directly, so it needs no move.
    EXPECT_EQ(render(&view, cells, 0, 0, true),
              "\x1b[?25l\x1b[5;10H\xE2\x94\x80\x1b[0;93;44mx\x1b[1;1H\x1b[?25h");
    EXPECT_EQ(render(&view, cells, 3, 0, true), "\x1b[1;4H");  // the cursor alone
    EXPECT_EQ(render(&view, cells, 3, 0, false), "\x1b[?25l");
    view.valid = false;  // e.g. after a resize: everything again
    const std::string again = render(&view, cells, 3, 0, false);
    EXPECT_EQ(again.substr(0, 8), "\x1b[0m\x1b[2J");
    // After the clear, blanks are sent as well, so 2000 cells make at least 2000 bytes on top of
    // the opening sequences.
    EXPECT_GT(again.size(), 2000u);
}

TEST(ConsoleRender, ShortBufferNeverOverrunsAndForcesARepaint) {
    Image image(99);
    ConsoleView view;
    std::vector<char> small(100);  // exact size: the sanitizer sees any overrun
    const size_t n = console_render(&view, image.cells, 0, 0, true, small.data(), small.size());
    EXPECT_LE(n, small.size());
    // With the frame cut short, the view no longer knows what the terminal shows, so it is marked
    // invalid and the next call paints everything.
    EXPECT_FALSE(view.valid);
    // This terminal was not fed the short output, so it matches the image only if the second frame
    // is a complete repaint.
    Terminal term(80, 25);
    term.feed(render(&view, image.cells, 0, 0, true));
    term.expect_shows(image.cells);
    EXPECT_TRUE(view.valid);
}

TEST(ConsoleRender, WorstCaseFitsTheRenderBuffer) {
    // Every cell a three-byte glyph in a colour of its own, blinking, on a
    // terminal where every cell needs its own cursor move.
    uint8_t cells[CONSOLE_CELL_BYTES];
    // The attribute alternates between 0x88 and 0x88 + 0x77 = 0xFF, so no cell can reuse the
    // colour of the one before it.
    for (int i = 0; i < 2000; i++) cells[i * 2] = 0xDB, cells[i * 2 + 1] = static_cast<uint8_t>(0x88 + (i & 1) * 0x77);
    ConsoleView view;
    view.cols = 80;
    render(&view, cells, 79, 24, true);
    // A view is left invalid when its output does not fit, so a valid one shows that
    // CONSOLE_RENDER_MAX was large enough.
    EXPECT_TRUE(view.valid);
}

TEST(ConsoleRender, SgrForEveryColourGroup) {
    const struct {
        uint8_t attrib;
        const char* sgr;
    } cases[] = {
        {0x07, "\x1b[0;37;40m"},    // grey on black
        {0x0C, "\x1b[0;91;40m"},    // bright red
        {0x0A, "\x1b[0;92;40m"},    // bright green
        {0x1E, "\x1b[0;93;44m"},    // yellow on blue
        {0x19, "\x1b[0;94;44m"},    // light blue on blue
        {0x70, "\x1b[0;30;47m"},    // black on grey
        {0x06, "\x1b[0;33;40m"},    // brown
        {0x8F, "\x1b[0;97;40;5m"},  // flashing white
        {0xFF, "\x1b[0;97;47;5m"},
        {0x00, "\x1b[0;30;40m"},
    };
    for (const auto& c : cases) {
        // The longest sequence here, with blink, has 12 characters. The returned length delimits
        // it, so no terminator is needed.
        char out[16];
        EXPECT_EQ(std::string(out, static_cast<size_t>(console_sgr(c.attrib, out))), c.sgr) << int(c.attrib);
    }
}

TEST(ConsoleGlyphs, ControlGlyphsAndNamedCharacters) {
    // Entries 0 to 31 belong to the bytes of the same value; the last, 0x2302, belongs to 0x7F.
    const uint32_t low[33] = {0x20,   0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8,
                              0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4,
                              0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192,
                              0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x2302};
    for (int i = 0; i < 32; i++) EXPECT_EQ(cp437_glyph(static_cast<uint8_t>(i)), low[i]) << i;
    EXPECT_EQ(cp437_glyph(0x7F), low[32]);
    // Three bytes hold the longest encoding expected here, with no room for a terminator, so each
    // check builds its string from the returned length.
    char out[3];
    EXPECT_EQ(std::string(out, static_cast<size_t>(cp437_glyph_utf8(0xC4, out))), "\u2500");
    EXPECT_EQ(std::string(out, static_cast<size_t>(cp437_glyph_utf8(0xDC, out))), "\u2584");
    EXPECT_EQ(std::string(out, static_cast<size_t>(cp437_glyph_utf8(0x01, out))), "\u263A");
    EXPECT_EQ(std::string(out, static_cast<size_t>(cp437_glyph_utf8(0x82, out))), "\u00E9");
    EXPECT_EQ(std::string(out, static_cast<size_t>(cp437_glyph_utf8('A', out))), "A");
    // Every byte but 0x00 (a blank, like the space) has a glyph of its own.
    std::vector<uint32_t> seen;
    for (int i = 1; i < 256; i++) seen.push_back(cp437_glyph(static_cast<uint8_t>(i)));
    // Sorting brings equal glyphs together, so a search for equal neighbours finds any duplicate
    // among the 255.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

TEST(ConsoleGlyphs, PrintableAndHighHalfAgreeWithIconv) {
    iconv_t cd = iconv_open("UTF-8", "IBM437");
    // Which converters exist depends on the system, so a missing one skips the comparison instead
    // of failing it.
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no IBM437 converter on this system";
    for (int i = 0x20; i < 0x100; i++) {
        if (i == 0x7F) continue;  // iconv keeps DEL a control; the screen shows its glyph
        char in = static_cast<char>(i);
        char expect[8] = {};
        // iconv advances both pointers and lowers both counts, so they are set up afresh for each
        // byte.
        char* inp = &in;
        char* outp = expect;
        size_t inleft = 1, outleft = sizeof expect;
        ASSERT_NE(iconv(cd, &inp, &inleft, &outp, &outleft), static_cast<size_t>(-1)) << i;
        char got[3];
        const int n = cp437_glyph_utf8(static_cast<uint8_t>(i), got);
        // The room left over gives the length of iconv's answer: a two-byte character leaves 6 of
        // 8, so 2 bytes are compared.
        EXPECT_EQ(std::string(got, static_cast<size_t>(n)), std::string(expect, sizeof expect - outleft))
            << "byte 0x" << std::hex << i;
    }
    iconv_close(cd);
}

}  // namespace
