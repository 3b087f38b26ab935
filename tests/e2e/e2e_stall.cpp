// End to end: a caller who stops reading in the middle of a Nonstop listing
// of a long board list, so that the door's output waits for room on the
// line. The supervision goes on meanwhile: inactivity ends the session with
// errorlevel 4 at its time, the sysop's keys (on the local console, or on a
// console that attaches to the node's socket during the wait) end it with
// theirs, the last minute taken by the sysop ends it as time used, an ending
// signal ends it at once, and a telnet caller who floods the door with option
// requests and reads none of the answers is timed out as well. Every end
// writes the drop file back. The stall limit for a caller who is gone is the
// unit tests' (on a clock of their own).
#include "e2e_fixture.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// A list far longer than the line and the door's buffers hold together.
std::string long_list()
{
    std::string list = "           Registered Ostrel Boards\r\n\r\n";
    for (int i = 0; i < 20000; i++)
        list += fixture_board("Long List Board " + std::to_string(i),
                              "316-555-" + std::to_string(1000 + i % 9000));
    return list;
}

// A node with the long list, cfg and the BBS's DOOR.SYS (John Caller, 30
// minutes left unless minutes says otherwise; line 19 is the minutes).
std::string node_dir(const std::string &cfg, const std::string &minutes = "30")
{
    std::string dir = fixture_dir(long_list(), cfg);
    std::string drop = fixture_data("session/DOOR.SYS");
    size_t at = 0;
    for (int line = 1; line < 19; line++)
        at = drop.find('\n', at) + 1;
    drop.replace(at, drop.find('\r', at) - at, minutes);
    e2e_write(dir + "/DOOR.SYS", drop);
    return dir;
}

// Line 18 of the DOOR.SYS written back: the seconds left ("9999" as the BBS wrote it).
std::string seconds_back(const std::string &dir)
{
    return fixture_line_of(e2e_read(dir + "/DOOR.SYS"), 18);
}

// The caller on the pseudo-terminal asks for the whole list, Nonstop, and
// reads nothing from then on. Returns when the door is waiting for room.
::testing::AssertionResult stop_reading_in_the_list(e2e_door &d)
{
    if (!d.wait_for("<Q> Quit", 8000))
        return ::testing::AssertionFailure() << "no menu\n" << d.screen();
    d.send("4");
    if (!d.wait_for("<S>top, <N>onstop, <Enter> for more?"))
        return ::testing::AssertionFailure() << "no page prompt\n" << d.screen();
    d.send("n");
    usleep(500000);  // the pseudo-terminal and the door's buffer fill
    return ::testing::AssertionSuccess();
}

// A remote caller on the pseudo-terminal with a runtime directory of its own
// (the node's console socket in it).
e2e_options remote_caller(const std::string &dir, const std::string &runtime)
{
    e2e_options o = fixture_remote(dir);
    o.env.push_back({"XDG_RUNTIME_DIR", runtime});
    return o;
}

TEST(Stall, InactivityEndsTheSessionAtItsTimeWithErrorlevel4)
{
    std::string dir = node_dir("InactivityTimeout 10\r\n");
    e2e_door d(remote_caller(dir, e2e_tempdir()));
    auto idle_from = std::chrono::steady_clock::now();
    ASSERT_TRUE(stop_reading_in_the_list(d));
    EXPECT_EQ(d.wait_exit_unread(40000), 4);
    double at = seconds_since(idle_from);
    EXPECT_GT(at, 9.5);
    EXPECT_LT(at, 12.5);
    EXPECT_EQ(seconds_back(dir), "1800");
}

TEST(Stall, AnEndingSignalEndsTheSessionAtOnceWithTheWriteBack)
{
    std::string dir = node_dir("; a caller's session\r\n");
    e2e_door d(remote_caller(dir, e2e_tempdir()));
    ASSERT_TRUE(stop_reading_in_the_list(d));
    usleep(1500000);
    d.kill_signal(SIGTERM);
    auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(d.wait_exit_unread(40000), 128 + SIGTERM);
    EXPECT_LT(seconds_since(sent), 1.0);
    EXPECT_EQ(seconds_back(dir), "1800");
}

