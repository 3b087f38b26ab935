// End to end on Windows, under wine: the real ostrel.exe started by the
// tests' stand-in Windows host (host.exe, tests/windows/host.cpp) for a
// telnet caller, the real telnet client in a tmux pane (through luit, a CP437
// terminal). The host listens on 127.0.0.1, hands the door the accepted
// socket on DOOR32.SYS line 2 and runs on the harness's pseudo-terminal, so
// wine's console there is the door's local console, read through libvterm.
// A caller searches and quits: errorlevel 10, DOOR32.SYS line 9 written
// back, and the host goes on with the caller on its socket, both ways. A
// caller who hangs up: errorlevel 1 and the write-back.
#include "e2e_fixture.h"

#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

namespace
{

// The Windows build's file named by the environment ctest sets.
std::string windows_file(const char *var)
{
    const char *p = getenv(var);
    if (!p || !*p)
        ADD_FAILURE() << var << " is not set: run the Windows end-to-end test through ctest";
    return p ? p : "";
}

// Whether the door, the host and wine's runner are there to run.
bool windows_built()
{
    for (const char *var : {"OSTREL_BIN", "OSTREL_WINDOWS_HOST", "OSTREL_WINE_RUN"})
        if (access(windows_file(var).c_str(), R_OK) != 0) {
            ADD_FAILURE() << windows_file(var) << " (" << var
                          << ") is not there: build the Windows build first";
            return false;
        }
    return true;
}

// The host started in a node directory holding the board list, a
// configuration for a caller and nothing else: it writes DOOR32.SYS there
// with line 9 the caller's minutes, 65535 (held to 32767, so the value
// written back shows the write-back), and starts the door there.
struct windows_node {
    std::string dir = fixture_dir(fixture_example_list() + fixture_board("Z\x81rich Mailbox", "41-555-0100"),
                                  "; a caller's session\r\n");
    e2e_door host;
    windows_node() : host(options(dir)) {}

    static e2e_options options(const std::string &dir)
    {
        e2e_options o = fixture_local(dir);
        o.command = {windows_file("OSTREL_WINE_RUN"),
                     windows_file("OSTREL_WINDOWS_HOST"),
                     dir + "/port",
                     "65535",
                     windows_file("OSTREL_BIN"),
                     "--local-console"};
        return o;
    }

    // The port the host listens on, once it has written it (wine's start
    // included); 0 when it has not within the time.
    int port()
    {
        for (int i = 0; i < 300; i++) {
            std::string p = e2e_read(dir + "/port");
            if (!p.empty() && p.back() == '\n')
                return atoi(p.c_str());
            host.pump(100);
        }
        return 0;
    }

    std::string door32_line(int n) { return fixture_line_of(e2e_read(dir + "/DOOR32.SYS"), n); }
};

// The host and a telnet caller for it, the real client through luit: each
// test starts with the caller connected (the host's port once it has
// written it).
class Windows : public testing::Test
{
protected:
    std::unique_ptr<windows_node> node;
    std::unique_ptr<e2e_tmux> caller;  // let go before the host

    void SetUp() override
    {
        ASSERT_TRUE(windows_built());
        node = std::make_unique<windows_node>();
        int port = node->port();
        ASSERT_GT(port, 0) << node->host.screen();
        caller = std::make_unique<e2e_tmux>("luit -encoding CP437 telnet 127.0.0.1 " + std::to_string(port));
        ASSERT_TRUE(caller->ok());
    }

    // The host's terminal, after what it has sent meanwhile: for a failure's message.
    std::string seen()
    {
        node->host.pump(300);
        return node->host.screen();
    }
};

TEST_F(Windows, ATelnetCallerSearchesAndQuitsAndTheHostCarriesOnWithItsSocket)
{
    fixture_menu_and_search(*caller, 20000, [this] { return seen(); });

    // The local console: the caller's screen and the status line below it.
    EXPECT_TRUE(fixture_wait_menu(node->host)) << node->host.screen();
    EXPECT_TRUE(node->host.wait_for("John Caller")) << node->host.screen();
    EXPECT_GE(fixture_find_row(node->host, "John Caller"), 23) << node->host.screen();

    caller->type("q");
    // The host takes the caller back on the same socket, in blocking mode:
    // its line reaches the caller, the caller's line reaches it.
    ASSERT_TRUE(caller->wait_for("Back at the host.", 20000)) << caller->screen() << "\n" << seen();
    EXPECT_EQ(caller->screen().find("Connection closed"), std::string::npos) << caller->screen();
    caller->type("g");
    caller->key("Enter");
    EXPECT_EQ(node->host.wait_exit(20000), 10) << node->host.screen();
    EXPECT_EQ(e2e_read(node->dir + "/HOST.LOG"), "errorlevel 10\r\nsent\r\ncaller: g\r\n");
    std::string left = node->door32_line(9);
    EXPECT_TRUE(left == "32767" || left == "32766") << left;
    EXPECT_EQ(node->door32_line(1), "2");
    EXPECT_EQ(node->door32_line(6), "John Caller");
}

TEST_F(Windows, ACallerWhoHangsUpGivesErrorlevel1AndTheWriteBack)
{
    ASSERT_TRUE(caller->wait_for("<Q> Quit", 20000)) << caller->screen() << "\n" << seen();
    caller->key("C-]");  // the client's escape, then its own quit
    ASSERT_TRUE(caller->wait_for("telnet>")) << caller->screen();
    caller->type("quit");
    caller->key("Enter");
    EXPECT_EQ(node->host.wait_exit(), 1) << node->host.screen();
    EXPECT_EQ(e2e_read(node->dir + "/HOST.LOG").rfind("errorlevel 1\r\n", 0), 0u)
        << e2e_read(node->dir + "/HOST.LOG");
    std::string left = node->door32_line(9);
    EXPECT_TRUE(left == "32767" || left == "32766") << left;
}

}  // namespace
