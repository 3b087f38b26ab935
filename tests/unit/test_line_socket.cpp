// The line over a socket, with real sockets (socket pairs and TCP loopback):
// which line the door chooses, a shared socket's flags and options left as
// the BBS gave them, a normal end that leaves the BBS with its caller and a
// hang-up that shuts the connection down, a close or a reset as lost
// carrier, the telnet answer and offer, UTF-8 both ways, the charset probe
// (its answer choosing, keys around it kept, a late one dropped), and
// connect-back to a TCP port and a UNIX path (and the ways it fails).
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/line/charset.h"
#include "platform/kernel_hook.h"
#include "platform/os/os.h"
#include "platform/line/line.h"
#include "platform/os/signals.h"
#include "platform/wait.h"
#include "session/od_control.h"
#include "test_clock_poll.h"
#include "test_pty.h"

namespace
{

// A listening TCP socket on loopback; its port.
int listen_tcp(int *port, const char *host = "127.0.0.1")
{
    int fam = strchr(host, ':') ? AF_INET6 : AF_INET;
    int l = socket(fam, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (l < 0)
        return -1;
    sockaddr_storage ss = {};
    socklen_t len;
    if (fam == AF_INET) {
        auto *a = (sockaddr_in *)&ss;
        a->sin_family = AF_INET;
        inet_pton(AF_INET, host, &a->sin_addr);
        len = sizeof *a;
    } else {
        auto *a = (sockaddr_in6 *)&ss;
        a->sin6_family = AF_INET6;
        inet_pton(AF_INET6, host, &a->sin6_addr);
        len = sizeof *a;
    }
    if (bind(l, (sockaddr *)&ss, len) != 0 || listen(l, 4) != 0) {
        close(l);
        return -1;
    }
    getsockname(l, (sockaddr *)&ss, &len);
    *port = ntohs(fam == AF_INET ? ((sockaddr_in *)&ss)->sin_port : ((sockaddr_in6 *)&ss)->sin6_port);
    return l;
}

// A connected TCP pair on loopback: *bbs the BBS's end (the door's socket),
// *caller the caller's.
bool tcp_pair(int *bbs, int *caller)
{
    int port;
    int l = listen_tcp(&port);
    if (l < 0)
        return false;
    *caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(*caller, (sockaddr *)&a, sizeof a) == 0;
    *bbs = ok ? accept(l, nullptr, nullptr) : -1;
    close(l);
    return ok && *bbs >= 0;
}

// Reads from fd what comes within ms, until want bytes (0: what comes).
std::string read_for(int fd, int ms, size_t want = 0)
{
    std::string got;
    char buf[4096];
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return got;
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0)
            return got;
        got.append(buf, (size_t)n);
        if (want && got.size() >= want)
            return got;
    }
}

// 1 when the peer of fd has closed its side (a read gives end of file).
bool sees_end(int fd)
{
    pollfd p = {fd, POLLIN, 0};
    char b[512];
    for (int i = 0; i < 100; i++) {
        if (poll(&p, 1, 2000) <= 0)
            return false;
        ssize_t n = recv(fd, b, sizeof b, MSG_DONTWAIT);
        if (n == 0)
            return true;
        if (n < 0)
            return errno == ECONNRESET;
    }
    return false;
}

// Whether descriptors a and b are on one file (a device, a pipe).
bool same_file(int a, int b)
{
    struct stat x, y;
    return fstat(a, &x) == 0 && fstat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino &&
        x.st_rdev == y.st_rdev;
}

// Bytes the door's input takes within ms (through the one wait).
std::string door_takes(size_t want, int ms = 2000)
{
    std::string got;
    for (int i = 0; i < ms / 20 && got.size() < want; i++) {
        wait_for_event(20);
        int c;
        while ((c = _com_getchar()) >= 0)
            got += (char)c;
    }
    return got;
}

