// The four built-in screens, drawn through the local screen's emulator: the
// rows, columns, characters and colours of their fixed texts, and the ANSI
// controls they are allowed to use. With OSTREL_SCREEN_DUMP set to a
// directory, each drawn screen is also written there as text for a look.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "door/screens/screens.h"
#include "platform/term/cp437.h"
#include "platform/term/emulator.h"
#include "platform/term/screen.h"

namespace
{

// The one screen that draw() fills and that the helpers below read, so a test must call draw()
// before it checks anything. The next draw() wipes it, which is why checks on one screen must come
// before the next is drawn.
screen drawn;

// Draws text on a cleared 80 x 25 screen (the output window is rows 1-23).
void draw(const char *text, const char *dump_name)
{
    // A new emulator for every call, so no colour or half-read sequence carries over from the
    // screen drawn before.
    emulator e;
    screen_init(&drawn);
    emu_init(&e, &drawn);
    emu_feed(&e, text, strlen(text));
    // The dump is optional and cannot fail a test: an unset or empty variable, or a file that will
    // not open, just ends the function with the screen already drawn.
    const char *dir = getenv("OSTREL_SCREEN_DUMP");
    if (!dir || !*dir)
        return;
    std::string path = std::string(dir) + "/" + dump_name + ".txt";
    FILE *f = fopen(path.c_str(), "w");
    if (!f)
        return;
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        std::string chars, attrs;
        for (int c = 0; c < SCREEN_COLS; ++c) {
            // The cell's CP437 byte is written to the dump as UTF-8 of one to three bytes. The
            // full block 0xDB is U+2588 and becomes E2 96 88. The zeroed buf always leaves a
            // terminator after the bytes.
            uint32_t u = cp437_to_unicode(drawn.cells[r][c].ch);
            char buf[5] = {};
            if (u < 0x80)
                buf[0] = (char)u;
            else if (u < 0x800) {
                buf[0] = (char)(0xC0 | u >> 6);
                buf[1] = (char)(0x80 | (u & 0x3F));
            } else {
                buf[0] = (char)(0xE0 | u >> 12);
                buf[1] = (char)(0x80 | ((u >> 6) & 0x3F));
                buf[2] = (char)(0x80 | (u & 0x3F));
            }
            chars += buf;
            char a[4];
            // Two hex digits for each cell, so in the attribute line column c starts at twice its
            // offset in the character line above it.
            snprintf(a, sizeof a, "%02x", drawn.cells[r][c].attr);
            attrs += a;
        }
        fprintf(f, "%2d|%s|\n   %s\n", r + 1, chars.c_str(), attrs.c_str());
    }
    fprintf(f, "cursor row %d col %d\n", drawn.row + 1, drawn.col + 1);
    fclose(f);
}

// The characters of row r from column c (both 1-based), n of them.
std::string at(int r, int c, size_t n)
{
    // Returns the raw CP437 bytes, which is why the tests compare with escapes such as "\xdb". The
    // text is cut at the right edge and so may be shorter than n. Nothing checks r, or that c is
    // at least 1; the caller must keep both on the screen.
    std::string s;
    for (size_t i = 0; i < n && c - 1 + (int)i < SCREEN_COLS; ++i)
        s += (char)drawn.cells[r - 1][c - 1 + i].ch;
    return s;
}

std::string row_text(int r)
{
    return at(r, 1, SCREEN_COLS);
}

// The low four bits are the foreground and the high ones the background: 0x1B is bright cyan on
// blue, 0x07 light grey on black.
uint8_t attr_at(int r, int c)
{
    return drawn.cells[r - 1][c - 1].attr;
}

// Every cell of the text at (r, c) has attribute a.
void expect_text(int r, int c, const std::string &text, int a = -1)
{
    // A text that would run past the right edge fails here, since at() then returns fewer
    // characters than expected.
    EXPECT_EQ(at(r, c, text.size()), text) << "row " << r << " col " << c;
    if (a < 0)
        return;
    // The default of -1 checks characters only. With a colour given, blanks are still skipped, so
    // a colour may change anywhere within a run of spaces without failing.
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != ' ') {
            EXPECT_EQ(attr_at(r, c + (int)i), a) << "'" << text << "' row " << r << " col " << c + i;
        }
}

