// The line over a serial device (a modem): COM n as /dev/ttyS<n-1>, or a
// device path. Opened raw, 8N1, at the nearest speed termios has, with
// hardware flow control and modem control (not CLOCAL), non-blocking so the
// open does not wait for carrier, and without HUPCL so a close leaves DTR up.
// Carrier is DCD; a device without modem lines (a pseudo-terminal) has
// carrier until it is closed or hung up. The buffering is line.cpp's.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/line/line.h"
#include "platform/os/os.h"
#include "platform/os/signals.h"

static int ser_fd = -1;
static termios ser_saved;
static int ser_saved_ok;
static int ser_modem;  // the device reports its modem lines (TIOCMGET works)
static int ser_gone;   // end of file, EIO, or DTR dropped on a device without modem lines

struct serial_speed {
    uint32_t bps;
    speed_t code;
};

static const serial_speed serial_speeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// The termios speed nearest to bps; on a tie the faster, as a modem's DTE
// side is normally set at or above the connection's speed.
static speed_t serial_nearest(uint32_t bps)
{
    const serial_speed *best = &serial_speeds[0];
    uint32_t best_diff = UINT32_MAX;
    for (const serial_speed &s : serial_speeds) {
        uint32_t diff = s.bps > bps ? s.bps - bps : bps - s.bps;
        if (diff <= best_diff) {
            best = &s;
            best_diff = diff;
        }
    }
    return best->code;
}

int line_serial_open(const char *dev, int port, uint32_t baud)
{
    char name[32];
    const char *path = dev;
    if (!dev || !*dev || strcmp(dev, "serial") == 0) {
        struct stat st;
        if (port < 0 || port > 255)
            return LINE_NO_PORT;
        snprintf(name, sizeof name, "/dev/ttyS%d", port);
        if (stat(name, &st) != 0)
            return LINE_NO_PORT;
        path = name;
    }
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return LINE_NO_UART;
    termios tio;
    if (!isatty(fd) || tcgetattr(fd, &tio) != 0) {
        close(fd);
        return LINE_NO_UART;
    }
    ser_saved = tio;
    ser_saved_ok = 1;
    cfmakeraw(&tio);
    tio.c_cflag &= ~(tcflag_t)(CSIZE | PARENB | CSTOPB | CLOCAL | HUPCL);
    tio.c_cflag |= CS8 | CREAD | CRTSCTS;
    tio.c_iflag &= ~(tcflag_t)(IXON | IXOFF | IXANY);
    // One byte wakes a read; with O_NONBLOCK an empty read is EAGAIN, so a
    // read of 0 means end of file (the modem hung up).
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    speed_t sp = serial_nearest(baud);
    cfsetispeed(&tio, sp);
    cfsetospeed(&tio, sp);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        close(fd);
        ser_saved_ok = 0;
        return LINE_NO_UART;
    }
    int lines;
    ser_modem = ioctl(fd, TIOCMGET, &lines) == 0;
    ser_gone = 0;
    ser_fd = fd;
    return LINE_OK;
}

static int serial_write(const void *buf, size_t n)
{
    if (ser_fd < 0 || ser_gone)
        return -1;
    ssize_t w = write(ser_fd, buf, n);
    if (w >= 0)
        return (int)w;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return 0;
    ser_gone = 1;
    return -1;
}

static int serial_read(void *buf, size_t n)
{
    if (ser_fd < 0 || ser_gone)
        return -1;
    ssize_t r = read(ser_fd, buf, n);
    if (r > 0)
        return (int)r;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return 0;
    ser_gone = 1;
    return -1;
}

static os_handle serial_poll_fd(void)
{
    return ser_gone ? -1 : ser_fd;
}

static int serial_carrier(void)
{
    if (ser_fd < 0 || ser_gone)
        return 0;
    if (!ser_modem)
        return 1;
    int lines = 0;
    if (ioctl(ser_fd, TIOCMGET, &lines) != 0)
        return 0;
    return (lines & TIOCM_CD) != 0;
}

static void serial_dtr(int on)
{
    if (ser_fd < 0)
        return;
    if (!ser_modem) {
        // No DTR to drop: lowering it ends the connection as a hang-up would.
        if (!on)
            ser_gone = 1;
        return;
    }
    int bit = TIOCM_DTR;
    ioctl(ser_fd, on ? TIOCMBIS : TIOCMBIC, &bit);
}

// Waits for the device's output queue to empty, max_ticks at most. A
// recorded signal ends the wait, as it ends a sleep (which would otherwise
// return at once, again and again); the steps are counted too, so the bound
// holds whatever clock is installed.
static void serial_drain(uint32_t max_ticks)
{
    if (ser_fd < 0 || ser_gone)
        return;
    uint32_t start = os_ticks();
    int64_t steps = (int64_t)max_ticks * 10000 / 182 / 20 + 1;
    for (int64_t i = 0; i < steps; i++) {
        int queued = 0;
        if (ioctl(ser_fd, TIOCOUTQ, &queued) != 0 || queued <= 0)
            return;
        if (os_ticks() - start >= max_ticks || signals_pending())
            return;
        os_sleep_ms(20);
    }
}

// Ticks the close gives the last text (a quitting caller's goodbye) to go
// out at the session's speed: about two seconds, some 480 bytes at 2400 bps.
#define SERIAL_CLOSE_DRAIN_TICKS 36

// Closes the device with its own settings back, but HUPCL kept off so that
// the close itself does not drop the caller. The output still queued goes
// out first, while the session's speed and framing hold; what a stalled or
// gone modem still holds after that is dropped, so the close does not wait.
static void serial_close(void)
{
    if (ser_fd < 0)
        return;
    if (serial_carrier())
        serial_drain(SERIAL_CLOSE_DRAIN_TICKS);
    tcflush(ser_fd, TCOFLUSH);
    if (ser_saved_ok) {
        termios back = ser_saved;
        back.c_cflag &= ~(tcflag_t)HUPCL;
        tcsetattr(ser_fd, TCSANOW, &back);
    }
    close(ser_fd);
    ser_fd = -1;
    ser_saved_ok = 0;
    ser_gone = 0;
}

int line_serial_handed_on(void)
{
    return 0;
}

const line_backend line_serial = {
    "serial",       serial_write, serial_read,  serial_poll_fd,
    serial_carrier, serial_dtr,   serial_drain, serial_close,
};