// The options of a socket that a BBS may have set and that the door must
// leave as they were.
struct sock_opts {
    int flags, rcvbuf, sndbuf, keepalive, nodelay;
    linger lg;
};
sock_opts opts_of(int fd)
{
    sock_opts o = {};
    socklen_t l = sizeof(int);
    o.flags = fcntl(fd, F_GETFL);
    getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &o.rcvbuf, &l);
    getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &o.sndbuf, &l);
    getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &o.keepalive, &l);
    getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &o.nodelay, &l);
    l = sizeof o.lg;
    getsockopt(fd, SOL_SOCKET, SO_LINGER, &o.lg, &l);
    return o;
}
bool same_opts(const sock_opts &a, const sock_opts &b)
{
    return a.flags == b.flags && a.rcvbuf == b.rcvbuf && a.sndbuf == b.sndbuf && a.keepalive == b.keepalive &&
        a.nodelay == b.nodelay && a.lg.l_onoff == b.lg.l_onoff && a.lg.l_linger == b.lg.l_linger;
}

class SocketLine : public ::testing::Test
{
protected:
    test_stdio_lent stdio;
    std::vector<int> fds;  // closed at the end

    void SetUp() override
    {
        od_kernel_hook = nullptr;
        od_control = od_control_t{};
        od_control.baud = 38400;
        unsetenv("OSTREL_LINE");
        line_option_socket = -1;
        line_option_connect[0] = '\0';
        line_option_telnet = LINE_TELNET_AUTO;
        line_option_charset = LINE_CHARSET_AUTO;
        // Standard input is no socket unless a test makes it one.
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        close(null);
    }
    void TearDown() override
    {
        _com_close();
        line_attach(nullptr);
        for (int fd : fds)
            close(fd);
        line_option_socket = -1;
        line_option_connect[0] = '\0';
        line_option_telnet = LINE_TELNET_AUTO;
        line_option_charset = LINE_CHARSET_AUTO;
        line_option_local_console = 0;
        line_connect_limit_ms = 10000;
    }
    int keep(int fd)
    {
        fds.push_back(fd);
        return fd;
    }
    // A TCP connection: the BBS's end and the caller's.
    void pair(int *bbs, int *caller)
    {
        ASSERT_TRUE(tcp_pair(bbs, caller));
        keep(*bbs);
        keep(*caller);
    }
};

