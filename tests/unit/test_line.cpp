// The line over standard input and output, run on a socket pair (which the
// door takes as a socket on standard input, here raw) or a pseudo-terminal
// put in place of descriptors 0 and 1: buffered output,
// input through the wait, carrier lost at end of file or a hang-up signal,
// raw mode and its restoring, the descriptors' flags put back as the BBS gave
// them, the hang-up pointing the descriptors at /dev/null, and signals held
// until their handlers are in.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/kit/input.h"
#include "platform/kernel_hook.h"
#include "platform/line/line.h"
#include "platform/os/os.h"
#include "platform/os/signals.h"
#include "platform/wait.h"
#include "session/od_control.h"
#include "test_clock_poll.h"
#include "test_pty.h"

namespace
{

class StdioLine : public ::testing::Test
{
protected:
    test_stdio_lent stdio;  // descriptors 0 and 1 are the caller's line
    int peer = -1;          // the caller's end

    void SetUp() override
    {
        od_kernel_hook = nullptr;
        od_control = od_control_t{};
        od_control.baud = 19200;
        unsetenv("OSTREL_LINE");
        // A socket on standard input is the socket line; raw here, so that
        // the caller's side reads the door's own bytes and no telnet offer.
        line_option_telnet = LINE_TELNET_OFF;
    }
    void TearDown() override
    {
        _com_close();
        line_attach(nullptr);
        if (peer >= 0)
            close(peer);
        od_kernel_hook = nullptr;
        line_option_telnet = LINE_TELNET_AUTO;
    }
    // Puts one end of a socket pair on descriptors 0 and 1 and opens the line.
    void open_socket_line()
    {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        dup2(sv[0], 0);
        dup2(sv[0], 1);
        close(sv[0]);
        peer = sv[1];
        ASSERT_EQ(_com_ini(), LINE_OK);
        ASSERT_TRUE(line_uses_stdio());
    }
    // What the caller has received so far, without waiting.
    std::string received()
    {
        std::string got;
        char buf[4096];
        ssize_t n;
        while ((n = recv(peer, buf, sizeof buf, MSG_DONTWAIT)) > 0)
            got.append(buf, (size_t)n);
        return got;
    }
    static bool is_dev_null(int fd)
    {
        struct stat a, b;
        return fstat(fd, &a) == 0 && stat("/dev/null", &b) == 0 && a.st_rdev == b.st_rdev &&
            S_ISCHR(a.st_mode);
    }
};

TEST_F(StdioLine, LocalSessionOpensNothing)
{
    od_control.baud = 0;
    EXPECT_EQ(_com_ini(), LINE_OK);
    EXPECT_FALSE(line_is_open());
    EXPECT_EQ(line_poll_fd(), -1);
    line_send("x", 1);  // goes nowhere
}

TEST_F(StdioLine, OutputIsBufferedUntilFlushed)
{
    open_socket_line();
    for (char c : std::string("one byte at a time"))
        line_send(&c, 1);
    EXPECT_EQ(received(), "");
    line_flush();
    EXPECT_EQ(received(), "one byte at a time");

    // the wait flushes before it blocks
    line_send("prompt: ", 8);
    wait_for_event(0);
    EXPECT_EQ(received(), "prompt: ");

    // dropped output never reaches the caller
    line_send("skipped", 7);
    line_discard_output();
    line_flush();
    EXPECT_EQ(received(), "");

    // more than the buffer holds goes out whole
    std::string big(100000, 'b');
    std::string got;
    line_send(big.data(), big.size());
    line_flush();
    while (got.size() < big.size()) {
        pollfd p = {peer, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 5000), 1);
        got += received();
    }
    EXPECT_EQ(got, big);
}

TEST_F(StdioLine, StandardOutputHoldsAScreenfulWhateverTheTransmitBufferSetting)
{
    od_control.od_com_tx_buf = 0;  // 1024 for a serial device
    open_socket_line();
    std::string screen(16384, 's');
    line_send(screen.data(), screen.size());
    EXPECT_EQ(received(), "");  // one write for it, not sixteen
    line_flush();
    std::string got;
    while (got.size() < screen.size()) {
        pollfd p = {peer, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 5000), 1);
        got += received();
    }
    EXPECT_EQ(got, screen);
}

// A line that counts how often it is asked for carrier and read.
int carrier_asks, reads;
int counted_write(const void *, size_t n)
{
    return (int)n;
}
int counted_read(void *, size_t)
{
    reads++;
    return 0;
}
os_handle counted_poll_fd(void)
{
    return -1;
}
int counted_carrier(void)
{
    carrier_asks++;
    return 1;
}
void counted_dtr(int)
{
}
void counted_drain(uint32_t)
{
}
void counted_close(void)
{
}
const line_backend counted_line = {"counted",       counted_write, counted_read,  counted_poll_fd,
                                   counted_carrier, counted_dtr,   counted_drain, counted_close};