TEST(Stall, AConsoleThatAttachesDuringTheWaitIsServedAndItsHangUpEndsTheSession)
{
    std::string dir = node_dir("; a caller's session\r\n"), runtime = e2e_tempdir();
    e2e_door d(remote_caller(dir, runtime));
    ASSERT_TRUE(stop_reading_in_the_list(d));
    usleep(1500000);
    const char *bin = getenv("OSTREL_BIN");
    char real[PATH_MAX];
    ASSERT_TRUE(bin && realpath(bin, real));
    e2e_tmux console("env XDG_RUNTIME_DIR='" + runtime + "' '" + real + "' --console 1; echo \"[exit $?]\"");
    ASSERT_TRUE(console.ok());
    auto attached = std::chrono::steady_clock::now();
    ASSERT_TRUE(console.wait_for("Caller: John Caller", 3000)) << console.screen();
    EXPECT_LT(seconds_since(attached), 2.0);
    EXPECT_NE(console.screen().find("Long List Board"), std::string::npos) << console.screen();
    console.key("M-h");
    auto pressed = std::chrono::steady_clock::now();
    EXPECT_EQ(d.wait_exit_unread(40000), 2);
    EXPECT_LT(seconds_since(pressed), 2.0);
    EXPECT_EQ(seconds_back(dir), "1800");
    EXPECT_TRUE(console.wait_for("[exit 0]")) << console.screen();
}

// The caller's end of a socket the BBS hands the door (-s), read by nobody.
struct silent_socket {
    int caller = -1, door = -1;
    silent_socket()
    {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        caller = sv[0];
        door = sv[1];
    }
    ~silent_socket()
    {
        close(caller);
        close(door);
    }
};

TEST(Stall, OnASocketTheSysopsLastMinuteEndsTheSessionAsTimeUsed)
{
    // The sysop's console is the pseudo-terminal (--local-console); Down
    // takes a minute.
    silent_socket line;
    std::string dir = node_dir("; a caller's session\r\n", "1");
    e2e_door d(fixture_local(dir, {"-s", std::to_string(line.door), "--raw", "--local-console"}));
    ASSERT_TRUE(d.wait_for("Time left: 1 min", 8000)) << d.screen();
    ASSERT_EQ(send(line.caller, "4", 1, MSG_NOSIGNAL), 1);
    ASSERT_TRUE(d.wait_for("<S>top, <N>onstop, <Enter> for more?")) << d.screen();
    ASSERT_EQ(send(line.caller, "n", 1, MSG_NOSIGNAL), 1);
    d.pump(2000);
    d.send("\x1b[B");
    auto pressed = std::chrono::steady_clock::now();
    EXPECT_EQ(d.wait_exit(40000), 3) << d.screen();
    EXPECT_LT(seconds_since(pressed), 2.0);
    EXPECT_EQ(seconds_back(dir), "0");
}

TEST(Stall, ATelnetCallerWhoFloodsOptionRequestsAndReadsNoAnswerIsTimedOut)
{
    silent_socket line;
    std::string dir = node_dir("InactivityTimeout 5\r\n");
    e2e_door d(fixture_local(dir, {"-s", std::to_string(line.door), "--telnet", "--local-console"}));
    ASSERT_TRUE(d.wait_for("<Q> Quit", 8000)) << d.screen();
    auto idle_from = std::chrono::steady_clock::now();
    // DO and DON'T ECHO by turns: each one answered, the answers never read.
    std::string flood;
    for (int i = 0; i < 4096; i++)
        flood += "\xff\xfd\x01\xff\xfe\x01";
    int status = -1;
    while (seconds_since(idle_from) < 40) {
        pollfd p = {line.caller, POLLOUT, 0};
        if (poll(&p, 1, 20) == 1 &&
            send(line.caller, flood.data(), flood.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN)
            break;
        d.pump(1);
        status = d.wait_exit(0);
        if (status >= 0)
            break;
    }
    if (status < 0)
        status = d.wait_exit(5000);
    EXPECT_EQ(status, 4) << d.screen();
    double at = seconds_since(idle_from);
    EXPECT_GT(at, 4.5);
    EXPECT_LT(at, 7.5);
    EXPECT_EQ(seconds_back(dir), "1800");
}

}  // namespace