TEST_F(SocketLine, TheLineIsChosenInItsOrder)
{
    int opt_bbs, opt_caller, h_bbs, h_caller, in_bbs, in_caller;
    pair(&opt_bbs, &opt_caller);
    pair(&h_bbs, &h_caller);
    pair(&in_bbs, &in_caller);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    keep(p[0]);
    keep(p[1]);
    test_pty pty;
    ASSERT_TRUE(pty.ok());

    // S and H: the BBS's socket for --socket and for DOOR32.SYS line 2, each
    // put there afresh for every row (a socket line's close lets go of it).
    // type: DOOR32.SYS line 1. uses_stdio: standard input and output are
    // the caller's or the host's, never the console's; --local-console gives
    // the host's terminal beside a socket to the sysop.
    enum { NUL, SOCK, PTY };
    const int S = 40, H = 41;
    struct row {
        const char *what;
        int socket_opt, handle, type, in;
        const char *env;
        int local_console;
        const char *name;
        int fd;
        int uses_stdio;
    } rows[] = {
        {"--socket over all", S, H, 2, SOCK, nullptr, 0, "socket", S, 1},
        {"--socket beside a terminal", S, H, 0, PTY, nullptr, 0, "socket", S, 1},
        {"--socket, the terminal the console's", S, -1, 0, PTY, nullptr, 1, "socket", S, 0},
        {"DOOR32.SYS line 2 over standard input", -1, H, 2, SOCK, nullptr, 0, "socket", H, 1},
        {"line 1 telnet: the socket over a terminal", -1, H, 2, PTY, nullptr, 0, "socket", H, 1},
        {"line 1 telnet, the terminal the console's", -1, H, 2, PTY, nullptr, 1, "socket", H, 0},
        {"line 1 local, no terminal: the socket", -1, H, 0, NUL, nullptr, 0, "socket", H, 1},
        {"line 1 local, a terminal: the terminal", -1, H, 0, PTY, nullptr, 0, "stdio", 0, 1},
        {"line 1 serial, a terminal: the terminal", -1, H, 1, PTY, nullptr, 1, "stdio", 0, 1},
        {"line 1 no number, a terminal: the terminal", -1, H, -1, PTY, nullptr, 0, "stdio", 0, 1},
        {"a handle that is a pipe: standard input", -1, p[0], 2, SOCK, nullptr, 0, "socket", 0, 1},
        {"a closed handle: standard input and output", -1, 200, 2, PTY, nullptr, 0, "stdio", 0, 1},
        {"handle 0 names none", -1, 0, 2, PTY, nullptr, 0, "stdio", 0, 1},
        {"standard input as a socket over OSTREL_LINE", -1, -1, 2, SOCK, "serial", 1, "socket", 0, 1},
        {"no socket: OSTREL_LINE", -1, -1, 2, NUL, "/dev/null", 0, "", -1, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        dup2(opt_bbs, S);
        dup2(h_bbs, H);
        line_option_socket = r.socket_opt;
        line_option_local_console = r.local_console;
        od_control.od_line_handle = r.handle;
        od_control.od_line_type = (int8_t)r.type;
        int in = r.in == SOCK ? dup(in_bbs) : r.in == PTY ? dup(pty.slave) : open("/dev/null", O_RDWR);
        dup2(in, 0);
        dup2(in, 1);
        close(in);
        if (r.env)
            setenv("OSTREL_LINE", r.env, 1);
        else
            unsetenv("OSTREL_LINE");
        line_option_telnet = LINE_TELNET_OFF;  // nothing to wait for at the open
        EXPECT_EQ(line_uses_stdio(), r.uses_stdio) << "before the open";
        int rc = _com_ini();
        EXPECT_STREQ(line_name(), r.name);
        if (r.fd >= 0) {
            EXPECT_EQ(rc, LINE_OK);
            if (strcmp(r.name, "stdio") == 0) {
                EXPECT_TRUE(same_file(line_poll_fd(), r.fd)) << "the line's own open file of it";
            } else {
                EXPECT_EQ(line_poll_fd(), r.fd);
            }
            EXPECT_EQ(line_uses_stdio(), r.uses_stdio);
        } else {
            EXPECT_EQ(rc, LINE_NO_UART);  // /dev/null is no terminal
        }
        _com_close();
        line_attach(nullptr);
        if (r.handle == H && strcmp(r.name, "socket") != 0) {
            EXPECT_GE(fcntl(H, F_GETFD), 0) << "the socket left open";
            EXPECT_EQ(read_for(h_caller, 0), "") << "and nothing sent on it";
        }
    }
    close(S);
    close(H);
    unsetenv("OSTREL_LINE");
}

TEST_F(SocketLine, ASocketOptionThatNamesNoSocketIsACriticalError)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    keep(p[0]);
    keep(p[1]);
    // A pipe is something else open there; 250 is not open at all.
    struct {
        int fd;
        const char *why;
    } cases[] = {{p[1], " is not a socket."}, {250, " is not open."}};
    for (const auto &c : cases) {
        line_option_socket = c.fd;
        EXPECT_EQ(_com_ini(), LINE_NO_SOCKET);
        EXPECT_FALSE(line_is_open());
        EXPECT_EQ(line_error_text(LINE_NO_SOCKET), "Descriptor " + std::to_string(c.fd) + c.why);
    }
    EXPECT_GE(fcntl(p[1], F_GETFD), 0) << "the pipe is left open";
}