TEST_F(StdioLine, ABusyDoorAsksTheLineEvery20msUnlessTheWaitSawInput)
{
    test_hand_ms = 1000000;
    os_set_clock(&test_hand_clock);
    carrier_asks = reads = 0;
    line_attach(&counted_line);
    EXPECT_TRUE(_com_carrier());  // a new line is looked at at once
    EXPECT_EQ(carrier_asks, 1);
    EXPECT_EQ(reads, 1);
    for (int i = 0; i < 5000; i++) {
        EXPECT_TRUE(_com_carrier());
        EXPECT_EQ(_com_inbound(), 0);
    }
    EXPECT_EQ(carrier_asks, 1);  // however many calls: no system call
    EXPECT_EQ(reads, 1);

    // Time is what the supervision pass last read (it reads the clock once,
    // at its start); the line asks for no reading of its own.
    test_hand_ms += 19;
    os_now();
    _com_inbound();
    EXPECT_EQ(reads, 1);
    test_hand_ms += 1;
    _com_inbound();
    EXPECT_EQ(reads, 1);  // the clock was not read again
    os_now();
    _com_inbound();  // 20 ms since the last look
    EXPECT_EQ(carrier_asks, 2);
    EXPECT_EQ(reads, 2);

    line_input_ready();  // the wait saw the line readable
    _com_carrier();
    EXPECT_EQ(carrier_asks, 3);
    _com_carrier();
    EXPECT_EQ(carrier_asks, 3);
    line_attach(nullptr);
    os_set_clock(nullptr);
}

TEST_F(StdioLine, InputComesThroughTheWait)
{
    open_socket_line();
    EXPECT_EQ(_com_inbound(), 0);
    ASSERT_EQ(write(peer, "ab", 2), 2);
    wait_for_event(5000);
    EXPECT_EQ(_com_inbound(), 2);
    EXPECT_EQ(_com_getchar(), 'a');
    EXPECT_EQ(_com_getchar(), 'b');
    EXPECT_EQ(_com_getchar(), -1);

    // a busy door that never waits still sees the caller's bytes, on time:
    // its passes read the clock
    ASSERT_EQ(write(peer, "c", 1), 1);
    int n = 0;
    for (int64_t until = os_mono_ms() + 2000; n == 0 && os_mono_ms() < until;)
        n = _com_inbound();
    EXPECT_EQ(n, 1);
    EXPECT_EQ(_com_getchar(), 'c');
    EXPECT_TRUE(_com_carrier());
}

int passes;
struct ended {
};
// The supervision's carrier and input steps: the session ends when the
// caller is gone, else the caller's bytes go into the input buffer.
int64_t end_without_carrier(void)
{
    passes++;
    if (!_com_carrier())
        throw ended{};
    while (_com_inbound() > 0)
        add_to_buffer((uint8_t)_com_getchar(), 0);
    return 0;
}

TEST_F(StdioLine, ClosedInputEndsTheWaitInsteadOfSpinning)
{
    open_socket_line();
    ASSERT_EQ(write(peer, "k", 1), 1);
    shutdown(peer, SHUT_WR);  // the caller hangs up after one key
    od_kernel_hook = end_without_carrier;
    passes = 0;
    EXPECT_EQ(od_get_key(1), 'k');  // the key sent before the hang-up is taken
    EXPECT_THROW(od_get_key(1), ended);
    EXPECT_LE(passes, 5);
    EXPECT_EQ(line_poll_fd(), -1);  // out of the poll set
}

TEST_F(StdioLine, CallerGoneMidOutputIsLostCarrier)
{
    open_socket_line();
    close(peer);
    peer = -1;
    line_send("hello", 5);
    wait_for_event(-1);  // EPIPE on its flush, not SIGPIPE; and no wait after it
    EXPECT_FALSE(_com_carrier());
    EXPECT_EQ(line_output_pending(), 0);
}

TEST_F(StdioLine, HangupSignalMarksTheLineLost)
{
    open_socket_line();
    signals_install();
    raise(SIGHUP);
    EXPECT_TRUE(signals_pending());
    EXPECT_TRUE(signals_hangup_seen());
    wait_for_event(5000);  // the self-pipe wakes the wait
    EXPECT_EQ(signals_take(), SIGHUP);
    EXPECT_EQ(signals_take(), 0);
    EXPECT_FALSE(_com_carrier());
}

