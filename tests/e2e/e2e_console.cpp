// End to end: the sysop's console of a running node. A remote caller on a
// pseudo-terminal (read through libvterm) and `ostrel --console N` in a tmux
// pane of the test's own (read with capture-pane): the console shows the
// caller's 23 rows as the caller's terminal shows them, with the status line
// below; the sysop's hang-up, lock-out, drop, time, keyboard-off, chat and
// shell keys act as on a local console; Ctrl-] detaches and a new console
// shows the screen as it is; a second console is told who holds it; another
// user, a console directory others could reach, and clients that send
// garbage or never read are refused or dropped while the caller's session
// goes on; `ostrel --console` lists the running nodes, one that streams a
// Nonstop listing to a caller who reads as fast too, and a console attaches
// to it and follows; ConsoleDir places the
// socket; a local session offers none. Root attaches to another user's node
// only in a directory ConsoleDir names and served by its owner, and is told
// whose node it is; a /tmp/ostrel-0 another user made first (in a /tmp of
// the test's own) is refused by root's door and client. Each test has a runtime directory of
// its own (XDG_RUNTIME_DIR), so that tests running at once never meet.
#include "e2e_fixture.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <linux/capability.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

const char *const menu_end = "<Q> Quit";
const char *const name_prompt = "Enter text to search for:";
const char *const press_key = "Press any key to continue ...";

double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The other user the tests run programs as (root only): uid and gid 65534.
const char *const other_user = "setpriv --reuid=65534 --regid=65534 --clear-groups";
const uid_t other_uid = 65534;

// Gives a directory and what it holds to the other user.
void give_to_other_user(const std::string &path)
{
    int status = -1;
    e2e_run({"chown", "-R", std::to_string(other_uid) + ":" + std::to_string(other_uid), path}, &status);
    ASSERT_EQ(status, 0) << "chown " << path;
}

// A node's session: the board list, a configuration for a caller, the BBS's
// DOOR.SYS (John Caller at 38400, 30 minutes left) and a runtime directory of
// its own, whose ostrel/ the door makes its console directory. With runner
// (such as other_user) the door runs through it, and its files and runtime
// directory are the other user's.
struct node {
    std::string dir, runtime;
    std::unique_ptr<e2e_door> door;

    explicit node(const std::string &reglist = fixture_example_list(), std::string runtime_dir = "",
                  std::vector<std::string> args = {}, const std::string &runner = "")
    {
        dir = fixture_dir(reglist, "; a caller's session\r\n");
        e2e_write(dir + "/DOOR.SYS", fixture_data("session/DOOR.SYS"));
        runtime = runtime_dir.empty() ? e2e_tempdir() : runtime_dir;
        e2e_options o = fixture_remote(dir, args);
        o.env.push_back({"XDG_RUNTIME_DIR", runtime});
        if (!runner.empty()) {
            give_to_other_user(dir);
            give_to_other_user(runtime);
            std::istringstream words(runner);
            o.command.push_back("/usr/bin/env");  // the harness runs a command by its path
            for (std::string w; words >> w;)
                o.command.push_back(w);
            o.command.push_back(e2e_door_bin());
            o.command.insert(o.command.end(), args.begin(), args.end());
        }
        door = std::make_unique<e2e_door>(o);
    }
    e2e_door &d() { return *door; }
    std::string console_dir() const { return runtime + "/ostrel"; }
    std::string socket(int n = 1) const { return console_dir() + "/node" + std::to_string(n) + ".sock"; }
    std::string drop_line(int i) const { return fixture_line_of(e2e_read(dir + "/DOOR.SYS"), i); }
};

// The shell command that runs `ostrel <args>` in a pane with the node's
// runtime directory and then prints the client's exit status. env adds
// variables (NAME='value' ...) to the client's environment; runner is a
// program that runs it (as another user, say).
std::string console_command(const std::string &runtime, const std::string &args, const std::string &env = "",
                            const std::string &runner = "")
{
    return runner + " env XDG_RUNTIME_DIR='" + runtime + "' " + env + " '" + e2e_door_bin() + "' " + args +
        "; echo \"[exit $?]\"";
}

// The sysop's terminal: a tmux pane running `ostrel --console N`.
struct console {
    e2e_tmux pane;
    console(const node &n, int cols = 80, int rows = 25, const std::string &args = "--console 1",
            const std::string &env = "", const std::string &runner = "")
        : pane(console_command(n.runtime, args, env, runner), cols, rows)
    {
    }
    // The pane's rows, trailing blanks removed (blank rows at the end too).
    std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        std::string s = pane.screen();
        size_t pos = 0;
        for (;;) {
            size_t nl = s.find('\n', pos);
            std::string r = s.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
            while (!r.empty() && r.back() == ' ')
                r.pop_back();
            out.push_back(r);
            if (nl == std::string::npos)
                break;
            pos = nl + 1;
        }
        return out;
    }
    std::string row(int r)
    {
        std::vector<std::string> all = rows();
        return r < (int)all.size() ? all[r] : "";
    }
    // The client has ended; its status, -1 when it has not within ms.
    int wait_exit(int ms = 5000)
    {
        if (!pane.wait_for("[exit ", ms))
            return -1;
        std::string s = pane.screen();
        return atoi(s.c_str() + s.find("[exit ") + 6);
    }
};

// The console's first 23 rows, joined as the caller's are.
std::string console_window(console &c)
{
    std::vector<std::string> rows = c.rows();
    rows.resize(23);
    std::string out;
    for (int r = 0; r < 23; r++)
        out += rows[r] + "\n";
    return out;
}

// Waits until the console's 23 rows read as the caller's, text for text.
::testing::AssertionResult same_window(e2e_door &d, console &c, int ms = 5000)
{
    fixture_settle(d);
    std::string want = fixture_window(d), got;
    auto start = std::chrono::steady_clock::now();
    do {
        got = console_window(c);
        if (got == want)
            return ::testing::AssertionSuccess();
        d.pump(50);
        want = fixture_window(d);
    } while (seconds_since(start) * 1000 < ms);
    return ::testing::AssertionFailure() << "the caller's rows:\n"
                                         << want << "the console's rows:\n"
                                         << got << "the console's status line:\n"
                                         << c.row(23) << "\n"
                                         << c.row(24);
}

// Waits until a row of the console holds text.
::testing::AssertionResult console_row_shows(console &c, int r, const std::string &text, int ms = 5000)
{
    auto start = std::chrono::steady_clock::now();
    std::string got;
    do {
        got = c.row(r);
        if (got.find(text) != std::string::npos)
            return ::testing::AssertionSuccess();
        usleep(50000);
    } while (seconds_since(start) * 1000 < ms);
    return ::testing::AssertionFailure()
        << "row " << r + 1 << " of the console reads \"" << got << "\", not \"" << text << "\"\n"
        << c.pane.screen();
}

