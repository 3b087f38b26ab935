// End to end: the caller on a socket. A BBS-like parent here listens on TCP
// loopback, the real telnet client connects from a tmux pane (through luit
// for a CP437 terminal, or straight for a UTF-8 one), the parent negotiates
// as a telnet server and hands the door the connection (-s FD, or as standard
// input; there the terminal's answer to the charset probe chooses, whatever
// type its client gives). Then the menu, a search, and the end: after a quit the BBS finds
// its socket as it gave it and its caller still there; after the sysop's
// hang-up or an inactivity end the caller sees the connection close; after
// the caller hangs up, errorlevel 1 and the write-back. The sysop's shell
// holds nothing of the caller's connection. Connect-back: the test is the
// host listening on a TCP port or a UNIX path, a host that is not there gives
// the critical error, and a signal while the door connects ends it as one at
// start does.
#include "e2e_fixture.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <set>
#include <sstream>

namespace
{

// A listening TCP socket on 127.0.0.1 (closed on exec); its port in *port.
int listen_loopback(int *port)
{
    int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (l < 0 || bind(l, (sockaddr *)&a, len) != 0 || listen(l, 4) != 0 ||
        getsockname(l, (sockaddr *)&a, &len) != 0) {
        ADD_FAILURE() << "cannot listen on loopback: " << strerror(errno);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return l;
}

// Accepts one connection within ms; inherited by the door when cloexec is
// false. -1 when none came.
int accept_within(int l, int ms, bool cloexec)
{
    pollfd p = {l, POLLIN, 0};
    if (l < 0 || poll(&p, 1, ms) != 1)
        return -1;
    return accept4(l, nullptr, nullptr, cloexec ? SOCK_CLOEXEC : 0);
}

// What arrives on fd within ms.
std::string read_within(int fd, int ms)
{
    std::string got;
    char buf[4096];
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, ms) != 1)
            return got;
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0)
            return got;
        got.append(buf, static_cast<size_t>(n));
    }
}

// Reads fd until text has come (the bytes so far in *seen), within ms.
bool read_until(int fd, const std::string &text, std::string *seen, int ms = 8000)
{
    for (int i = 0; i < ms / 50; i++) {
        if (seen->find(text) != std::string::npos)
            return true;
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 50) == 1) {
            char buf[4096];
            ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0)
                return seen->find(text) != std::string::npos;
            seen->append(buf, static_cast<size_t>(n));
        }
    }
    return seen->find(text) != std::string::npos;
}

// Whether the peer sees the connection end (what comes before is read and
// dropped) within ms.
bool sees_end(int fd, int ms)
{
    for (int i = 0; i < ms / 50; i++) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 50) == 1) {
            char buf[4096];
            ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return true;
        }
    }
    return false;
}

// A socket's flags and the options a BBS may set, to compare.
std::string socket_state(int fd)
{
    int keep = 0, rcv = 0;
    socklen_t l = sizeof keep;
    getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &keep, &l);
    getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcv, &l);
    return "flags " + std::to_string(fcntl(fd, F_GETFL)) + " keepalive " + std::to_string(keep) + " rcvbuf " +
        std::to_string(rcv);
}

// The node: the example list with a board whose name needs CP437 (ü is 0x81),
// a configuration for a caller, and the BBS's DOOR.SYS (written back).
std::string node_dir(const std::string &cfg = "; a caller's session\r\n")
{
    std::string dir =
        fixture_dir(fixture_example_list() + fixture_board("Z\x81rich Mailbox", "41-555-0100"), cfg);
    e2e_write(dir + "/DOOR.SYS", fixture_data("session/DOOR.SYS"));
    return dir;
}

// The write-back: DOOR.SYS line 18 holds the seconds left again.
bool written_back(const std::string &dir)
{
    return fixture_line_of(e2e_read(dir + "/DOOR.SYS"), 18) != "9999";
}

