// The session's local screen: framed boxes that restore what they covered,
// the status line's window on rows 24 and 25, and the window rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/term/emulator.h"
#include "platform/term/screen.h"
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
    EXPECT_EQ(screen_same_cells(&phys_screen, &before), 1);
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
    EXPECT_EQ(screen_same_cells(&phys_screen, &middle), 1);
    phys_delwin(outer);
    EXPECT_EQ(screen_same_cells(&phys_screen, &before), 1);

    phys_delwin(outer);  // a second removal and a null handle change nothing
    phys_delwin(nullptr);
    EXPECT_EQ(screen_same_cells(&phys_screen, &before), 1);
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
    EXPECT_EQ(screen_same_cells(&phys_screen, &before), 1);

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
    EXPECT_EQ(screen_same_cells(&phys_screen, &before), 1);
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
        ASSERT_TRUE(screen_same_cells(&fast, &slow)) << "round " << round;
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

// The screen as a plain array of rows whose scrolls move the cells, with the
// window and cursor rules written out one step at a time: what the named rows
// must show after any run of calls.
struct flat_screen {
    screen_cell c[SCREEN_ROWS][SCREEN_COLS];

    void take(const screen &s)  // the cells s shows
    {
        for (int r = 0; r < SCREEN_ROWS; r++)
            for (int k = 0; k < SCREEN_COLS; k++)
                c[r][k] = s.cells[r][k];
    }
    // Scrolls the rectangle (screen coordinates) as the array of rows did.
    void scroll(int top, int left, int bottom, int right, int n, bool up, uint8_t attr)
    {
        static screen_cell was[SCREEN_ROWS][SCREEN_COLS];
        memcpy(was, c, sizeof c);
        for (int r = top; r <= bottom; r++)
            for (int k = left; k <= right; k++) {
                int from = up ? r + n : r - n;
                c[r][k] = from >= top && from <= bottom ? was[from][k] : screen_cell{' ', attr};
            }
    }
    // One byte of screen_put on s as it was before the call (glyphs, CR, LF).
    void put(const screen &s, uint8_t ch)
    {
        int row = s.row;
        if (ch == '\r')
            return;
        if (ch != '\n') {
            if (s.wrap_pending && s.wrap) {
                if (row == s.bottom)
                    scroll(s.top, s.left, s.bottom, s.right, 1, true, s.attr);
                else
                    row++;
            }
            c[row][s.wrap_pending && s.wrap ? s.left : s.col] = {ch, s.attr};
        } else if (row == s.bottom) {
            scroll(s.top, s.left, s.bottom, s.right, 1, true, s.attr);
        }
    }
    bool same(const screen &s, std::string *where) const
    {
        for (int r = 0; r < SCREEN_ROWS; r++)
            for (int k = 0; k < SCREEN_COLS; k++)
                if (s.cells[r][k].ch != c[r][k].ch || s.cells[r][k].attr != c[r][k].attr) {
                    *where = std::to_string(r) + "," + std::to_string(k);
                    return false;
                }
        return true;
    }
};