// The caller at the menu answers a name search and goes back to the menu:
// each key answered within two seconds (a door held up by a console never
// answers, or only at the line's stall limit), however the console fares.
// Whether the caller has been sent text (as it goes out) within ms: for a
// text that the next screen may already have covered.
bool caller_sent(e2e_door &d, const std::string &text, int ms = 5000)
{
    for (int waited = 0; d.raw().find(text) == std::string::npos; waited += 50) {
        if (waited >= ms)
            return false;
        d.pump(50);
    }
    return true;
}

// Whether the console's pane no longer shows text within ms.
bool pane_gone(e2e_tmux &pane, const std::string &text, int ms = 5000)
{
    for (int waited = 0; pane.screen().find(text) != std::string::npos; waited += 50) {
        if (waited >= ms)
            return false;
        usleep(50000);
    }
    return true;
}

::testing::AssertionResult caller_answers(e2e_door &d)
{
    d.send("1");
    if (!d.wait_for(name_prompt, 2000))
        return ::testing::AssertionFailure() << "no search prompt within two seconds\n" << d.screen();
    d.send("Kansas\r");
    if (!d.wait_for(press_key, 2000))
        return ::testing::AssertionFailure() << "no result within two seconds\n" << d.screen();
    d.send("x");
    if (!d.wait_for(menu_end, 2000) || !d.wait_gone(press_key, 2000))
        return ::testing::AssertionFailure() << "no menu within two seconds\n" << d.screen();
    return ::testing::AssertionSuccess();
}

// A plain connection to the console socket, as a console client's first step.
int raw_connect(const std::string &path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un un = {};
    un.sun_family = AF_UNIX;
    snprintf(un.sun_path, sizeof un.sun_path, "%s", path.c_str());
    if (fd < 0 || connect(fd, (sockaddr *)&un, sizeof un) != 0) {
        ADD_FAILURE() << "cannot connect to " << path << ": " << strerror(errno);
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

// Waits for a path to appear.
bool wait_path(const std::string &path, int ms = 5000)
{
    struct stat st;
    for (int waited = 0; waited < ms; waited += 50) {
        if (stat(path.c_str(), &st) == 0)
            return true;
        usleep(50000);
    }
    return stat(path.c_str(), &st) == 0;
}

// What a peer reads on fd until the other side closes or ms pass; *closed
// tells which.
std::string read_until_closed(int fd, int ms, bool *closed)
{
    std::string got;
    *closed = false;
    auto start = std::chrono::steady_clock::now();
    while (seconds_since(start) * 1000 < ms) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 50) != 1)
            continue;
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            got.append(buf, (size_t)n);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            *closed = true;
            break;
        }
    }
    return got;
}

// Whether bytes hold text, as a run or one character every 2, 3 or 4 bytes
// (a screen's cells with their attributes).
bool holds_text(const std::string &bytes, const std::string &text)
{
    for (size_t stride = 1; stride <= 4; stride++) {
        for (size_t at = 0; at + (text.size() - 1) * stride < bytes.size(); at++) {
            size_t i = 0;
            while (i < text.size() && bytes[at + i * stride] == text[i])
                i++;
            if (i == text.size())
                return true;
        }
    }
    return false;
}