void expect_blank_from(int r, int from)
{
    // Goes down to row 23, the last of the output window, and compares characters only: a coloured
    // background on a blank row would not be noticed.
    for (int rr = r; rr <= 23; ++rr) {
        EXPECT_EQ(row_text(rr), std::string(SCREEN_COLS, ' ')) << "row " << rr;
    }
}

// The 79-column frame of the ASCII screens, rows 1 to last.
void expect_ascii_box(int last)
{
    // One full block, 77 upper halves and one full block make the 79 columns. Column 80 is left
    // out of the comparison.
    EXPECT_EQ(at(1, 1, 79), "\xdb" + std::string(77, '\xdf') + "\xdb");
    for (int r = 2; r < last; ++r) {
        EXPECT_EQ(at(r, 1, 1), "\xdb") << "row " << r;
        EXPECT_EQ(at(r, 79, 1), "\xdb") << "row " << r;
    }
    EXPECT_EQ(at(last, 1, 79), std::string(79, '\xdf'));
    // The small circles sit three columns in from each side (1 to 4, 79 to 76), in the rows just
    // inside the top and bottom edges. For a box ending at row 10 these are rows 2 and 9.
    for (int r : {2, last - 1}) {
        EXPECT_EQ(at(r, 4, 1), "\xf8") << "row " << r;
        EXPECT_EQ(at(r, 76, 1), "\xf8") << "row " << r;
    }
}

// Rows end in CR LF, the last one included: the cursor stops below.
void expect_ascii_rows(const char *text, int rows)
{
    // The text must be the one last passed to draw(), because the string and the cursor it left
    // are checked together.
    std::string s(text);
    size_t crlf = 0;
    for (size_t p = 0; (p = s.find("\r\n", p)) != std::string::npos; p += 2)
        ++crlf;
    EXPECT_EQ(crlf, (size_t)rows);
    EXPECT_EQ(s.substr(s.size() - 2), "\r\n");
    EXPECT_EQ(s.find('\x1b'), std::string::npos);
    // The cursor is counted from 0, so after 17 rows it stands at row 17, the eighteenth line. A
    // line that wrapped would take an extra row and leave it lower.
    EXPECT_EQ(drawn.row, rows);
    EXPECT_EQ(drawn.col, 0);
}

TEST(AsciiScreens, MainMenu)
{
    draw(szOstrel_1ASC, "ostrel_1_asc");
    expect_ascii_rows(szOstrel_1ASC, 17);
    expect_ascii_box(10);
    for (int r = 3; r <= 6; ++r) {
        // The logo's shape is not compared: each of its rows may hold only blanks and block
        // characters, with at least one full block among them.
        std::string logo = at(r, 2, 77);
        EXPECT_EQ(logo.find_first_not_of(std::string(" \xdb\xdc\xdd\xde\xdf")), std::string::npos);
        EXPECT_NE(logo.find('\xdb'), std::string::npos) << "row " << r;
    }
    // the title in spaced capitals, centred in the box
    std::string title = at(8, 2, 77);
    size_t first = title.find_first_not_of(' '), last = title.find_last_not_of(' ');
    // In the 77 characters between the sides, the left margin is first and the right one 76 -
    // last. They may differ by one, as a 40-character title leaves 37 blanks, split 18 and 19. The
    // larger is put first because the subtraction is unsigned and would wrap below zero.
    EXPECT_LE(first > 76 - last ? first - (76 - last) : (76 - last) - first, 1u);
    // Comparing the three characters with themselves around a blank constrains only the second
    // one, so the title's wording stays free.
    EXPECT_EQ(title.substr(first, 3), title.substr(first, 1) + " " + title.substr(first + 2, 1));
    EXPECT_EQ(at(11, 1, 7), "      \xfe");
    EXPECT_NE(row_text(11).find("Ostrel"), std::string::npos);
    EXPECT_NE(row_text(11).find("1.00 \xfe"), std::string::npos);
    EXPECT_EQ(row_text(12), std::string(SCREEN_COLS, ' '));
    const char *items[] = {"<1> Search By Name", "<2> Search By State", "<3> Search By Phone Number",
                           "<4> View List Of Registered Boards", "<Q> Quit"};
    for (int i = 0; i < 5; ++i) {
        expect_text(13 + i, 27, items[i]);
        EXPECT_EQ(at(13 + i, 1, 26), std::string(26, ' '));
    }
}