// The BBS side of a telnet caller: listens, takes the caller's connection and
// negotiates character mode, as a telnet server does before it starts a door.
struct bbs_telnet {
    int listener = -1, port = 0, sock = -1;
    bbs_telnet() { listener = listen_loopback(&port); }
    ~bbs_telnet()
    {
        if (sock >= 0)
            close(sock);
        if (listener >= 0)
            close(listener);
    }
    std::string address() const { return "127.0.0.1 " + std::to_string(port); }
    bool take_caller(bool cloexec = false)
    {
        sock = accept_within(listener, 8000, cloexec);
        if (sock < 0)
            return false;
        int one = 1;
        setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
        const char will[] = "\xff\xfb\x01\xff\xfb\x03";  // WILL ECHO, WILL SUPPRESS-GO-AHEAD
        if (send(sock, will, 6, MSG_NOSIGNAL) != 6)
            return false;
        read_within(sock, 300);  // the client's answers
        return true;
    }
};

// Options for the door with the BBS's socket: its console on the harness's
// terminal (the sysop's view), which a socket line leaves alone unless asked.
e2e_options door_on_socket(const std::string &dir, int fd, std::vector<std::string> more = {})
{
    std::vector<std::string> args = {"-s", std::to_string(fd), "--local-console"};
    args.insert(args.end(), more.begin(), more.end());
    return fixture_local(dir, args);
}

TEST(Socket, TelnetCallersOnTheBbsSocketSearchAndQuitAndTheBbsCarriesOn)
{
    struct way {
        const char *what;
        std::string client;  // the caller's program, given the address
        std::vector<std::string> args;
        bool door32;  // the socket named by DOOR32.SYS line 2, not by -s
    } ways[] = {
        {"a CP437 terminal", "luit -encoding CP437 telnet ", {}, false},
        {"a UTF-8 terminal", "telnet ", {"--charset", "utf8"}, false},
        {"DOOR32.SYS line 2", "luit -encoding CP437 telnet ", {}, true},
    };
    for (const way &w : ways) {
        SCOPED_TRACE(w.what);
        bbs_telnet bbs;
        e2e_tmux caller(w.client + bbs.address());
        ASSERT_TRUE(caller.ok());
        ASSERT_TRUE(bbs.take_caller()) << caller.screen();
        std::string before = socket_state(bbs.sock);
        std::string dir = node_dir();
        e2e_options o = door_on_socket(dir, bbs.sock, w.args);
        if (w.door32) {
            unlink((dir + "/DOOR.SYS").c_str());
            e2e_write(dir + "/door32.sys",
                      "2\n" + std::to_string(bbs.sock) +
                          "\n38400\nTest BBS 1.0\n7\nJohn Caller\nJohn\n50\n30\n1\n1\n");
            o.args.clear();
        }
        e2e_door d(o);

        fixture_menu_and_search(caller);
        caller.type("q");
        EXPECT_EQ(d.wait_exit(), 10) << d.screen();
        if (!w.door32) {
            EXPECT_TRUE(written_back(dir));
        }

        // The BBS's socket as it gave it, and its caller still connected.
        EXPECT_EQ(socket_state(bbs.sock), before);
        const char back[] = "\r\nBack at the BBS.\r\n";
        ASSERT_EQ(send(bbs.sock, back, sizeof back - 1, MSG_NOSIGNAL), (ssize_t)(sizeof back - 1));
        EXPECT_TRUE(caller.wait_for("Back at the BBS.")) << caller.screen();
        caller.type("g");
        std::string seen;
        EXPECT_TRUE(read_until(bbs.sock, "g", &seen)) << seen;
        EXPECT_EQ(caller.screen().find("Connection closed"), std::string::npos);
    }
}

TEST(Socket, AStandardInputSocketOffersTelnetAndTheTerminalTypeChoosesUtf8)
{
    // The inetd or systemd case: the accepted connection is standard input
    // and output, and nobody has negotiated yet. The client in tmux gives its
    // terminal's type, which expects UTF-8.
    int port;
    int l = listen_loopback(&port);
    e2e_tmux caller("telnet 127.0.0.1 " + std::to_string(port));
    ASSERT_TRUE(caller.ok());
    int sock = accept_within(l, 8000, false);
    ASSERT_GE(sock, 0) << caller.screen();
    std::string dir = node_dir();
    e2e_options o = fixture_local(dir);
    const char *bin = getenv("OSTREL_BIN");
    ASSERT_NE(bin, nullptr);
    char real[PATH_MAX];
    ASSERT_NE(realpath(bin, real), nullptr);
    o.command = {"/bin/sh", "-c", "exec \"$0\" <&" + std::to_string(sock) + " >&" + std::to_string(sock),
                 real};
    e2e_door d(o);
    close(sock);  // the door's now
    fixture_menu_and_search(caller);
    caller.type("q");
    EXPECT_EQ(d.wait_exit(), 10) << d.screen();
    EXPECT_TRUE(caller.wait_for("Connection closed")) << caller.screen();  // the last holder let go
    EXPECT_EQ(d.raw(), "") << "nothing on the terminal beside the socket";
    close(l);
}