TEST_F(SocketLine, TheBbsFindsItsSocketAsItGaveItAndTheCallerStillThere)
{
    // The BBS hands the door its socket (a copy of its own descriptor, as a
    // child inherits it), blocking or not, with options of its own; every
    // end of the door leaves the flags and options as they were, and a normal
    // end leaves the caller connected to the BBS.
    for (bool nonblocking : {false, true}) {
        for (int telnet : {LINE_TELNET_OFF, LINE_TELNET_ON}) {
            SCOPED_TRACE(std::string(nonblocking ? "non-blocking" : "blocking") +
                         (telnet == LINE_TELNET_ON ? ", telnet" : ", raw"));
            int bbs, caller;
            pair(&bbs, &caller);
            if (nonblocking)
                fcntl(bbs, F_SETFL, fcntl(bbs, F_GETFL) | O_NONBLOCK);
            int one = 1;
            setsockopt(bbs, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
            sock_opts before = opts_of(bbs);

            line_option_socket = dup(bbs);
            line_option_telnet = telnet;
            ASSERT_EQ(_com_ini(), LINE_OK);
            EXPECT_TRUE(same_opts(opts_of(bbs), before)) << "after the open";
            line_send("menu", 4);
            line_flush();
            EXPECT_EQ(read_for(caller, 2000, 4), "menu");
            ASSERT_EQ(send(caller, "q", 1, 0), 1);
            EXPECT_EQ(door_takes(1), "q");
            _com_close();

            EXPECT_EQ(fcntl(line_option_socket, F_GETFD), -1) << "the door's descriptor is closed";
            EXPECT_TRUE(same_opts(opts_of(bbs), before)) << "after the close";
            ASSERT_EQ(send(bbs, "back at the BBS", 15, MSG_NOSIGNAL), 15);
            EXPECT_EQ(read_for(caller, 2000, 15), "back at the BBS");
            ASSERT_EQ(send(caller, "y", 1, 0), 1);
            EXPECT_EQ(read_for(bbs, 2000, 1), "y");
        }
    }
}

TEST_F(SocketLine, AHangUpShutsTheConnectionDownAfterTheLastOutput)
{
    int bbs, caller;
    pair(&bbs, &caller);
    sock_opts before = opts_of(bbs);
    line_option_socket = dup(bbs);
    line_option_telnet = LINE_TELNET_OFF;
    ASSERT_EQ(_com_ini(), LINE_OK);
    ASSERT_EQ(send(caller, "unread", 6, 0), 6);
    line_send("Terminating Call", 16);
    _com_dtr(0);  // the exit path's hang-up
    EXPECT_FALSE(_com_carrier());
    _com_dtr(1);
    _com_close();
    EXPECT_EQ(read_for(caller, 2000, 16), "Terminating Call");
    EXPECT_TRUE(sees_end(caller));  // for the BBS's copy too: the call is over
    EXPECT_TRUE(same_opts(opts_of(bbs), before));
}

TEST_F(SocketLine, TheCallerClosingOrResettingIsLostCarrier)
{
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "close");
        int bbs, caller;
        pair(&bbs, &caller);
        line_option_socket = dup(bbs);
        line_option_telnet = LINE_TELNET_OFF;
        ASSERT_EQ(_com_ini(), LINE_OK);
        ASSERT_EQ(send(caller, "k", 1, 0), 1);
        EXPECT_EQ(door_takes(1), "k");
        if (reset) {
            linger lg = {1, 0};  // a close with SO_LINGER 0 sends a reset
            setsockopt(caller, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        }
        if (reset) {
            close(caller);
            fds.erase(std::find(fds.begin(), fds.end(), caller));
        } else {
            shutdown(caller, SHUT_WR);
        }
        for (int i = 0; i < 100 && _com_carrier(); i++)
            wait_for_event(20);
        EXPECT_FALSE(_com_carrier());
        EXPECT_EQ(line_poll_fd(), -1);  // out of the wait
        _com_close();
        line_attach(nullptr);
    }
}

TEST_F(SocketLine, TelnetAnswersAndKeepsCommandsOutOfTheInput)
{
    int bbs, caller;
    pair(&bbs, &caller);
    line_option_socket = dup(bbs);  // telnet by default, answering
    ASSERT_EQ(_com_ini(), LINE_OK);
    EXPECT_EQ(read_for(caller, 200), "") << "an inherited socket is not renegotiated";
    EXPECT_EQ(line_charset(), LINE_CHARSET_CP437);

    // data, a doubled 0xFF, CR NUL, an option nobody knows, data
    const char in[] = "a\xff\xff"
                      "b\r\0c\xff\xfd\x63z";
    ASSERT_EQ(send(caller, in, sizeof in - 1, 0), (ssize_t)(sizeof in - 1));
    EXPECT_EQ(door_takes(6),
              std::string("a\xff"
                          "b\rc") +
                  "z");
    EXPECT_EQ(read_for(caller, 2000, 3), "\xff\xfc\x63") << "the refusal goes out while the door only reads";

    line_send("\xff", 1);
    line_flush();
    EXPECT_EQ(read_for(caller, 2000, 2), "\xff\xff");

    // More output than the socket holds, every byte doubled: the flush
    // waits for room as the caller reads, and every byte arrives once.
    std::string big(300000, '\xff');
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string r = read_for(caller, 3000, big.size() * 2);
        _exit(r == std::string(big.size() * 2, '\xff') ? 0 : 1);
    }
    line_send(big.data(), big.size());
    line_flush();
    int st = 0;
    ASSERT_EQ(waitpid(child, &st, 0), child);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_TRUE(_com_carrier());
}

