// Byte scripts against the ANSI and AVATAR emulator: push bytes into a fresh
// screen, then check the cursor, the current attribute and chosen cells.
#include <gtest/gtest.h>

#include <string>

#include "platform/term/emulator.h"
#include "platform/term/screen.h"

namespace
{

// One expected cell. A case gives up to four of these and leaves the rest out, and the default
// initialisers fill those with row -1, which is where check_case stops. A filled entry placed
// after an unfilled one would therefore go unchecked.
struct cell_check {
    int row = -1, col = 0;  // 0-based screen coordinates; row -1 ends the list
    // Glyph codes run from 0 to 255, so -1 cannot be mistaken for a real one, and glyph 0 could
    // still be asked for.
    int ch = -1;            // -1 any
    int attr = -1;          // -1 any
};

// One script with the state it must leave behind. It is an aggregate filled by position in
// emu_cases, so a new member changes the meaning of the rows unless it goes at the end.
struct emu_case {
    const char *name;
    // A std::string and not a char pointer, because some scripts hold NUL bytes. Those rows must
    // pass the length to the constructor, as in std::string("a\a\0b", 4), or the script would end
    // at the first NUL.
    std::string bytes;
    // After a character in the last column the cursor is expected to stay on column 79, with the
    // wrap held back until the next character: Z at the bottom right leaves 22, 79, and only the W
    // after it scrolls.
    int row, col;  // cursor afterwards, 0-based screen coordinates
    // PC text attribute: foreground in bits 0-2, bright in bit 3, background in bits 4-6, blink in
    // bit 7. Bright yellow on blue is 6 + 8 + (1 << 4) = 0x1E, and blink added to the initial 0x07
    // gives 0x87.
    int attr;      // current attribute afterwards
    cell_check cells[4];
};

// Builds long runs for the wrap, scroll and long-parameter scripts.
std::string rep(char c, int n)
{
    return std::string((size_t)n, c);
}

// Being a std::string, it makes the + in the tables a concatenation. It also keeps the escape
// apart from the text after it: a hex escape in a literal takes in each hex digit that follows. It
// must stand before emu_cases, which uses it during its own initialisation.
const std::string E = "\x1b";

// Each script starts at 0, 0 with attribute 0x07 in a window of rows 0-22 and columns 0-79.
// Expected positions can be worked out by hand: ^Y with count 255 fills 3 rows of 80 and 15 cells
// more, so the cursor ends at 3, 15. Literals are split where a hex escape is followed by a letter
// that is also a hex digit, as in "\x02" "ab".
const emu_case emu_cases[] = {
    // Select Graphic Rendition
    {"bright", E + "[1m", 0, 0, 0x0F, {}},
    {"blink", E + "[5m", 0, 0, 0x87, {}},
    {"bright yellow on blue", E + "[1;33;44m", 0, 0, 0x1E, {}},
    {"reset after everything", E + "[1;5;37;41m" + E + "[0m", 0, 0, 0x07, {}},
    {"empty SGR is reset", E + "[1;31m" + E + "[m", 0, 0, 0x07, {}},
    {"leading empty parameter is reset", E + "[1;31m" + E + "[;32m", 0, 0, 0x02, {}},
    {"normal intensity", E + "[1;31m" + E + "[22m", 0, 0, 0x04, {}},
    {"reverse", E + "[7m", 0, 0, 0x70, {}},
    {"colour while reversed, then back", E + "[7m" + E + "[31m" + E + "[27m", 0, 0, 0x04, {}},
    {"colours reach the cell", E + "[1;36;44mX", 0, 1, 0x1B, {{0, 0, 'X', 0x1B}}},

    // cursor movement
    {"CUP", E + "[10;20H", 9, 19, 0x07, {}},
    {"HVP", E + "[3;4f", 2, 3, 0x07, {}},
    {"CUP without a row", E + "[;5H", 0, 4, 0x07, {}},
    {"CUP home", E + "[5;5H" + E + "[H", 0, 0, 0x07, {}},
    {"CUP clamped to the window", E + "[99;99H", 22, 79, 0x07, {}},
    {"255D to column 1", E + "[10;20H" + E + "[255D", 9, 0, 0x07, {}},
    {"CUF with a count", E + "[5C", 0, 5, 0x07, {}},
    {"CUF without a count", E + "[C", 0, 1, 0x07, {}},
    {"CUF with 0 moves one", E + "[0C", 0, 1, 0x07, {}},
    {"CUF stops at the edge", E + "[200C", 0, 79, 0x07, {}},
    {"CUU without a count", E + "[5;5H" + E + "[A", 3, 4, 0x07, {}},
    {"CUU stops at the top", E + "[5;5H" + E + "[9A", 0, 4, 0x07, {}},
    {"CUD stops at the window bottom", E + "[50B", 22, 0, 0x07, {}},
    {"CHA", E + "[3;9H" + E + "[2G", 2, 1, 0x07, {}},

    // erase in display and line, in the current attribute
    {"ED 2 clears and homes", "ABC" + E + "[5;5H" + E + "[2J", 0, 0, 0x07, {{0, 0, ' ', 0x07}}},
    {"ED 2 in the current colour",
     E + "[44m" + E + "[2J",
     0,
     0,
     0x17,
     {{5, 5, ' ', 0x17}, {22, 79, ' ', 0x17}}},
    {"ED 0 from the cursor",
     "AAAA\r\nBBBB" + E + "[1;3H" + E + "[J",
     0,
     2,
     0x07,
     {{0, 1, 'A', -1}, {0, 2, ' ', -1}, {1, 0, ' ', -1}}},
    {"ED 1 to the cursor",
     "AAAA\r\nBBBB" + E + "[2;2H" + E + "[1J",
     1,
     1,
     0x07,
     {{0, 3, ' ', -1}, {1, 1, ' ', -1}, {1, 2, 'B', -1}}},
    {"EL 0",
     "ABCDE" + E + "[1;3H" + E + "[K",
     0,
     2,
     0x07,
     {{0, 1, 'B', -1}, {0, 2, ' ', -1}, {0, 4, ' ', -1}}},
    {"EL 1", "ABCDE" + E + "[1;3H" + E + "[1K", 0, 2, 0x07, {{0, 2, ' ', -1}, {0, 3, 'D', -1}}},
    {"EL 2", "ABCDE" + E + "[1;3H" + E + "[2K", 0, 2, 0x07, {{0, 0, ' ', -1}, {0, 4, ' ', -1}}},

    // save and restore
    {"save and restore", E + "[5;10H" + E + "[s" + E + "[1;1HX" + E + "[u", 4, 9, 0x07, {{0, 0, 'X', -1}}},

    // wrap on and off at column 80
    {"wrap to the next line", rep('x', 80) + "y", 1, 1, 0x07, {{0, 79, 'x', -1}, {1, 0, 'y', -1}}},
    {"a full row and CR LF is one line break", rep('x', 80) + "\r\ny", 1, 1, 0x07, {{1, 0, 'y', -1}}},
    {"wrap off overwrites the last column",
     E + "[?7l" + rep('x', 80) + "y",
     0,
     79,
     0x07,
     {{0, 78, 'x', -1}, {0, 79, 'y', -1}, {1, 0, ' ', -1}}},
    {"wrap back on", E + "[?7l" + E + "[?7h" + rep('x', 81), 1, 1, 0x07, {{1, 0, 'x', -1}}},

    // scrolling at the window bottom (row 23); rows 24 and 25 are not the window's
    {"LF at row 23 scrolls",
     "TOP" + E + "[23;1HLAST\r\n",
     22,
     0,
     0x07,
     {{0, 0, ' ', -1}, {21, 0, 'L', -1}, {22, 0, ' ', -1}}},
    {"bottom right cell without a scroll", E + "[23;80HZ", 22, 79, 0x07, {{22, 79, 'Z', -1}}},
    {"the next character scrolls", E + "[23;80HZW", 22, 1, 0x07, {{21, 79, 'Z', -1}, {22, 0, 'W', -1}}},

    // plain controls
    {"TAB", "\t", 0, 8, 0x07, {}},
    {"TAB from column 4", "abc\t", 0, 8, 0x07, {}},
    {"TAB from a tab stop", E + "[1;9H\t", 0, 16, 0x07, {}},
    {"TAB at the end of the row", E + "[1;78H\t", 0, 79, 0x07, {}},
    {"BS does not erase", "ab\b", 0, 1, 0x07, {{0, 1, 'b', -1}}},
    {"BS at column 1", "\b", 0, 0, 0x07, {}},
    {"BEL and NUL draw nothing", std::string("a\a\0b", 4), 0, 2, 0x07, {{0, 1, 'b', -1}}},
    {"other controls are glyphs", "\x01\x1a", 0, 2, 0x07, {{0, 0, 0x01, -1}, {0, 1, 0x1A, -1}}},
    {"form feed clears in the current colour", E + "[44mABC\x0c", 0, 0, 0x17, {{0, 0, ' ', 0x17}}},

    // AVATAR
    {"^V^A", "\x16\x01\x1e", 0, 0, 0x1E, {}},
    {"^V^A keeps the blink bit", "\x16\x01\x9e", 0, 0, 0x9E, {}},
    {"^V^B", "\x16\x01\x07\x16\x02", 0, 0, 0x87, {}},
    {"^V^H", "\x16\x08\x05\x0a", 4, 9, 0x07, {}},
    {"^V^H clamped", std::string("\x16\x08\x00\x00", 4) + "\x16\x08\xc8\xc8", 22, 79, 0x07, {}},
    {"^V^C", "\x16\x08\x05\x0a\x16\x03", 3, 9, 0x07, {}},
    {"^V^C at the top", "\x16\x03", 0, 0, 0x07, {}},
    {"^V^D", "\x16\x08\x05\x0a\x16\x04", 5, 9, 0x07, {}},
    {"^V^E", "\x16\x08\x05\x0a\x16\x05", 4, 8, 0x07, {}},
    {"^V^F", "\x16\x08\x05\x0a\x16\x06", 4, 10, 0x07, {}},
    {"^V^G",
     "ABCDE\x16\x08\x01\x03\x16\x07",
     0,
     2,
     0x07,
     {{0, 1, 'B', -1}, {0, 2, ' ', -1}, {0, 4, ' ', -1}}},
    {"^V^I inserts until the next ^V",
     "ABC\x16\x08\x01\x01\x16\x09XY\x16\x06Z",
     0,
     4,
     0x07,
     {{0, 0, 'X', -1}, {0, 2, 'A', -1}, {0, 3, 'Z', -1}, {0, 4, 'C', -1}}},
    {"^V^I at the end of a row inserts on the next",
     "\r\nAB\x16\x08\x01\x01" + rep('x', 80) + "\x16\x09Z",
     1,
     1,
     0x07,
     {{0, 79, 'x', -1}, {1, 0, 'Z', -1}, {1, 1, 'A', -1}, {1, 2, 'B', -1}}},
    {"^V^N", "ABC\x16\x08\x01\x01\x16\x0e", 0, 0, 0x07, {{0, 0, 'B', -1}, {0, 2, ' ', -1}}},
    {"^V^J scrolls an area up",
     "A\r\nB\r\nC\x16\x0a\x01\x01\x01\x02\x01",
     2,
     1,
     0x07,
     {{0, 0, 'B', -1}, {1, 0, ' ', -1}, {2, 0, 'C', -1}}},
    {"^V^K scrolls an area down",
     "A\r\nB\x16\x0b\x01\x01\x01\x03\x01",
     1,
     1,
     0x07,
     {{0, 0, ' ', -1}, {1, 0, 'A', -1}, {2, 0, 'B', -1}}},
    {"^V^L clears an area",
     "ABC\r\nDEF\x16\x08\x01\x02\x16\x0c\x1f\x02\x01",
     0,
     1,
     0x1F,
     {{0, 1, ' ', 0x1F}, {1, 1, ' ', 0x1F}, {0, 2, 'C', 0x07}, {1, 0, 'D', -1}}},
    {"^V^M fills an area",
     "\x16\x0d\x1e*\x02\x03",
     0,
     0,
     0x1E,
     {{1, 2, '*', 0x1E}, {1, 3, ' ', 0x07}, {2, 0, ' ', -1}}},
    {"^V^Y repeats a pattern",
     "\x16\x19\x02"
     "ab\x03",
     0,
     6,
     0x07,
     {{0, 4, 'a', -1}, {0, 5, 'b', -1}}},
    {"unknown ^V command takes one byte",
     "\x16\x7f"
     "A",
     0,
     1,
     0x07,
     {{0, 0, 'A', -1}}},
    {"^Y", "\x19X\x05", 0, 5, 0x07, {{0, 4, 'X', -1}, {0, 5, ' ', -1}}},
    {"^Y with count 0", std::string("\x19X\x00", 3), 0, 0, 0x07, {{0, 0, ' ', -1}}},
    {"^Y repeats a control as a glyph", "\x19\x16\x03", 0, 3, 0x07, {{0, 2, 0x16, -1}}},
    {"^Y 255 times wraps", "\x19#\xff", 3, 15, 0x07, {{2, 79, '#', -1}, {3, 14, '#', -1}, {3, 15, ' ', -1}}},
    {"^L clears and keeps the colour", "\x16\x01\x1fHELLO\x0c", 0, 0, 0x1F, {{0, 0, ' ', 0x1F}}},

    // unknown and broken sequences
    {"unknown CSI swallowed", E + "[?25l" + E + "[6n" + E + "[=3h", 0, 0, 0x07, {{0, 0, ' ', -1}}},
    {"ESC with intermediate swallowed", E + "(B" + E + "#8X", 0, 1, 0x07, {{0, 0, 'X', -1}}},
    {"unknown ESC final swallowed", E + "ZX", 0, 1, 0x07, {{0, 0, 'X', -1}}},
    {"300-digit parameter", E + "[" + rep('9', 300) + "C", 0, 79, 0x07, {}},
    {"the sixteenth parameter is kept, the next dropped",
     E + "[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;34;31mX",
     0,
     1,
     0x01,
     {{0, 0, 'X', 0x01}}},
    {"ESC restarts a sequence", E + "[1;" + E + "[5C", 0, 5, 0x07, {}},
    {"ESC ESC", E + E + "[1m", 0, 0, 0x0F, {}},
    {"CAN cancels", E + "[2\x18X", 0, 1, 0x07, {{0, 0, 'X', -1}}},
    {"a high byte breaks a sequence and shows", E + "[5\x80", 0, 1, 0x07, {{0, 0, 0x80, -1}}},
    {"a control breaks a sequence and acts", E + "[5\nX", 1, 1, 0x07, {{1, 0, 'X', -1}}},
    {"^V inside a CSI", E + "[3\x16\x01\x1e", 0, 0, 0x1E, {}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// emu_case. Without it a failing parameter would be printed as a dump of the object's bytes.
void PrintTo(const emu_case &c, std::ostream *os)
{
    *os << c.name;
}

// Holds no state: the screen and emulator are set up in the test body, twice for each case.
class EmuCases : public ::testing::TestWithParam<emu_case>
{
};

// Used for both passes of a case, so both are held to the same result. It uses EXPECT throughout,
// so one run reports each mismatch of a case and not just the first.
void check_case(const emu_case &c, const screen &s)
{
    EXPECT_EQ(s.row, c.row);
    EXPECT_EQ(s.col, c.col);
    EXPECT_EQ(s.attr, c.attr);
    for (const cell_check &k : c.cells) {
        // Entries after the first unset one are unset too; a case with {} checks only cursor and
        // attribute.
        if (k.row < 0)
            break;
        const screen_cell &cell = s.cells[k.row][k.col];
        // The expected value is a non-negative int, so a high glyph such as 0x80 has to compare as
        // 128, not as a negative char.
        if (k.ch >= 0) {
            EXPECT_EQ(cell.ch, k.ch) << "cell " << k.row << "," << k.col;
        }
        if (k.attr >= 0) {
            EXPECT_EQ(cell.attr, k.attr) << "cell " << k.row << "," << k.col;
        }
    }
}

// Feeds each script whole and then in single bytes. The second pass works only if the emulator
// carries a half-read sequence, its parameters and its counts from one emu_feed call to the next.
TEST_P(EmuCases, WholeAndByteByByte)
{
    const emu_case &c = GetParam();
    // Static, so the same screen serves each case in turn. Without screen_init before a pass,
    // cells and cursor of the previous one would still be there.
    static screen s;
    emulator e;

    screen_init(&s);
    emu_init(&e, &s);
    emu_feed(&e, c.bytes.data(), c.bytes.size());
    {
        // The inner block ends this trace before the second pass, so a failure names just the pass
        // it belongs to.
        SCOPED_TRACE("in one piece");
        check_case(c, s);
    }

    // The same bytes one at a time (a sequence split across reads).
    screen_init(&s);
    emu_init(&e, &s);
    for (char b : c.bytes)
        emu_feed(&e, &b, 1);
    SCOPED_TRACE("byte by byte");
    check_case(c, s);
}

INSTANTIATE_TEST_SUITE_P(Scripts, EmuCases, ::testing::ValuesIn(emu_cases),
                         [](const ::testing::TestParamInfo<emu_case> &info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique. Other characters become underscores
                             // and the index keeps similar names apart: the third case becomes
                             // bright_yellow_on_blue_2. The cast matters because isalnum is
                             // undefined for negative values.
                             std::string n;
                             for (const char *p = info.param.name; *p; p++)
                                 n += isalnum((unsigned char)*p) ? *p : '_';
                             return n + "_" + std::to_string(info.index);
                         });

// ANSI 30-37 and 40-47 in PC colour order.
TEST(Emulator, SgrColourOrder)
{
    // Indexed by the ANSI digit. ANSI has red in bit 0 and blue in bit 2, the PC attribute has
    // them the other way round, so red 1 becomes 4 and yellow 3 becomes 6, while green 2 and
    // magenta 5 stay.
    static const int pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    static screen s;
    emulator e;
    for (int i = 0; i < 8; i++) {
        screen_init(&s);
        emu_init(&e, &s);
        std::string fg = E + "[3" + std::to_string(i) + "m";
        emu_feed(&e, fg.data(), fg.size());
        EXPECT_EQ(s.attr, pc[i]) << "3" << i;
        // The leading 0 clears the foreground set just before, so the low half is back at 7: for
        // digit 4 the result is (1 << 4) | 7 = 0x17.
        std::string bg = E + "[0;4" + std::to_string(i) + "m";
        emu_feed(&e, bg.data(), bg.size());
        EXPECT_EQ(s.attr, (pc[i] << 4) | 7) << "4" << i;
    }
}

// The status line's rows stay as they are whatever the caller's stream does.
TEST(Emulator, StatusRowsUntouched)
{
    static screen s;
    emulator e;
    screen_init(&s);
    emu_init(&e, &s);
    // The marks go straight into the cells, not through the emulator. They sit in the first and
    // the last cell of the two rows below the window.
    s.cells[23][0].ch = 'S';
    s.cells[24][79].ch = 'T';
    std::string bytes = E + "[25;1HX" + E + "[99B" + rep('\n', 40) + E + "[2J" + "\x0c" + "\x16\x08\x19\x01" +
        "\x16\x0a\x00\x01\x01\x19\x50" + "\x19Y\xff\x19Y\xff";
    emu_feed(&e, bytes.data(), bytes.size());
    EXPECT_EQ(s.cells[23][0].ch, 'S');
    EXPECT_EQ(s.cells[24][79].ch, 'T');
    // Only a bound is checked: row 22 is the last row of the window, wherever the script leaves
    // the cursor in it.
    EXPECT_LE(s.row, 22);
}

// A screen that draws inside a smaller window keeps to it.
TEST(Emulator, NarrowWindow)
{
    static screen s;
    emulator e;
    screen_init(&s);
    emu_init(&e, &s);
    // The arguments are left, top, right and bottom counted from 1, while cells counts from 0: the
    // window covers columns 10-19 and rows 5-7, ten wide and three high.
    screen_set_window(&s, 11, 6, 20, 8);  // columns 11-20, rows 6-8
    // Ten digits fill row 5 and abc wraps to row 6, line2 lands on row 7, and line3 and line4
    // scroll once each. That puts line2 on row 5, line3 on 6 and line4 on 7, before the star
    // overwrites the l of line2.
    std::string bytes = "0123456789abc\r\nline2\r\nline3\r\nline4" + E + "[1;1H*";
    emu_feed(&e, bytes.data(), bytes.size());
    // The long first line wrapped at the window's edge, and two scrolls left
    // line2 to line4 in the window; CUP is window-relative.
    EXPECT_EQ(s.cells[5][10].ch, '*');
    EXPECT_EQ(s.cells[5][11].ch, 'i');
    EXPECT_EQ(s.cells[6][13].ch, 'e');
    EXPECT_EQ(s.cells[7][14].ch, '4');
    EXPECT_EQ(s.cells[4][10].ch, ' ');  // nothing above the window
    EXPECT_EQ(s.cells[5][20].ch, ' ');  // nothing right of it
    // The cursor is kept in screen coordinates even with a smaller window: home is 5, 10 here, and
    // the star moved it one column on.
    EXPECT_EQ(s.row, 5);
    EXPECT_EQ(s.col, 11);
}

}  // namespace