TEST(Socket, TheTerminalItselfChoosesTheCharacterSetWhateverTypeItsClientGives)
{
    // A CP437 terminal whose client says xterm (as PuTTY set to CP437 does)
    // and a UTF-8 one whose client says ansi, each the door's own telnet
    // caller on standard input: the type would choose wrong, the terminal's
    // answer to the door's probe chooses right, and each sees the menu's box
    // drawing and its typed letters as they are.
    struct way {
        const char *what, *client;
    } ways[] = {
        {"CP437, type xterm", "TERM=xterm luit -encoding CP437 telnet 127.0.0.1 "},
        {"UTF-8, type ansi", "TERM=ansi telnet 127.0.0.1 "},
    };
    const char *bin = getenv("OSTREL_BIN");
    ASSERT_NE(bin, nullptr);
    char real[PATH_MAX];
    ASSERT_NE(realpath(bin, real), nullptr);
    for (const way &w : ways) {
        SCOPED_TRACE(w.what);
        int port;
        int l = listen_loopback(&port);
        e2e_tmux caller(w.client + std::to_string(port));
        ASSERT_TRUE(caller.ok());
        int sock = accept_within(l, 8000, false);
        ASSERT_GE(sock, 0) << caller.screen();
        e2e_options o = fixture_local(node_dir());
        o.command = {"/bin/sh", "-c", "exec \"$0\" <&" + std::to_string(sock) + " >&" + std::to_string(sock),
                     real};
        e2e_door d(o);
        close(sock);
        fixture_menu_and_search(caller);
        EXPECT_EQ(caller.screen().find("\u0393"), std::string::npos) << "no UTF-8 shown as CP437";
        caller.type("q");
        EXPECT_EQ(d.wait_exit(), 10) << d.screen();
        close(l);
    }
}

TEST(Socket, TheSysopsHangUpAndAnInactivityEndCloseTheCallersConnection)
{
    struct way {
        const char *what, *cfg;
        bool alt_h;
        int status;
    } ways[] = {
        {"the sysop's hang-up key", "; a caller's session\r\n", true, 2},
        {"inactivity", "InactivityTimeout 2\r\n", false, 4},
    };
    for (const way &w : ways) {
        SCOPED_TRACE(w.what);
        bbs_telnet bbs;
        e2e_tmux caller("luit -encoding CP437 telnet " + bbs.address());
        ASSERT_TRUE(caller.ok());
        ASSERT_TRUE(bbs.take_caller());
        std::string dir = node_dir(w.cfg);
        e2e_door d(door_on_socket(dir, bbs.sock));
        ASSERT_TRUE(caller.wait_for("<Q> Quit", 10000)) << caller.screen();
        if (w.alt_h) {
            ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();  // the sysop's console shows it too
            d.send("\x1bh");
        }
        EXPECT_EQ(d.wait_exit(15000), w.status) << d.screen();
        EXPECT_TRUE(written_back(dir));
        // The BBS still holds its descriptor: the door shut the connection down.
        EXPECT_TRUE(caller.wait_for("Connection closed by foreign host.")) << caller.screen();
        std::string rest;
        EXPECT_FALSE(read_until(bbs.sock, "never", &rest, 500));
    }
}

TEST(Socket, ACallerWhoHangsUpOnTheSocketGivesErrorlevel1AndTheWriteBack)
{
    bbs_telnet bbs;
    e2e_tmux caller("telnet " + bbs.address());
    ASSERT_TRUE(caller.ok());
    ASSERT_TRUE(bbs.take_caller());
    std::string dir = node_dir();
    e2e_door d(door_on_socket(dir, bbs.sock, {"--charset", "utf8"}));
    ASSERT_TRUE(caller.wait_for("<Q> Quit", 10000)) << caller.screen();
    caller.key("C-]");  // the client's escape, then its own quit
    ASSERT_TRUE(caller.wait_for("telnet>")) << caller.screen();
    caller.type("quit");
    caller.key("Enter");
    EXPECT_EQ(d.wait_exit(), 1) << d.screen();
    EXPECT_TRUE(written_back(dir));
}

