// End to end: the BBS's terminal after the door. A shell stands in for the
// BBS: it runs the door on the pseudo-terminal that is its own standard input
// and output (one open file, as a BBS opens the caller's pty once and hands
// it on), then compares the terminal's settings and the open file's status
// flags with what they were before and reads the caller's next key. Every way
// the door can end must give the terminal back as it was: a flag left behind
// (O_NONBLOCK) makes that read fail at once with EAGAIN. A BBS may also signal
// the door the moment it starts it: the signal must take the door's own road
// out, not kill it before its handlers are in. Even a kill that leaves the
// door no way out leaves the open file's flags as they were.
#include "e2e_fixture.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace
{

// The stand-in BBS: runs the door, reports its exit status and whether the
// terminal settings (stty -g) and the status flags of descriptor 0's open
// file (its fdinfo) came back, then reads one key the way a BBS reads its
// caller and shows what the read gave.
const char bbs_script[] = "flags() { sed -n 's/^flags:[[:space:]]*//p' /proc/self/fdinfo/0; }\n"
                          "tty=$(stty -g); fl=$(flags)\n"
                          "\"$OSTREL_BIN\"; rc=$?\n"
                          "t=same; [ \"$(stty -g)\" = \"$tty\" ] || t=changed\n"
                          "f=same; [ \"$(flags)\" = \"$fl\" ] || f=\"$fl->$(flags)\"\n"
                          "printf '\\r\\n[door %s, terminal %s, flags %s] next key: ' \"$rc\" \"$t\" \"$f\"\n"
                          "k=$(head -c1 2>&1); r=$?\n"
                          "printf '\\r\\n[read %s: %s]\\r\\n' \"$r\" \"$k\"\n";

// The node's DOOR.SYS from tests/data/session with line 19 (the minutes left) set to minutes.
std::string doorsys(const std::string &minutes)
{
    std::string text = fixture_data("session/DOOR.SYS");
    size_t pos = 0;
    for (int i = 1; i < 19; i++)
        pos = text.find('\n', pos) + 1;
    return text.substr(0, pos) + minutes + text.substr(text.find('\r', pos));
}

e2e_options bbs(const std::string &dir, bool local)
{
    e2e_options o;
    o.cwd = dir;
    o.cp437 = !local;
    o.controlling_tty = false;  // as a BBS that forks the door without a session of its own
    o.command = {"/bin/sh", "-c", bbs_script};
    return o;
}

// The door: the shell's one child; -1 when it has none within a second.
pid_t door_pid(pid_t shell)
{
    std::string path = "/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children";
    for (int i = 0; i < 1000; i++) {
        std::ifstream f(path);
        long pid = 0;
        if (f >> pid && pid > 0)
            return static_cast<pid_t>(pid);
        usleep(1000);
    }
    return -1;
}

// Whether process pid is still the door (not a command the shell ran after it).
bool is_door(pid_t pid)
{
    char exe[4096], bin[4096];
    const char *b = getenv("OSTREL_BIN");
    ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
    if (n <= 0 || !b || !realpath(b, bin))
        return false;
    exe[n] = '\0';
    return strcmp(exe, bin) == 0;
}

// Whether process pid has a handler for sig at this moment.
bool catches(pid_t pid, int sig)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
    return false;
}

// The shell's report once the door has ended: "[door ...]" and, after the
// key, "[read ...]"; empty strings when they do not come.
struct report {
    std::string door, read;
};

// The text from the row's first "from" to the "]" that closes it.
std::string bracketed(e2e_door &d, const std::string &from)
{
    std::string row = d.row(fixture_find_row(d, from));
    size_t at = row.find(from);
    if (at == std::string::npos)
        return row;
    size_t end = row.find(']', at);
    return row.substr(at, end == std::string::npos ? end : end + 1 - at);
}

report finish(e2e_door &d, int timeout_ms)
{
    report r;
    if (!d.wait_for("next key:", timeout_ms))
        return r;
    r.door = bracketed(d, "[door ");
    d.pump(100);  // the shell's read has begun: a descriptor left non-blocking fails it now
    d.send("x\r");
    if (d.wait_for("[read "))
        r.read = bracketed(d, "[read ");
    d.wait_exit(5000);
    return r;
}

enum class act { quit, none, sigterm, sighup, alt_h, alt_d };

