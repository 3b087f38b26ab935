// End to end: the supervision of a running session. A remote caller who stays
// idle is warned and timed out; a caller who hangs up in the middle of a
// listing ends the door with errorlevel 1 and the drop file written back; the
// sysop's drop and hang-up keys, the time keys as the status line shows them,
// the status line's help page, the chat and the shell of a local session.
#include "e2e_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace
{

const char *const menu_end = "<Q> Quit";

// A node directory with the BBS's DOOR.SYS (a remote caller at 38400 with 30
// minutes left) beside the board list and the configuration.
std::string node_dir(const std::string &reglist, const std::string &cfg)
{
    std::string dir = fixture_dir(reglist, cfg);
    e2e_write(dir + "/DOOR.SYS", fixture_data("session/DOOR.SYS"));
    return dir;
}

double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

TEST(Supervise, IdleCallerIsWarnedThenTimedOutWithErrorlevel4)
{
    e2e_door d(fixture_remote(node_dir(fixture_example_list(), "InactivityTimeout 12\r\n")));
    ASSERT_TRUE(d.wait_for(menu_end, 8000)) << d.screen();
    auto idle_from = std::chrono::steady_clock::now();
    ASSERT_TRUE(
        d.wait_for("WARNING: Inactivity timeout in 5 seconds, press a key now to remain online.", 8000))
        << d.screen();
    EXPECT_LT(seconds_since(idle_from), 8.0);
    ASSERT_TRUE(d.wait_for("Maximum user inactivity time has elapsed, please call again.", 15000))
        << d.screen();
    double at = seconds_since(idle_from);
    EXPECT_GT(at, 10.0);
    EXPECT_LT(at, 15.0);
    EXPECT_EQ(d.wait_exit(8000), 4);
}

TEST(Supervise, CallerHangingUpMidListingEndsWithErrorlevel1AndTheDropFileWrittenBack)
{
    std::string list = "           Registered Ostrel Boards\r\n\r\n";
    for (int i = 0; i < 20000; i++)
        list += fixture_board("Long List Board " + std::to_string(i),
                              "316-555-" + std::to_string(1000 + i % 9000));
    std::string dir = node_dir(list, "; a caller's session\r\n");
    e2e_door d(fixture_remote(dir));
    ASSERT_TRUE(d.wait_for(menu_end, 8000)) << d.screen();
    d.send("4");
    ASSERT_TRUE(d.wait_for("<S>top, <N>onstop, <Enter> for more?")) << d.screen();
    // Non-stop, and nothing read from here on: the door fills the line and
    // waits for room to write when the caller hangs up.
    d.send("n");
    usleep(300000);
    d.hangup();
    auto gone = std::chrono::steady_clock::now();
    EXPECT_EQ(d.wait_exit(10000), 1);
    EXPECT_LT(seconds_since(gone), 5.0);
    std::string back = e2e_read(dir + "/DOOR.SYS");
    EXPECT_EQ(fixture_line_of(back, 18), "1800");  // seconds left, in place of the BBS's 9999
    EXPECT_EQ(fixture_line_of(back, 19), "30");
}

TEST(Supervise, SysopDropAndHangUpKeysGiveErrorlevels5And2)
{
    struct {
        const char *keys;
        int status;
    } cases[] = {{"\x1b"
                  "d",
                  5},
                 {"\x1b"
                  "h",
                  2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        e2e_door d(fixture_local(fixture_dir(fixture_example_list())));
        ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
        d.send(c.keys);
        EXPECT_EQ(d.wait_exit(10000), c.status) << d.screen();
    }
}

TEST(Supervise, UpAndDownChangeTheTimeOnTheStatusLineAndF9ShowsTheHelp)
{
    e2e_door d(fixture_local(fixture_dir(fixture_example_list())));
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    ASSERT_TRUE(d.wait_for("Time left: 60 min")) << d.screen();
    EXPECT_NE(d.row(23).find("Caller: "), std::string::npos) << d.screen();
    d.send("\x1b[A");
    EXPECT_TRUE(d.wait_for("Time left: 61 min")) << d.row(24);
    d.send("\x1b[B");
    d.pump(200);
    d.send("\x1b[B");
    EXPECT_TRUE(d.wait_for("Time left: 59 min")) << d.row(24);

    d.send("\x1b[20~");  // F9
    EXPECT_TRUE(d.wait_for("Alt-D=Drop to BBS")) << d.screen();
    EXPECT_NE(d.row(23).find("F1=Clear Help"), std::string::npos) << d.row(23);
    d.send("\x1bOP");  // F1
    EXPECT_TRUE(d.wait_for("Time left: 59 min")) << d.screen();
    d.send("q");
    EXPECT_EQ(d.wait_exit(), 10);
}

TEST(Supervise, SysopChatStartsAndEndsWithAltC)
{
    e2e_door d(fixture_local(fixture_dir(fixture_example_list())));
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    d.send("\x1b"
           "c");
    ASSERT_TRUE(d.wait_for("Chat with the sysop begins.")) << d.screen();
    d.send("hello there");
    EXPECT_TRUE(d.wait_for("hello there")) << d.screen();
    d.send("\x1b"
           "c");
    // Below the chat's end, the menu the chat was at again.
    EXPECT_TRUE(d.wait_gone("hello there")) << d.screen();
    EXPECT_TRUE(fixture_wait_menu(d)) << d.screen();
    // The keys typed in the chat went to the chat, not to the menu.
    d.send("q");
    EXPECT_EQ(d.wait_exit(), 10);
}

TEST(Supervise, SysopShellRunsAndTheDoorGoesOn)
{
    std::string dir = fixture_dir(fixture_example_list());
    std::string script = dir + "/shell.sh";
    // The shell notes its process group, the terminal's foreground group and
    // the door's group (/proc/<pid>/stat fields 5 and 8).
    e2e_write(script,
              "#!/bin/sh\necho ran > \"" + dir +
                  "/shell-ran\"\n"
                  "set -- $(cat /proc/$$/stat); mine=$5; fg=$8\n"
                  "set -- $(cat /proc/$PPID/stat); door=$5\n"
                  "echo \"$$ $mine $fg $door\" > \"" +
                  dir + "/shell-groups\"\n");
    chmod(script.c_str(), 0755);
    e2e_options o = fixture_local(dir);
    o.env.push_back({"SHELL", script});
    e2e_door d(o);
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    d.send("\x1b"
           "j");
    for (int i = 0; i < 100 && e2e_read(dir + "/shell-groups").empty(); i++)
        d.pump(50);
    EXPECT_EQ(e2e_read(dir + "/shell-ran"), "ran\n");
    // Back from the shell, the menu again.
    EXPECT_TRUE(fixture_wait_menu(d)) << d.screen();
    // Its own process group, in the foreground: the terminal's Ctrl-C goes
    // to the shell alone, not to the door.
    long pid = 0, mine = 0, fg = 0, door = 0;
    ASSERT_EQ(sscanf(e2e_read(dir + "/shell-groups").c_str(), "%ld %ld %ld %ld", &pid, &mine, &fg, &door), 4);
    EXPECT_EQ(mine, pid);
    EXPECT_EQ(fg, mine);
    EXPECT_NE(door, mine);
    EXPECT_TRUE(d.wait_for("Time left: 60 min")) << d.screen();
    d.send("q");
    EXPECT_EQ(d.wait_exit(), 10);
}

// Waits for a file to appear; its bytes, or "" after timeout_ms.
std::string wait_file(const std::string &path, int timeout_ms)
{
    for (int waited = 0; waited < timeout_ms; waited += 50) {
        std::string bytes = e2e_read(path);
        if (!bytes.empty())
            return bytes;
        usleep(50000);
    }
    return "";
}

// The caller's end of a serial line: a pseudo-terminal whose other side the
// door opens as its device (OSTREL_LINE).
struct serial_caller {
    int master = -1, slave = -1;
    char path[256] = {};
    std::string got;

    serial_caller()
    {
        EXPECT_EQ(openpty(&master, &slave, path, nullptr, nullptr), 0);
        // The door opens the device itself; keeping a descriptor of our own
        // open would keep the line up after the door closes it.
        close(slave);
        slave = -1;
    }
    ~serial_caller()
    {
        if (master >= 0)
            close(master);
    }
    // Reads what the door sent until text has come or timeout_ms passed.
    bool wait_for(const std::string &text, int timeout_ms = 5000)
    {
        auto start = std::chrono::steady_clock::now();
        while (got.find(text) == std::string::npos) {
            if (seconds_since(start) * 1000 > timeout_ms)
                return false;
            pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buf[4096];
                ssize_t n = read(master, buf, sizeof buf);
                if (n > 0)
                    got.append(buf, (size_t)n);
                else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    usleep(50000);  // the door has the device closed for now
            }
        }
        return true;
    }
};

TEST(Supervise, SerialDeviceCarriesTheCallerWhileTheSysopWatchesTheConsole)
{
    struct {
        const char *name;
        int status;
    } cases[] = {{"caller quits", 10}, {"sysop hangs up", 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        serial_caller line;
        std::string dir = node_dir(fixture_example_list(), "; a modem caller\r\n");
        e2e_options o = fixture_local(dir);  // the pty is the sysop's console
        o.env.push_back({"OSTREL_LINE", line.path});
        e2e_door d(o);
        ASSERT_TRUE(line.wait_for("Quit", 8000)) << line.got << "\n" << d.screen();
        ASSERT_TRUE(d.wait_for("Caller: John Caller")) << d.screen();
        EXPECT_TRUE(d.wait_for("<Q> Quit")) << d.screen();
        if (c.status == 10) {
            ASSERT_EQ(write(line.master, "q", 1), 1);
        } else {
            d.send("\x1b"
                   "h");
            EXPECT_TRUE(d.wait_for("Terminating Call")) << d.screen();
        }
        EXPECT_EQ(d.wait_exit(10000), c.status) << d.screen();
        if (c.status == 10) {  // the goodbye reaches the caller whole before the device is closed
            EXPECT_TRUE(line.wait_for("Returning you to ", 3000)) << line.got;
        }
        EXPECT_EQ(fixture_line_of(e2e_read(dir + "/DOOR.SYS"), 18), "1800");
    }
}

TEST(Supervise, CallerGoneWhileTheSysopIsInTheShellStillGetsTheWriteBack)
{
    // The BBS sends SIGHUP when the caller hangs up and kills the door a few
    // seconds later: the door cannot wait for the sysop to leave the shell.
    serial_caller line;
    std::string dir = node_dir(fixture_example_list(), "; a modem caller\r\n");
    std::string script = dir + "/shell.sh";
    e2e_write(script, "#!/bin/sh\necho $$ > \"" + dir + "/shell-pid\"\nexec sleep 60\n");
    chmod(script.c_str(), 0755);
    e2e_options o = fixture_local(dir);
    o.env.push_back({"OSTREL_LINE", line.path});
    o.env.push_back({"SHELL", script});
    e2e_door d(o);
    ASSERT_TRUE(line.wait_for("Quit", 8000)) << line.got << "\n" << d.screen();
    ASSERT_TRUE(d.wait_for("Caller: John Caller")) << d.screen();
    d.send("\x1b"
           "j");
    std::string shell_pid = wait_file(dir + "/shell-pid", 5000);
    ASSERT_FALSE(shell_pid.empty()) << d.screen();
    d.kill_signal(SIGHUP);
    auto gone = std::chrono::steady_clock::now();
    EXPECT_EQ(d.wait_exit(10000), 1);
    EXPECT_LT(seconds_since(gone), 4.0);
    EXPECT_EQ(fixture_line_of(e2e_read(dir + "/DOOR.SYS"), 18), "1800");
}

}  // namespace