// The processes the door has started (a sysop's shell would be one).
std::string children_of(pid_t pid)
{
    return e2e_read("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
}

// A DOOR32.SYS as WWIV writes it: line 1 the connection type, line 2 the
// caller's socket, line 9 seconds.
std::string wwiv_door32(const std::string &type, int sock)
{
    return type + "\n" + std::to_string(sock) + "\n38400\nWWIV 5.9.0\n7\nJohn Caller\nJohn\n50\n1800\n1\n1\n";
}

TEST(Socket, WwivStdioTheRelayedTerminalIsTheLineAndTheCallersEscapesAreNoSysopKeys)
{
    // WWIV's STDIO mode: the caller types on the pseudo-terminal WWIV relays
    // (the harness's), and the caller's socket stays open in the door, its
    // number on door32.sys line 2 with line 1 0. The terminal is the line:
    // the caller's Esc h and Esc j are no Alt-H or Alt-J, no status screen
    // is drawn for the caller, and the socket, which the BBS reads, is left
    // alone.
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int bbs = sv[0], caller = sv[1];  // bbs is inherited by the door
    fcntl(caller, F_SETFD, FD_CLOEXEC);
    std::string dir = node_dir();
    unlink((dir + "/DOOR.SYS").c_str());
    e2e_write(dir + "/door32.sys", wwiv_door32("0", bbs));
    e2e_door d(fixture_remote(dir));
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();

    d.send("\x1bh");
    EXPECT_EQ(d.wait_exit(1000), -1) << "no hang-up\n" << d.screen();
    d.send("\x1bj");
    d.pump(1000);
    EXPECT_EQ(children_of(d.pid()), "") << "no shell";
    EXPECT_EQ(d.raw().find("Time left:"), std::string::npos) << "no status screen\n" << d.screen();
    EXPECT_EQ(d.raw().find("\x1b[?1049h"), std::string::npos) << "no console drawn on the caller's terminal";

    d.send("1");
    ASSERT_TRUE(d.wait_for("Enter text to search for:")) << d.screen();
    d.send("rich mail\r");
    ASSERT_TRUE(d.wait_for("Press any key to continue")) << d.screen();
    EXPECT_NE(d.screen().find("Z\u00fcrich Mailbox"), std::string::npos) << d.screen();
    d.send("x");
    ASSERT_TRUE(d.wait_for("<Q> Quit")) << d.screen();
    d.send("q");
    EXPECT_EQ(d.wait_exit(), 10) << d.screen();

    // Nothing went out on the socket, and it is still the BBS's to use.
    EXPECT_EQ(read_within(caller, 0), "");
    ASSERT_EQ(send(bbs, "back", 4, MSG_NOSIGNAL), 4);
    EXPECT_EQ(read_within(caller, 1000), "back");
    close(bbs);
    close(caller);
}

TEST(Socket, Door32Line1TelnetMakesTheSocketTheLineWhateverIsOnStandardInput)
{
    // Line 1 2 with a terminal on standard input: the socket is the line,
    // and the terminal, the host's, shows nothing of the console.
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int bbs = sv[0], caller = sv[1];
    fcntl(caller, F_SETFD, FD_CLOEXEC);
    std::string dir = node_dir();
    unlink((dir + "/DOOR.SYS").c_str());
    e2e_write(dir + "/door32.sys", wwiv_door32("2", bbs));
    e2e_door d(fixture_remote(dir));
    close(bbs);  // the door's now
    std::string seen;
    ASSERT_TRUE(read_until(caller, "Search By Name", &seen)) << seen;
    ASSERT_EQ(send(caller, "q", 1, MSG_NOSIGNAL), 1);
    EXPECT_EQ(d.wait_exit(), 10) << d.screen();
    EXPECT_EQ(d.raw(), "") << "nothing on the terminal beside the socket";
    close(caller);
}

TEST(Socket, TheSysopsShellHasTheConsoleAloneAndLeavesTheCallersConnectionToTheDoor)
{
    // The BBS hands the door the caller's connection and lets go of it. The
    // sysop's shell lists the descriptors a program it runs is given, and
    // leaves one running after it.
    int port;
    int l = listen_loopback(&port);
    ASSERT_GE(l, 0);
    int caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(caller, (sockaddr *)&a, sizeof a), 0);
    int bbs = accept_within(l, 2000, false);
    close(l);
    ASSERT_GE(bbs, 0);
    std::string dir = node_dir();
    std::string script = dir + "/shell.sh";
    e2e_write(script,
              "#!/bin/sh\nls -l /proc/self/fd/ > '" + dir + "/shell-fds'\nsleep 30 &\necho $! > '" + dir +
                  "/left-running'\n");
    chmod(script.c_str(), 0755);
    e2e_options o = door_on_socket(dir, bbs, {"--raw"});
    o.env.push_back({"SHELL", script});
    e2e_door d(o);
    close(bbs);  // the door's alone now
    std::string seen;
    ASSERT_TRUE(read_until(caller, "Search By Name", &seen)) << seen;
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    d.send("\x1b"
           "j");
    // The caller is told the sysop is back; the console's screen may already
    // show the menu drawn again over it by the time it is read.
    ASSERT_TRUE(read_until(caller, "The sysop is back.", &seen)) << seen;
    int left = atoi(e2e_read(dir + "/left-running").c_str());

    // Standard input, output and error, the console's terminal (output here
    // the listing the shell sends it to); nothing else but the directory ls
    // reads.
    std::istringstream fds(e2e_read(dir + "/shell-fds"));
    std::set<std::string> open;
    for (std::string line; std::getline(fds, line);) {
        size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos)
            continue;
        std::string target = line.substr(arrow + 4);
        std::string fd = line.substr(line.rfind(' ', arrow - 1) + 1, arrow - line.rfind(' ', arrow - 1) - 1);
        if (target.rfind("/proc/", 0) == 0 && target.size() > 3 &&
            target.compare(target.size() - 3, 3, "/fd") == 0)
            continue;  // ls's own
        open.insert(fd);
        if (fd == "1")
            EXPECT_EQ(target, dir + "/shell-fds") << "the listing's own";
        else
            EXPECT_EQ(target.rfind("/dev/pts/", 0), 0u) << line;
    }
    EXPECT_EQ(open, (std::set<std::string>{"0", "1", "2"})) << e2e_read(dir + "/shell-fds");

    // The program left running does not keep the caller on the line once
    // the door has let go.
    ASSERT_EQ(send(caller, "q", 1, MSG_NOSIGNAL), 1);
    EXPECT_EQ(d.wait_exit(), 10) << d.screen();
    EXPECT_TRUE(sees_end(caller, 2000));
    if (left > 0)
        kill(left, SIGKILL);
    close(caller);
}