TEST(Console, ShowsTheCallersMenuAndASearchAsTheCallersTerminalShowsThem)
{
    node n;
    e2e_door &d = n.d();
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    ASSERT_TRUE(wait_path(n.socket())) << "no console socket " << n.socket();
    struct stat st;
    ASSERT_EQ(stat(n.console_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the console directory is the door's user's alone";
    ASSERT_EQ(stat(n.socket().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0077, 0u) << "the console socket is the door's user's alone";

    // A sysop's terminal larger than the PC's screen: its top-left 80 x 25.
    console c(n, 100, 30);
    ASSERT_TRUE(c.pane.ok());
    ASSERT_TRUE(c.pane.wait_for(menu_end, 8000)) << c.pane.screen();
    EXPECT_TRUE(same_window(d, c));
    EXPECT_TRUE(console_row_shows(c, 23, "Caller: John Caller"));
    EXPECT_TRUE(console_row_shows(c, 24, "Time left: 30 min"));
    EXPECT_TRUE(console_row_shows(c, 24, "^]=Detach")) << "the status line names the key that detaches";
    for (int r = 25; r < 30; r++)
        EXPECT_EQ(c.row(r), "") << "row " << r + 1 << " lies outside the node's screen";

    // The caller searches; the console follows.
    d.send("1");
    ASSERT_TRUE(fixture_wait(d, name_prompt)) << d.screen();
    EXPECT_TRUE(same_window(d, c));
    d.send("Kansas\r");
    ASSERT_TRUE(fixture_wait(d, press_key)) << d.screen();
    ASSERT_GE(fixture_find_row(d, "Arkansas River Relay"), 0) << d.screen();
    EXPECT_TRUE(same_window(d, c));

    d.send("q");  // the key wait
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    d.send("q");
    EXPECT_EQ(d.wait_exit(), 10) << d.screen();
    EXPECT_EQ(c.wait_exit(), 0) << "the console ends with the session\n" << c.pane.screen();
    EXPECT_FALSE(wait_path(n.socket(), 0)) << "the socket is gone with its node";
}

TEST(Console, TheSysopsHangUpLockOutAndDropKeysEndTheSessionWithTheirErrorlevelAndTheWriteBack)
{
    struct way {
        const char *what, *key;
        int status;
        const char *security;  // DOOR.SYS line 15 written back
    } ways[] = {
        {"Alt-H hangs up", "M-h", 2, "50"},
        {"Alt-L locks the caller out", "M-l", 2, "0"},
        {"Alt-D drops the caller to the BBS", "M-d", 5, "50"},
    };
    for (const way &w : ways) {
        SCOPED_TRACE(w.what);
        node n;
        e2e_door &d = n.d();
        ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
        ASSERT_TRUE(wait_path(n.socket()));
        console c(n);
        ASSERT_TRUE(console_row_shows(c, 24, "Time left: 30 min", 8000));
        c.pane.key(w.key);
        EXPECT_EQ(d.wait_exit(), w.status) << d.screen();
        EXPECT_EQ(n.drop_line(18), "1800");  // seconds left, in place of the BBS's 9999
        EXPECT_EQ(n.drop_line(19), "30");
        EXPECT_EQ(n.drop_line(15), w.security);
        EXPECT_EQ(c.wait_exit(), 0) << c.pane.screen();
        EXPECT_TRUE(c.pane.wait_for("node 1's session has ended")) << c.pane.screen();
    }
}

TEST(Console, MoreAndLessTimeShowOnTheStatusLineAndInTheWriteBack)
{
    node n;
    e2e_door &d = n.d();
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    ASSERT_TRUE(wait_path(n.socket()));
    console c(n);
    ASSERT_TRUE(console_row_shows(c, 24, "Time left: 30 min", 8000));
    c.pane.key("Up");
    ASSERT_TRUE(console_row_shows(c, 24, "Time left: 31 min"));
    c.pane.key("Up");
    ASSERT_TRUE(console_row_shows(c, 24, "Time left: 32 min"));
    c.pane.key("Down");
    ASSERT_TRUE(console_row_shows(c, 24, "Time left: 31 min"));
    // The help page names the time keys, as on a local console.
    c.pane.key("F9");
    EXPECT_TRUE(console_row_shows(c, 24, "=Time"));
    c.pane.key("F1");
    EXPECT_TRUE(console_row_shows(c, 24, "Time left: 31 min"));

    d.send("q");
    EXPECT_EQ(d.wait_exit(), 10) << d.screen();
    EXPECT_EQ(n.drop_line(18), "1860");
    EXPECT_EQ(n.drop_line(19), "31");
}

TEST(Console, TheKeyboardOffChatAndShellKeysActAsOnALocalConsole)
{
    node n;
    e2e_door &d = n.d();
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    ASSERT_TRUE(wait_path(n.socket()));
    // The sysop's shell, in the sysop's terminal: it says where it runs and
    // which descriptors a program it runs has.
    std::string script = n.dir + "/shell.sh";
    e2e_write(script,
              "#!/bin/sh\necho \"shell on $(tty)\" > '" + n.dir + "/shell-ran'\nls /proc/self/fd/ > '" +
                  n.dir + "/shell-fds'\nsleep 0.3\n");
    chmod(script.c_str(), 0755);
    console c(n, 80, 25, "--console 1", "SHELL='" + script + "'");
    ASSERT_TRUE(console_row_shows(c, 24, "Time left: 30 min", 8000));

    // Keyboard off: the caller's keys are dropped, the sysop's still count.
    c.pane.key("M-k");
    ASSERT_TRUE(console_row_shows(c, 24, "[Kbd off]"));
    d.send("1");
    EXPECT_FALSE(d.wait_for(name_prompt, 500)) << d.screen();
    c.pane.type("1");
    EXPECT_TRUE(fixture_wait(d, name_prompt)) << d.screen();
    c.pane.key("M-k");
    EXPECT_TRUE(c.pane.wait_for(name_prompt)) << c.pane.screen();
    ASSERT_TRUE(console_row_shows(c, 24, "Time left: 30 min"));
    EXPECT_EQ(c.row(24).find("[Kbd off]"), std::string::npos) << c.row(24);
    d.send("Kansas\r");
    ASSERT_TRUE(fixture_wait(d, press_key)) << d.screen();
    d.send("x");
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();

    // Chat: each side's words on both screens.
    c.pane.key("M-c");
    ASSERT_TRUE(d.wait_for("Chat with the sysop begins.")) << d.screen();
    c.pane.type("hello caller");
    EXPECT_TRUE(d.wait_for("hello caller")) << d.screen();
    d.send("hi sysop");
    EXPECT_TRUE(c.pane.wait_for("hi sysop")) << c.pane.screen();
    c.pane.key("M-c");
    EXPECT_TRUE(caller_sent(d, "Chat with the sysop ends.")) << d.screen();
    // Below its end, the menu the chat was at, on both screens.
    EXPECT_TRUE(d.wait_gone("hi sysop")) << d.screen();
    EXPECT_TRUE(fixture_wait_menu(d)) << d.screen();
    EXPECT_TRUE(pane_gone(c.pane, "hi sysop")) << c.pane.screen();
    EXPECT_TRUE(c.pane.wait_for(menu_end)) << c.pane.screen();

    // A chat at the search prompt: the prompt again, with what was typed.
    d.send("1");
    ASSERT_TRUE(fixture_wait(d, name_prompt)) << d.screen();
    d.send("Kan");
    ASSERT_TRUE(fixture_wait(d, std::string(name_prompt) + " Kan")) << d.screen();
    c.pane.key("M-c");
    ASSERT_TRUE(d.wait_for("Chat with the sysop begins.")) << d.screen();
    c.pane.key("M-c");
    EXPECT_TRUE(d.wait_gone("Chat with the sysop begins.")) << d.screen();
    d.send("sas");
    EXPECT_TRUE(fixture_wait(d, std::string(name_prompt) + " Kansas")) << d.screen();
    d.send("\r");
    ASSERT_TRUE(fixture_wait(d, press_key)) << d.screen();
    EXPECT_GE(fixture_find_row(d, "Arkansas River Relay"), 0) << d.screen();
    d.send("x");
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();

    // The shell runs in the sysop's terminal while the caller waits.
    c.pane.key("M-j");
    ASSERT_TRUE(caller_sent(d, "The sysop is back.")) << d.screen();
    std::string ran = e2e_read(n.dir + "/shell-ran");
    EXPECT_EQ(ran.rfind("shell on /dev/pts/", 0), 0u) << ran;
    char callers[PATH_MAX] = "";
    ssize_t len =
        readlink(("/proc/" + std::to_string(d.pid()) + "/fd/0").c_str(), callers, sizeof callers - 1);
    ASSERT_GT(len, 0);
    callers[len] = '\0';
    EXPECT_NE(ran, std::string("shell on ") + callers + "\n") << "the shell ran on the caller's line";
    // Standard input, output and error, and the directory ls reads, the
    // lowest free number: nothing of the console client's.
    EXPECT_EQ(e2e_read(n.dir + "/shell-fds"), "0\n1\n2\n3\n");
    // The console is drawn again after the shell, and both show the menu.
    EXPECT_TRUE(fixture_wait_menu(d)) << d.screen();
    EXPECT_TRUE(c.pane.wait_for(menu_end)) << c.pane.screen();
    EXPECT_TRUE(console_row_shows(c, 24, "Time left: 30 min"));
    d.send("q");
    EXPECT_EQ(d.wait_exit(), 10) << d.screen();
}

TEST(Console, AConsoleLostDuringTheShellGivesTheCallerBackTheSession)
{
    // The sysop's terminal dies while the shell runs (a dropped ssh, say):
    // the door stops waiting for the shell's end and the caller goes on.
    node n;
    e2e_door &d = n.d();
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    ASSERT_TRUE(wait_path(n.socket()));
    std::string script = n.dir + "/shell.sh";
    e2e_write(script, "#!/bin/sh\necho $PPID > '" + n.dir + "/client-pid'\nexec sleep 30\n");
    chmod(script.c_str(), 0755);
    console c(n, 80, 25, "--console 1", "SHELL='" + script + "'");
    ASSERT_TRUE(console_row_shows(c, 24, "Time left: 30 min", 8000));
    c.pane.key("M-j");
    std::string pid;
    for (int i = 0; i < 100 && pid.empty(); i++) {
        usleep(50000);
        pid = e2e_read(n.dir + "/client-pid");
    }
    ASSERT_FALSE(pid.empty()) << c.pane.screen();
    EXPECT_FALSE(caller_sent(d, "The sysop is back.", 300)) << "the caller waits while the shell runs";
    ASSERT_EQ(kill(atoi(pid.c_str()), SIGKILL), 0);
    EXPECT_TRUE(caller_sent(d, "The sysop is back.", 3000)) << d.screen();
    EXPECT_TRUE(caller_answers(d));
    d.send("q");
    EXPECT_EQ(d.wait_exit(), 10) << d.screen();
}

TEST(Console, DetachingLeavesTheSessionRunningAndAttachingAgainShowsTheScreenAsItIs)
{
    node n;
    e2e_door &d = n.d();
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    ASSERT_TRUE(wait_path(n.socket()));
    {
        console first(n);
        ASSERT_TRUE(first.pane.wait_for(menu_end, 8000)) << first.pane.screen();
        EXPECT_TRUE(same_window(d, first));

        // One console at a time: a second is told who holds the node.
        console second(n);
        EXPECT_NE(second.wait_exit(), 0) << second.pane.screen();
        EXPECT_NE(second.pane.screen().find("in use by user " + std::to_string(geteuid())), std::string::npos)
            << second.pane.screen();
        EXPECT_EQ(second.pane.screen().find(menu_end), std::string::npos)
            << "the second console shows no screen\n"
            << second.pane.screen();
        EXPECT_TRUE(same_window(d, first)) << "the first console is still attached";

        first.pane.key("C-]");
        EXPECT_EQ(first.wait_exit(), 0) << first.pane.screen();
    }

    // The caller carries on without a console.
    EXPECT_TRUE(caller_answers(d));
    d.send("1");
    ASSERT_TRUE(fixture_wait(d, name_prompt)) << d.screen();
    d.send("Kansas\r");
    ASSERT_TRUE(fixture_wait(d, press_key)) << d.screen();

    console again(n);
    ASSERT_TRUE(again.pane.wait_for(press_key, 8000)) << again.pane.screen();
    EXPECT_TRUE(same_window(d, again));
    EXPECT_TRUE(console_row_shows(again, 24, "Time left: 30 min"));
    d.send("x");
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    EXPECT_TRUE(same_window(d, again));
    d.send("q");
    EXPECT_EQ(d.wait_exit(), 10) << d.screen();
}

// A frame of the console's wire format, built here from its layout: a type
// byte, the payload's length (16 bits, little endian), the payload.
std::string frame(uint8_t type, const std::string &payload)
{
    std::string f(1, (char)type);
    f += (char)(payload.size() & 0xFF);
    f += (char)(payload.size() >> 8);
    return f + payload;
}

// A client's first frame: the magic, version 1, and what it wants (1 attach).
std::string hello(uint8_t want = 1)
{
    return frame(1, std::string("OSTREL-CONSOLE") + '\x01' + (char)want);
}

// A child process of another user (uid and gid 65534) that keeps one right
// of root's, to pass the modes of the console directory and socket, so that
// the door's own check of its peer is what answers. It connects, asks to
// attach, reads until the door closes or 3 seconds pass, and writes to out:
// "C" or "O" (closed by the door, or still open) and the bytes it read, or
// "E" and the reason it could not connect. Returns its pid.
pid_t foreign_client(const std::string &path, int out)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    auto fail = [out](const char *what) {
        std::string msg = std::string("E") + what + ": " + strerror(errno);
        (void)!write(out, msg.data(), msg.size());
        _exit(1);
    };
    if (prctl(PR_SET_KEEPCAPS, 1) != 0)
        fail("keepcaps");
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0)
        fail("setuid");
    __user_cap_header_struct hdr = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    data[0].effective = data[0].permitted = 1u << CAP_DAC_OVERRIDE;
    if (syscall(SYS_capset, &hdr, data) != 0)
        fail("capset");
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un un = {};
    un.sun_family = AF_UNIX;
    snprintf(un.sun_path, sizeof un.sun_path, "%s", path.c_str());
    if (fd < 0 || connect(fd, (sockaddr *)&un, sizeof un) != 0)
        fail("connect");
    std::string h = hello();
    (void)!send(fd, h.data(), h.size(), MSG_NOSIGNAL);
    bool closed;
    std::string got = read_until_closed(fd, 3000, &closed);
    std::string msg = (closed ? "C" : "O") + got;
    (void)!write(out, msg.data(), msg.size());
    _exit(0);
}

TEST(Console, AConnectionFromAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a client of another user needs root to start it (setresuid); this run is uid "
                     << geteuid();
    node n;
    e2e_door &d = n.d();
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    ASSERT_TRUE(wait_path(n.socket()));

    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    pid_t pid = foreign_client(n.socket(), p[1]);
    ASSERT_GT(pid, 0);
    close(p[1]);
    std::string report;
    char buf[4096];
    ssize_t got;
    while ((got = read(p[0], buf, sizeof buf)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0)
            report.append(buf, (size_t)got);
    close(p[0]);
    int st;
    waitpid(pid, &st, 0);
    ASSERT_FALSE(report.empty());
    if (report[0] == 'E' && report.rfind("Econnect", 0) != 0)
        GTEST_SKIP() << "cannot become another user that may pass the file modes here: " << report.substr(1);
    ASSERT_NE(report[0], 'E') << report.substr(1);
    EXPECT_EQ(report[0], 'C') << "the door closes another user's connection";
    EXPECT_FALSE(holds_text(report, "Quit")) << "another user is shown nothing of the caller's screen";

    // The console client itself, run as that user, does not reach the node.
    console other(n, 80, 25, "--console 1", "", other_user);
    EXPECT_NE(other.wait_exit(), 0) << other.pane.screen();
    EXPECT_EQ(other.pane.screen().find(menu_end), std::string::npos) << other.pane.screen();

    // The caller never noticed, and the node's own user still attaches.
    EXPECT_TRUE(caller_answers(d));
    console c(n);
    ASSERT_TRUE(c.pane.wait_for(menu_end, 8000)) << c.pane.screen();
    EXPECT_TRUE(same_window(d, c));
    d.send("q");
    EXPECT_EQ(d.wait_exit(), 10) << d.screen();
}

TEST(Console, AConsoleDirectoryOthersCouldReachIsRefused)
{
    struct way {
        const char *what;
        mode_t mode;
        bool other_owner;  // the directory belongs to another user (root only)
    } ways[] = {
        {"open to others", 0777, false},
        {"readable by the group", 0750, false},
        {"owned by another user", 0700, true},
    };
    for (const way &w : ways) {
        SCOPED_TRACE(w.what);
        if (w.other_owner && geteuid() != 0) {
            std::cout << "[ SKIPPED  ] " << w.what << ": giving a directory to another user needs root\n";
            continue;
        }
        std::string runtime = e2e_tempdir();
        std::string cdir = runtime + "/ostrel";
        ASSERT_EQ(mkdir(cdir.c_str(), 0700), 0);
        ASSERT_EQ(chmod(cdir.c_str(), w.mode), 0);
        if (w.other_owner && chown(cdir.c_str(), 65534, 65534) != 0) {
            std::cout << "[ SKIPPED  ] " << w.what
                      << ": cannot give the directory to uid 65534: " << strerror(errno) << "\n";
            continue;
        }
        node n(fixture_example_list(), runtime);
        e2e_door &d = n.d();
        ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
        EXPECT_FALSE(wait_path(n.socket(), 500)) << "no socket in a directory others could reach";
        EXPECT_TRUE(caller_answers(d)) << "the session goes on without a console";

        console c(n);
        EXPECT_NE(c.wait_exit(), 0) << c.pane.screen();
        EXPECT_EQ(c.pane.screen().find(menu_end), std::string::npos) << c.pane.screen();
        struct stat st;
        ASSERT_EQ(stat(cdir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, w.mode) << "the sysop's directory is left as it was";
        d.send("q");
        EXPECT_EQ(d.wait_exit(), 10) << d.screen();
    }
}

// A long board list, for a whole-list view that changes the screen for a while.
std::string long_list()
{
    std::string list = "           Registered Ostrel Boards\r\n\r\n";
    for (int i = 0; i < 3000; i++)
        list += fixture_board("Long List Board " + std::to_string(i), "316-555-" + std::to_string(1000 + i));
    list += fixture_board("Wichita Kansas Board", "316-555-9999");
    return list;
}

const uint8_t frame_keys = 5;  // the sysop's key bytes: random ones could be Alt-H

// Sends bytes without waiting; stops when the door has closed the connection
// or after two seconds of a full socket, reading the caller's screen meanwhile.
void send_all(int fd, const std::string &bytes, e2e_door &d)
{
    size_t off = 0;
    auto start = std::chrono::steady_clock::now();
    while (off < bytes.size() && seconds_since(start) < 2) {
        ssize_t s = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (s > 0)
            off += (size_t)s;
        else if (s < 0 && errno != EAGAIN && errno != EINTR)
            return;  // dropped
        else
            d.pump(10);
    }
}

// Whether the door has closed its end of fd (read nothing).
bool hung_up(int fd)
{
    pollfd p = {fd, 0, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

// The caller shows the whole list without stopping and is back at the menu;
// each step within a few seconds, so a door held up by its console fails.
::testing::AssertionResult whole_list(e2e_door &d)
{
    d.send("4");
    if (!d.wait_for("<S>top, <N>onstop, <Enter> for more?", 2000))
        return ::testing::AssertionFailure() << "no page prompt within two seconds\n" << d.screen();
    d.send("n");
    if (!d.wait_for("Wichita Kansas Board", 5000) || !d.wait_for(press_key, 2000))
        return ::testing::AssertionFailure() << "the list did not end within five seconds\n" << d.screen();
    d.send("x");
    if (!d.wait_for(menu_end, 2000) || !d.wait_gone(press_key, 2000))
        return ::testing::AssertionFailure() << "no menu within two seconds\n" << d.screen();
    return ::testing::AssertionSuccess();
}

TEST(Console, AClientThatSendsGarbageOrNeverReadsLeavesTheCallersSessionAsItWas)
{
    std::mt19937 rng(20261225);
    auto random_bytes = [&rng](size_t n) {
        std::string b(n, '\0');
        for (char &ch : b)
            ch = (char)(rng() & 0xFF);
        return b;
    };
    // Frames of the types 0 to 11 (the known ones and some beyond) but the
    // keys, of any length up to 600 bytes and random contents, one after the
    // other.
    auto random_frames = [&rng, &random_bytes]() {
        std::string out = hello();
        while (out.size() < 65536) {
            uint8_t type;
            do
                type = (uint8_t)(rng() % 12);
            while (type == frame_keys);
            out += frame(type, random_bytes(rng() % 600));
        }
        return out;
    };
    enum drop { at_once, never, past_the_cap };
    struct way {
        const char *what;
        std::string bytes;  // sent at once, and then nothing more is read or sent
        drop dropped;       // when the door closes the connection
    } ways[] = {
        {"random bytes", random_bytes(65536), at_once},
        {"random frames after a good hello", random_frames(), at_once},
        // It holds one of the few places for connections not yet introduced,
        // which newer ones take over, and never the console.
        {"a hello cut short", hello().substr(0, 7), never},
        // Attached: the screen's changes queue up for it until the queue
        // passes its cap.
        {"a console that never reads", hello(), past_the_cap},
    };
    for (const way &w : ways) {
        SCOPED_TRACE(w.what);
        node n(long_list());
        e2e_door &d = n.d();
        ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
        ASSERT_TRUE(wait_path(n.socket()));
        int fd = raw_connect(n.socket());
        ASSERT_GE(fd, 0);
        send_all(fd, w.bytes, d);

        // The whole list without stopping, while the client does its worst,
        // and the menu's keys answered as ever before and after it.
        EXPECT_TRUE(caller_answers(d));
        ASSERT_TRUE(whole_list(d));
        EXPECT_TRUE(caller_answers(d));
        EXPECT_EQ(hung_up(fd), w.dropped == at_once);

        if (w.dropped == past_the_cap) {
            // Another console is told who holds the node: this process.
            console busy(n);
            EXPECT_NE(busy.wait_exit(), 0) << busy.pane.screen();
            EXPECT_NE(busy.pane.screen().find("in use by user " + std::to_string(geteuid()) + " (process " +
                                              std::to_string(getpid()) + ")"),
                      std::string::npos)
                << busy.pane.screen();
            // The caller goes on listing while the changes pile up, each
            // listing as quick as ever, until the door lets the console go.
            auto start = std::chrono::steady_clock::now();
            while (!hung_up(fd) && seconds_since(start) < 15)
                ASSERT_TRUE(whole_list(d));
            EXPECT_TRUE(hung_up(fd)) << "a console that reads nothing is dropped";
            EXPECT_TRUE(caller_answers(d));
        }

        // A sysop's console attaches and shows the caller's screen.
        console c(n);
        ASSERT_TRUE(c.pane.wait_for(menu_end, 8000)) << c.pane.screen();
        EXPECT_TRUE(same_window(d, c));
        close(fd);
        d.send("q");
        EXPECT_EQ(d.wait_exit(), 10) << d.screen();
    }
}

// `ostrel --console` run with the runtime directory; its output.
std::string node_list(const std::string &runtime)
{
    int status = -1;
    std::string list = e2e_run({"env", "XDG_RUNTIME_DIR=" + runtime, e2e_door_bin(), "--console"}, &status);
    EXPECT_EQ(status, 0) << list;
    return list;
}

// The list's row of a node: its number, the caller, the time left and the
// idle time as minutes and seconds; "" when the list has none. *idle_s gets
// the idle seconds.
std::string list_row(const std::string &list, int node, int *idle_s = nullptr)
{
    static const std::regex row(R"(^ *(\d+) +(.*\S) +(-?\d+) min +(\d+):(\d\d)$)");
    std::istringstream in(list);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, row) && std::stoi(m[1]) == node) {
            if (idle_s)
                *idle_s = std::stoi(m[4]) * 60 + std::stoi(m[5]);
            return m[2].str() + " | " + m[3].str();
        }
    }
    return "";
}

TEST(Console, WithNoNodeListsTheRunningNodes)
{
    auto start = std::chrono::steady_clock::now();
    std::string runtime = e2e_tempdir();
    EXPECT_EQ(node_list(runtime), "No node is running.\n");
    node one(fixture_example_list(), runtime, {"-n", "1"});
    auto two = std::make_unique<node>(fixture_example_list(), runtime, std::vector<std::string>{"-n", "2"});
    ASSERT_TRUE(fixture_wait_menu(one.d())) << one.d().screen();
    ASSERT_TRUE(fixture_wait_menu(two->d())) << two->d().screen();
    ASSERT_TRUE(wait_path(one.socket(1)));
    ASSERT_TRUE(wait_path(two->socket(2)));

    std::string list = node_list(runtime);
    int idle = -1;
    EXPECT_EQ(list_row(list, 1, &idle), "John Caller | 30") << list;
    EXPECT_GE(idle, 0);
    EXPECT_LE(idle, seconds_since(start) + 1) << "idle since the session began at most\n" << list;
    EXPECT_EQ(list_row(list, 2), "John Caller | 30") << list;

    // A node that is gone (killed, its socket left behind) is not running;
    // the node's next session replaces the socket.
    two->d().kill_signal(SIGKILL);
    two->d().wait_exit();
    list = node_list(runtime);
    EXPECT_NE(list_row(list, 1), "") << list;
    EXPECT_EQ(list_row(list, 2), "") << list;
    two = std::make_unique<node>(fixture_example_list(), runtime, std::vector<std::string>{"-n", "2"});
    ASSERT_TRUE(fixture_wait_menu(two->d())) << two->d().screen();
    EXPECT_TRUE(caller_answers(two->d()));
    list = node_list(runtime);
    EXPECT_EQ(list_row(list, 2), "John Caller | 30") << list;

    // A second door on a running node goes on without a console, and at its
    // end leaves the running node's socket where it is.
    {
        node again(fixture_example_list(), runtime, {"-n", "1"});
        ASSERT_TRUE(fixture_wait_menu(again.d())) << again.d().screen();
        EXPECT_TRUE(caller_answers(again.d()));
        again.d().send("q");
        EXPECT_EQ(again.d().wait_exit(), 10) << again.d().screen();
    }
    list = node_list(runtime);
    EXPECT_EQ(list_row(list, 1), "John Caller | 30") << list;
    console c(one);
    ASSERT_TRUE(c.pane.wait_for(menu_end, 8000)) << c.pane.screen();
    EXPECT_TRUE(same_window(one.d(), c));

    one.d().send("q");
    EXPECT_EQ(one.d().wait_exit(), 10) << one.d().screen();
    two->d().send("q");
    EXPECT_EQ(two->d().wait_exit(), 10) << two->d().screen();
    EXPECT_EQ(node_list(runtime), "No node is running.\n");
}

// `ostrel --console` run with the runtime directory while the caller's
// terminal reads everything the door sends; the client's output.
std::string node_list_while_reading(e2e_door &d, const std::string &runtime)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return "";
    }
    std::string xdg = "XDG_RUNTIME_DIR=" + runtime, lang = "LANG=C.UTF-8", bin = e2e_door_bin();
    std::string prog = "/usr/bin/env", opt = "--console";
    char *argv[] = {prog.data(), xdg.data(), lang.data(), bin.data(), opt.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    int err = posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (err != 0) {
        close(out[0]);
        ADD_FAILURE() << "posix_spawn: " << strerror(err);
        return "";
    }
    std::string got;
    for (bool open = true; open;) {
        d.pump(5);
        pollfd p = {out[0], POLLIN, 0};
        while (open && poll(&p, 1, 0) == 1) {
            char buf[512];
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n > 0)
                got.append(buf, (size_t)n);
            else if (n == 0 || errno != EINTR)
                open = false;
        }
    }
    close(out[0]);
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << got;
    return got;
}