TEST_F(SocketLine, StandardInputAsASocketGetsTheServersOfferAndItsTypeDecidesTheCharacterSet)
{
    // The caller's terminal answers before the door reads: it agrees to send
    // its type and sends it, or refuses.
    struct row {
        const char *what, *answer;
        size_t len;
        int charset;
    } rows[] = {
        {"xterm", "\xff\xfb\x18\xff\xfa\x18\x00xterm-256color\xff\xf0", 23, LINE_CHARSET_UTF8},
        {"ansi",
         "\xff\xfb\x18\xff\xfa\x18\x00"
         "ANSI\xff\xf0",
         13, LINE_CHARSET_CP437},
        {"refused", "\xff\xfc\x18", 3, LINE_CHARSET_CP437},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        int bbs, caller;
        pair(&bbs, &caller);
        dup2(bbs, 0);
        dup2(bbs, 1);
        ASSERT_EQ(send(caller, r.answer, r.len, 0), (ssize_t)r.len);
        ASSERT_EQ(_com_ini(), LINE_OK);
        EXPECT_TRUE(line_uses_stdio());
        EXPECT_EQ(line_charset(), r.charset);
        std::string offer = read_for(caller, 300);
        for (const char *o : {"\xff\xfb\x01", "\xff\xfb\x03", "\xff\xfd\x1f", "\xff\xfd\x18"})
            EXPECT_NE(offer.find(o), std::string::npos) << "offered: " << testing::PrintToString(o);
        _com_close();
        line_attach(nullptr);
        EXPECT_EQ(fcntl(0, F_GETFL) & O_ACCMODE, O_RDWR);  // /dev/null in its place
    }
}

TEST_F(SocketLine, Utf8CallersGetUnicodeAndTheirTypingComesBackAsCp437)
{
    int bbs, caller;
    pair(&bbs, &caller);
    line_option_socket = dup(bbs);
    line_option_telnet = LINE_TELNET_OFF;
    line_option_charset = LINE_CHARSET_UTF8;
    ASSERT_EQ(_com_ini(), LINE_OK);
    EXPECT_EQ(line_charset(), LINE_CHARSET_UTF8);

    // a box corner and line in colour, an accented name, plain text
    const char out[] = "\x1b[1;34m\xc9\xcd\x1b[0m Z\x81rich";
    line_send(out, sizeof out - 1);
    line_flush();
    EXPECT_EQ(read_for(caller, 2000, 25), "\x1b[1;34m\u2554\u2550\x1b[0m Z\u00fcrich");

    // More than the output buffer holds, every byte tripled.
    std::string blocks(70000, '\xdb');
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string r = read_for(caller, 3000, blocks.size() * 3);
        std::string want;
        for (size_t i = 0; i < blocks.size(); i++)
            want += "\u2588";
        _exit(r == want ? 0 : 1);
    }
    line_send(blocks.data(), blocks.size());
    line_flush();
    int st = 0;
    ASSERT_EQ(waitpid(child, &st, 0), child);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);

    // "Zürich" typed with the ü cut between two reads, a character with no
    // CP437 form, and a broken sequence that does not stall what follows
    ASSERT_EQ(send(caller, "Z\xc3", 2, 0), 2);
    EXPECT_EQ(door_takes(1), "Z");
    ASSERT_EQ(send(caller, "\xbcrich \xe2\x82\xac \xc3(x", 13, 0), 13);
    EXPECT_EQ(door_takes(11), "\x81rich ? ?(x");
}

