// The line over standard input and output, as Linux BBS software runs a
// native door: raw mode while standard input is a terminal, non-blocking
// reads and writes, carrier until end of file, a hang-up or EIO/EPIPE, and a
// hang-up or close that points descriptors 0 and 1 at /dev/null so that no
// later open takes their numbers. The terminal is put back at close and at
// exit. The buffering is line.cpp's.
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/line.h"

static int raw_set;                 // standard input's terminal settings were changed
static termios saved_tio;
static int saved_in_flags = -1, saved_out_flags = -1;
static int atexit_done;
static int gone;                    // descriptors 0 and 1 point at /dev/null

// Puts standard input's terminal settings and both descriptors' flags back.
static void stdio_restore(void)
{
    if (raw_set) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_tio);
        raw_set = 0;
    }
    if (saved_in_flags >= 0) {
        fcntl(STDIN_FILENO, F_SETFL, saved_in_flags);
        saved_in_flags = -1;
    }
    if (saved_out_flags >= 0) {
        fcntl(STDOUT_FILENO, F_SETFL, saved_out_flags);
        saved_out_flags = -1;
    }
}

// Points descriptors 0 and 1 at /dev/null, once.
static void stdio_detach(void)
{
    if (gone)
        return;
    gone = 1;
    int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return;
    dup2(fd, STDIN_FILENO);
    dup2(fd, STDOUT_FILENO);
    if (fd > STDOUT_FILENO)
        close(fd);
}

int line_stdio_open(void)
{
    gone = 0;
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_tio) == 0) {
        termios raw = saved_tio;
        raw.c_iflag &= ~(tcflag_t)(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
        raw.c_oflag &= ~(tcflag_t)OPOST;
        raw.c_lflag &= ~(tcflag_t)(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        raw.c_cflag &= ~(tcflag_t)(CSIZE | PARENB);
        raw.c_cflag |= CS8;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0)
            raw_set = 1;
    }
    int fl = fcntl(STDIN_FILENO, F_GETFL);
    if (fl >= 0 && fcntl(STDIN_FILENO, F_SETFL, fl | O_NONBLOCK) == 0)
        saved_in_flags = fl;
    fl = fcntl(STDOUT_FILENO, F_GETFL);
    if (fl >= 0 && fcntl(STDOUT_FILENO, F_SETFL, fl | O_NONBLOCK) == 0)
        saved_out_flags = fl;
    if (!atexit_done) {
        atexit(stdio_restore);
        atexit_done = 1;
    }
    return LINE_OK;
}

static int stdio_write(const void *buf, size_t n)
{
    for (;;) {
        ssize_t w = write(STDOUT_FILENO, buf, n);
        if (w >= 0)
            return (int)w;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return -1;  // EPIPE, EIO and the rest: the caller is gone
    }
}

// End of file is the caller hanging up, like EIO from a terminal whose other
// side has closed.
static int stdio_read(void *buf, size_t n)
{
    for (;;) {
        ssize_t r = read(STDIN_FILENO, buf, n);
        if (r > 0)
            return (int)r;
        if (r == 0)
            return -1;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return -1;
    }
}

static int stdio_poll_fd(void)
{
    return gone ? -1 : STDIN_FILENO;
}

static int stdio_carrier(void)
{
    return !gone;
}

static void stdio_dtr(int on)
{
    if (on)
        return;
    stdio_restore();
    stdio_detach();
    line_mark_lost();
}

// Waits, no longer than the ticks given, for a terminal's output queue to
// empty; a pipe or socket has nothing to wait for here. Counted in 10 ms
// steps, so the bound holds whatever clock is installed.
static void stdio_drain(uint32_t max_ticks)
{
    if (gone || !isatty(STDOUT_FILENO))
        return;
    int64_t steps = (int64_t)max_ticks * 10000 / 182 / 10 + 1;
    for (int64_t i = 0; i < steps; i++) {
        int queued = 0;
        if (ioctl(STDOUT_FILENO, TIOCOUTQ, &queued) != 0 || queued <= 0)
            return;
        poll(nullptr, 0, 10);
    }
}

static void stdio_close(void)
{
    stdio_restore();
    stdio_detach();
}

const line_backend line_stdio = {
    "stdio", stdio_write, stdio_read, stdio_poll_fd, stdio_carrier, stdio_dtr, stdio_drain, stdio_close,
};