// A board list of n lines: the whole of it, Nonstop, streams for a while.
std::string long_list(int n)
{
    std::string out;
    out.reserve((size_t)n * 56);
    for (int i = 0; i < n; i++)
        out += fixture_board("Prairie Wind " + std::to_string(i) + " BBS", "913-555-0101");
    return out;
}

TEST(Console, ANodeThatStreamsToAFastCallerIsListedAndAConsoleAttaches)
{
    std::string runtime = e2e_tempdir();
    node n(long_list(400000), runtime);
    e2e_door &d = n.d();
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    ASSERT_TRUE(wait_path(n.socket()));
    d.send("4");
    ASSERT_TRUE(fixture_wait(d, "<S>top, <N>onstop, <Enter> for more?")) << d.screen();
    d.send("N");
    // The caller reads as fast as the door sends: the door never waits for
    // input, and each list shows the node with its caller all the same.
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE("list " + std::to_string(i + 1));
        size_t before = d.raw().size();
        std::string list = node_list_while_reading(d, runtime);
        EXPECT_EQ(list_row(list, 1), "John Caller | 30") << list;
        ASSERT_GT(d.raw().size(), before) << "the listing went on meanwhile";
        ASSERT_EQ(d.raw().find(press_key), std::string::npos) << "the listing is still running";
    }
    // A console attaches while the listing runs and follows it.
    console c(n);
    auto start = std::chrono::steady_clock::now();
    while (c.row(23).find("Caller: John Caller") == std::string::npos && seconds_since(start) < 8)
        d.pump(50);
    EXPECT_NE(c.row(23).find("Caller: John Caller"), std::string::npos) << c.pane.screen();
    EXPECT_EQ(d.raw().find(press_key), std::string::npos) << "the console attached during the listing";
    std::string first = c.row(5);
    while (c.row(5) == first && seconds_since(start) < 8)
        d.pump(50);
    EXPECT_NE(c.row(5), first) << "the console follows the listing\n" << c.pane.screen();
    EXPECT_NE(c.row(5).find("Prairie Wind "), std::string::npos) << c.pane.screen();
    // The sysop's keys act during the listing: Alt-H hangs up.
    c.pane.key("M-h");
    EXPECT_EQ(d.wait_exit(), 2) << d.screen();
    EXPECT_EQ(c.wait_exit(), 0) << c.pane.screen();
}