TEST_F(StdioLine, EndingSignalsComeOneAtATime)
{
    signals_install();
    raise(SIGTERM);
    raise(SIGINT);
    EXPECT_EQ(signals_take(), SIGTERM);
    EXPECT_EQ(signals_take(), SIGINT);
    EXPECT_EQ(signals_take(), 0);
}

TEST_F(StdioLine, HangUpPointsDescriptorsAtDevNull)
{
    open_socket_line();
    _com_dtr(0);
    EXPECT_TRUE(is_dev_null(0));
    EXPECT_TRUE(is_dev_null(1));
    EXPECT_FALSE(_com_carrier());
    char b;
    EXPECT_EQ(recv(peer, &b, 1, MSG_DONTWAIT), 0);  // the caller's side sees the end
}

TEST_F(StdioLine, TerminalIsRawForTheSessionAndRestoredAtClose)
{
    test_pty pty;
    ASSERT_TRUE(pty.ok());
    int master = pty.master, slave = pty.slave;
    termios before;
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_TRUE(before.c_lflag & ECHO);
    dup2(slave, 0);
    dup2(slave, 1);
    ASSERT_EQ(_com_ini(), LINE_OK);

    termios raw;
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON | ISIG));
    EXPECT_FALSE(raw.c_oflag & OPOST);
    EXPECT_FALSE(raw.c_iflag & ICRNL);

    // Ctrl-C and a bare CR arrive as bytes, not a signal or a line feed
    ASSERT_EQ(write(master, "\x03\r", 2), 2);
    wait_for_event(5000);
    int n = 0;
    for (int i = 0; i < 1000 && n < 2; i++)
        n = _com_inbound();
    EXPECT_EQ(_com_getchar(), 3);
    EXPECT_EQ(_com_getchar(), '\r');

    line_send("\n", 1);
    line_flush();
    char out[8];
    EXPECT_EQ(read(master, out, sizeof out), 1);  // no CR added

    _com_close();
    termios after;
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_TRUE(is_dev_null(0));
}

// Whether a blocking read of fd waits for the byte that far writes 50 ms
// later: a descriptor left non-blocking fails at once with EAGAIN instead.
bool blocking_read_waits(int fd, int far)
{
    std::thread writer([far] {
        usleep(50000);
        EXPECT_EQ(write(far, "x\n", 2), 2);
    });
    char b[8];
    ssize_t n = read(fd, b, sizeof b);
    writer.join();
    return n > 0 && b[0] == 'x';
}

