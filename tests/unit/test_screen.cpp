// The session's local screen: framed boxes that restore what they covered,
// the status line's window on rows 24 and 25, and the window rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/screen.h"
#include "session/od_control.h"

namespace
{

// Returns row r (0-based) of the local screen as text.
std::string row_text(int r)
{
    std::string t;
    for (int c = 0; c < SCREEN_COLS; c++)
        t += (char)phys_screen.cells[r][c].ch;
    return t;
}

class PhysScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        memset(od_control.od_box_chars, 0, sizeof od_control.od_box_chars);
        phys_init();
        for (int r = 0; r < 23; r++) {  // a screen full of text to be covered
            phys_gotoxy(1, r + 1);
            phys_cputs(std::string(80, (char)('a' + r % 26)).c_str());
        }
        phys_gotoxy(7, 5);
    }
};

// The exit path's "Terminating Call" box: drawn, written in, removed.
TEST_F(PhysScreen, BoxDrawnAndRemoved)
{
    static screen before;
    before = phys_screen;

    void *w = phys_createwin(30, 10, 49, 14, 0x19, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(phys_screen.row, 4);  // the cursor stays where it was
    EXPECT_EQ(phys_screen.col, 6);
    EXPECT_EQ(phys_screen.cells[9][29].ch, 0xDA);
    EXPECT_EQ(phys_screen.cells[9][30].ch, 0xC4);
    EXPECT_EQ(phys_screen.cells[9][48].ch, 0xBF);
    EXPECT_EQ(phys_screen.cells[11][29].ch, 0xB3);
    EXPECT_EQ(phys_screen.cells[11][48].ch, 0xB3);
    EXPECT_EQ(phys_screen.cells[13][29].ch, 0xC0);
    EXPECT_EQ(phys_screen.cells[13][48].ch, 0xD9);
    EXPECT_EQ(phys_screen.cells[11][35].ch, ' ');
    EXPECT_EQ(phys_screen.cells[11][35].attr, 0x19);
    EXPECT_EQ(phys_screen.cells[11][28].ch, 'l');  // outside the box: untouched
    EXPECT_EQ(phys_screen.cells[14][30].ch, 'o');

    phys_gotoxy(32, 12);
    phys_setattrib(0x19);
    phys_cputs("Terminating Call");
    EXPECT_EQ(row_text(11).substr(29, 20), "\xB3 Terminating Call \xB3");
    restore_cursor();
    EXPECT_EQ(phys_screen.row, 4);
    EXPECT_EQ(phys_screen.col, 6);

    phys_gotoxy(1, 1);
    phys_delwin(w);
    EXPECT_EQ(memcmp(phys_screen.cells, before.cells, sizeof before.cells), 0);
    EXPECT_EQ(phys_screen.row, 4);  // and the cursor is back where the box found it
    EXPECT_EQ(phys_screen.col, 6);
}

TEST_F(PhysScreen, NestedBoxesRestoreInTurn)
{
    static screen before, middle;
    before = phys_screen;
    void *outer = phys_createwin(5, 3, 60, 20, 0x1F, "Outer");
    ASSERT_NE(outer, nullptr);
    middle = phys_screen;
    void *inner = phys_createwin(10, 5, 30, 8, 0x4E, nullptr);
    ASSERT_NE(inner, nullptr);
    phys_delwin(inner);
    EXPECT_EQ(memcmp(phys_screen.cells, middle.cells, sizeof middle.cells), 0);
    phys_delwin(outer);
    EXPECT_EQ(memcmp(phys_screen.cells, before.cells, sizeof before.cells), 0);

    phys_delwin(outer);  // a second removal and a null handle change nothing
    phys_delwin(nullptr);
    EXPECT_EQ(memcmp(phys_screen.cells, before.cells, sizeof before.cells), 0);
}

TEST_F(PhysScreen, BoxTitleAndOwnCharacters)
{
    const uint8_t dbl[8] = {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC, 0, 0};
    memcpy(od_control.od_box_chars, dbl, sizeof dbl);
    void *w = phys_createwin(1, 1, 10, 3, 0x70, "Hi");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(row_text(0).substr(0, 10), "\xC9\xCD\xCD\xCDHi\xCD\xCD\xCD\xBB");
    EXPECT_EQ(row_text(2).substr(0, 10), "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC");

    // A title longer than the edge is cut to fit inside the corners.
    void *w2 = phys_createwin(20, 1, 25, 3, 0x70, "A long title");
    ASSERT_NE(w2, nullptr);
    EXPECT_EQ(row_text(0).substr(19, 6),
              "\xC9"
              "A lo\xBB");
    phys_delwin(w2);
    phys_delwin(w);
}

TEST_F(PhysScreen, BoxesThatCannotBeDrawn)
{
    static screen before;
    before = phys_screen;
    const int bad[][4] = {
        {0, 1, 10, 5},     // left of the screen
        {1, 0, 10, 5},     // above it
        {70, 20, 81, 25},  // right of it
        {70, 20, 80, 26},  // below it
        {10, 5, 10, 9},    // one column wide
        {10, 5, 20, 5},    // one row high
        {20, 5, 10, 9},    // right before left
    };
    for (const auto &b : bad)
        EXPECT_EQ(phys_createwin(b[0], b[1], b[2], b[3], 0x07, nullptr), nullptr)
            << b[0] << "," << b[1] << "," << b[2] << "," << b[3];
    EXPECT_EQ(memcmp(phys_screen.cells, before.cells, sizeof before.cells), 0);

    // The whole screen is a box that can be drawn; when every slot is in
    // use, the next one is refused rather than drawn without a way back.
    void *wins[16];
    int drawn = 0;
    for (auto &w : wins) {
        w = phys_createwin(1, 1, 80, 25, 0x07, nullptr);
        if (w)
            drawn++;
    }
    EXPECT_GT(drawn, 0);
    EXPECT_LT(drawn, 16);
    for (int i = 15; i >= 0; i--)
        phys_delwin(wins[i]);
    EXPECT_EQ(memcmp(phys_screen.cells, before.cells, sizeof before.cells), 0);
}

// The status line draws rows 24 and 25 through its own window and puts the
// output window back; the text above is not scrolled.
TEST_F(PhysScreen, StatusLineWindow)
{
    int row = phys_screen.row, col = phys_screen.col;
    phys_window(1, 24, 80, 25);
    EXPECT_EQ(phys_screen.row, 23);  // the cursor is moved into the new window
    phys_gotoxy(1, 1);
    phys_setattrib(0x70);
    phys_cputs(std::string(80, '=').c_str());
    phys_cputs(std::string(80, '-').c_str());  // ends in the bottom right cell
    phys_window(1, 1, 80, 23);
    phys_gotoxy(col + 1, row + 1);

    EXPECT_EQ(row_text(23), std::string(80, '='));
    EXPECT_EQ(row_text(24), std::string(80, '-'));
    EXPECT_EQ(phys_screen.cells[24][79].attr, 0x70);
    EXPECT_EQ(row_text(0), std::string(80, 'a'));  // nothing scrolled
    EXPECT_EQ(row_text(22), std::string(80, 'w'));
    EXPECT_EQ(phys_screen.row, row);
    EXPECT_EQ(phys_screen.col, col);
}

TEST_F(PhysScreen, WindowRules)
{
    // A refused window leaves the old one.
    phys_window(50, 10, 40, 12);
    EXPECT_EQ(phys_screen.left, 0);
    EXPECT_EQ(phys_screen.bottom, 22);
    // Out-of-range values are held to the screen.
    phys_window(-5, 0, 200, 99);
    EXPECT_EQ(phys_screen.left, 0);
    EXPECT_EQ(phys_screen.top, 0);
    EXPECT_EQ(phys_screen.right, 79);
    EXPECT_EQ(phys_screen.bottom, 24);
    // phys_gotoxy is within the window and held to it.
    phys_window(11, 6, 20, 8);
    phys_gotoxy(1, 1);
    EXPECT_EQ(phys_screen.row, 5);
    EXPECT_EQ(phys_screen.col, 10);
    phys_gotoxy(99, -3);
    EXPECT_EQ(phys_screen.row, 5);
    EXPECT_EQ(phys_screen.col, 19);
    // Clearing clears the window only.
    phys_clrscr();
    EXPECT_EQ(phys_screen.cells[5][10].ch, ' ');
    EXPECT_EQ(phys_screen.cells[5][9].ch, 'f');
    EXPECT_EQ(phys_screen.cells[8][10].ch, 'i');
}

// The console redraws only when the counter moved.
TEST_F(PhysScreen, ChangeCounter)
{
    uint32_t c0 = phys_screen.changes;
    phys_setattrib(0x1F);
    EXPECT_EQ(phys_screen.changes, c0);  // a colour alone shows nothing
    phys_cputs("x");
    EXPECT_NE(phys_screen.changes, c0);
    uint32_t c1 = phys_screen.changes;
    phys_gotoxy(1, 1);
    EXPECT_NE(phys_screen.changes, c1);
}

// screen_write takes runs of glyphs a row at a time: it must leave every cell,
// the cursor and the wrap state as screen_put byte by byte does, in any window,
// with wrap on or off, across the last column and the bottom row.
TEST(ScreenWrite, SameAsByteByByte)
{
    static screen fast, slow;
    const int windows[][4] = {
        {1, 1, 80, 23}, {1, 1, 80, 25}, {11, 6, 20, 8}, {1, 24, 80, 25}, {80, 1, 80, 3}};
    const uint8_t pieces[] = {'a', 'Z', ' ', '\r', '\n', '\b', '\t', '\a', 0x00, 0x1B, 0x0C, 0xDB, 0xFF};
    uint32_t seed = 7;
    for (int round = 0; round < 400; round++) {
        const int *w = windows[round % 5];
        screen_init(&fast);
        screen_set_window(&fast, w[0], w[1], w[2], w[3]);
        fast.wrap = (round / 5) % 3 != 0;
        fast.attr = (uint8_t)round;
        slow = fast;
        char text[300];
        int len = 1 + (int)(seed % sizeof text);
        for (int i = 0; i < len; i++) {
            seed = seed * 1103515245u + 12345u;
            // Mostly long runs of glyphs, now and then a control.
            text[i] =
                (char)((seed >> 16) % 8 ? 'A' + (seed >> 8) % 26 : pieces[(seed >> 20) % sizeof pieces]);
        }
        for (int start = 0; start < len;) {  // the text in pieces, as od_disp gets it
            seed = seed * 1103515245u + 12345u;
            int n = 1 + (int)((seed >> 12) % 120);
            if (n > len - start)
                n = len - start;
            screen_write(&fast, text + start, n);
            for (int i = start; i < start + n; i++)
                screen_put(&slow, (uint8_t)text[i]);
            start += n;
        }
        ASSERT_EQ(memcmp(fast.cells, slow.cells, sizeof fast.cells), 0) << "round " << round;
        ASSERT_EQ(fast.row, slow.row) << "round " << round;
        ASSERT_EQ(fast.col, slow.col) << "round " << round;
        ASSERT_EQ(fast.wrap_pending, slow.wrap_pending) << "round " << round;
    }
}

// Scrolling whole rows and part of a row keep the rows in order and blank the
// lines that come in, up and down.
TEST(ScreenScroll, WholeRowsAndParts)
{
    static screen s;
    const int areas[][4] = {{0, 0, 22, 79}, {3, 0, 9, 79}, {3, 5, 9, 40}, {0, 0, 0, 79}};
    for (const auto &a : areas)
        for (int up = 0; up < 2; up++)
            for (int n = 1; n <= 8; n++) {
                screen_init(&s);
                for (int r = 0; r < SCREEN_ROWS; r++)
                    for (int c = 0; c < SCREEN_COLS; c++)
                        s.cells[r][c] = {(uint8_t)('A' + r), (uint8_t)c};
                screen_scroll_area(&s, a[0], a[1], a[2], a[3], n, up, 0x4E);
                int lines = a[2] - a[0] + 1;
                for (int r = 0; r < SCREEN_ROWS; r++)
                    for (int c = 0; c < SCREEN_COLS; c++) {
                        screen_cell want = {(uint8_t)('A' + r), (uint8_t)c};
                        if (r >= a[0] && r <= a[2] && c >= a[1] && c <= a[3]) {
                            int from = up ? r + n : r - n;
                            if (from >= a[0] && from <= a[2] && n < lines)
                                want.ch = (uint8_t)('A' + from);
                            else
                                want = {' ', 0x4E};
                        }
                        ASSERT_EQ(s.cells[r][c].ch, want.ch) << r << "," << c << " n " << n << " up " << up;
                        ASSERT_EQ(s.cells[r][c].attr, want.attr)
                            << r << "," << c << " n " << n << " up " << up;
                    }
            }
}

}  // namespace
