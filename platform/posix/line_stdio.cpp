// The line over standard input and output, as Linux BBS software runs a
// native door: raw mode while standard input is a terminal, reads and writes
// that never wait, carrier until end of file, a hang-up or EIO/EPIPE, and a
// hang-up or close that points descriptors 0 and 1 at /dev/null so that no
// later open takes their numbers. Descriptors 0 and 1 are the BBS's open
// file, so their status flags are never changed where it can be helped: a
// terminal or a pipe is read and written through open files of the door's
// own, opened anew and non-blocking, which go with the door however it ends
// (SIGKILL too); a socket's reads and writes ask not to wait; a file never
// waits. Only where a terminal or a pipe cannot be opened again does the
// door set O_NONBLOCK on the BBS's open file. The terminal's settings are
// the device's, and so are always the BBS's: they and any flag set, read
// before any is changed, are put back at a hang-up, at close and at exit
// (line_shared.h). The buffering is line.cpp's.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/line/line.h"
#include "platform/posix/line_shared.h"

static line_shared shared;  // descriptors 0 and 1 as the BBS gave them
static int atexit_done;
static int gone;  // descriptors 0 and 1 point at /dev/null

// One direction of the line: the descriptor read or written, whether it is
// the door's own open file, whether it is a socket.
struct stdio_end {
    int fd, own, sock;
};
static stdio_end in_end = {STDIN_FILENO, 0, 0}, out_end = {STDOUT_FILENO, 0, 0};

// Puts standard input's terminal settings and the descriptors' flags back.
static void stdio_restore(void)
{
    line_shared_restore(&shared);
}

// Closes the door's own open files of standard input and output.
static void stdio_let_go(void)
{
    if (in_end.own)
        close(in_end.fd);
    if (out_end.own)
        close(out_end.fd);
    in_end = stdio_end{STDIN_FILENO, 0, 0};
    out_end = stdio_end{STDOUT_FILENO, 0, 0};
}

// Points descriptors 0 and 1 at /dev/null, once.
static void stdio_detach(void)
{
    stdio_let_go();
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

// A non-blocking open file of the door's own on the terminal or pipe that
// descriptor fd is, opened anew through /proc (never as the controlling
// terminal, closed on exec); -1 when fd is neither, or it cannot be opened
// again (no /proc, a terminal taken exclusively, a pipe nobody reads).
static int stdio_reopen(int fd, int mode)
{
    struct stat was, now;
    if (fstat(fd, &was) != 0 || !(S_ISFIFO(was.st_mode) || (S_ISCHR(was.st_mode) && isatty(fd))))
        return -1;
    char path[40];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    int own = open(path, mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own < 0)
        return -1;
    if (fstat(own, &now) != 0 || now.st_dev != was.st_dev || now.st_ino != was.st_ino ||
        now.st_rdev != was.st_rdev) {
        close(own);
        return -1;
    }
    return own;
}

// Sets up one direction: an open file of the door's own where there can be
// one, a socket as it is, a file as it is (neither waits); else O_NONBLOCK on
// the BBS's open file, entry i of the shared descriptors.
static void stdio_end_open(stdio_end *e, int i, int mode)
{
    int fd = shared.d[i].fd;
    struct stat st;
    *e = stdio_end{fd, 0, 0};
    int own = stdio_reopen(fd, mode);
    if (own >= 0) {
        *e = stdio_end{own, 1, 0};
        return;
    }
    if (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) {
        e->sock = 1;
        return;
    }
    if (fstat(fd, &st) == 0 && !S_ISFIFO(st.st_mode) && !isatty(fd))
        return;
    line_shared_add_flags(&shared, i, O_NONBLOCK);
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
    stdio_let_go();
    stdio_end_open(&in_end, 0, O_RDONLY);
    stdio_end_open(&out_end, 1, O_WRONLY);
    return LINE_OK;
}

static int stdio_write(const void *buf, size_t n)
{
    for (;;) {
        ssize_t w =
            out_end.sock ? send(out_end.fd, buf, n, MSG_DONTWAIT | MSG_NOSIGNAL) : write(out_end.fd, buf, n);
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
        ssize_t r = in_end.sock ? recv(in_end.fd, buf, n, MSG_DONTWAIT) : read(in_end.fd, buf, n);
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

static os_handle stdio_poll_fd(void)
{
    return gone ? -1 : in_end.fd;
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

os_handle line_room_handle(const line_backend *b)
{
    return b == &line_stdio ? STDOUT_FILENO : b->poll_fd();
}

const line_backend line_stdio = {
    "stdio", stdio_write, stdio_read, stdio_poll_fd, stdio_carrier, stdio_dtr, stdio_drain, stdio_close,
};
