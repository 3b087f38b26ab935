// The status line: the sysop keys pdef_standard sets, the caller's page and
// the help page on rows 24 and 25, the page keys, and a redraw that touches
// neither the output window nor cells that are already right.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/term/emulator.h"
#include "platform/term/screen.h"
#include "platform/console/statusline.h"
#include "session/od_control.h"

namespace
{

// The row index counts from 0, so 23 and 24 are screen rows 24 and 25. Attributes are dropped and
// blanks kept, so the result has SCREEN_COLS characters.
std::string row_text(int r)
{
    std::string s;
    for (int c = 0; c < SCREEN_COLS; c++)
        s += (char)phys_screen.cells[r][c].ch;
    return s;
}

// The tests share the global od_control and phys_screen, so SetUp rebuilds both before each test.
class statusline_test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        od_control = od_control_t{};
        phys_init();
        // Window coordinates count from 1, so rows 1 to 23 become indexes 0 to 22 and the two
        // status rows stay outside it.
        phys_window(1, 1, 80, 23);
        od_control.od_status_on = 1;
        strcpy(od_control.user_name, "Ada Lovelace");
        strcpy(od_control.user_location, "London, UK");
        od_control.baud = 38400;
        od_control.od_node = 7;
        od_control.user_timelimit = 42;
        od_control.od_user_keyboard_on = 1;
        od_control.od_help_text = " Alt-C=Chat \xb3 Alt-H=Hangup \xb3 F1=Clear Help";
        pdef_standard(20);
        // Drawn last, once the fields are filled, because some tests read the rows without a
        // redraw of their own.
        od_set_statusline(STATUS_PAGE_CALLER);
    }
};

TEST_F(statusline_test, code_20_sets_the_sysop_keys)
{
    // Extended keys hold the scan code in the high byte and zero in the low one: Alt-H is scan
    // code 0x23, giving 0x2300.
    EXPECT_EQ(od_control.key_hangup, 0x2300);
    EXPECT_EQ(od_control.key_lockout, 0x2600);
    EXPECT_EQ(od_control.key_drop2bbs, 0x2000);
    EXPECT_EQ(od_control.key_moretime, 0x4800);
    EXPECT_EQ(od_control.key_lesstime, 0x5000);
    EXPECT_EQ(od_control.key_dosshell, 0x2400);
    EXPECT_EQ(od_control.key_chat, 0x2E00);
}

TEST_F(statusline_test, the_callers_page_shows_who_where_speed_node_and_time_left)
{
    std::string top = row_text(23), bottom = row_text(24);
    EXPECT_NE(top.find("Ada Lovelace"), std::string::npos) << top;
    EXPECT_NE(top.find("London, UK"), std::string::npos) << top;
    EXPECT_NE(bottom.find("38400"), std::string::npos) << bottom;
    EXPECT_NE(bottom.find("Node: 7"), std::string::npos) << bottom;
    EXPECT_NE(bottom.find("Time left: 42 min"), std::string::npos) << bottom;
    EXPECT_EQ(phys_screen.cells[23][0].attr, 0x70);

    // Changing the fields draws nothing until statusline_redraw; 41 replaces 42 so that a stale
    // row fails.
    od_control.baud = 0;
    od_control.user_timelimit = 41;
    od_control.od_user_keyboard_on = 0;
    od_control.sysop_next = 1;
    statusline_redraw();
    bottom = row_text(24);
    EXPECT_NE(bottom.find("Local"), std::string::npos) << bottom;
    EXPECT_NE(bottom.find("Time left: 41 min"), std::string::npos) << bottom;
    EXPECT_NE(bottom.find("[Kbd off]"), std::string::npos) << bottom;
    EXPECT_NE(bottom.find("[Next]"), std::string::npos) << bottom;
}

TEST_F(statusline_test, f9_shows_the_help_text_f1_clears_it_and_f10_turns_the_line_off_and_on)
{
    EXPECT_TRUE(statusline_key(0x4300));
    // Only the length of the help text is compared, leaving the rest of the row open.
    EXPECT_EQ(row_text(23).substr(0, strlen(od_control.od_help_text)), std::string(od_control.od_help_text));
    EXPECT_TRUE(statusline_key(0x3B00));
    EXPECT_NE(row_text(23).find("Ada Lovelace"), std::string::npos);
    EXPECT_TRUE(statusline_key(0x4400));
    EXPECT_EQ(row_text(23), std::string(80, ' '));
    EXPECT_EQ(row_text(24), std::string(80, ' '));
    EXPECT_TRUE(statusline_key(0x4400));
    EXPECT_NE(row_text(23).find("Ada Lovelace"), std::string::npos);
    // False means the key was not a page key.
    EXPECT_FALSE(statusline_key(0x3C00));  // F2
    EXPECT_FALSE(statusline_key('a'));
}

TEST_F(statusline_test, long_fields_are_cut_and_the_output_window_is_left_alone)
{
    // The last byte stays zero from SetUp's reset, so the filled array is still a terminated
    // string.
    memset(od_control.user_name, 'N', sizeof od_control.user_name - 1);
    memset(od_control.user_location, 'L', sizeof od_control.user_location - 1);
    // These are the widest values: ten digits, five digits, and five digits with a sign.
    od_control.baud = 4294967295u;
    od_control.od_node = 65535;
    od_control.user_timelimit = -32768;
    phys_gotoxy(5, 10);
    phys_setattrib(0x1E);
    int row = phys_screen.row, col = phys_screen.col;
    statusline_redraw();
    EXPECT_EQ(phys_screen.row, row);
    EXPECT_EQ(phys_screen.col, col);
    EXPECT_EQ(phys_screen.attr, 0x1E);
    EXPECT_EQ(phys_screen.bottom, 22);
    EXPECT_NE(row_text(24).find("4294967295"), std::string::npos);
    // Index 22 is the window's last row, where text spilling upward would show.
    EXPECT_EQ(row_text(22), std::string(80, ' '));
}

TEST_F(statusline_test, an_unchanged_line_is_not_redrawn)
{
    uint32_t before = phys_screen.changes;
    statusline_redraw();
    EXPECT_EQ(phys_screen.changes, before);
    // Going from 42 to 43 proves the counter does move, so the equality above means something.
    od_control.user_timelimit = 43;
    statusline_redraw();
    EXPECT_NE(phys_screen.changes, before);
}

}  // namespace
