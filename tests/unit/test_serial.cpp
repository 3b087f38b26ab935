// The serial device line on a pseudo-terminal: how it is opened (raw 8N1,
// flow control, modem control, no hang-up on close, the nearest speed), bytes
// both ways, carrier until the other side closes, and the two critical errors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/line/line.h"
#include "test_pty.h"

namespace
{

class serial_test : public ::testing::Test
{
protected:
    test_pty pty;  // the slave is the modem's device
    const char *path = pty.name;

    void SetUp() override { ASSERT_TRUE(pty.ok()); }

    void TearDown() override { line_serial.close(); }

    termios settings()
    {
        termios t{};
        EXPECT_EQ(tcgetattr(pty.slave, &t), 0);
        return t;
    }
};

TEST_F(serial_test, opens_raw_8n1_with_flow_control_and_modem_control_without_hang_up_on_close)
{
    ASSERT_EQ(line_serial_open(path, 0, 38400), LINE_OK);
    termios t = settings();
    EXPECT_EQ(t.c_cflag & CSIZE, (tcflag_t)CS8);
    EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB | CLOCAL | HUPCL));
    EXPECT_TRUE(t.c_cflag & CRTSCTS);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_FALSE(t.c_iflag & (ICRNL | IXON));
}

TEST_F(serial_test, closing_puts_the_devices_own_settings_back_but_never_hang_up_on_close)
{
    termios own = settings();
    cfsetispeed(&own, B9600);
    cfsetospeed(&own, B9600);
    own.c_cflag |= HUPCL;
    own.c_lflag |= ECHO | ICANON;
    ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &own), 0);
    ASSERT_EQ(line_serial_open(path, 0, 38400), LINE_OK);
    EXPECT_EQ(cfgetospeed(&(own = settings())), (speed_t)B38400);
    line_serial.close();
    termios back = settings();
    EXPECT_EQ(cfgetospeed(&back), (speed_t)B9600);
    EXPECT_TRUE(back.c_lflag & ECHO);
    EXPECT_TRUE(back.c_lflag & ICANON);
    EXPECT_FALSE(back.c_cflag & HUPCL);  // else the close itself would drop a caller who quit
}

// In a session of its own with no controlling terminal, opens the device as
// the door does; 0 when the device did not become the controlling terminal
// and its descriptor is closed on exec.
int open_in_new_session(const char *dev)
{
    if (setsid() < 0)
        return 1;
    if (line_serial_open(dev, 0, 2400) != LINE_OK)
        return 2;
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
    if (tty >= 0)
        return 3;  // the modem's line became the door's terminal: its hang-up would kill the door
    int flags = fcntl(line_serial.poll_fd(), F_GETFD);
    if (flags < 0 || !(flags & FD_CLOEXEC))
        return 4;  // the sysop's shell would inherit the caller's line
    return 0;
}

TEST_F(serial_test, the_device_never_becomes_the_controlling_terminal_nor_passes_to_the_shell)
{
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        _exit(open_in_new_session(path));
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
}

TEST_F(serial_test, takes_the_nearest_speed)
{
    struct row {
        uint32_t bps;
        speed_t want;
    } rows[] = {
        {300, B300},       {2400, B2400},   {14400, B19200},  // a tie goes to the faster
        {16800, B19200},   {28800, B38400}, {33600, B38400},         {56000, B57600},
        {115200, B115200}, {1, B50},        {4294967295u, B4000000},
    };
    for (const row &r : rows) {
        ASSERT_EQ(line_serial_open(path, 0, r.bps), LINE_OK) << r.bps;
        termios t = settings();
        EXPECT_EQ(cfgetospeed(&t), r.want) << r.bps;
        EXPECT_EQ(cfgetispeed(&t), r.want) << r.bps;
        line_serial.close();
    }
}

TEST_F(serial_test, carries_bytes_both_ways_and_loses_carrier_when_the_other_side_closes)
{
    ASSERT_EQ(line_serial_open(path, 0, 2400), LINE_OK);
    EXPECT_EQ(line_serial.write("hello\r\n", 7), 7);
    char buf[32];
    ssize_t n = read(pty.master, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "hello\r\n");  // no CR LF translation

    EXPECT_EQ(line_serial.read(buf, sizeof buf), 0);  // nothing waiting: no block
    ASSERT_EQ(write(pty.master, "ab\r", 3), 3);
    usleep(20000);
    EXPECT_EQ(line_serial.read(buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), "ab\r");

    EXPECT_TRUE(line_serial.carrier());
    EXPECT_GE(line_serial.poll_fd(), 0);
    pty.hang_up();
    EXPECT_EQ(line_serial.read(buf, sizeof buf), -1);
    EXPECT_FALSE(line_serial.carrier());
    EXPECT_EQ(line_serial.poll_fd(), -1);
}

TEST_F(serial_test, dropping_dtr_on_a_device_without_modem_lines_ends_its_carrier)
{
    ASSERT_EQ(line_serial_open(path, 0, 9600), LINE_OK);
    line_serial.drain(5);
    EXPECT_TRUE(line_serial.carrier());
    line_serial.dtr(0);
    EXPECT_FALSE(line_serial.carrier());
    line_serial.dtr(1);
    line_serial.close();
    // A new open starts with carrier again.
    ASSERT_EQ(line_serial_open(path, 0, 9600), LINE_OK);
    EXPECT_TRUE(line_serial.carrier());
}

TEST(serial_errors, no_device_for_the_port_and_a_path_that_is_no_terminal)
{
    char dir[] = "/tmp/ostrel-serial-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/plain";
    FILE *f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    struct row {
        const char *dev;
        int port;
        int want;
    } rows[] = {
        {"serial", -1, LINE_NO_PORT},
        {nullptr, 200, LINE_NO_PORT},     // /dev/ttyS200 does not exist
        {file.c_str(), 0, LINE_NO_UART},  // a plain file
        {dir, 0, LINE_NO_UART},           // a directory
        {"/nonexistent/ttyUSB9", 0, LINE_NO_UART},
        {"/dev/null", 0, LINE_NO_UART},  // a device that is not a terminal
    };
    for (const row &r : rows)
        EXPECT_EQ(line_serial_open(r.dev, r.port, 2400), r.want)
            << (r.dev ? r.dev : "(null)") << " " << r.port;
    unlink(file.c_str());
    rmdir(dir);
}

}  // namespace
