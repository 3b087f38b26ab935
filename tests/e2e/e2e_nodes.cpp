// End to end: a node per connection. Each caller is a door started as inetd
// or systemd (Accept=yes) start it, the caller's connection (one end of a
// socket pair) its standard input and output, with -n auto and a guest drop
// file of the caller's own; every door shares one console directory and one
// log. Two callers at once get nodes 1 and 2 and are both listed by
// `ostrel --console`; once node 1's caller has left, the next caller gets
// node 1 again; a door killed with SIGKILL leaves its node free.
#include "e2e_fixture.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// The board's door directory, shared by every caller: the list and a
// configuration that logs.
std::string board_dir()
{
    std::string dir = fixture_dir(fixture_example_list(), "; one door for every connection\r\n");
    e2e_write(dir + "/OSTREL.CFG", "LogFileName " + dir + "/ostrel.log\r\n");
    return dir;
}

// One caller: a connection of a socket pair, the door on its other end
// started with -n auto and a guest DORINFO1.DEF naming the caller.
struct caller {
    int sock = -1;
    std::string seen;
    std::unique_ptr<e2e_door> door;

    caller(const std::string &board, const std::string &runtime, const std::string &first)
    {
        std::string guest = e2e_tempdir();
        e2e_write(guest + "/DORINFO1.DEF",
                  "My List BBS\r\nSYSOP\r\nNAME\r\nCOM1\r\n38400 BAUD,N,8,1\r\n 0\r\n" + first +
                      "\r\nCALLER\r\nAnywhere\r\n1\r\n10\r\n60\r\n");
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
            ADD_FAILURE() << "socketpair: " << strerror(errno);
            return;
        }
        sock = sv[0];
        fcntl(sock, F_SETFD, FD_CLOEXEC);
        e2e_options o = fixture_local(board);
        o.env.push_back({"XDG_RUNTIME_DIR", runtime});
        std::string fd = std::to_string(sv[1]);
        o.command = {"/bin/bash", "-c", "exec \"$0\" -n auto --raw -d \"$1\" <&" + fd + " >&" + fd,
                     e2e_door_bin(), guest};
        door = std::make_unique<e2e_door>(o);
        close(sv[1]);  // the door's now
    }
    ~caller()
    {
        if (sock >= 0)
            close(sock);
    }

    // Reads the connection until text has come, within ms.
    bool wait_for(const std::string &text, int ms = 10000)
    {
        for (int i = 0; i < ms / 20 && seen.find(text) == std::string::npos; i++) {
            pollfd p = {sock, POLLIN, 0};
            if (poll(&p, 1, 20) == 1) {
                char buf[8192];
                ssize_t n = recv(sock, buf, sizeof buf, MSG_DONTWAIT);
                if (n == 0)
                    break;
                if (n > 0)
                    seen.append(buf, static_cast<size_t>(n));
            }
            door->pump(0);
        }
        return seen.find(text) != std::string::npos;
    }
    void type(const std::string &keys)
    {
        ASSERT_EQ(send(sock, keys.data(), keys.size(), MSG_NOSIGNAL), (ssize_t)keys.size());
    }
    // Quits at the menu: the door's own end.
    int quit()
    {
        type("q");
        return door->wait_exit();
    }
};

// `ostrel --console`'s list: node number to its caller's name.
std::map<int, std::string> running(const std::string &runtime)
{
    int status = -1;
    std::string list = e2e_run({"env", "XDG_RUNTIME_DIR=" + runtime, e2e_door_bin(), "--console"}, &status);
    EXPECT_EQ(status, 0) << list;
    static const std::regex row(R"(^ *(\d+) +(.*\S) +(-?\d+) min +(\d+):(\d\d)$)");
    std::map<int, std::string> out;
    std::istringstream in(list);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, row))
            out[std::stoi(m[1])] = m[2].str();
    }
    return out;
}

// The log's "entered" lines: "node N: Name".
std::vector<std::string> entries(const std::string &board)
{
    static const std::regex entered(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (node \d+: .*) entered$)");
    std::vector<std::string> out;
    std::istringstream in(e2e_read(board + "/ostrel.log"));
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, entered))
            out.push_back(m[1].str());
    }
    return out;
}

}  // namespace

TEST(Nodes, EachConnectionTakesTheLowestNodeNoRunningDoorHolds)
{
    std::string board = board_dir();
    std::string runtime = e2e_tempdir();

    // Two callers at once: nodes 1 and 2, one each, both with a console.
    auto alice = std::make_unique<caller>(board, runtime, "ALICE");
    auto bob = std::make_unique<caller>(board, runtime, "BOB");
    ASSERT_TRUE(alice->wait_for("Quit")) << alice->seen << alice->door->screen();
    ASSERT_TRUE(bob->wait_for("Quit")) << bob->seen << bob->door->screen();
    std::map<int, std::string> nodes = running(runtime);
    ASSERT_EQ(nodes.size(), 2u);
    ASSERT_TRUE(nodes.count(1) && nodes.count(2));
    EXPECT_NE(nodes[1], nodes[2]);
    std::unique_ptr<caller> &on_1 = nodes[1] == "Alice Caller" ? alice : bob;
    std::unique_ptr<caller> &on_2 = nodes[1] == "Alice Caller" ? bob : alice;
    std::string second = nodes[2];

    // Node 1's caller leaves; the other is still listed, and the next caller
    // gets node 1.
    EXPECT_EQ(on_1->quit(), 10);
    nodes = running(runtime);
    EXPECT_EQ(nodes, (std::map<int, std::string>{{2, second}}));
    caller carol(board, runtime, "CAROL");
    ASSERT_TRUE(carol.wait_for("Quit")) << carol.seen << carol.door->screen();
    nodes = running(runtime);
    EXPECT_EQ(nodes, (std::map<int, std::string>{{1, "Carol Caller"}, {2, second}}));

    // A door killed outright keeps no node: the next caller gets node 2.
    on_2->door->kill_signal(SIGKILL);
    EXPECT_EQ(on_2->door->wait_exit(), 128 + SIGKILL);
    caller dave(board, runtime, "DAVE");
    ASSERT_TRUE(dave.wait_for("Quit")) << dave.seen << dave.door->screen();
    nodes = running(runtime);
    EXPECT_EQ(nodes, (std::map<int, std::string>{{1, "Carol Caller"}, {2, "Dave Caller"}}));

    EXPECT_EQ(carol.quit(), 10);
    EXPECT_EQ(dave.quit(), 10);
    EXPECT_EQ(running(runtime).size(), 0u);
    std::vector<std::string> log = entries(board);
    ASSERT_EQ(log.size(), 4u) << e2e_read(board + "/ostrel.log");
    EXPECT_EQ(log[2], "node 1: Carol Caller");
    EXPECT_EQ(log[3], "node 2: Dave Caller");
}
