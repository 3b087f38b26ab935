// End to end: a caller's session from the DOOR32.SYS a Linux BBS writes, the
// caller on standard input and output (the pty): a lower-case door32.sys
// with LF ends and seconds on line 9 gives a remote session whatever its line
// 1 says, the menu in the emulation line 10 names, and at the quit the file
// back with line 9 in seconds; a DOOR32.SYS written with a DOOR.SYS at the
// same moment is the one read.
#include "e2e_fixture.h"

#include <sys/stat.h>
#include <sys/time.h>

namespace
{

// A node directory: the board list and a configuration without LocalMode.
std::string node_dir()
{
    return fixture_dir(fixture_example_list(), "; a caller's session\r\n");
}

// As WWIV writes it on Linux: type 0 for every caller, a descriptor that is
// not the caller's here, "WWIV" on line 4 and the time left in seconds.
std::string wwiv_door32(const std::string &seconds, const std::string &emulation)
{
    return "0\n97\n38400\nWWIV 5.7\n3\nJane Caller\nJaneC\n50\n" + seconds + "\n" + emulation + "\n1\n";
}

TEST(Door32, LowerCaseLfFileGivesARemoteSessionAndLine9BackInSeconds)
{
    std::string dir = node_dir();
    // 40000 seconds are 666 minutes and 40 seconds; read as minutes they
    // would be held to 32767 and written back so.
    const std::string bbs = wwiv_door32("40000", "1");
    e2e_write(dir + "/door32.sys", bbs);
    e2e_door d(fixture_remote(dir));
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    int r = fixture_find_row(d, "<1> Search By Name");
    ASSERT_GE(r, 0) << d.screen();
    EXPECT_EQ(fixture_fg(d.cell(r, 26)), 12) << d.screen();  // ANSI, as line 10 asks
    d.send("q");
    EXPECT_EQ(d.wait_exit(), 10);
    // No minute passed: the seconds come back as given, part minute and all,
    // and the rest of the file byte for byte with its LF ends.
    std::string back = e2e_read(dir + "/door32.sys");
    EXPECT_EQ(fixture_line_of(back, 9), "40000");
    EXPECT_EQ(back, bbs);
}

TEST(Door32, WrittenWithDoorSysAtTheSameMomentItIsTheOneRead)
{
    std::string dir = node_dir();
    e2e_write(dir + "/door32.sys", wwiv_door32("600", "0"));         // a plain caller
    e2e_write(dir + "/door.sys", fixture_data("session/DOOR.SYS"));  // an ANSI one
    struct timeval tv[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimes((dir + "/door32.sys").c_str(), tv), 0);
    ASSERT_EQ(utimes((dir + "/door.sys").c_str(), tv), 0);
    e2e_door d(fixture_remote(dir));
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    EXPECT_EQ(d.raw().find('\x1b'), std::string::npos) << "DOOR32.SYS line 10 asks for plain text";
    d.send("q");
    EXPECT_EQ(d.wait_exit(), 10);
    EXPECT_EQ(e2e_read(dir + "/door.sys"), fixture_data("session/DOOR.SYS"));  // not the one read
    EXPECT_EQ(fixture_line_of(e2e_read(dir + "/door32.sys"), 9), "600");
}

}  // namespace