// The host of a connect-back: listens on a TCP port or a UNIX path.
struct host_listener {
    int fd = -1;
    std::string address;
    explicit host_listener(bool unix_path)
    {
        if (!unix_path) {
            int port;
            fd = listen_loopback(&port);
            address = "127.0.0.1:" + std::to_string(port);
            return;
        }
        address = e2e_tempdir() + "/door.sock";
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un un = {};
        un.sun_family = AF_UNIX;
        snprintf(un.sun_path, sizeof un.sun_path, "%s", address.c_str());
        if (bind(fd, (sockaddr *)&un, sizeof un) != 0 || listen(fd, 1) != 0)
            ADD_FAILURE() << "cannot listen on " << address;
    }
    ~host_listener()
    {
        if (fd >= 0)
            close(fd);
    }
};

TEST(Socket, ConnectBackToTheHostOnATcpPortAndAUnixPath)
{
    for (bool unix_path : {false, true}) {
        for (bool caller_hangs_up : {false, true}) {
            SCOPED_TRACE(std::string(unix_path ? "UNIX path" : "TCP port") +
                         (caller_hangs_up ? ", the caller hangs up" : ", the caller quits"));
            host_listener host(unix_path);
            std::string dir = node_dir();
            // The host's own terminal stays on standard input and output, and
            // nobody reads it: the door leaves it alone.
            e2e_door d(fixture_remote(dir, {"--connect", host.address}));
            int conn = accept_within(host.fd, 8000, true);
            ASSERT_GE(conn, 0) << d.screen();
            std::string seen;
            ASSERT_TRUE(read_until(conn, "Search By Name", &seen)) << seen;
            EXPECT_EQ(seen.find('\xff'), std::string::npos) << "raw: no telnet offer";
            if (caller_hangs_up) {
                close(conn);  // the host saw the caller go and closes
                EXPECT_EQ(d.wait_exit(), 1) << d.screen();
            } else {
                ASSERT_EQ(send(conn, "q", 1, MSG_NOSIGNAL), 1);
                EXPECT_EQ(d.wait_exit(), 10) << d.screen();
                std::string rest;
                read_until(conn, "never", &rest, 500);
                close(conn);
            }
            EXPECT_TRUE(written_back(dir));
            EXPECT_EQ(d.raw(), "") << "nothing written to the host's terminal";
        }
    }
}