TEST(AsciiScreens, SearchHeads)
{
    draw(szOstrel_2ASC, "ostrel_2_asc");
    expect_ascii_rows(szOstrel_2ASC, 10);
    expect_ascii_box(10);
    expect_text(3, 33, "Search By Name");
    // The rule reaches two columns past the title on both sides: the title fills 33 to 46, the
    // rule 31 to 48. The next check finds columns 30 and 49 blank, so it is no longer than that.
    // The other two heads follow the same proportions.
    expect_text(4, 31, std::string(18, '\xc4'));
    EXPECT_EQ(at(4, 30, 1) + at(4, 49, 1), "  ");
    expect_text(5, 4, "You can search for a full or partial BBS name, and all boards that contain");
    expect_text(6, 4, "the specified text will be displayed.  The search is not case-sensitive.");
    expect_text(8, 8, "Example: \"house\" finds any BBS with \"house\" as part of its name");

    draw(szOstrel_3ASC, "ostrel_3_asc");
    expect_ascii_rows(szOstrel_3ASC, 11);
    expect_ascii_box(11);
    expect_text(3, 32, "Search By State");
    expect_text(4, 30, std::string(19, '\xc4'));
    expect_text(5, 5, "Enter the name (full or partial) of the state, province, or country to");
    expect_text(6, 5, "search for.  The text you enter must occur at the start of the name:");
    expect_text(8, 8, "Examples: \"kan\"    would find \"Kansas\"");
    // Column 18 puts this example directly under the opening quote of "kan" in the row above: 8
    // plus the ten characters of "Examples: ".
    expect_text(9, 18, "\"north\"  would find \"North Carolina\" and \"North Dakota\"");

    draw(szOstrel_4ASC, "ostrel_4_asc");
    expect_ascii_rows(szOstrel_4ASC, 10);
    expect_ascii_box(10);
    expect_text(3, 30, "Search By Phone Number");
    expect_text(4, 28, std::string(26, '\xc4'));
    expect_text(5, 16, "Enter a full or partial phone number to search for.");
    expect_text(7, 11, "Example: \"913-\" would find all BBS's in the \"913\" area code.");
}