TEST(BbsTerminal, EveryWayOutGivesTheTerminalBackAsItWas)
{
    const std::string caller = doorsys("30");
    struct way_out {
        const char *name;
        bool local;
        const char *cfg;
        std::string doorsys;  // empty: none
        act what;
        int status;
    } ways[] = {
        {"caller quits", false, "; remote\r\n", caller, act::quit, 10},
        {"inactivity", false, "InactivityTimeout 1\r\n", caller, act::none, 4},
        {"time used up", false, "; remote\r\n", doorsys("0"), act::none, 3},
        {"SIGHUP from the BBS", false, "; remote\r\n", caller, act::sighup, 1},
        {"SIGTERM from the BBS", false, "; remote\r\n", caller, act::sigterm, 128 + SIGTERM},
        {"no drop file", false, "; remote\r\n", "", act::none, 0},
        {"sysop quits a local session", true, "LocalMode\r\n", "", act::quit, 10},
        {"sysop's hang-up key", true, "LocalMode\r\n", "", act::alt_h, 2},
        {"sysop's drop to BBS key", true, "LocalMode\r\n", "", act::alt_d, 5},
    };
    for (const auto &w : ways) {
        SCOPED_TRACE(w.name);
        std::string dir = fixture_dir(fixture_example_list(), w.cfg);
        if (!w.doorsys.empty())
            e2e_write(dir + "/DOOR.SYS", w.doorsys);
        e2e_door d(bbs(dir, w.local));
        if (w.what != act::none) {
            ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
        }
        pid_t door = -1;
        if (w.what == act::sigterm || w.what == act::sighup) {
            door = door_pid(d.pid());
            ASSERT_GT(door, 0);
        }
        switch (w.what) {
        case act::quit:
            d.send("q");
            break;
        case act::alt_h:
            d.send("\x1bh");
            break;
        case act::alt_d:
            d.send("\x1b"
                   "d");
            break;
        case act::sigterm:
            kill(door, SIGTERM);
            break;
        case act::sighup:
            kill(door, SIGHUP);
            break;
        case act::none:
            break;
        }
        report r = finish(d, 15000);
        EXPECT_EQ(r.door, "[door " + std::to_string(w.status) + ", terminal same, flags same]") << d.screen();
        EXPECT_EQ(r.read, "[read 0: x]") << d.screen();
    }
}

TEST(BbsTerminal, AKilledDoorLeavesTheOpenFilesFlagsAsTheyWere)
{
    // SIGKILL leaves the door no chance to put anything back: the status
    // flags of the BBS's open file were never changed, so its next read
    // waits for the caller as it should. The terminal's settings are the
    // device's and stay as the door set them (raw), which the read does not
    // mind.
    std::string dir = fixture_dir(fixture_example_list(), "; remote\r\n");
    e2e_write(dir + "/DOOR.SYS", doorsys("30"));
    e2e_door d(bbs(dir, false));
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    pid_t door = door_pid(d.pid());
    ASSERT_GT(door, 0);
    kill(door, SIGKILL);
    report r = finish(d, 10000);
    EXPECT_EQ(r.door.rfind("[door " + std::to_string(128 + SIGKILL) + ", terminal ", 0), 0u) << r.door;
    EXPECT_NE(r.door.find(", flags same]"), std::string::npos) << r.door << "\n" << d.screen();
    EXPECT_EQ(r.read, "[read 0: x]") << d.screen();
}

// Watches a file for its next open.
struct open_watch {
    int fd = -1;
    explicit open_watch(const std::string &path)
    {
        fd = inotify_init1(IN_CLOEXEC);
        EXPECT_GE(fd, 0);
        EXPECT_GE(inotify_add_watch(fd, path.c_str(), IN_OPEN), 0);
    }
    ~open_watch() { close(fd); }
    bool wait(int timeout_ms)
    {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) != 1)
            return false;
        alignas(inotify_event) char buf[4096];
        return read(fd, buf, sizeof buf) > 0;
    }
};

TEST(BbsTerminal, ASignalTheMomentTheDoorStartsTakesTheDoorsOwnWayOut)
{
    // The signal goes the moment the door opens its configuration file, the
    // first thing session start does, well before the handlers are in.
    // SIGHUP: the caller is gone, the first pass ends the session as a lost
    // carrier does, with the write-back. SIGTERM: the write-back, then the
    // end by that signal, the terminal put back; when there is no drop file
    // the critical error ends it first.
    struct early {
        const char *name;
        int sig;
        bool drop_file;
        int status;
        bool written_back;
    } cases[] = {
        {"SIGHUP", SIGHUP, true, 1, true},
        {"SIGTERM", SIGTERM, true, 128 + SIGTERM, true},
        {"SIGHUP, no drop file", SIGHUP, false, 0, false},
        {"SIGTERM, no drop file", SIGTERM, false, 0, false},
    };
    const int tries = 4;
    int before_handlers = 0, sent = 0;
    for (const auto &c : cases) {
        for (int i = 0; i < tries; i++) {
            SCOPED_TRACE(std::string(c.name) + ", try " + std::to_string(i + 1));
            std::string dir = fixture_dir(fixture_example_list(), "; remote\r\n");
            std::string drop = dir + "/DOOR.SYS";
            if (c.drop_file)
                e2e_write(drop, doorsys("30"));
            open_watch cfg(dir + "/OSTREL.CFG");
            e2e_door d(bbs(dir, false));
            ASSERT_TRUE(cfg.wait(10000)) << "the door never read its configuration\n" << d.screen();
            pid_t door = door_pid(d.pid());
            ASSERT_GT(door, 0);
            bool early_send = !catches(door, c.sig);
            if (is_door(door)) {  // else it has already ended, by a critical error
                kill(door, c.sig);
                sent++;
                before_handlers += early_send;
            }
            report r = finish(d, 10000);
            EXPECT_EQ(r.door, "[door " + std::to_string(c.status) + ", terminal same, flags same]")
                << d.screen();
            EXPECT_EQ(r.read, "[read 0: x]") << d.screen();
            if (c.drop_file) {
                EXPECT_EQ(fixture_line_of(e2e_read(drop), 18), c.written_back ? "1800" : "9999");
            }
        }
    }
    printf("%d of %d signals were sent before the door's handlers were in\n", before_handlers, sent);
    EXPECT_GT(before_handlers, 0) << "no signal came early enough to show anything";
}

}  // namespace