// The caller's terminal sends text.
void say(int caller, const std::string &text)
{
    ASSERT_EQ(send(caller, text.data(), text.size(), 0), (ssize_t)text.size());
}

// What the door's input holds now, a moment after the caller sent it; the
// line read directly, so that it works under a clock moved by hand.
std::string takes_now()
{
    usleep(50000);
    std::string got;
    int c;
    while ((c = _com_getchar()) >= 0)
        got += (char)c;
    return got;
}

// An ANSI caller's terminal is asked which character set it draws: the probe
// and its clearing on the line, the answer's column choosing, the keys typed
// around the answer kept in the set chosen; no answer, or one that shows no
// set, leaves the choice as it was; a caller without ANSI, and a set asked
// for, are not asked. The terminal's bytes wait before the line opens, and
// the clock moves by hand, so that the bound passes at once.
TEST_F(SocketLine, AnAnsiCallersTerminalIsAskedWhichCharacterSetItDraws)
{
    os_set_clock(&test_hand_clock);
    const std::string probe = std::string(CHARSET_PROBE) + CHARSET_PROBE_CLEAR;
    struct row {
        const char *what;
        std::string typed;  // by the caller's terminal, before the door reads
        int ansi, asked;    // the drop file's ANSI flag; --charset
        int charset;
        std::string keys, sent;
        uint16_t rx = 0;  // ReceiveBuffer; 0 the default
    } rows[] = {
        {"a UTF-8 terminal", "a\xc3\xbc\x1b[3;2Rb\xc3\xa9", 1, LINE_CHARSET_DEFAULT, LINE_CHARSET_UTF8,
         "a\x81"
         "b\x82",
         probe},
        {"a CP437 terminal", "a\x81\x1b[3;4Rb", 1, LINE_CHARSET_DEFAULT, LINE_CHARSET_CP437,
         "a\x81"
         "b",
         probe},
        {"a terminal that draws it two wide", "\x1b[3;3R", 1, LINE_CHARSET_DEFAULT, LINE_CHARSET_CP437, "",
         probe},
        {"no answer", "1", 1, LINE_CHARSET_DEFAULT, LINE_CHARSET_CP437, "1", probe},
        {"auto asked for", "\x1b[3;2R", 1, LINE_CHARSET_AUTO, LINE_CHARSET_UTF8, "", probe},
        {"no ANSI", "\x1b[3;2R", 0, LINE_CHARSET_DEFAULT, LINE_CHARSET_CP437, "\x1b[3;2R", ""},
        {"CP437 asked for", "\x1b[3;2R", 1, LINE_CHARSET_CP437, LINE_CHARSET_CP437, "\x1b[3;2R", ""},
        {"no room to pick an answer out", "\x1b[3;2R", 1, LINE_CHARSET_DEFAULT, LINE_CHARSET_CP437,
         "\x1b[3;2R", "", 24},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        int bbs, caller;
        pair(&bbs, &caller);
        line_option_socket = dup(bbs);
        line_option_telnet = LINE_TELNET_OFF;
        line_option_charset = r.asked;
        od_control.user_ansi = (od_flag)r.ansi;
        od_control.od_com_rx_buf = r.rx;
        ASSERT_EQ(send(caller, r.typed.data(), r.typed.size(), 0), (ssize_t)r.typed.size());
        usleep(20000);
        ASSERT_EQ(_com_ini(), LINE_OK);
        EXPECT_EQ(line_charset(), r.charset);
        EXPECT_EQ(takes_now(), r.keys);
        EXPECT_EQ(read_for(caller, 100), r.sent);
        _com_close();
        line_attach(nullptr);
    }
    os_set_clock(nullptr);
}