// The controls an ANSI screen may hold: SGR 0, 1, 30, 34, 36, 37, 40, 44, each
// naming both colours; CUF with a count; CUU without one; CUB by 255. Returns
// "" or the fault.
std::string ansi_fault(const char *text)
{
    std::string s(text);
    // These two sequences are 5 and 6 characters long, 11 in all. They are matched apart from the
    // rest because the scan below takes only digits and semicolons as parameters and would refuse
    // the '?'.
    if (s.compare(0, 11, "\x1b[?7h\x1b[255D") != 0)
        return "does not begin with ESC[?7h ESC[255D";
    for (size_t p = 11; (p = s.find('\x1b', p)) != std::string::npos;) {
        if (p + 1 >= s.size() || s[p + 1] != '[')
            return "ESC without [ at " + std::to_string(p);
        // Collects the parameters up to the final byte: ESC[0;37;40m gives params "0;37;40" and
        // fin 'm'. Text that ends before a final byte is a fault.
        size_t q = p + 2;
        while (q < s.size() && (isdigit((unsigned char)s[q]) || s[q] == ';'))
            ++q;
        if (q >= s.size())
            return "unfinished sequence";
        std::string params = s.substr(p + 2, q - p - 2);
        char fin = s[q];
        if (fin == 'm') {
            if (params.empty())
                return "SGR without parameters";
            size_t a = 0;
            bool fg = false, bg = false;
            // The <= lets the loop see an empty last parameter: in "0;" the second pass starts at
            // a = 2, the length, finds b equal to a and reports it. After a complete last
            // parameter a is one past the length and the loop ends.
            while (a <= params.size()) {
                size_t b = params.find(';', a);
                if (b == std::string::npos)
                    b = params.size();
                int v = atoi(params.substr(a, b - a).c_str());
                if (b == a ||
                    (v != 0 && v != 1 && v != 30 && v != 34 && v != 36 && v != 37 && v != 40 && v != 44))
                    return "SGR " + params;
                // Only values on the list above get this far, so these ranges merely sort them
                // into foreground and background. "1;37;44" names both and passes; "0;37" leaves
                // bg false and fails.
                fg |= v >= 30 && v <= 37;
                bg |= v >= 40 && v <= 47;
                a = b + 1;
            }
            // A terminal's own colours (xterm's white background) never show.
            if (!fg || !bg)
                return "SGR " + params + " does not name both colours";
        } else if (fin == 'C') {
            if (params.empty() || params.find(';') != std::string::npos || atoi(params.c_str()) < 1)
                return "CUF " + params;
        } else if (fin == 'A') {
            if (!params.empty())
                return "CUU with a count";
        } else if (fin == 'D') {
            if (params != "255")
                return "CUB " + params;
        } else {
            // Any other final byte is refused, so a screen can neither clear the display (J) nor
            // place the cursor absolutely (H).
            return std::string("control ") + fin;
        }
        p = q + 1;
    }
    // The bytes are read as unsigned because CP437 characters from 0x80 up would be negative where
    // char is signed, and would then count as control bytes.
    for (unsigned char c : s)
        if (c < 0x20 && c != 0x1b && c != '\r' && c != '\n')
            return "control byte " + std::to_string(c);
    return "";
}

TEST(AnsiScreens, UseOnlyTheirControls)
{
    const char *all[] = {szOstrel_1ANS, szOstrel_2ANS, szOstrel_3ANS, szOstrel_4ANS};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ansi_fault(all[i]), "") << "screen " << i + 1;
    }
    std::string menu(szOstrel_1ANS);
    // The colour reset is 10 characters and the return to column 1 is 6, hence 16. The menu ends
    // on its last row without a line break, while the three search heads below end with the same
    // reset and CR LF, 12 characters.
    EXPECT_EQ(menu.substr(menu.size() - 16), "\x1b[0;37;40m\x1b[255D");
    EXPECT_EQ(menu.find('\n', menu.rfind("<Q")), std::string::npos);
    for (int i = 1; i < 4; ++i) {
        std::string s(all[i]);
        EXPECT_EQ(s.substr(s.size() - 12), "\x1b[0;37;40m\r\n") << "screen " << i + 1;
    }
}