TEST(Socket, AHangUpSignalOnAConnectBackLineIsTheCallerGone)
{
    host_listener host(false);
    std::string dir = node_dir();
    e2e_door d(fixture_remote(dir, {"--connect", host.address}));
    int conn = accept_within(host.fd, 8000, true);
    ASSERT_GE(conn, 0);
    std::string seen;
    ASSERT_TRUE(read_until(conn, "Search By Name", &seen)) << seen;
    d.kill_signal(SIGHUP);
    EXPECT_EQ(d.wait_exit(), 1) << d.screen();
    EXPECT_TRUE(written_back(dir));
    close(conn);
}

TEST(Socket, ConnectBackToNothingIsTheCriticalError)
{
    // A path under a file, or a file: the connect fails at once (one that is
    // refused is tried for 10 seconds, as the unit tests show with a shorter
    // bound).
    struct way {
        std::string under, reason;
    } ways[] = {{"/REGLIST.TXT/door.sock", "Not a directory"}, {"/REGLIST.TXT", "Not a socket"}};
    for (const way &w : ways) {
        SCOPED_TRACE(w.under);
        std::string dir = node_dir();
        std::string where = dir + w.under;
        e2e_door d(fixture_remote(dir, {"--connect", where}));
        EXPECT_EQ(d.wait_exit(5000), 0);
        EXPECT_NE(d.raw().find("Critical Error [Ostrel]: Cannot connect to " + where + ": " + w.reason + "."),
                  std::string::npos)
            << d.raw();
        EXPECT_FALSE(written_back(dir));
    }
}

TEST(Socket, ASignalWhileTheDoorConnectsBackEndsItAsASignalAtStartDoes)
{
    // The host refuses (no one listens on the port) or never accepts (its
    // backlog is taken); the door is still trying when the BBS signals it.
    struct way {
        const char *what;
        bool unix_path;
        int sig, status;
    } ways[] = {
        {"a refused port, SIGTERM", false, SIGTERM, 128 + SIGTERM},
        {"a refused port, SIGHUP", false, SIGHUP, 1},
        {"a host that never accepts, SIGTERM", true, SIGTERM, 128 + SIGTERM},
        {"a host that never accepts, SIGHUP", true, SIGHUP, 1},
    };
    for (const way &w : ways) {
        SCOPED_TRACE(w.what);
        host_listener host(w.unix_path);
        int first = -1;
        if (w.unix_path) {
            ASSERT_EQ(listen(host.fd, 0), 0);
            first = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_un un = {};
            un.sun_family = AF_UNIX;
            snprintf(un.sun_path, sizeof un.sun_path, "%s", host.address.c_str());
            ASSERT_EQ(connect(first, (sockaddr *)&un, sizeof un), 0);
        } else {
            close(host.fd);
            host.fd = -1;
        }
        std::string dir = node_dir();
        e2e_door d(fixture_remote(dir, {"--connect", host.address}));
        d.pump(700);
        d.kill_signal(w.sig);
        EXPECT_EQ(d.wait_exit(5000), w.status) << d.raw();
        EXPECT_EQ(d.raw().find("Cannot connect"), std::string::npos) << d.raw();
        EXPECT_TRUE(written_back(dir));
        if (first >= 0)
            close(first);
    }
}

}  // namespace
