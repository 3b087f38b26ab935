// End to end: a caller who sends without pause. The door at its menu is fed a
// byte it takes no action on ('x') faster than it takes it, on its
// pseudo-terminal and on a TCP socket the BBS hands it, so that the bytes
// back up in the kernel. Keys typed behind the flood are all acted on, in
// order (a name search, its text, the key after the hits, the quit), and a
// hang-up in the middle of a flood ends the door with errorlevel 1 at once,
// not after the bytes held back have been read. What a flood costs the door
// is the benchmark's to measure (bench/).
#include "e2e_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace
{

const char *const menu_end = "<Q> Quit";
// The keys behind the flood, and what they bring, in this order.
const char *const keys = "1rich mail\r q";
const char *const brought[] = {"Enter text to search for:", "rich mail", "Z\x81rich Mailbox", "Press any key",
                               "Thank you for using Ostrel!"};

// The node: the example list with a board to find, a caller's configuration
// and the BBS's DOOR.SYS.
std::string node_dir()
{
    std::string dir = fixture_dir(fixture_example_list() + fixture_board("Z\x81rich Mailbox", "41-555-0100"),
                                  "; a caller's session\r\n");
    e2e_write(dir + "/DOOR.SYS", fixture_data("session/DOOR.SYS"));
    return dir;
}

double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Whether out holds every text of brought, each after the one before.
bool all_in_order(const std::string &out)
{
    size_t at = 0;
    for (const char *text : brought) {
        at = out.find(text, at);
        if (at == std::string::npos) {
            ADD_FAILURE() << "not seen in order: " << text;
            return false;
        }
    }
    return true;
}

// Floods the door's pseudo-terminal for the seconds given: the harness's
// send waits for room as the door takes the bytes.
void flood_pty(e2e_door &d, double seconds)
{
    const std::string xs(16384, 'x');
    for (auto from = std::chrono::steady_clock::now(); seconds_since(from) < seconds;)
        d.send(xs);
}

// A TCP loopback connection as a BBS hands one to a door: *door the end the
// door inherits, *caller the caller's. Both sides buffer 64 KiB, so that a
// flood backs up in little time.
bool loopback_pair(int *door, int *caller)
{
    int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int size = 65536;
    setsockopt(l, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (l < 0 || bind(l, (sockaddr *)&a, len) != 0 || listen(l, 1) != 0 ||
        getsockname(l, (sockaddr *)&a, &len) != 0)
        return false;
    *caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    setsockopt(*caller, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    if (*caller < 0 || connect(*caller, (sockaddr *)&a, len) != 0)
        return false;
    *door = accept(l, nullptr, nullptr);
    close(l);
    fcntl(*caller, F_SETFL, O_NONBLOCK);
    return *door >= 0;
}

// What the door writes on the caller's socket, read as it comes.
struct caller_side {
    int fd;
    std::string seen;
    // Reads what has come within ms; false once the door has closed it.
    bool read_for(int ms)
    {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, ms) != 1)
            return true;
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
            seen.append(buf, static_cast<size_t>(n));
        return n > 0 || (n < 0 && errno == EAGAIN);
    }
    bool read_until(const std::string &text, int ms)
    {
        for (auto from = std::chrono::steady_clock::now(); seen.find(text) == std::string::npos;)
            if (seconds_since(from) * 1000 > ms || !read_for(50))
                return seen.find(text) != std::string::npos;
        return true;
    }
    // Sends bytes as fast as the socket takes them for the seconds given,
    // reading the door's output meanwhile; then the text.
    void flood(double seconds, const std::string &then)
    {
        const std::string xs(16384, 'x');
        for (auto from = std::chrono::steady_clock::now(); seconds_since(from) < seconds;) {
            pollfd p = {fd, POLLOUT, 0};
            if (poll(&p, 1, 20) == 1)
                (void)!send(fd, xs.data(), xs.size(), MSG_NOSIGNAL);
            read_for(0);
        }
        for (size_t off = 0; off < then.size();) {
            ssize_t w = send(fd, then.data() + off, then.size() - off, MSG_NOSIGNAL);
            if (w > 0)
                off += static_cast<size_t>(w);
            else
                read_for(20);
        }
    }
};

TEST(Flood, KeysBehindAFloodOnThePseudoTerminalAreAllActedOnInOrder)
{
    e2e_door d(fixture_remote(node_dir()));
    ASSERT_TRUE(d.wait_for(menu_end, 8000)) << d.screen();
    flood_pty(d, 1.5);
    d.send(keys);
    EXPECT_EQ(d.wait_exit(20000), 10) << d.screen();
    EXPECT_TRUE(all_in_order(d.raw()));
}

TEST(Flood, KeysBehindAFloodOnTheSocketAreAllActedOnInOrder)
{
    int door_end, caller;
    ASSERT_TRUE(loopback_pair(&door_end, &caller));
    e2e_door d(fixture_local(node_dir(), {"-s", std::to_string(door_end)}));
    close(door_end);
    caller_side c{caller, ""};
    ASSERT_TRUE(c.read_until("Quit", 8000)) << c.seen;
    // A telnet caller's Enter is CR LF.
    c.flood(1.5, "1rich mail\r\n q");
    EXPECT_EQ(d.wait_exit(20000), 10) << d.screen();
    c.read_until("Thank you", 2000);
    EXPECT_TRUE(all_in_order(c.seen));
    close(caller);
}

// The hang-up: the pseudo-terminal closed (the door has no controlling
// terminal, so no SIGHUP tells it), or the socket reset.
TEST(Flood, AHangUpInTheMiddleOfAFloodIsSeenAtOnce)
{
    {
        SCOPED_TRACE("pseudo-terminal");
        e2e_options o = fixture_remote(node_dir());
        o.controlling_tty = false;
        e2e_door d(o);
        ASSERT_TRUE(d.wait_for(menu_end, 8000)) << d.screen();
        flood_pty(d, 1.0);
        d.hangup();
        auto gone = std::chrono::steady_clock::now();
        EXPECT_EQ(d.wait_exit(10000), 1);
        EXPECT_LT(seconds_since(gone), 2.0);
    }
    {
        SCOPED_TRACE("socket");
        int door_end, caller;
        ASSERT_TRUE(loopback_pair(&door_end, &caller));
        e2e_door d(fixture_local(node_dir(), {"-s", std::to_string(door_end)}));
        close(door_end);
        caller_side c{caller, ""};
        ASSERT_TRUE(c.read_until("Quit", 8000)) << c.seen;
        c.flood(1.0, "");
        linger reset = {1, 0};  // closed at once, the bytes not yet read thrown away
        setsockopt(caller, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(caller);
        auto gone = std::chrono::steady_clock::now();
        EXPECT_EQ(d.wait_exit(10000), 1) << d.screen();
        EXPECT_LT(seconds_since(gone), 2.0);
    }
}

}  // namespace
