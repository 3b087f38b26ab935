// End to end: the main menu of a local session on the console. The built-in
// ANSI menu and its colours, the keys that redraw it and the keys that do
// nothing, quitting, a missing REGLIST.TXT, a sysop's screen file in place of
// the built-in menu, and no CPU spent while the menu waits for a key.
#include "e2e_fixture.h"

#include <fstream>
#include <sstream>

#include <unistd.h>

namespace
{

const char *const menu_items[] = {
    "<1> Search By Name",
    "<2> Search By State",
    "<3> Search By Phone Number",
    "<4> View List Of Registered Boards",
    "<Q> Quit",
};

TEST(Menu, BuiltInAnsiMenuShowsItsItemsFromColumn27InTheirColours)
{
    e2e_door d(fixture_local(fixture_dir(fixture_example_list())));
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    // The ANSI menu fills rows 1 to 23; its items are rows 19 to 23.
    for (int i = 0; i < 5; i++) {
        int r = 18 + i;
        std::string item = menu_items[i];
        EXPECT_EQ(fixture_text_at(d, r, 26, static_cast<int>(item.size())), item) << d.screen();
        EXPECT_EQ(fixture_text_at(d, r, 0, 26), std::string(26, ' ')) << "row " << r << "\n" << d.screen();
        // "<" and ">" bright blue, the key bright white, the words bright cyan, on black.
        struct {
            int col, fg;
        } want[] = {{26, 12}, {27, 15}, {28, 12}, {30, 14}};
        for (const auto &w : want) {
            e2e_cell c = d.cell(r, w.col);
            EXPECT_EQ(fixture_fg(c), w.fg) << "row " << r << " column " << w.col + 1;
            EXPECT_EQ(fixture_bg(c), 0) << "row " << r << " column " << w.col + 1;
        }
    }
    // Above the items: the framed logo in shades and blocks.
    EXPECT_NE(fixture_window(d).find("░"), std::string::npos) << d.screen();
}

// Cells of the screen whose background is the terminal's own, not one the
// door named, as "row,column" (1-based); empty when there are none.
std::string default_backgrounds(e2e_door &d)
{
    std::string out;
    for (int r = 0; r < 25; r++)
        for (int c = 0; c < 80; c++)
            if (d.cell(r, c).bg < 0)
                out += " " + std::to_string(r + 1) + "," + std::to_string(c + 1);
    return out;
}

// On a terminal whose own background is white (xterm as it comes), the
// menu and a search screen are on the door's black, cleared in it, every
// cell of the screen; the menu's items read in their colours.
TEST(Menu, OnAWhiteTerminalTheMenuAndASearchScreenAreOnBlack)
{
    std::string dir = fixture_dir(fixture_example_list(), "");
    fixture_dorinfo(dir, "Test Board");
    e2e_options o = fixture_remote(dir);
    o.white_background = true;
    e2e_door d(o);
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    for (int i = 0; i < 5; i++) {
        int r = 18 + i;
        std::string item = menu_items[i];
        EXPECT_EQ(fixture_text_at(d, r, 26, static_cast<int>(item.size())), item) << d.screen();
        struct {
            int col, fg;
        } want[] = {{26, 12}, {27, 15}, {28, 12}, {29, 7}, {30, 14}};
        for (const auto &w : want) {
            e2e_cell c = d.cell(r, w.col);
            EXPECT_EQ(c.bg, 0) << "row " << r + 1 << " column " << w.col + 1;
            if (w.col != 29) {  // the blank between shows its background only
                EXPECT_EQ(c.fg, w.fg) << "row " << r + 1 << " column " << w.col + 1;
            }
        }
    }
    EXPECT_EQ(default_backgrounds(d), "");

    d.send("1");
    ASSERT_TRUE(fixture_wait(d, "Enter text to search for:")) << d.screen();
    EXPECT_EQ(default_backgrounds(d), "");
    d.send("\r");
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    EXPECT_EQ(default_backgrounds(d), "");
    d.send("q");
    EXPECT_EQ(d.wait_exit(), 10);
}

TEST(Menu, RemoteCallerGetsTheMenuOfTheirTerminal)
{
    // An ANSI caller gets the 23-row ANSI menu, any other the 17-row plain
    // one; both list the items from column 27.
    for (bool ansi : {true, false}) {
        SCOPED_TRACE(ansi ? "ANSI caller" : "caller without ANSI");
        std::string dir = fixture_dir(fixture_example_list(), "");
        fixture_dorinfo(dir, "Test Board", ansi);
        e2e_door d(fixture_remote(dir));
        ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
        int first = ansi ? 18 : 12;
        for (int i = 0; i < 5; i++) {
            std::string item = menu_items[i];
            EXPECT_EQ(d.row(first + i), std::string(26, ' ') + item) << d.screen();
        }
        // What the line carried: a form feed (for an ANSI caller with the
        // ANSI clear and home after it), then the menu's own text, and
        // nothing of the console's drawing.
        const std::string &raw = d.raw();
        size_t ff = raw.find('\x0c');
        ASSERT_NE(ff, std::string::npos);
        EXPECT_EQ(raw.find("\x1b[?1049"), std::string::npos);
        EXPECT_EQ(raw.find("\x1b[H"), ansi ? ff + 5 : std::string::npos);
        if (ansi) {
            EXPECT_EQ(raw.substr(ff, 8), "\x0c\x1b[2J\x1b[H");
            EXPECT_EQ(fixture_fg(d.cell(first, 30)), 14) << d.screen();
            EXPECT_LT(ff, raw.find("\x1b[?7h\x1b[255D"));
            // The ANSI menu leaves the cursor in column 1 of its last row.
            EXPECT_EQ(raw.substr(raw.size() - 16), "\x1b[0;37;40m\x1b[255D");
        } else {
            // No colour command ever reaches a caller without ANSI.
            EXPECT_EQ(ff, 0u);
            EXPECT_EQ(raw.find('\x1b'), std::string::npos);
            EXPECT_EQ(raw.substr(raw.size() - 10), "<Q> Quit\r\n");
        }
        d.send("Q");
        EXPECT_EQ(d.wait_exit(), 10);
    }
}

TEST(Menu, FiveAndRDrawTheMenuAgainWhileOtherKeysChangeNothing)
{
    std::string dir = fixture_dir(fixture_example_list());
    e2e_door d(fixture_local(dir));
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    std::string before = fixture_window(d);

    // From now on a redraw shows the sysop's screen file, so a key that draws
    // the menu again is seen, and one that does not leaves the screen alone.
    e2e_write(dir + "/OSTREL_1.ASC", "\r\n   Menu drawn again: one\r\n");
    for (const char *key : {"6", "x", "\r", "0"}) {
        d.send(key);
        d.pump(400);
        EXPECT_EQ(fixture_window(d), before) << "key " << (key[0] == '\r' ? "Enter" : key);
    }

    struct {
        const char *key, *text;
    } redraw[] = {{"5", "one"}, {"R", "two"}, {"r", "three"}};
    for (const auto &k : redraw) {
        std::string text = std::string("Menu drawn again: ") + k.text;
        e2e_write(dir + "/OSTREL_1.ASC", "\r\n   " + text + "\r\n");
        d.send(k.key);
        EXPECT_TRUE(fixture_wait(d, text)) << "key " << k.key << "\n" << d.screen();
        EXPECT_EQ(fixture_find_row(d, "<1> Search By Name"), -1) << d.screen();
    }
    d.send("q");
    EXPECT_EQ(d.wait_exit(), 10);
}

TEST(Menu, QuitShowsTwoLinesAndExitsWithErrorlevel10)
{
    for (const char *key : {"q", "Q"}) {
        SCOPED_TRACE(key);
        e2e_door d(fixture_local(fixture_dir(fixture_example_list())));
        ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
        d.send(key);
        ASSERT_TRUE(fixture_wait(d, "Returning you to")) << d.screen();
        int thanks = fixture_find_row(d, "Thank you for using Ostrel!");
        int back = fixture_find_row(d, "Returning you to");
        ASSERT_GE(thanks, 0) << d.screen();
        // One line break before "Returning", both lines from column 1.
        EXPECT_EQ(back, thanks + 1) << d.screen();
        EXPECT_EQ(d.row(thanks), "Thank you for using Ostrel!") << d.screen();
        EXPECT_EQ(d.row(back).rfind("Returning you to ", 0), 0u) << d.screen();
        EXPECT_EQ(d.row(back).substr(d.row(back).size() - 3), "...") << d.screen();
        EXPECT_EQ(d.wait_exit(), 10);
    }
}

TEST(Menu, MissingBoardListGivesItsMessageAndNoMenu)
{
    std::string dir = fixture_dir(fixture_example_list());
    unlink((dir + "/REGLIST.TXT").c_str());
    e2e_door d(fixture_local(dir));
    ASSERT_TRUE(fixture_wait(d, "Returning you to")) << d.screen();
    int err = fixture_find_row(d, "Ostrel Error: REGLIST.TXT is missing!");
    int back = fixture_find_row(d, "Returning you to");
    ASSERT_GE(err, 0) << d.screen();
    EXPECT_EQ(back, err + 2) << d.screen();  // an empty row between them
    EXPECT_EQ(d.wait_exit(), 10);
    EXPECT_EQ(fixture_find_row(d, "Search By"), -1) << d.screen();
}

TEST(Menu, SysopScreenFileReplacesTheBuiltInMenu)
{
    // Found by its name in either case; the menu keys stay the same.
    for (const char *name : {"OSTREL_1.ASC", "ostrel_1.asc"}) {
        SCOPED_TRACE(name);
        std::string dir = fixture_dir(fixture_example_list());
        e2e_write(dir + "/" + name, "\r\n   The sysop's own menu\r\n\r\n   [1] Name  [Q] Leave\r\n");
        e2e_door d(fixture_local(dir));
        ASSERT_TRUE(fixture_wait(d, "[1] Name  [Q] Leave", 8000)) << d.screen();
        EXPECT_EQ(fixture_find_row(d, "Search By Name"), -1) << d.screen();
        d.send("1");
        ASSERT_TRUE(fixture_wait(d, "Enter text to search for:")) << d.screen();
        d.send("\r");  // empty search text: straight back to the menu
        ASSERT_TRUE(d.wait_gone("Enter text to search for:")) << d.screen();
        EXPECT_TRUE(fixture_wait(d, "[1] Name  [Q] Leave")) << d.screen();
        d.send("Q");
        ASSERT_TRUE(fixture_wait(d, "Thank you for using Ostrel!")) << d.screen();
        EXPECT_EQ(d.wait_exit(), 10);
    }
}

// utime + stime of a process, in clock ticks.
long cpu_ticks(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos)
        return -1;
    std::istringstream rest(stat.substr(paren + 1));
    std::string field;
    long utime = -1, stime = -1;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && rest >> field; i++) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return utime < 0 || stime < 0 ? -1 : utime + stime;
}

TEST(Menu, WaitingMenuUsesNoMeasurableCpu)
{
    // The sysop at the console, and a caller on the line.
    for (bool remote : {false, true}) {
        SCOPED_TRACE(remote ? "remote caller" : "local session");
        std::string dir = fixture_dir(fixture_example_list(), remote ? "" : "LocalMode\r\n");
        if (remote)
            fixture_dorinfo(dir, "Test Board");
        e2e_door d(remote ? fixture_remote(dir) : fixture_local(dir));
        ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
        d.pump(500);  // let start-up work finish
        long before = cpu_ticks(d.pid());
        ASSERT_GE(before, 0);
        d.pump(3000);
        long used = cpu_ticks(d.pid()) - before;
        // A busy wait burns about 300 ticks in 3 seconds; a blocking one none.
        EXPECT_LT(used, 5) << "ticks used in 3 s idle at the menu";
        d.send("q");
        EXPECT_EQ(d.wait_exit(), 10);
    }
}

}  // namespace
