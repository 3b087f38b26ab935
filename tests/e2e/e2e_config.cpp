// End to end: the door's colour settings and the configuration file's name.
// What the console shows of a name search (the prompt, the typing, a hit and
// the closing key prompt) in the colours the configuration gives, and which
// configuration file is read for which command line.
#include "e2e_fixture.h"

#include <cstdio>

namespace
{

// A PC text attribute's colours as terminal palette indexes: the PC numbers
// blue 1 and red 4 where the terminal numbers red 1 and blue 4.
int pc_fg(int attr)
{
    static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return ansi[attr & 7] + (attr & 8);
}
int pc_bg(int attr)
{
    static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return ansi[(attr >> 4) & 7];
}

// Every cell of row r from column c on, n of them, shows attr's colours.
::testing::AssertionResult colours_are(e2e_door &d, int r, int c, int n, int attr)
{
    for (int i = c; i < c + n; i++) {
        e2e_cell cell = d.cell(r, i);
        if (fixture_fg(cell) != pc_fg(attr) || fixture_bg(cell) != pc_bg(attr)) {
            char hex[8];
            snprintf(hex, sizeof hex, "0x%02X", attr);
            return ::testing::AssertionFailure()
                << "row " << r << " column " << i + 1 << " '" << cell.ch << "': fg " << cell.fg << " bg "
                << cell.bg << ", want fg " << pc_fg(attr) << " bg " << pc_bg(attr) << " (attribute " << hex
                << ")\n"
                << d.screen();
        }
    }
    return ::testing::AssertionSuccess();
}

// Runs a name search for "prairie" and leaves the door at the key wait.
::testing::AssertionResult search_prairie(e2e_door &d)
{
    if (!fixture_wait_menu(d))
        return ::testing::AssertionFailure() << "no menu\n" << d.screen();
    d.send("1");
    if (!fixture_wait(d, "Enter text to search for:"))
        return ::testing::AssertionFailure() << "no prompt\n" << d.screen();
    d.send("prairie\r");
    if (!fixture_wait(d, "Press any key to continue ..."))
        return ::testing::AssertionFailure() << "no key wait\n" << d.screen();
    return ::testing::AssertionSuccess();
}

const char *const hit = "Prairie Wind BBS                       913-555-0101";

TEST(Colours, ConfiguredColoursShowOnPromptTypingHitsAndKeyPrompt)
{
    struct {
        const char *cfg;
        int prompt, typing, results, press;
    } cases[] = {
        // Nothing set: cyan, its + 8 bright cyan.
        {"", 0x03, 0x0B, 0x03, 0x0B},
        // + 8 is an addition: bright white on blue gives grey on green.
        {"SearchByNameColor bright green\r\nBBSListColor bright white on blue\r\n", 0x0A, 0x12, 0x1F, 0x27},
        // Keywords in any case; the later of two lines wins.
        {"bbslistcolor bright white\r\nBBSLISTCOLOR red on white\r\n", 0x03, 0x0B, 0x74, 0x7C},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cfg);
        std::string dir =
            fixture_dir(fixture_data("reglist_search.txt"), std::string("LocalMode\r\n") + c.cfg);
        e2e_door d(fixture_local(dir));
        ASSERT_TRUE(search_prairie(d));

        int p = fixture_find_row(d, "Enter text to search for: prairie");
        ASSERT_GE(p, 0) << d.screen();
        int at = static_cast<int>(d.row(p).find("Enter"));
        EXPECT_TRUE(colours_are(d, p, at, 25, c.prompt));
        EXPECT_TRUE(colours_are(d, p, at + 26, 7, c.typing));

        int r = fixture_find_row(d, hit);
        ASSERT_GE(r, 0) << d.screen();
        EXPECT_TRUE(colours_are(d, r, 0, 16, c.results));
        EXPECT_TRUE(colours_are(d, r, 39, 12, c.results));

        int k = fixture_find_row(d, "Press any key to continue ...");
        EXPECT_TRUE(colours_are(d, k, 0, 29, c.press));

        d.send("\r");
        ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
        d.send("q");
        EXPECT_EQ(d.wait_exit(), 10);
    }
}

TEST(Colours, ConfigurationFileNamedOnTheCommandLineIsRead)
{
    // OSTREL.CFG and other.cfg give the results different colours, so the
    // colour of a hit tells which file was read.
    const int ostrel_cfg = 0x74, other_cfg = 0x1F;
    std::string dir =
        fixture_dir(fixture_data("reglist_search.txt"), "LocalMode\r\nBBSListColor red on white\r\n");
    e2e_write(dir + "/other.cfg", "LocalMode\r\nBBSListColor bright white on blue\r\n");
    struct {
        std::vector<std::string> args;
        int results;
    } cases[] = {
        {{}, ostrel_cfg},
        {{"other.cfg"}, other_cfg},
        {{"other.cfg", "OSTREL.CFG"}, other_cfg},  // only the first argument counts
        {{dir + "/other.cfg"}, other_cfg},
        {{"C:\\DOORS\\OSTREL\\other.cfg"}, other_cfg},  // not there: the bare name here
        {{"/no/such/place/other.cfg"}, other_cfg},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("no argument") : c.args[0]);
        e2e_door d(fixture_local(dir, c.args));
        ASSERT_TRUE(search_prairie(d));
        int r = fixture_find_row(d, hit);
        ASSERT_GE(r, 0) << d.screen();
        EXPECT_TRUE(colours_are(d, r, 0, 16, c.results));
        d.send("\r");
        ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
        d.send("q");
        EXPECT_EQ(d.wait_exit(), 10);
    }
}

}  // namespace