// Thousands of scrolls in windows that are and are not the whole screen, up
// and down, whole rows and parts of rows, between text, fills, inserts and
// deletes: every cell stays what the plain array of rows shows, and a copy of
// the screen shows what the screen shows.
TEST(ScreenRows, ManyScrollsShowWhatMovingTheCellsShows)
{
    static screen s, copy;
    static flat_screen want;
    const int windows[][4] = {{1, 1, 80, 23}, {1, 1, 80, 25},  {1, 5, 80, 12},
                              {11, 6, 20, 8}, {1, 24, 80, 25}, {1, 25, 80, 25}};
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 8) % n);
    };
    screen_init(&s);
    for (int r = 0; r < SCREEN_ROWS; r++)  // every row told apart
        for (int k = 0; k < SCREEN_COLS; k++)
            s.cells[r][k] = {(uint8_t)('A' + r), (uint8_t)k};
    want.take(s);
    std::string where;
    for (int step = 0; step < 6000; step++) {
        const int *w = windows[step / 500 % 6];
        if (step % 500 == 0)
            screen_set_window(&s, w[0], w[1], w[2], w[3]);
        int height = s.bottom - s.top + 1, width = s.right - s.left + 1;
        int op = next(10);
        s.attr = (uint8_t)next(256);
        if (op < 5) {  // text and line feeds, mostly at the bottom
            for (int i = next(90); i >= 0; i--) {
                uint8_t ch = next(6) == 0 ? '\n' : (next(9) == 0 ? '\r' : (uint8_t)('a' + next(26)));
                want.put(s, ch);
                screen_put(&s, ch);
            }
        } else if (op < 8) {  // a rectangle scrolled, often the whole window's width
            int top = next(height), bottom = top + next(height - top);
            int left = next(2) ? 0 : next(width), right = next(2) ? width - 1 : left + next(width - left);
            int n = 1 + next(bottom - top + 2);
            bool up = next(2);
            int lines = bottom - top + 1;
            want.scroll(s.top + top, s.left + left, s.top + bottom, s.left + right, n > lines ? lines : n, up,
                        s.attr);
            screen_scroll_area(&s, top, left, bottom, right, n, up, s.attr);
        } else if (op == 8) {
            int top = next(height), left = next(width);
            uint8_t ch = (uint8_t)next(256);
            for (int r = top; r < height && r < top + 3; r++)
                for (int k = left; k < width && k < left + 5; k++)
                    want.c[s.top + r][s.left + k] = {ch, s.attr};
            screen_fill_area(&s, top, left, top + 2, left + 4, ch, s.attr);
        } else {  // a character inserted or deleted at the cursor
            screen_goto(&s, next(height), next(width));
            screen_cell *row = want.c[s.row];
            if (next(2)) {
                memmove(&row[s.col + 1], &row[s.col], (size_t)(s.right - s.col) * sizeof(screen_cell));
                row[s.col] = {' ', s.attr};
                screen_insert_blank(&s);
            } else {
                memmove(&row[s.col], &row[s.col + 1], (size_t)(s.right - s.col) * sizeof(screen_cell));
                row[s.right] = {' ', s.attr};
                screen_delete_char(&s);
            }
        }
        ASSERT_TRUE(want.same(s, &where)) << "step " << step << " op " << op << " cell " << where;
    }
    copy = s;
    EXPECT_EQ(screen_same_cells(&copy, &s), 1);
    EXPECT_TRUE(want.same(copy, &where)) << where;
}

// A box drawn over rows that have scrolled many times covers, and puts back,
// the rows the screen shows there; text scrolled under an open box is
// overwritten by what the box covered, as on a plain array of rows.
TEST_F(PhysScreen, BoxOverScrolledRows)
{
    static flat_screen want;
    phys_window(1, 1, 80, 23);
    for (int i = 0; i < 1000; i++) {
        char line[16];
        snprintf(line, sizeof line, "\r\nline %d", i);
        phys_cputs(line);
    }
    want.take(phys_screen);
    EXPECT_EQ(row_text(22).substr(0, 8), "line 999");
    EXPECT_EQ(row_text(0).substr(0, 8), "line 977");
    EXPECT_EQ(row_text(23), std::string(80, ' '));

    void *w = phys_createwin(3, 4, 40, 9, 0x1F, "Box");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(phys_screen.cells[3][2].ch, 0xDA);
    EXPECT_EQ(phys_screen.cells[8][39].ch, 0xD9);
    EXPECT_EQ(row_text(9).substr(0, 8), "line 986");  // below the box
    EXPECT_EQ(row_text(5).substr(0, 2), "li");        // left of it
    phys_delwin(w);
    std::string where;
    EXPECT_TRUE(want.same(phys_screen, &where)) << where;

    static flat_screen covered;
    covered = want;
    w = phys_createwin(3, 4, 40, 9, 0x1F, nullptr);
    ASSERT_NE(w, nullptr);
    want.take(phys_screen);      // the box as drawn above
    for (int i = 0; i < 7; i++)  // seven more lines scroll the box's frame up
        phys_cputs("\r\nmore");
    want.scroll(0, 0, 22, 79, 7, true, 0x07);
    for (int r = 16; r < 23; r++)
        for (int k = 0; k < 4; k++)
            want.c[r][k] = {(uint8_t) "more"[k], 0x07};
    phys_delwin(w);
    for (int r = 3; r <= 8; r++)  // what the box covered comes back where it was
        for (int k = 2; k <= 39; k++)
            want.c[r][k] = covered.c[r][k];
    EXPECT_TRUE(want.same(phys_screen, &where)) << where;
    EXPECT_EQ(row_text(3).substr(0, 8), "line 980");
    EXPECT_EQ(row_text(2).substr(0, 8), "line 986");
}

}  // namespace