// An answer that comes after the bound is still no keys: whole, cut in two,
// between keys; an Escape alone (it may begin one) waits a little, then is a
// key; once the watch is over, the same bytes are keys.
TEST_F(SocketLine, ALateAnswerToTheProbeIsDroppedFromTheKeys)
{
    os_set_clock(&test_hand_clock);
    int bbs, caller;
    pair(&bbs, &caller);
    line_option_socket = dup(bbs);
    line_option_telnet = LINE_TELNET_OFF;
    line_option_charset = LINE_CHARSET_DEFAULT;
    od_control.user_ansi = 1;
    ASSERT_EQ(_com_ini(), LINE_OK);
    EXPECT_EQ(line_charset(), LINE_CHARSET_CP437) << "no answer in time";

    say(caller, "1\x1b[24;2R2");
    EXPECT_EQ(takes_now(), "12");
    say(caller, "\x1b[24;");
    EXPECT_EQ(takes_now(), "");
    say(caller, "2R3\x1b[A");
    EXPECT_EQ(takes_now(), "3\x1b[A") << "a cursor key is no answer";

    say(caller, "\x1b");
    EXPECT_EQ(takes_now(), "");
    test_hand_ms += 200;
    os_mono_ms();
    EXPECT_EQ(takes_now(), "\x1b");

    test_hand_ms += 5000;
    os_mono_ms();
    say(caller, "\x1b[24;2R");
    EXPECT_EQ(takes_now(), "\x1b[24;2R") << "the watch is over";
    os_set_clock(nullptr);
}

