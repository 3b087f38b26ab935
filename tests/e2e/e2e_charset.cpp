// End to end: the caller's character set, with the door left to choose it.
// The door asks an ANSI caller's terminal which set it draws; libvterm
// answers as a UTF-8 terminal and as a CP437 one on standard input and
// output, and a caller on a socket that never answers gets the menu after the
// wait, in CP437, with the keys typed meanwhile kept and an answer that comes
// late taken for no keys. The Charset keyword sets the door's default and
// --charset wins over it. (The telnet callers whose terminal type misleads
// are in e2e_socket.cpp.)
#include "e2e_fixture.h"

#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// The probe as the door sends it, and what clears it; on a telnet line each
// CR goes out as CR NUL, so there the probe is looked for from its character.
const std::string probe = "\r\xe2\x94\x80\x1b[6n";
const std::string probe_clear = "\r\x1b[K";
const std::string probe_telnet = "\xe2\x94\x80\x1b[6n";

// The menu's box drawing as each set sends it: its top left corner and two
// lines.
const std::string box_cp437 = "\xda\xc4\xc4";
const std::string box_utf8 = "\u250c\u2500\u2500";

// Reads fd until text has come (the bytes so far in *seen), within ms.
bool read_until(int fd, const std::string &text, std::string *seen, int ms = 8000)
{
    for (int i = 0; i < ms / 20; i++) {
        if (seen->find(text) != std::string::npos)
            return true;
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 20) == 1) {
            char buf[4096];
            ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0)
                break;
            seen->append(buf, static_cast<size_t>(n));
        }
    }
    return seen->find(text) != std::string::npos;
}

void say(int fd, const std::string &text)
{
    ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), (ssize_t)text.size());
}

// A caller on a socket whose terminal never answers: the door's side named
// by DOOR32.SYS line 2 (line 1 telnet, line 10 ANSI), the other end the
// test's. The pseudo-terminal beside it is the host's and shows nothing.
struct socket_caller {
    int door_end = -1, caller = -1;
    std::string dir, seen;
    explicit socket_caller(const std::string &cfg = "; a caller's session\r\n")
    {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        door_end = sv[0];
        caller = sv[1];
        fcntl(caller, F_SETFD, FD_CLOEXEC);
        dir = fixture_dir(fixture_example_list(), cfg);
        e2e_write(dir + "/door32.sys",
                  "2\n" + std::to_string(door_end) +
                      "\n38400\nTest BBS 1.0\n7\nJohn Caller\nJohn\n50\n30\n1\n1\n");
    }
    ~socket_caller()
    {
        if (door_end >= 0)
            close(door_end);
        if (caller >= 0)
            close(caller);
    }
    // The door has it now.
    void handed_on()
    {
        close(door_end);
        door_end = -1;
    }
};

TEST(Charset, AUtf8AndACp437TerminalEachAnswerAndSeeTheMenuRight)
{
    // The caller on standard input and output, as native doors run, and
    // libvterm the caller's terminal: fed the door's bytes as UTF-8, or each
    // byte as its CP437 character.
    for (bool cp437 : {false, true}) {
        SCOPED_TRACE(cp437 ? "a CP437 terminal" : "a UTF-8 terminal");
        std::string dir = fixture_dir(fixture_example_list(), "; a caller's session\r\n");
        e2e_write(dir + "/DOOR.SYS", fixture_data("session/DOOR.SYS"));
        e2e_options o = fixture_remote(dir);
        o.cp437 = cp437;
        e2e_door d(o);
        ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
        EXPECT_NE(d.screen().find(box_utf8), std::string::npos) << d.screen();
        EXPECT_NE(d.screen().find("\u25a0 Ostrel Version 1.00"), std::string::npos) << d.screen();
        EXPECT_EQ(d.raw().rfind(probe + probe_clear, 0), 0u) << "the probe first, then cleared";
        EXPECT_NE(d.raw().find(cp437 ? box_cp437 : "\xe2\x94\x8c\xe2\x94\x80"), std::string::npos);
        d.send("q");
        EXPECT_EQ(d.wait_exit(), 10) << d.screen();
    }
}

TEST(Charset, ATerminalThatNeverAnswersGetsTheMenuInCp437AndTheKeysTypedMeanwhile)
{
    socket_caller c;
    e2e_door d(fixture_remote(c.dir));
    c.handed_on();
    ASSERT_TRUE(read_until(c.caller, probe_telnet, &c.seen)) << c.seen;
    say(c.caller, "1");  // while the door waits for the answer
    ASSERT_TRUE(read_until(c.caller, "search for:", &c.seen)) << c.seen;
    size_t at = c.seen.find(probe_telnet) + probe_telnet.size();
    EXPECT_EQ(c.seen.compare(at, 5, std::string("\r\0\x1b[K", 5)), 0) << "cleared before anything else";
    EXPECT_NE(c.seen.find(box_cp437), std::string::npos) << "CP437, as before the probe";
    close(c.caller);
    c.caller = -1;
    EXPECT_EQ(d.wait_exit(), 1) << "the caller hung up";
}

TEST(Charset, AnAnswerThatComesLateIsNoMenuChoice)
{
    socket_caller c;
    e2e_door d(fixture_remote(c.dir));
    c.handed_on();
    ASSERT_TRUE(read_until(c.caller, "Quit", &c.seen)) << c.seen;
    // Its digits would choose the state search (2) and leave the q to its
    // prompt.
    say(c.caller, "\x1b[24;2Rq");
    EXPECT_EQ(d.wait_exit(), 10) << c.seen;
    read_until(c.caller, "never", &c.seen, 200);
    EXPECT_EQ(c.seen.find("province"), std::string::npos) << c.seen;
}

TEST(Charset, TheCharsetKeywordSetsTheDefaultAndTheCommandLineWins)
{
    struct row {
        const char *what, *cfg;
        std::vector<std::string> args;
        bool probed;
        std::string box;
    } rows[] = {
        {"Charset utf8", "Charset utf8\r\n", {}, false, "\xe2\x94\x8c\xe2\x94\x80"},
        {"--charset cp437 over it", "Charset utf8\r\n", {"--charset", "cp437"}, false, box_cp437},
        {"--charset auto over it", "Charset utf8\r\n", {"--charset", "auto"}, true, box_cp437},
        {"Charset cp437", "Charset cp437\r\n", {}, false, box_cp437},
        {"--charset utf8 over it",
         "Charset cp437\r\n",
         {"--charset", "utf8"},
         false,
         "\xe2\x94\x8c\xe2\x94\x80"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        socket_caller c(r.cfg);
        e2e_door d(fixture_remote(c.dir, r.args));
        c.handed_on();
        ASSERT_TRUE(read_until(c.caller, "Quit", &c.seen)) << c.seen;
        EXPECT_EQ(c.seen.find(probe_telnet) != std::string::npos, r.probed);
        EXPECT_NE(c.seen.find(r.box), std::string::npos);
        say(c.caller, "q");
        EXPECT_EQ(d.wait_exit(), 10);
    }
}

}  // namespace
