// End to end: values at the edge of what the door's records hold, as a caller
// on the pty meets them: a drop file giving more minutes than 16 bits hold,
// and a configuration line far longer than the reader's line.
#include "e2e_fixture.h"

namespace
{

// The node's DOOR.SYS from tests/data/session with line n replaced by text.
std::string doorsys_with(int n, const std::string &text)
{
    std::string file = fixture_data("session/DOOR.SYS");
    size_t pos = 0;
    for (int i = 1; i < n; i++)
        pos = file.find('\n', pos) + 1;
    size_t end = file.find('\r', pos);
    return file.substr(0, pos) + text + file.substr(end);
}

TEST(Limits, UnlimitedMinutesWaitAtTheMenuAndWriteBackWhatIsLeft)
{
    // Some BBSs write 65535 for a caller without a limit; 32768 is the first
    // value a 16-bit time cannot hold.
    for (const char *minutes : {"65535", "32768"}) {
        SCOPED_TRACE(minutes);
        std::string dir = fixture_dir(fixture_example_list(), "; a caller's session\r\n");
        e2e_write(dir + "/DOOR.SYS", doorsys_with(19, minutes));
        e2e_door d(fixture_remote(dir));
        ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
        d.pump(1500);  // a time already gone would have ended the session by now
        EXPECT_EQ(d.wait_exit(0), -1) << d.screen();
        d.send("q");
        EXPECT_EQ(d.wait_exit(), 10);
        std::string back = e2e_read(dir + "/DOOR.SYS");
        std::string left = fixture_line_of(back, 19);
        EXPECT_TRUE(left == "32767" || left == "32766") << left;
        EXPECT_EQ(fixture_line_of(back, 18), std::to_string(std::stol(left) * 60));
    }
}

TEST(Limits, KeywordPastALongLinesEndTakesNoEffect)
{
    // A keyword past character 256 of a comment or of a value is part of
    // that line, not a line of its own: the caller's session stays remote
    // and its drop file is written back.
    const std::string cfgs[] = {
        "; " + std::string(298, '-') + " LocalMode\r\n",
        "SystemName Prairie " + std::string(260, '.') + "LocalMode\r\n",
    };
    for (const auto &cfg : cfgs) {
        std::string dir = fixture_dir(fixture_example_list(), cfg);
        e2e_write(dir + "/DOOR.SYS", doorsys_with(19, "30"));
        e2e_door d(fixture_remote(dir));
        ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
        d.send("q");
        EXPECT_EQ(d.wait_exit(), 10);
        std::string back = e2e_read(dir + "/DOOR.SYS");
        EXPECT_EQ(fixture_line_of(back, 19), "30");
        EXPECT_EQ(fixture_line_of(back, 18), "1800") << "the session was not written back: local?";
    }
}

}  // namespace
