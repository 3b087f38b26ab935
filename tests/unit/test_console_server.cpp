// The door's side of the console socket, in process, with real sockets: the
// console directory's rules for the door and for a client (root's way into
// another user's directory), the server's user as the kernel records it, a
// socket left behind replaced and a running
// node's left alone, the peer check, a console's keys decoded as a
// terminal's, a second console told who holds the node, a list's INFO, and
// consoles that send garbage, close or never read dropped while the door
// goes on without waiting for them.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/console/console.h"
#include "platform/console/console_proto.h"
#include "platform/console/console_server.h"
#include "platform/term/emulator.h"
#include "platform/term/screen.h"
#include "platform/console/statusline.h"
#include "session/od_control.h"

namespace
{

// Row r of phys_screen as text, one character for each column, with the attributes left out. Rows
// count from 0 here, so row_text(24) is the 25th row, where the tests look for the status line.
std::string row_text(int r)
{
    std::string s;
    for (int c = 0; c < SCREEN_COLS; c++)
        s += (char)phys_screen.cells[r][c].ch;
    return s;
}

class ConsoleServer : public ::testing::Test
{
protected:
    // SetUp makes base but only names dir, so that the tests can see the server make it, or put
    // something else there first.
    std::string base, dir;

    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char tmpl[] = "/tmp/console-server-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        base = tmpl;
        dir = base + "/consoles";
        snprintf(console_dir_option, sizeof console_dir_option, "%s", dir.c_str());
        console_node_option = 0;
        // The hook and the options are globals that outlive a test; one left set would show up in
        // the next.
        console_idle_hook = nullptr;
        // These values come back in the tests: node 3 in the socket's name, 42 and the user's name
        // in the INFO. A baud other than 0 makes the session a remote one.
        od_control = od_control_t{};
        od_control.od_node = 3;
        od_control.baud = 38400;
        od_control.od_status_on = 1;
        od_control.od_user_keyboard_on = 1;
        od_control.user_timelimit = 42;
        strcpy(od_control.user_name, "Ada Lovelace");
        phys_init();
        phys_window(1, 1, 80, 23);
        pdef_standard(20);
        od_set_statusline(STATUS_PAGE_CALLER);
    }
    void TearDown() override
    {
        // Closed before the directory goes, while its socket can still be removed. Tests that
        // skipped before they listened, or closed already, come here too, so console_close has to
        // bear being called with nothing open.
        console_close();
        console_dir_option[0] = '\0';
        std::string cmd = "rm -rf '" + base + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    // The 3 is the od_node from SetUp, which names the socket as long as console_node_option is 0.
    std::string sock() const { return dir + "/node3.sock"; }

    // One turn of the one wait's poll over the console's descriptors.
    void serve(int ms = 50)
    {
        os_wait_entry fds[8];
        int n = console_server_poll(fds, 8);
        if (os_real_clock.poll(fds, n, ms) > 0)
            console_server_polled(fds, n);
    }

    // Returns a descriptor the caller closes, or -1 if the connect fails. The kernel completes a
    // connect from the listener's queue, so it succeeds before the door has had a turn to accept;
    // a good descriptor proves a listener, not an answer.
    static int connect_to(const std::string &path)
    {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a = {};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        if (connect(fd, (sockaddr *)&a, sizeof a) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    // An ASSERT returns from the function it stands in, so a short write ends put() but not the
    // test that called it.
    static void put(int fd, const std::vector<uint8_t> &b)
    {
        ASSERT_EQ(write(fd, b.data(), b.size()), (ssize_t)b.size());
    }
    static std::vector<uint8_t> hello(uint8_t want)
    {
        std::vector<uint8_t> b(64);
        b.resize(cproto_hello(b.data(), want));
        return b;
    }
    static std::vector<uint8_t> keys(const std::string &k)
    {
        // Room for the header and the keys, then cut to the length that cproto_keys reports.
        std::vector<uint8_t> b(CPROTO_HEADER + k.size());
        b.resize(cproto_keys(b.data(), (const uint8_t *)k.data(), k.size()));
        return b;
    }

    // The frame types the door sent on fd until it closed or ms passed,
    // serving the door meanwhile; *closed tells which.
    std::vector<uint8_t> frames(int fd, int ms, bool *closed = nullptr, cproto_info_data *info = nullptr,
                                uint32_t *busy_pid = nullptr)
    {
        std::vector<uint8_t> types;
        cproto_reader rd;
        cproto_reader_init(&rd, CPROTO_FROM_DOOR);
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        if (closed)
            *closed = false;
        // If the door keeps the connection open this runs for the whole of ms. Callers that just
        // collect what was sent pass 100 or 200; those that expect a close pass more, as the loop
        // ends early on it.
        while (std::chrono::steady_clock::now() < until) {
            serve(10);
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0)
                continue;
            size_t room;
            uint8_t *at = cproto_reader_room(&rd, &room);
            ssize_t n = read(fd, at, room);
            // End of file and a read error, such as a connection reset, both count as closed.
            if (n <= 0) {
                if (closed)
                    *closed = true;
                break;
            }
            cproto_reader_added(&rd, (size_t)n);
            cproto_frame f;
            // One read can bring several frames or part of one. The loop takes each whole frame,
            // and the reader keeps the rest for the next read.
            while (cproto_reader_take(&rd, &f) == 1) {
                types.push_back(f.type);
                if (f.type == CP_INFO && info)
                    cproto_info_read(&f, info);
                if (f.type == CP_BUSY && busy_pid) {
                    uint32_t uid;
                    cproto_busy_read(&f, &uid, busy_pid);
                }
            }
        }
        return types;
    }

    // A console attached: HELLO answered with HELLO and the snapshot.
    int attach()
    {
        // Nothing is read from fd here, so the HELLO and the snapshot stay queued for the test's
        // first frames() call. The checks are EXPECTs because an ASSERT cannot be used in a
        // function that returns a value.
        int fd = connect_to(sock());
        EXPECT_GE(fd, 0);
        put(fd, hello(CP_WANT_ATTACH));
        for (int i = 0; i < 100 && !console_server_attached(); i++)
            serve(10);
        EXPECT_TRUE(console_server_attached());
        return fd;
    }
};

TEST_F(ConsoleServer, TheDirectoryIsMadeOwnerOnlyAndOneOpenToOthersIsRefused)
{
    ASSERT_EQ(console_server_listen(), 1);
    struct stat st;
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(lstat(sock().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    console_close();
    EXPECT_NE(lstat(sock().c_str(), &st), 0) << "the socket goes with the door";

    // A directory with the right owner and mode, so the link to it can be refused for one reason:
    // being a link.
    std::string target = base + "/real";
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    // The cases run in order on the same path, each starting from what the one before left: the
    // directory made above is opened up three times, then removed for the link, and the link is
    // removed for the file. The rmdir works because no socket is left inside.
    struct {
        const char *what;
        std::function<void()> make;
        console_dir_state state;
    } cases[] = {
        {"open to the group", [&] { chmod(dir.c_str(), 0750); }, CONSOLE_DIR_OPEN},
        {"open to all", [&] { chmod(dir.c_str(), 0777); }, CONSOLE_DIR_OPEN},
        {"sticky and open, as /tmp", [&] { chmod(dir.c_str(), 01777); }, CONSOLE_DIR_OPEN},
        {"a link to a good directory",
         [&] {
             rmdir(dir.c_str());
             (void)!symlink(target.c_str(), dir.c_str());
         },
         CONSOLE_DIR_NOT_DIR},
        {"a file",
         [&] {
             // Removes the link and not its target; without this, open would follow the link to a
             // directory and make no file.
             unlink(dir.c_str());
             close(open(dir.c_str(), O_CREAT | O_WRONLY, 0600));
         },
         CONSOLE_DIR_NOT_DIR},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        struct stat before;
        ASSERT_EQ(lstat(dir.c_str(), &before), 0);
        // The 1 lets the check make a missing directory, but one that exists with the wrong mode
        // must be reported and not repaired, which the comparison of modes below confirms.
        EXPECT_EQ(console_dir_check(dir.c_str(), 1), c.state);
        EXPECT_EQ(console_server_listen(), 0);
        EXPECT_FALSE(console_server_listening());
        struct stat after;
        ASSERT_EQ(lstat(dir.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode) << "the sysop's directory is left as it was";
        // In the link's case this path leads into the target, so it also shows that no socket was
        // made there.
        EXPECT_NE(lstat(sock().c_str(), &st), 0);
    }
}

// The door refuses another user's directory, root's door too, and says why
// on a standard error that is a BBS's log (a file here).
TEST_F(ConsoleServer, ADirectoryOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a directory to another user needs root";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
    EXPECT_EQ(console_dir_check(dir.c_str(), 1), CONSOLE_DIR_NOT_OWNED);
    std::string err_path = base + "/stderr";
    fflush(stderr);
    int saved = dup(2);
    int err = open(err_path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    dup2(err, 2);
    close(err);
    EXPECT_EQ(console_server_listen(), 0);
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    char said[512] = "";
    int in = open(err_path.c_str(), O_RDONLY);
    (void)!read(in, said, sizeof said - 1);
    close(in);
    EXPECT_NE(strstr(said, ("the console directory " + dir + " belongs to another user").c_str()), nullptr)
        << said;
}

// Where a console client may go: its own user's directory; as root another
// user's too, but only one that ConsoleDir names; never one open to others
// or a link. The owner it reports is whom the client trusts to serve there.
TEST_F(ConsoleServer, AClientEntersItsOwnDirectoryAndRootAnotherUsersOnlyWhenNamed)
{
    std::string target = base + "/real";
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    struct {
        const char *what;
        bool named;        // ConsoleDir names it, else it is the default (XDG_RUNTIME_DIR/ostrel)
        bool other_owner;  // it belongs to uid 65534 (root only)
        mode_t mode;       // 0: a symbolic link to a good directory
        console_dir_state state;
    } cases[] = {
        {"its own, the default", false, false, 0700, CONSOLE_DIR_OK},
        {"its own, named", true, false, 0700, CONSOLE_DIR_OK},
        {"its own, open to the group", true, false, 0750, CONSOLE_DIR_OPEN},
        {"its own, a link", true, false, 0, CONSOLE_DIR_NOT_DIR},
        {"another user's, the default", false, true, 0700, CONSOLE_DIR_NOT_OWNED},
        {"another user's, named", true, true, 0700, CONSOLE_DIR_OK},
        {"another user's, named, open to others", true, true, 0777, CONSOLE_DIR_OPEN},
    };
    const char *xdg = getenv("XDG_RUNTIME_DIR");
    std::string saved_xdg = xdg ? xdg : "";
    setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.other_owner && geteuid() != 0) {
            std::cout << "[ SKIPPED  ] " << c.what << ": giving a directory to another user needs root\n";
            continue;
        }
        std::string path = c.named ? dir : base + "/ostrel";
        snprintf(console_dir_option, sizeof console_dir_option, "%s", c.named ? dir.c_str() : "");
        char got[512];
        ASSERT_EQ(console_dir_path(got, sizeof got), 0);
        ASSERT_EQ(path, got);
        if (c.mode == 0) {
            ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
        } else {
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
            ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        }
        uid_t want = c.other_owner ? 65534 : geteuid();
        if (c.other_owner) {
            ASSERT_EQ(chown(path.c_str(), want, want), 0);
        }
        uid_t owner = 12345;
        EXPECT_EQ(console_dir_check_client(path.c_str(), &owner), c.state);
        if (c.mode != 0) {
            EXPECT_EQ(owner, want);
        }
        ASSERT_EQ(c.mode == 0 ? unlink(path.c_str()) : rmdir(path.c_str()), 0);
    }
    if (xdg)
        setenv("XDG_RUNTIME_DIR", saved_xdg.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

// The client learns whom the door runs as from the connection itself.
TEST_F(ConsoleServer, TheServersUserIsTheKernelsRecordOfThePeer)
{
    ASSERT_EQ(console_server_listen(), 1);
    int fd = connect_to(sock());
    ASSERT_GE(fd, 0);
    uid_t uid = 12345;
    EXPECT_EQ(console_peer_uid(fd, &uid), 0);
    EXPECT_EQ(uid, geteuid());
    close(fd);
}

TEST_F(ConsoleServer, ASocketLeftBehindIsReplacedAndARunningNodesIsLeftAlone)
{
    // Called for its side effect as well: it makes the directory that the bind below needs.
    ASSERT_EQ(console_dir_check(dir.c_str(), 1), CONSOLE_DIR_OK);
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", sock().c_str());

    // A door that was killed: its socket is there, nobody listens on it.
    int gone = socket(AF_UNIX, SOCK_STREAM, 0);
    // bind makes the socket file and close does not remove it, so the path exists but a connect to
    // it is refused.
    ASSERT_EQ(bind(gone, (sockaddr *)&a, sizeof a), 0);
    close(gone);
    ASSERT_EQ(console_server_listen(), 1);
    int fd = connect_to(sock());
    EXPECT_GE(fd, 0) << "this door listens there now";
    close(fd);
    console_close();

    // A door that runs: it keeps its socket and this one goes without.
    int running = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(running, (sockaddr *)&a, sizeof a), 0);
    // This socket never accepts. A connect still completes from its queue, and that is enough for
    // it to count as a running node.
    ASSERT_EQ(listen(running, 4), 0);
    std::string err_path = base + "/stderr";
    // Descriptor 2 itself is pointed at a file, to catch the message however it is written. The
    // flushes on both sides of the swap keep earlier text out of the file and the message in it.
    fflush(stderr);
    int saved = dup(2);
    int err = open(err_path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    dup2(err, 2);
    close(err);
    EXPECT_EQ(console_server_listen(), 0);
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    char text[512] = {};
    int efd = open(err_path.c_str(), O_RDONLY);
    // One byte less than the zeroed buffer, so the text always ends in a NUL.
    ASSERT_EQ(read(efd, text, sizeof text - 1) > 0, true);
    close(efd);
    EXPECT_EQ(std::string(text),
              "Ostrel: node 3 is already running (its console socket " + sock() +
                  " answers); this door goes on without a console.\n");
    // This door did not get the socket, so its close must not remove the file; the connect that
    // follows would fail if it did.
    console_close();
    fd = connect_to(sock());
    EXPECT_GE(fd, 0) << "the running door's socket is still there";
    close(fd);
    close(running);
}

TEST_F(ConsoleServer, TheNodeTheBbsNamedNamesTheSocket)
{
    // Takes precedence over the od_node of 3 that SetUp left in place.
    console_node_option = 12;
    ASSERT_EQ(console_server_listen(), 1);
    struct stat st;
    EXPECT_EQ(lstat((dir + "/node12.sock").c_str(), &st), 0);
}

TEST_F(ConsoleServer, AnAttachedConsolesKeysAreATerminalsAndItsDetachLeavesTheStatusLine)
{
    ASSERT_EQ(console_server_listen(), 1);
    // Taken before a console attaches, to compare with the row after it has gone.
    std::string bottom = row_text(24);
    int fd = attach();
    EXPECT_TRUE(console_active());
    EXPECT_TRUE(console_remote());
    EXPECT_NE(row_text(24).find("^]=Detach"), std::string::npos) << row_text(24);
    std::vector<uint8_t> got = frames(fd, 200);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], CP_HELLO);
    EXPECT_EQ(got[1], CP_SNAPSHOT);

    // Up arrow, Alt-H, a plain key and F9, as the sysop's terminal sends them.
    put(fd, keys("\x1b[A\x1bh"));
    // A \x escape takes in every hex digit that follows it. It ends here because O is not one; a
    // letter from a to f in that place would become part of the number.
    put(fd, keys("x\x1bOP"));
    std::vector<uint16_t> words;
    // The keys may take several turns to arrive, so the words are gathered until there are four or
    // the turns run out.
    for (int i = 0; i < 100 && words.size() < 4; i++) {
        serve(10);
        while (console_key_waiting())
            words.push_back(console_get_key());
    }
    // The high byte is the scan code and the low byte the character: x is 0x2D with 0x78, while
    // the arrow, Alt-H and F9's neighbour in the list, 0x3B00, carry no character and end in 00.
    EXPECT_EQ(words, (std::vector<uint16_t>{0x4800, 0x2300, 0x2D78, 0x3B00}));

    // A change of the screen goes to it as the rows that changed.
    phys_gotoxy(1, 1);
    phys_cputs("Changed");
    console_refresh();
    got = frames(fd, 200);
    // The frames() call above emptied the socket, so this one frame comes from the refresh.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], CP_ROWS);

    close(fd);
    // The door learns of the close when it next looks at the descriptor, so it gets turns until it
    // has let the console go.
    for (int i = 0; i < 100 && console_server_attached(); i++) {
        serve(10);
        console_key_waiting();
    }
    EXPECT_FALSE(console_active());
    EXPECT_EQ(row_text(24), bottom) << "the status line as without a console";
    EXPECT_TRUE(console_server_listening()) << "and the door listens again";
    fd = attach();
    close(fd);
}

TEST_F(ConsoleServer, ASecondConsoleIsToldWhoHoldsTheNodeAndAListGetsTheInfo)
{
    ASSERT_EQ(console_server_listen(), 1);
    console_idle_hook = [] { return (int32_t)75; };
    int first = attach();
    // Empties the first console's socket of its HELLO and snapshot, so that the BYE is all that is
    // left to read at the end.
    frames(first, 100);

    int second = connect_to(sock());
    put(second, hello(CP_WANT_ATTACH));
    bool closed = false;
    uint32_t pid = 0;
    EXPECT_EQ(frames(second, 1000, &closed, nullptr, &pid), (std::vector<uint8_t>{CP_HELLO, CP_BUSY}));
    EXPECT_TRUE(closed);
    // The first console was opened by this same process, so the holder's pid is the test's own.
    EXPECT_EQ(pid, (uint32_t)getpid()) << "the holder's process";
    close(second);

    int list = connect_to(sock());
    put(list, hello(CP_WANT_INFO));
    cproto_info_data info = {};
    EXPECT_EQ(frames(list, 1000, &closed, &info), (std::vector<uint8_t>{CP_HELLO, CP_INFO}));
    EXPECT_TRUE(closed);
    // The node, the time left and the name are those of SetUp, and 75 is what the idle hook above
    // returns.
    EXPECT_EQ(info.node, 3);
    EXPECT_EQ(info.time_left, 42);
    EXPECT_EQ(info.idle_s, 75u);
    EXPECT_STREQ(info.name, "Ada Lovelace");
    close(list);

    EXPECT_TRUE(console_server_attached()) << "the first console still holds it";
    console_close();
    // The door has closed already, but bytes it sent before that can still be read; the end of
    // file comes after them.
    EXPECT_EQ(frames(first, 500, &closed), (std::vector<uint8_t>{CP_BYE})) << "told that the session ended";
    EXPECT_TRUE(closed);
    close(first);
}

// The supervision pass's look at the socket, for a door that prints without
// waiting: one call, which never waits, takes a connection whose HELLO is
// there, answers a list and attaches a console; with nothing there it does
// nothing.
TEST_F(ConsoleServer, OneServeWithoutWaitingAnswersAListAndAttachesAConsole)
{
    ASSERT_EQ(console_server_listen(), 1);
    console_server_serve();  // nobody there
    int list = connect_to(sock());
    put(list, hello(CP_WANT_INFO));
    console_server_serve();
    uint8_t buf[512];
    pollfd p = {list, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 0), 1) << "answered within the one call";
    ssize_t n = read(list, buf, sizeof buf);
    ASSERT_GT(n, 0);
    cproto_frame f;
    int used = cproto_parse(buf, (size_t)n, CPROTO_FROM_DOOR, &f);
    ASSERT_GT(used, 0);
    EXPECT_EQ(f.type, CP_HELLO);
    ASSERT_GT(cproto_parse(buf + used, (size_t)n - (size_t)used, CPROTO_FROM_DOOR, &f), 0);
    EXPECT_EQ(f.type, CP_INFO);
    cproto_info_data info = {};
    cproto_info_read(&f, &info);
    EXPECT_STREQ(info.name, "Ada Lovelace");
    close(list);

    int con = connect_to(sock());
    put(con, hello(CP_WANT_ATTACH));
    console_server_serve();
    EXPECT_TRUE(console_server_attached());
    close(con);
}

TEST_F(ConsoleServer, GarbageIsDroppedBeforeAndAfterTheHello)
{
    ASSERT_EQ(console_server_listen(), 1);
    struct {
        const char *what;
        std::vector<uint8_t> bytes;
    } ways[] = {
        {"no hello", {0x42, 0x00, 0x01}},
        {"a hello of another magic",
         [] {
             auto b = hello(CP_WANT_ATTACH);
             // Changes one bit and keeps the length, so the frame is refused for its content and
             // not for its size.
             b[5] ^= 1;
             return b;
         }()},
        {"keys before a hello", keys("x")},
        {"a frame the door sends", {CP_SHELL, 0, 0}},
    };
    for (auto &w : ways) {
        SCOPED_TRACE(w.what);
        int fd = connect_to(sock());
        put(fd, w.bytes);
        bool closed = false;
        // An empty list means that not even the door's own HELLO was sent.
        EXPECT_EQ(frames(fd, 1000, &closed), std::vector<uint8_t>{});
        EXPECT_TRUE(closed);
        EXPECT_FALSE(console_server_attached());
        close(fd);
    }
    // The same HELLO that attaches a console is an error once it is attached. Each pass starts
    // with a new attach(), which also shows that dropping the last console left the place free.
    for (auto garbage : {std::vector<uint8_t>{0xFF, 0xFF, 0xFF}, std::vector<uint8_t>{CP_KEYS, 0, 0},
                         hello(CP_WANT_ATTACH), std::vector<uint8_t>{CP_INFO, 9, 0}}) {
        int fd = attach();
        put(fd, garbage);
        for (int i = 0; i < 100 && console_server_attached(); i++) {
            serve(10);
            console_key_waiting();
        }
        EXPECT_FALSE(console_server_attached());
        close(fd);
    }
}

TEST_F(ConsoleServer, AConsoleThatNeverReadsIsDroppedAndTheDoorNeverWaitsForIt)
{
    ASSERT_EQ(console_server_listen(), 1);
    int fd = attach();
    auto start = std::chrono::steady_clock::now();
    // Declared outside the loop so the failure message can show it. The limit of 2000 ends the
    // test if the console is never dropped.
    int refreshes = 0;
    // Every row changes each time: 4 KiB a refresh, never read.
    for (; refreshes < 2000 && console_server_attached(); refreshes++) {
        phys_gotoxy(1, 1);
        // Both texts are 36 characters long and differ in every column, so each line written
        // replaces the other text completely.
        for (int r = 0; r < 23; r++)
            phys_cputs(refreshes % 2 ? "abcdefghijklmnopqrstuvwxyz0123456789\r\n"
                                     : "ABCDEFGHIJKLMNOPQRSTUVWXYZ)!@#$%^&*(\r\n");
        console_refresh();
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(console_server_attached()) << refreshes << " refreshes";
    // This thread would also have to do the reading, so a refresh that blocked on a full socket
    // would never return.
    EXPECT_LT(secs, 2.0) << "no refresh waited for the console";
    EXPECT_TRUE(console_server_listening());
    close(fd);

    // And one that stops reading is taken over by the next that asks.
    fd = attach();
    usleep(1100 * 1000);
    int next = attach();
    EXPECT_TRUE(console_server_attached());
    close(fd);
    close(next);
}

// The peer check: a client of another user that passes the directory's and
// the socket's modes (it keeps root's right to) is closed unanswered.
TEST_F(ConsoleServer, AnotherUsersConnectionIsClosedUnanswered)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a client of another user needs root to start it";
    ASSERT_EQ(console_server_listen(), 1);
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    std::string path = sock();
    pid_t pid = fork();
    if (pid == 0) {
        close(pipefd[0]);
        char r = 'E';
        __user_cap_header_struct hdr = {_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        data[0].effective = data[0].permitted = 1u << CAP_DAC_OVERRIDE;
        if (prctl(PR_SET_KEEPCAPS, 1) == 0 && setresgid(65534, 65534, 65534) == 0 &&
            setresuid(65534, 65534, 65534) == 0 && syscall(SYS_capset, &hdr, data) == 0) {
            int fd = connect_to(path);
            r = 'N';
            if (fd >= 0) {
                std::vector<uint8_t> h = hello(CP_WANT_ATTACH);
                (void)!send(fd, h.data(), h.size(), MSG_NOSIGNAL);  // the door may have closed it already
                char buf[64];
                pollfd p = {fd, POLLIN, 0};
                // Closed: the end of the stream, or a reset when the door
                // closed it with the hello still unread.
                ssize_t got = poll(&p, 1, 3000) == 1 ? read(fd, buf, sizeof buf) : 1;
                r = got == 0 || (got < 0 && errno == ECONNRESET) ? 'C' : 'O';
            }
        }
        (void)!write(pipefd[1], &r, 1);
        _exit(0);
    }
    close(pipefd[1]);
    char r = 0;
    for (int i = 0; i < 400; i++) {
        serve(10);
        pollfd p = {pipefd[0], POLLIN, 0};
        if (poll(&p, 1, 0) == 1) {
            (void)!read(pipefd[0], &r, 1);
            break;
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(pipefd[0]);
    EXPECT_TRUE(WIFEXITED(status));
    if (r == 'E')
        GTEST_SKIP() << "this system lets no process change user and keep a right";
    EXPECT_EQ(r, 'C') << "closed without a word";
    EXPECT_FALSE(console_server_attached());
}

TEST_F(ConsoleServer, OnlyARemoteSessionWithoutATerminalListens)
{
    // The test's standard input is no terminal: a remote session listens.
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))
        GTEST_SKIP() << "run with a terminal";
    EXPECT_EQ(console_open(), 0);
    EXPECT_TRUE(console_server_listening());
    console_close();
    EXPECT_FALSE(console_server_listening());

    od_control.baud = 0;  // a local session has no caller to watch
    console_open();
    EXPECT_FALSE(console_server_listening());
    // Remote again, so the environment variable is the one thing left that can keep the door from
    // listening.
    od_control.baud = 38400;
    setenv("OSTREL_CONSOLE", "off", 1);
    console_open();
    EXPECT_FALSE(console_server_listening());
    // The environment belongs to the whole test program and would turn the console off in later
    // tests.
    unsetenv("OSTREL_CONSOLE");
}

}  // namespace