TEST(AnsiScreens, MainMenu)
{
    draw(szOstrel_1ANS, "ostrel_1_ans");
    // Row 22 counted from 0 is row 23, where the fifth item stands (19 + 4). It is also the last
    // row of the output window.
    EXPECT_EQ(drawn.row, 22);  // column 1 of the Quit row
    EXPECT_EQ(drawn.col, 0);
    EXPECT_EQ(drawn.attr, 0x07);
    // the frame: shades and blocks down both sides
    for (int r = 1; r <= 16; ++r) {
        for (int c : {1, 79}) {
            if (r > 2 && r < 15) {
                // Only rows 3 to 14 are held to these characters; the corners of the frame may use
                // others.
                uint8_t ch = drawn.cells[r - 1][c - 1].ch;
                EXPECT_TRUE(ch == 0xB0 || ch == 0xB1 || ch == 0xB2 || ch == 0xDB) << r << "," << c;
            }
        }
    }
    // the title in a single-line box
    bool boxed = false;
    // Looks for the first upper left corner and takes the three rows from there as the box: top
    // edge, title, bottom edge. row_text() gives one character per cell, so tl and tr mean the
    // same columns in all three.
    for (int r = 2; r <= 15 && !boxed; ++r) {
        std::string t = row_text(r);
        size_t tl = t.find('\xda');
        if (tl == std::string::npos)
            continue;
        size_t tr = t.find('\xbf', tl);
        ASSERT_NE(tr, std::string::npos);
        EXPECT_EQ(t.substr(tl + 1, tr - tl - 1), std::string(tr - tl - 1, '\xc4'));
        std::string mid = row_text(r + 1), bot = row_text(r + 2);
        EXPECT_EQ(mid[tl], '\xb3');
        EXPECT_EQ(mid[tr], '\xb3');
        EXPECT_NE(mid.find("R E G"), std::string::npos);
        EXPECT_EQ(bot[tl], '\xc0');
        EXPECT_EQ(bot[tr], '\xd9');
        boxed = true;
    }
    EXPECT_TRUE(boxed);
    // credits and version on row 17, bright blue and cyan on black
    std::string credit = row_text(17);
    EXPECT_NE(credit.find("1.00"), std::string::npos);
    for (int c = 1; c <= 79; ++c) {
        if (at(17, c, 1) == " ")
            continue;
        uint8_t a = attr_at(17, c);
        EXPECT_TRUE(a == 0x09 || a == 0x0B || a == 0x03) << "col " << c << " attr " << (int)a;
    }
    EXPECT_EQ(row_text(18), std::string(SCREEN_COLS, ' '));
    const char keys[] = "1234Q";
    const char *words[] = {"Search By Name", "Search By State", "Search By Phone Number",
                           "View List Of Registered Boards", "Quit"};
    // Each item is checked in pieces because its colours change within it: bright blue brackets, a
    // bright white key and bright cyan words from column 31.
    for (int i = 0; i < 5; ++i) {
        int r = 19 + i;
        expect_text(r, 27, "<", 0x09);
        expect_text(r, 28, std::string(1, keys[i]), 0x0F);
        expect_text(r, 29, ">", 0x09);
        expect_text(r, 31, words[i], 0x0B);
        EXPECT_EQ(at(r, 1, 26), std::string(26, ' '));
    }
}

TEST(AnsiScreens, NameAndStateHeads)
{
    draw(szOstrel_2ANS, "ostrel_2_ans");
    // Row 11 counted from 0 is row 12, the first below the head, from which expect_blank_from()
    // later checks that nothing was drawn.
    EXPECT_EQ(drawn.row, 11);
    EXPECT_EQ(drawn.col, 0);
    expect_text(2, 33, "Search by ", 0x0F);
    expect_text(2, 43, "Name", 0x0B);
    for (int c = 1; c <= 79; ++c) {
        uint8_t ch = drawn.cells[0][c - 1].ch;
        EXPECT_TRUE(ch == ' ' || ch == 0xB0 || ch == 0xB1 || ch == 0xB2 || ch == 0xDB) << c;
    }
    std::string help1 = "You can search for a full or partial BBS name, and all boards that contain";
    std::string help2 = "the specified text will be displayed.  The search is not case-sensitive.";
    // The column is searched for rather than fixed. When the text is missing, find() returns npos,
    // which becomes -1 as an int and 0 after the addition, so the ASSERT_GT lines stop the test
    // before a bad column is used.
    int c1 = (int)row_text(6).find(help1) + 1, c2 = (int)row_text(7).find(help2) + 1;
    ASSERT_GT(c1, 0);
    ASSERT_GT(c2, 0);
    expect_text(6, c1, help1, 0x1B);
    expect_text(7, c2, help2, 0x1B);
    std::string ex = "Example:  house  would find any BBS with \"house\" as part of its name";
    int ce = (int)row_text(9).find(ex) + 1;
    ASSERT_GT(ce, 0);
    expect_text(9, ce, "Example:", 0x0B);
    // The offset of 10 is the 8 characters of "Example:" and the two blanks after it.
    expect_text(9, ce + 10, "house", 0x0F);
    expect_blank_from(12, 1);

    draw(szOstrel_3ANS, "ostrel_3_ans");
    EXPECT_EQ(drawn.row, 11);
    expect_text(2, 33, "Search by ", 0x0F);
    expect_text(2, 43, "State", 0x0B);
    std::string s1 = "Enter the name (full or partial) or the state, province, or country you wish";
    std::string s2 = "to search for.  The text you enter must be at the start of the name:";
    int d1 = (int)row_text(6).find(s1) + 1, d2 = (int)row_text(7).find(s2) + 1;
    ASSERT_GT(d1, 0);
    ASSERT_GT(d2, 0);
    expect_text(6, d1, "Enter the name ", 0x1F);
    // Offsets follow the text's lengths: "Enter the name " is 15 characters and "(full or
    // partial)" 17, so the third piece starts at 32. The pieces are separate because the bracketed
    // words differ in colour.
    expect_text(6, d1 + 15, "(full or partial)", 0x1B);
    expect_text(6, d1 + 32, " or the state, province, or country you wish", 0x1F);
    expect_text(7, d2, "to search for.", 0x1F);
    expect_text(7, d2 + 16, "The text you enter must be at the start of the name:", 0x1B);
    std::string e1 = "Examples:   kan      would find \"Kansas\"";
    int f1 = (int)row_text(9).find(e1) + 1;
    ASSERT_GT(f1, 0);
    expect_text(9, f1, "Examples:", 0x0B);
    expect_text(9, f1 + 12, "kan", 0x0F);
    expect_text(9, f1 + 15, "      would find \"Kansas\"", 0x07);
    expect_text(10, f1 + 12, "north", 0x0F);
    // The differing runs of blanks bring both examples' "would" to the same column: 12 + 3 + 6 and
    // 12 + 5 + 4 are both 21.
    expect_text(10, f1 + 17, "    would find \"North Carolina\" and \"North Dakota\"", 0x07);
    expect_blank_from(12, 1);
}