TEST(Console, TheConsoleDirSettingPlacesTheSocketForTheDoorAndTheClient)
{
    std::string consoles = e2e_tempdir() + "/consoles";  // made by the door
    std::string dir = fixture_dir(fixture_example_list(), "ConsoleDir " + consoles + "\r\n");
    e2e_write(dir + "/DOOR.SYS", fixture_data("session/DOOR.SYS"));
    e2e_door d(fixture_remote(dir));  // a runtime directory of its own beside
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    ASSERT_TRUE(wait_path(consoles + "/node1.sock"));
    struct stat st;
    ASSERT_EQ(stat(consoles.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The client reads the same configuration file.
    int status = -1;
    std::string list = e2e_run({e2e_door_bin(), "-c", dir + "/OSTREL.CFG", "--console"}, &status);
    EXPECT_EQ(status, 0) << list;
    EXPECT_EQ(list_row(list, 1), "John Caller | 30") << list;
    e2e_tmux c("'" + e2e_door_bin() + "' -c '" + dir + "/OSTREL.CFG' --console 1");
    ASSERT_TRUE(c.wait_for(menu_end, 8000)) << c.screen();
    d.send("q");
    EXPECT_EQ(d.wait_exit(), 10) << d.screen();
}

// Why this run cannot start programs as the other user; "" when it can.
std::string other_user_missing()
{
    if (geteuid() != 0)
        return "running a program as another user needs root; this run is uid " + std::to_string(geteuid());
    int status = -1;
    e2e_run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "true"}, &status);
    return status == 0 ? "" : "setpriv cannot run a program as uid 65534 here";
}

