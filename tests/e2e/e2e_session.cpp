// End to end: a caller's session as a Linux BBS runs the door, with the
// caller on standard input and output (the pty) and the node's DOOR.SYS in
// the door's directory: the ANSI or plain menu as line 20 asks, the write-back
// when the caller quits, hangs up or the BBS sends SIGTERM, and the critical
// error on standard error when there is no drop file.
#include "e2e_fixture.h"

#include <csignal>
#include <cstdlib>

namespace
{

// The node's DOOR.SYS from tests/data/session with line 20 (the graphics
// mode) replaced by mode.
std::string doorsys(const std::string &mode)
{
    std::string text = fixture_data("session/DOOR.SYS");
    size_t pos = 0;
    for (int i = 1; i < 20; i++)
        pos = text.find('\n', pos) + 1;
    size_t end = text.find('\r', pos);
    return text.substr(0, pos) + mode + text.substr(end);
}

// A node directory: the board list, a configuration without LocalMode and the
// BBS's DOOR.SYS.
std::string node_dir(const std::string &mode)
{
    std::string dir = fixture_dir(fixture_example_list(), "; a caller's session\r\n");
    e2e_write(dir + "/DOOR.SYS", doorsys(mode));
    return dir;
}

TEST(Session, GraphicsLineChoosesTheAnsiOrThePlainMenu)
{
    {
        e2e_door d(fixture_remote(node_dir("GR")));
        ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
        int r = fixture_find_row(d, "<1> Search By Name");
        ASSERT_GE(r, 0) << d.screen();
        EXPECT_EQ(fixture_fg(d.cell(r, 26)), 12) << d.screen();  // '<' in bright blue
        EXPECT_NE(d.raw().find("\x1b["), std::string::npos);
        d.send("q");
        EXPECT_EQ(d.wait_exit(), 10);
    }
    {
        e2e_door d(fixture_remote(node_dir("NG")));
        ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
        ASSERT_GE(fixture_find_row(d, "<1> Search By Name"), 0) << d.screen();
        EXPECT_EQ(d.raw().find('\x1b'), std::string::npos) << "no colour commands for a plain caller";
        d.send("q");
        EXPECT_EQ(d.wait_exit(), 10);
    }
}

TEST(Session, QuitWritesTheRemainingTimeBack)
{
    std::string dir = node_dir("GR");
    e2e_door d(fixture_remote(dir));
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    d.send("q");
    EXPECT_EQ(d.wait_exit(), 10);
    std::string back = e2e_read(dir + "/DOOR.SYS");
    EXPECT_EQ(fixture_line_of(back, 18), "1800");  // seconds, from the 30 minutes left
    EXPECT_EQ(fixture_line_of(back, 19), "30");
    EXPECT_EQ(fixture_line_of(back, 5), "38400");
    EXPECT_EQ(fixture_line_of(back, 10), "JOHN CALLER");
    EXPECT_EQ(fixture_line_of(back, 52), "5");
    EXPECT_NE(back.find("\r\n"), std::string::npos);  // line ends as the BBS wrote them
}

TEST(Session, SigtermDuringTheMenuWritesBackThenEndsByTheSignal)
{
    std::string dir = node_dir("GR");
    e2e_door d(fixture_remote(dir));
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    d.kill_signal(SIGTERM);
    EXPECT_EQ(d.wait_exit(), 128 + SIGTERM);
    std::string back = e2e_read(dir + "/DOOR.SYS");
    EXPECT_EQ(fixture_line_of(back, 18), "1800");
    EXPECT_EQ(fixture_line_of(back, 19), "30");
}

TEST(Session, CallerHangingUpEndsWithErrorlevel1AndWritesBack)
{
    std::string dir = node_dir("GR");
    e2e_door d(fixture_remote(dir));
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    d.hangup();
    EXPECT_EQ(d.wait_exit(), 1);
    EXPECT_EQ(fixture_line_of(e2e_read(dir + "/DOOR.SYS"), 18), "1800");
}

TEST(Session, NoDropFileIsACriticalErrorOnStandardError)
{
    std::string dir = fixture_dir(fixture_example_list(), "; no LocalMode\r\n");
    {
        e2e_door d(fixture_remote(dir));
        EXPECT_EQ(d.wait_exit(), 0);
        EXPECT_NE(d.screen().find("Critical Error [Ostrel]: Unable to read door information (drop) file."),
                  std::string::npos)
            << d.screen();
    }
    // Standard output may be the caller: the message goes to standard error only.
    const char *bin = getenv("OSTREL_BIN");
    ASSERT_NE(bin, nullptr);
    std::string cmd = "cd '" + dir + "' && '" + bin + "' </dev/null >out.txt 2>err.txt";
    int status = system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // A file is a log: what to fix follows the message as it stands.
    const std::string critical = "Critical Error [Ostrel]: Unable to read door information (drop) file.\n\n";
    std::string err = e2e_read(dir + "/err.txt");
    EXPECT_EQ(err.substr(0, critical.size()), critical);
    EXPECT_EQ(err.substr(critical.size()).rfind("Ostrel: no drop file for node 1: looked for ", 0), 0u)
        << err;
    EXPECT_EQ(e2e_read(dir + "/out.txt"), "");
}

}  // namespace