TEST(AnsiScreens, PhoneHead)
{
    draw(szOstrel_4ANS, "ostrel_4_ans");
    EXPECT_EQ(drawn.row, 17);
    EXPECT_EQ(drawn.col, 0);
    // the keypad's labels, left of the box, in bright white
    for (char key : std::string("123456789*0#")) {
        bool found = false;
        for (int r = 1; r <= 17 && !found; ++r) {
            std::string t = row_text(r).substr(0, 30);
            // A key counts as a label only with a blank on both sides, within the first 30
            // columns. p is the index of the blank before it, counted from 0, so the key's own
            // column counted from 1 is p + 2. The background is masked off and may be any colour.
            size_t p = t.find(std::string(" ") + key + " ");
            if (p != std::string::npos) {
                found = true;
                EXPECT_EQ(attr_at(r, (int)p + 2) & 0x0F, 0x0F) << key;
            }
        }
        EXPECT_TRUE(found) << key;
    }
    // the box's texts on rows of their own, aligned, an empty row after
    // "for.  Example:"
    int top = 0;
    // The box may stand at any height: its title row is found first, then the first line of help
    // below it. A value of 0 means not found, and the assertion then ends the test.
    for (int r = 1; r <= 17 && !top; ++r)
        if (row_text(r).find("Search By Phone Number") != std::string::npos)
            top = r;
    ASSERT_GT(top, 0);
    EXPECT_GT((int)row_text(top).find("Search By Phone Number"), 30);
    int first = 0;
    for (int r = top + 1; r <= 17 && !first; ++r)
        if (row_text(r).find("Enter a full or partial") != std::string::npos)
            first = r;
    ASSERT_GT(first, 0);
    int col = (int)row_text(first).find("Enter a full or partial") + 1;
    EXPECT_GT(col, 30);
    const char *lines[] = {"Enter a full or partial", "phone number to search", "for.  Example:", "",
                           "913-  would find all",    "BBS's with a \"913\"",   "area code."};
    // The seven lines must follow each other without a gap and start in the same column. The empty
    // entry stands for a row with 24 blanks from that column, one more than the longest line's 23
    // characters, so whatever is drawn further right is not compared.
    for (int i = 0; i < 7; ++i) {
        std::string want = lines[i];
        if (want.empty()) {
            EXPECT_EQ(at(first + i, col, 24), std::string(24, ' '));
        } else
            expect_text(first + i, col, want);
    }
    expect_blank_from(18, 1);
}

}  // namespace