// The other user as the console client names it.
std::string other_user_named()
{
    const passwd *pw = getpwuid(other_uid);
    return pw ? std::string(pw->pw_name) + " (uid 65534)" : "uid 65534";
}

// A socket of this process's (root's) listening at path, never answering.
int fake_server(const std::string &path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un un = {};
    un.sun_family = AF_UNIX;
    snprintf(un.sun_path, sizeof un.sun_path, "%s", path.c_str());
    if (fd < 0 || bind(fd, (sockaddr *)&un, sizeof un) != 0 || listen(fd, 4) != 0) {
        ADD_FAILURE() << "cannot listen at " << path << ": " << strerror(errno);
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

TEST(Console, RootAttachesToAnotherUsersNodeOnlyWhereConsoleDirNamesTheDirectoryAndItsOwnerServes)
{
    std::string missing = other_user_missing();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    node n(fixture_example_list(), "", {}, other_user);
    e2e_door &d = n.d();
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    ASSERT_TRUE(wait_path(n.socket()));
    struct stat st;
    ASSERT_EQ(stat(n.console_dir().c_str(), &st), 0);
    ASSERT_EQ(st.st_uid, other_uid) << "the door made its directory as its user";

    // The default directory (here the runtime directory's, as a sudo that
    // keeps the user's environment gives it): another user's is refused.
    {
        console c(n, 200);  // the reason on one row
        EXPECT_EQ(c.wait_exit(), 1) << c.pane.screen();
        EXPECT_NE(c.pane.screen().find("belongs to " + other_user_named() + ", not to this user"),
                  std::string::npos)
            << c.pane.screen();
        EXPECT_EQ(c.pane.screen().find(menu_end), std::string::npos) << c.pane.screen();
        int status = -1;
        std::string list =
            e2e_run({"env", "XDG_RUNTIME_DIR=" + n.runtime, e2e_door_bin(), "--console"}, &status);
        EXPECT_EQ(status, 1) << list;
        EXPECT_EQ(list.find("John Caller"), std::string::npos) << list;
    }

    // Named by ConsoleDir: a socket there that someone other than the
    // directory's owner serves (root, this process) is not spoken to, nor
    // listed.
    std::string cfg = e2e_tempdir() + "/OSTREL.CFG";
    e2e_write(cfg, "ConsoleDir " + n.console_dir() + "\r\n");
    int fake = fake_server(n.socket(2));
    ASSERT_GE(fake, 0);
    {
        console c(n, 200, 25, "-c '" + cfg + "' --console 2");
        EXPECT_EQ(c.wait_exit(), 1) << c.pane.screen();
        EXPECT_NE(c.pane.screen().find("served by root (uid 0), not by the directory's owner"),
                  std::string::npos)
            << c.pane.screen();
        int got = accept4(fake, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(got, 0) << "the client connected";
        char buf[64];
        EXPECT_EQ(recv(got, buf, sizeof buf, MSG_DONTWAIT), 0) << "and closed without sending a byte";
        close(got);
    }
    int status = -1;
    std::string list = e2e_run({e2e_door_bin(), "-c", cfg, "--console"}, &status);
    EXPECT_EQ(status, 0) << list;
    EXPECT_EQ(list_row(list, 1), "John Caller | 30") << list;
    EXPECT_EQ(list.find("   2  "), std::string::npos) << "the fake node is not listed\n" << list;
    close(fake);
    unlink(n.socket(2).c_str());

    // Named, and served by its owner: root attaches, its keys reach the
    // node, and the screen says whose node it is (at the end of the status
    // line, or below it on a taller terminal).
    const std::string note = "Node of user " + other_user_named().substr(0, other_user_named().find(' '));
    for (int rows : {25, 26}) {
        SCOPED_TRACE(rows);
        console c(n, 80, rows, "-c '" + cfg + "' --console 1");
        ASSERT_TRUE(c.pane.wait_for(menu_end, 8000)) << c.pane.screen();
        EXPECT_TRUE(same_window(d, c));
        EXPECT_TRUE(console_row_shows(c, rows - 1, note));
        EXPECT_TRUE(console_row_shows(c, 24, "Time left: 30 min"));
        if (rows == 26) {
            EXPECT_TRUE(console_row_shows(c, 24, "^]=Detach  F9=Help")) << "the door's status line whole";
        }
        c.pane.type("1");
        ASSERT_TRUE(fixture_wait(d, name_prompt)) << d.screen();
        d.send("Kansas\r");
        ASSERT_TRUE(fixture_wait(d, press_key)) << d.screen();
        d.send("x");
        ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
        c.pane.key("C-]");
        EXPECT_EQ(c.wait_exit(), 0) << c.pane.screen();
    }
    d.send("q");
    EXPECT_EQ(d.wait_exit(), 10) << d.screen();
    EXPECT_EQ(n.drop_line(1), fixture_line_of(fixture_data("session/DOOR.SYS"), 1));
}

// A mount namespace of the test's own whose /tmp is a directory of the
// test's (mode 1777, as /tmp is): doors and clients started in it meet the
// test's /tmp/ostrel-0, never the system's. Its holder is a process that
// sleeps in it.
struct private_tmp {
    std::string tmp;      // the directory that is /tmp in the namespace
    std::string missing;  // why there is none, "" when there is
    pid_t holder = -1;

    private_tmp()
    {
        tmp = e2e_tempdir();
        chmod(tmp.c_str(), 01777);
        // A name the system's /tmp does not hold: seen once the namespace is in place.
        std::string ready = tmp.substr(tmp.rfind('/') + 1) + ".ready";
        e2e_write(tmp + "/" + ready, "");
        // A door built under /tmp (a clone of the tree there) stays in sight:
        // its tree is bound into the namespace's /tmp at the same path.
        std::string sh, bin = e2e_door_bin();
        if (bin.rfind("/tmp/", 0) == 0 && bin.find('/', 5) != std::string::npos) {
            std::string top = bin.substr(0, bin.find('/', 5)), inside = tmp + top.substr(4);
            mkdir(inside.c_str(), 0755);
            sh = "mount --bind '" + top + "' '" + inside + "' && ";
        }
        sh += "mount --rbind '" + tmp + "' /tmp && exec sleep 600";
        holder = fork();
        if (holder == 0) {
            execlp("unshare", "unshare", "--mount", "--propagation", "private", "sh", "-c", sh.c_str(),
                   (char *)nullptr);
            _exit(127);
        }
        for (int i = 0; i < 100; i++) {
            if (waitpid(holder, nullptr, WNOHANG) != 0) {
                holder = -1;  // it could not make the namespace, and is gone
                break;
            }
            int status = -1;
            e2e_run(in("/", {"test", "-e", "/tmp/" + ready}), &status);
            if (status == 0)
                return;
            usleep(50000);
        }
        missing = "no mount namespace of the test's own here (unshare --mount)";
    }
    ~private_tmp()
    {
        if (holder > 0) {
            kill(holder, SIGKILL);
            waitpid(holder, nullptr, 0);
        }
    }
    // A directory of the namespace's /tmp, made as fixture_dir makes one: its
    // path outside and inside.
    std::pair<std::string, std::string> fixture(const std::string &cfg)
    {
        const char *was = getenv("TMPDIR");
        std::string saved = was ? was : "";
        setenv("TMPDIR", tmp.c_str(), 1);
        std::string dir = fixture_dir(fixture_example_list(), cfg);
        if (was)
            setenv("TMPDIR", saved.c_str(), 1);
        else
            unsetenv("TMPDIR");
        e2e_write(dir + "/DOOR.SYS", fixture_data("session/DOOR.SYS"));
        return {dir, "/tmp" + dir.substr(tmp.size())};
    }
    // argv run in the namespace, in its directory cwd.
    std::vector<std::string> in(const std::string &cwd, const std::vector<std::string> &argv) const
    {
        std::vector<std::string> out = {"/usr/bin/env", "nsenter", "-t", std::to_string(holder),     "-m",
                                        "--",           "sh",      "-c", "cd \"$0\" && exec \"$@\"", cwd};
        out.insert(out.end(), argv.begin(), argv.end());
        return out;
    }
};

TEST(Console, ADefaultDirectoryInTmpThatAnotherUserMadeFirstIsRefusedByTheDoorAndTheClient)
{
    std::string missing = other_user_missing();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    private_tmp ns;
    if (!ns.missing.empty())
        GTEST_SKIP() << ns.missing;

    // Another user makes root's default directory first, and serves a node
    // of its own there (its door's ConsoleDir), as a fake screen would.
    std::string trap = ns.tmp + "/ostrel-0";
    ASSERT_EQ(mkdir(trap.c_str(), 0700), 0);
    ASSERT_EQ(chown(trap.c_str(), other_uid, other_uid), 0);
    auto fake = ns.fixture("ConsoleDir /tmp/ostrel-0\r\n");
    give_to_other_user(fake.first);
    e2e_options fo = fixture_remote(fake.first);
    std::vector<std::string> as_other = {
        "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", e2e_door_bin(), "-n", "1"};
    fo.command = ns.in(fake.second, as_other);
    e2e_door fd(fo);
    ASSERT_TRUE(fixture_wait_menu(fd)) << fd.screen();
    ASSERT_TRUE(wait_path(trap + "/node1.sock"));

    // Root's door, with no runtime directory (su, sudo, cron), offers no
    // console there and says so on its standard error (a BBS's log here).
    auto mine = ns.fixture("; a caller's session\r\n");
    e2e_options ro = fixture_remote(mine.first);
    ro.command =
        ns.in(mine.second,
              {"env", "-u", "XDG_RUNTIME_DIR", "sh", "-c", "exec \"$0\" -n 2 2>door.err", e2e_door_bin()});
    e2e_door rd(ro);
    ASSERT_TRUE(fixture_wait_menu(rd)) << rd.screen();
    EXPECT_TRUE(caller_answers(rd)) << "the session goes on without a console";
    EXPECT_FALSE(wait_path(trap + "/node2.sock", 300));
    EXPECT_NE(e2e_read(mine.first + "/door.err")
                  .find("the console directory /tmp/ostrel-0 belongs to another user; this door goes on "
                        "without a console"),
              std::string::npos)
        << e2e_read(mine.first + "/door.err");

    // Root's client lists nothing there and attaches to nothing.
    int status = -1;
    std::string list =
        e2e_run(ns.in("/", {"env", "-u", "XDG_RUNTIME_DIR", e2e_door_bin(), "--console"}), &status);
    EXPECT_EQ(status, 1) << list;
    EXPECT_EQ(list.find("John Caller"), std::string::npos) << list;
    e2e_tmux c("nsenter -t " + std::to_string(ns.holder) + " -m -- env -u XDG_RUNTIME_DIR '" +
                   e2e_door_bin() + "' --console 1; echo \"[exit $?]\"",
               200);
    ASSERT_TRUE(c.wait_for("[exit ", 5000)) << c.screen();
    EXPECT_NE(c.screen().find("[exit 1]"), std::string::npos) << c.screen();
    EXPECT_NE(c.screen().find("/tmp/ostrel-0 belongs to " + other_user_named()), std::string::npos)
        << c.screen();
    EXPECT_EQ(c.screen().find(menu_end), std::string::npos) << "the fake node's screen is not shown\n"
                                                            << c.screen();

    rd.send("q");
    EXPECT_EQ(rd.wait_exit(), 10) << rd.screen();
    fd.send("q");
    EXPECT_EQ(fd.wait_exit(), 10) << fd.screen();
}

TEST(Console, ALocalSessionOffersNoConsole)
{
    // The sysop is at the door's own terminal: there is nothing to attach to.
    std::string runtime = e2e_tempdir();
    e2e_options o = fixture_local(fixture_dir(fixture_example_list()));
    o.env.push_back({"XDG_RUNTIME_DIR", runtime});
    e2e_door d(o);
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    EXPECT_FALSE(wait_path(runtime + "/ostrel/node1.sock", 300));
    EXPECT_EQ(node_list(runtime), "No node is running.\n");
    d.send("q");
    EXPECT_EQ(d.wait_exit(), 10) << d.screen();
}

}  // namespace