TEST_F(SocketLine, ConnectBackReachesTheHostOnTcpAndOnAUnixPath)
{
    std::string dir = testing::TempDir() + "ostrel-sock-XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    std::string path = dir + "/door.sock";

    int port;
    int l4 = keep(listen_tcp(&port));
    ASSERT_GE(l4, 0);
    int port6 = 0;
    int l6 = listen_tcp(&port6, "::1");  // where IPv6 is there
    if (l6 >= 0)
        keep(l6);
    int lu = keep(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un un = {};
    un.sun_family = AF_UNIX;
    strcpy(un.sun_path, path.c_str());
    ASSERT_EQ(bind(lu, (sockaddr *)&un, sizeof un), 0);
    ASSERT_EQ(listen(lu, 1), 0);

    test_pty pty;  // the host's terminal, left on standard input and output
    ASSERT_TRUE(pty.ok());
    dup2(pty.slave, 0);
    dup2(pty.slave, 1);
    int in_flags = fcntl(0, F_GETFL);

    struct row {
        std::string addr;
        int listener;
    };
    std::vector<row> rows = {{"127.0.0.1:" + std::to_string(port), l4}, {path, lu}};
    if (l6 >= 0)
        rows.push_back({"[::1]:" + std::to_string(port6), l6});
    for (const row &r : rows) {
        SCOPED_TRACE(r.addr);
        snprintf(line_option_connect, sizeof line_option_connect, "%s", r.addr.c_str());
        EXPECT_TRUE(line_uses_stdio()) << "the console keeps off the host's terminal";
        ASSERT_EQ(_com_ini(), LINE_OK);
        int host = accept(r.listener, nullptr, nullptr);
        ASSERT_GE(host, 0);
        EXPECT_STREQ(line_name(), "socket");
        if (r.listener != lu) {
            int nodelay = 0;
            socklen_t len = sizeof nodelay;
            ASSERT_EQ(getsockopt((int)line_poll_fd(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &len), 0);
            EXPECT_NE(nodelay, 0) << "an echo is not held back for the next";
        }
        line_send("\xff menu", 6);
        line_flush();
        EXPECT_EQ(read_for(host, 2000, 6), "\xff menu") << "raw: nothing doubled, nothing offered";
        ASSERT_EQ(send(host, "1", 1, 0), 1);
        EXPECT_EQ(door_takes(1), "1");
        _com_close();
        EXPECT_TRUE(sees_end(host));
        close(host);
    }
    EXPECT_EQ(fcntl(0, F_GETFL), in_flags);
    pollfd p = {pty.master, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "nothing was written to the host's terminal";
    unlink(path.c_str());
    rmdir(dir.c_str());
}

TEST_F(SocketLine, ConnectBackWaitsForAHostThatIsNotListeningYet)
{
    std::string dir = testing::TempDir() + "ostrel-sock-XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    std::string path = dir + "/late.sock";
    fflush(nullptr);
    pid_t host = fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        usleep(300000);
        int lu = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un un = {};
        un.sun_family = AF_UNIX;
        strcpy(un.sun_path, path.c_str());
        if (bind(lu, (sockaddr *)&un, sizeof un) != 0 || listen(lu, 1) != 0)
            _exit(2);
        int c = accept(lu, nullptr, nullptr);
        _exit(c >= 0 && send(c, "hi", 2, 0) == 2 ? 0 : 3);
    }
    snprintf(line_option_connect, sizeof line_option_connect, "%s", path.c_str());
    ASSERT_EQ(_com_ini(), LINE_OK);
    EXPECT_EQ(door_takes(2), "hi");
    int st = 0;
    ASSERT_EQ(waitpid(host, &st, 0), host);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    unlink(path.c_str());
    rmdir(dir.c_str());
}

TEST_F(SocketLine, ConnectBackThatFailsNamesTheAddressAndTheReason)
{
    int port;
    int l = listen_tcp(&port);
    ASSERT_GE(l, 0);
    close(l);  // nobody listens there now
    std::string dir = testing::TempDir() + "ostrel-sock-XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    std::string file = dir + "/plain", full = dir + "/full.sock";
    FILE *f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    // A host that never accepts, its backlog taken by a connection before the
    // door's: the door's tries are no connection.
    int lu = keep(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un un = {};
    un.sun_family = AF_UNIX;
    strcpy(un.sun_path, full.c_str());
    ASSERT_EQ(bind(lu, (sockaddr *)&un, sizeof un), 0);
    ASSERT_EQ(listen(lu, 0), 0);
    int first = keep(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    ASSERT_EQ(connect(first, (sockaddr *)&un, sizeof un), 0);
    line_connect_limit_ms = 300;
    std::string refused = "127.0.0.1:" + std::to_string(port);
    struct row {
        std::string addr, text;
    } rows[] = {
        {refused, "Cannot connect to " + refused + ": Connection refused."},
        {full, "Cannot connect to " + full + ": Resource temporarily unavailable."},
        {"/nonexistent/door.sock", "Cannot connect to /nonexistent/door.sock: No such file or directory."},
        {"/dev/null/door.sock", "Cannot connect to /dev/null/door.sock: Not a directory."},
        {"::1:23", "Cannot connect to ::1:23: not a HOST:PORT address or a path."},
        {"[127.0.0.1:23", "Cannot connect to [127.0.0.1:23: not a HOST:PORT address or a path."},
        {"host:", "Cannot connect to host:: not a HOST:PORT address or a path."},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.addr);
        snprintf(line_option_connect, sizeof line_option_connect, "%s", r.addr.c_str());
        EXPECT_EQ(_com_ini(), LINE_NO_CONNECT);
        EXPECT_FALSE(line_is_open());
        EXPECT_EQ(line_error_text(LINE_NO_CONNECT), r.text);
    }
    // A path that is no socket is refused at once, whatever the bound (a
    // refused try is repeated until the bound is reached).
    line_connect_limit_ms = 60000;
    for (const std::string &path : {file, dir}) {
        SCOPED_TRACE(path);
        snprintf(line_option_connect, sizeof line_option_connect, "%s", path.c_str());
        EXPECT_EQ(_com_ini(), LINE_NO_CONNECT);
        EXPECT_EQ(line_error_text(LINE_NO_CONNECT), "Cannot connect to " + path + ": Not a socket.");
    }
    unlink(file.c_str());
    unlink(full.c_str());
    rmdir(dir.c_str());
}

TEST_F(SocketLine, AHangUpSignalOnAConnectBackLineIsTheCallerGone)
{
    int port;
    int l = keep(listen_tcp(&port));
    snprintf(line_option_connect, sizeof line_option_connect, "127.0.0.1:%d", port);
    ASSERT_EQ(_com_ini(), LINE_OK);
    int host = keep(accept(l, nullptr, nullptr));
    ASSERT_GE(host, 0);
    signals_install();
    raise(SIGHUP);
    wait_for_event(2000);
    EXPECT_EQ(signals_take(), SIGHUP);
    EXPECT_FALSE(_com_carrier());
}

}  // namespace
