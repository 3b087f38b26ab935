// The line over standard input and output, as Linux BBS software runs a
// native door: raw mode while standard input is a terminal, non-blocking
// reads and writes, carrier until end of file, a hang-up or EIO/EPIPE, and a
// hang-up or close that points descriptors 0 and 1 at /dev/null so that no
// later open takes their numbers. The terminal and the descriptors' flags,
// read before any is changed, are put back at a hang-up, at close and at exit
// (line.cpp's line_shared). The buffering is line.cpp's.
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/line.h"

static line_shared shared;  // descriptors 0 and 1 as the BBS gave them
static int atexit_done;
static int gone;  // descriptors 0 and 1 point at /dev/null

// Puts standard input's terminal settings and the descriptors' flags back.
static void stdio_restore(void)
{
    line_shared_restore(&shared);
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
    if (!atexit_done) {
        atexit(stdio_restore);
        atexit_done = 1;
    }
    // Both descriptors are read before either is changed: under a BBS they
    // are one open file, and a flag set through 0 would already show on 1.
    static const int fds[] = {STDIN_FILENO, STDOUT_FILENO};
    line_shared_save(&shared, fds, 2);
    if (shared.d[0].is_tty) {
        termios raw = shared.d[0].tio;
        raw.c_iflag &= ~(tcflag_t)(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
        raw.c_oflag &= ~(tcflag_t)OPOST;
        raw.c_lflag &= ~(tcflag_t)(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        raw.c_cflag &= ~(tcflag_t)(CSIZE | PARENB);
        raw.c_cflag |= CS8;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        line_shared_set_terminal(&shared, 0, &raw);
    }
    line_shared_add_flags(&shared, 0, O_NONBLOCK);
    line_shared_add_flags(&shared, 1, O_NONBLOCK);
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