TEST_F(StdioLine, TheBbsOpenFilesFlagsAreNeverChangedAndEveryEndLeavesThemAsTheyWere)
{
    // A BBS opens the caller's pty once and hands it on as 0 and 1: one open
    // file. Another hands on two open files, one already non-blocking, or
    // two pipes. The line reads and writes without waiting through open files
    // of its own, so the BBS's flags stay as they were throughout, even when
    // the door is killed and nothing can put anything back; the terminal's
    // settings, the device's, come back at every end but a kill. The test's
    // own descriptors, like the BBS's, are the same open files.
    enum { pty_one_file, pty_two_files, pipes };
    const char *const kind_name[] = {"a pty, one open file", "a pty, two open files", "two pipes"};
    enum end_by { by_close, by_hang_up, by_exit, by_kill };
    const char *const end_name[] = {"close", "hang-up", "process end", "SIGKILL"};
    for (int kind : {pty_one_file, pty_two_files, pipes}) {
        for (end_by end : {by_close, by_hang_up, by_exit, by_kill}) {
            SCOPED_TRACE(std::string(kind_name[kind]) + ", " + end_name[end]);
            test_pty pty;
            ASSERT_TRUE(pty.ok());
            int in = pty.slave, out = -1, far_in = pty.master, far_out = -1;
            int in_pipe[2], out_pipe[2];
            if (kind == pty_one_file)
                out = dup(in);
            else if (kind == pty_two_files)
                out = pty.reopen(O_RDWR | O_NONBLOCK);
            else {
                ASSERT_EQ(pipe(in_pipe), 0);
                ASSERT_EQ(pipe(out_pipe), 0);
                in = in_pipe[0], far_in = in_pipe[1];
                out = out_pipe[1], far_out = out_pipe[0];
            }
            ASSERT_GE(out, 0);
            int in_flags = fcntl(in, F_GETFL), out_flags = fcntl(out, F_GETFL);
            termios tio;
            bool tty = tcgetattr(in, &tio) == 0;
            dup2(in, 0);
            dup2(out, 1);
            if (end == by_exit || end == by_kill) {
                fflush(nullptr);
                pid_t pid = fork();
                ASSERT_GE(pid, 0);
                if (pid == 0) {
                    if (_com_ini() != LINE_OK || fcntl(0, F_GETFL) != in_flags || _com_getchar() != -1)
                        _exit(2);
                    line_send("menu", 4);
                    line_flush();
                    if (end == by_kill)
                        raise(SIGKILL);
                    exit(0);  // the line is still open
                }
                int status = 0;
                ASSERT_EQ(waitpid(pid, &status, 0), pid);
                if (end == by_kill) {
                    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
                } else {
                    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                }
            } else {
                ASSERT_EQ(_com_ini(), LINE_OK);
                EXPECT_EQ(fcntl(in, F_GETFL), in_flags);
                EXPECT_EQ(fcntl(out, F_GETFL), out_flags);
                EXPECT_EQ(_com_getchar(), -1) << "the line's read does not wait";
                EXPECT_EQ(fcntl(line_poll_fd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
                line_send("menu", 4);
                line_flush();
                if (end == by_hang_up)
                    _com_dtr(0);
                _com_close();
                EXPECT_TRUE(is_dev_null(0));
            }
            char shown[16] = {};
            EXPECT_GT(read(far_out >= 0 ? far_out : far_in, shown, sizeof shown - 1), 0);
            EXPECT_STREQ(shown, "menu");
            EXPECT_EQ(fcntl(in, F_GETFL), in_flags);
            EXPECT_EQ(fcntl(out, F_GETFL), out_flags);
            if (tty && end != by_kill) {
                termios after;
                ASSERT_EQ(tcgetattr(in, &after), 0);
                EXPECT_EQ(after.c_lflag, tio.c_lflag);
                EXPECT_EQ(after.c_iflag, tio.c_iflag);
                EXPECT_EQ(after.c_oflag, tio.c_oflag);
            }
            if (!(in_flags & O_NONBLOCK)) {
                EXPECT_TRUE(blocking_read_waits(in, far_in)) << strerror(errno);
            }
            close(out);
            if (kind == pipes) {
                close(in);
                close(far_in);
                close(far_out);
            }
        }
    }
}

TEST_F(StdioLine, WhereNoOpenFileOfItsOwnCanBeHadTheBbssFlagIsSetAndPutBack)
{
    // A terminal taken exclusively cannot be opened again (by any user but
    // the superuser, so a child of a superuser's test becomes another): the
    // line sets O_NONBLOCK on the BBS's open file, the one way left, and
    // puts it back at close.
    test_pty pty;
    ASSERT_TRUE(pty.ok());
    int flags = fcntl(pty.slave, F_GETFL);
    ASSERT_FALSE(flags & O_NONBLOCK);
    ASSERT_EQ(ioctl(pty.slave, TIOCEXCL), 0);
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(pty.slave, 0);
        dup2(pty.slave, 1);
        if (getuid() == 0 && setuid(65534) != 0)
            _exit(3);
        if (_com_ini() != LINE_OK || !(fcntl(pty.slave, F_GETFL) & O_NONBLOCK) || _com_getchar() != -1)
            _exit(2);
        _com_close();
        _exit(fcntl(pty.slave, F_GETFL) == flags ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "no other user to be";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(fcntl(pty.slave, F_GETFL), flags);
}

TEST(HeldSignals, ASignalBeforeTheHandlersWaitsForThemAndTheirInstallReleasesIt)
{
    // As the program's entry holds them: a hang-up and an end sent before the
    // handlers are in neither kill the process nor are lost.
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signals_hold();
        raise(SIGHUP);
        raise(SIGTERM);
        signals_install();
        int first = signals_take(), second = signals_take();
        sigset_t now;
        sigprocmask(SIG_SETMASK, nullptr, &now);
        bool held = sigismember(&now, SIGHUP) || sigismember(&now, SIGTERM) || sigismember(&now, SIGINT) ||
            sigismember(&now, SIGQUIT);
        _exit(first == SIGTERM && second == SIGHUP && signals_hangup_seen() && !held ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(StdioLine, LineChoiceFromEnvironment)
{
    setenv("OSTREL_LINE", "stdio", 1);
    EXPECT_TRUE(line_uses_stdio());
    setenv("OSTREL_LINE", "serial", 1);
    EXPECT_FALSE(line_uses_stdio());
    unsetenv("OSTREL_LINE");
    EXPECT_TRUE(line_uses_stdio());
    od_control.baud = 0;
    EXPECT_FALSE(line_uses_stdio());
}

}  // namespace
