// The line over a socket: one the BBS hands the door (its number on the
// command line or on DOOR32.SYS line 2), standard input when it is one (a
// door served from inetd or systemd), or a connection the door makes back to
// its host. A socket handed on is shared with the BBS, so nothing here changes
// its file status flags or its options: reads and writes ask not to wait
// (MSG_DONTWAIT) and a write never raises SIGPIPE (MSG_NOSIGNAL). A hang-up
// shuts the connection down for both; a close only lets go of the door's own
// descriptor, so that the BBS carries on with its caller. Telnet over the
// socket is line_socket_telnet.cpp's, which this file gives the raw bytes;
// the buffering and the character set are line.cpp's.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "platform/line/line.h"
#include "platform/line/line_socket_telnet.h"
#include "platform/os/signals.h"

#define SOCKET_CONNECT_RETRY_MS 100  // the pause after a refused try

int line_connect_limit_ms = 10000;

static int sock_fd = -1;
static int sock_gone;  // shut down: no more reads or writes

int line_is_socket(int fd)
{
    struct stat st;
    return fd >= 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Points descriptor fd at /dev/null, so that no later open takes its number.
static void socket_null(int fd)
{
    int n = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (n < 0)
        return;
    if (n != fd) {
        dup2(n, fd);
        close(n);
    }
}

// Lets go of the door's descriptors of the socket: standard input and output
// are pointed at /dev/null, any other descriptor closed.
static void socket_release(void)
{
    if (sock_fd < 0)
        return;
    if (line_socket_kind() == LINE_SOCKET_STDIN) {
        socket_null(STDIN_FILENO);
        socket_null(STDOUT_FILENO);
    } else if (sock_fd <= STDERR_FILENO) {
        socket_null(sock_fd);
    } else {
        close(sock_fd);
    }
    sock_fd = -1;
}

int line_socket_send_raw(const void *buf, size_t n)
{
    if (sock_gone)
        return -1;
    for (;;) {
        ssize_t w = send(sock_fd, buf, n, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (w >= 0)
            return (int)w;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return -1;  // EPIPE, ECONNRESET and the rest: the caller is gone
    }
}

// A read of 0 bytes (the caller closed) and a reset are the caller gone.
int line_socket_recv_raw(void *buf, size_t n)
{
    if (sock_gone)
        return -1;
    for (;;) {
        ssize_t r = recv(sock_fd, buf, n, MSG_DONTWAIT);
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

int line_socket_open(int fd, int kind, int telnet)
{
    // Close-on-exec is the door's descriptor's own flag, not the BBS's: a
    // program the door starts gets no hold on the caller's connection.
    int fdflags = fcntl(fd, F_GETFD);
    if (fdflags >= 0 && !(fdflags & FD_CLOEXEC))
        fcntl(fd, F_SETFD, fdflags | FD_CLOEXEC);
    sock_fd = fd;
    sock_gone = 0;
    return line_socket_telnet_open(kind, telnet);
}

static int socket_write(const void *buf, size_t n)
{
    if (sock_gone)
        return -1;
    if (line_socket_telnet_on())
        return line_socket_telnet_write(buf, n);
    return line_socket_send_raw(buf, n);
}

// On a telnet line the commands are taken out and answered as the door reads.
static int socket_read(void *buf, size_t n)
{
    if (sock_gone)
        return -1;
    return line_socket_read_through(buf, n);
}

static os_handle socket_poll_fd(void)
{
    return sock_gone ? -1 : sock_fd;
}

static int socket_carrier(void)
{
    return !sock_gone && sock_fd >= 0;
}

// Reads and drops what the caller sent and the door did not take: unread
// input left in the socket makes its last close reset the connection, which
// can throw away the last output before the other side has read it.
static void socket_drop_input(void)
{
    char drop[512];
    for (int i = 0; sock_fd >= 0 && i < 1024; i++)
        if (recv(sock_fd, drop, sizeof drop, MSG_DONTWAIT) <= 0)
            break;
}

// DTR low is the hang-up: the connection is shut down for the BBS too, and the
// caller sees it close once what was sent has gone.
static void socket_dtr(int on)
{
    if (on || sock_gone || sock_fd < 0)
        return;
    line_socket_backlog();
    socket_drop_input();
    shutdown(sock_fd, SHUT_RDWR);
    sock_gone = 1;
    if (line_socket_kind() == LINE_SOCKET_STDIN)
        socket_release();  // standard input and output to /dev/null, as on the stdio line
    line_mark_lost();
}

// Nothing to wait for: what the kernel holds still goes out after a shutdown.
static void socket_drain(uint32_t max_ticks)
{
}

static void socket_close(void)
{
    line_socket_telnet_close(sock_gone);
    if (line_socket_kind() == LINE_SOCKET_CONNECTED)
        socket_drop_input();
    socket_release();
    sock_gone = 1;
}

const line_backend line_socket = {
    "socket",       socket_write, socket_read,  socket_poll_fd,
    socket_carrier, socket_dtr,   socket_drain, socket_close,
};

// Monotonic milliseconds of the real clock: the connect's bound holds
// whatever clock is installed, as a terminal's drain does (line_stdio.cpp).
static int64_t socket_real_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// One try to connect to the address sa within ms milliseconds; returns the
// connected descriptor, or -1 with errno the reason.
static int connect_once(const struct sockaddr *sa, socklen_t len, int family, int ms)
{
    int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // A UNIX socket whose host has a full backlog answers EAGAIN: nothing is
    // under way then (the socket stays unconnected), so it is a try that
    // failed, not one to wait for.
    int rc = connect(fd, sa, len);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p = {fd, POLLOUT, 0};
        int r;
        do {
            r = poll(&p, 1, ms);
        } while (r < 0 && errno == EINTR && !signals_pending());
        int err = 0;
        socklen_t el = sizeof err;
        if (r == 0)
            err = ETIMEDOUT;
        else if (r < 0)
            err = errno;
        else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el) != 0)
            err = errno;
        rc = err ? -1 : 0;
        errno = err;
    }
    if (rc != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    // The door's own descriptor: blocking like any other the line is given;
    // the line's reads and writes ask not to wait. Over TCP each echo goes
    // out at once, as a BBS's telnet server sets the sockets it hands on.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (family != AF_UNIX) {
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return fd;
}

// A UNIX stream path: one with a slash, or no colon that could end a host.
static int connect_is_path(const char *addr)
{
    return strchr(addr, '/') != nullptr || strchr(addr, ':') == nullptr;
}

int line_connect(const char *addr, int *fd_out)
{
    *fd_out = -1;
    int64_t start = socket_real_ms();
    int err = 0;
    const char *reason = nullptr;

    struct sockaddr_un un = {};
    struct addrinfo *list = nullptr;
    if (connect_is_path(addr)) {
        un.sun_family = AF_UNIX;
        if (strlen(addr) >= sizeof un.sun_path) {
            err = ENAMETOOLONG;
            goto failed;
        }
        strcpy(un.sun_path, addr);
    } else {
        char host[256];
        const char *port;
        if (!line_connect_split(addr, host, sizeof host, &port)) {
            reason = "not a HOST:PORT address or a path";
            goto failed;
        }
        struct addrinfo hints = {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        int g = getaddrinfo(host, port, &hints, &list);
        if (g != 0) {
            if (g == EAI_SYSTEM)
                err = errno;
            else
                reason = gai_strerror(g);
            goto failed;
        }
    }

    for (;;) {
        int refused = 0;
        int64_t left = line_connect_limit_ms - (socket_real_ms() - start);
        if (left <= 0)
            break;
        if (list) {
            for (struct addrinfo *ai = list; ai; ai = ai->ai_next) {
                left = line_connect_limit_ms - (socket_real_ms() - start);
                int fd = connect_once(ai->ai_addr, ai->ai_addrlen, ai->ai_family, left > 0 ? (int)left : 0);
                if (fd >= 0) {
                    freeaddrinfo(list);
                    *fd_out = fd;
                    return LINE_OK;
                }
                err = errno;
                refused |= err == ECONNREFUSED;
            }
        } else {
            int fd = connect_once((struct sockaddr *)&un, sizeof un, AF_UNIX, left > 0 ? (int)left : 0);
            if (fd >= 0) {
                *fd_out = fd;
                return LINE_OK;
            }
            err = errno;
            refused = err == ECONNREFUSED || err == ENOENT || err == EAGAIN;
            // A file that is there and is no socket will not become one:
            // refused at once rather than tried for the whole bound.
            struct stat st;
            if (err == ECONNREFUSED && stat(addr, &st) == 0 && !S_ISSOCK(st.st_mode)) {
                reason = "Not a socket";
                break;
            }
        }
        // The host may not be listening yet, or have no room for one more
        // connection: it is tried again, briefly.
        if (!refused || signals_pending())
            break;
        left = line_connect_limit_ms - (socket_real_ms() - start);
        if (left <= 0)
            break;
        poll(nullptr, 0, left < SOCKET_CONNECT_RETRY_MS ? (int)left : SOCKET_CONNECT_RETRY_MS);
    }
    if (list)
        freeaddrinfo(list);

failed:
    if (!reason)
        reason = strerror(err ? err : ETIMEDOUT);
    char text[400];
    snprintf(text, sizeof text, "Cannot connect to %.255s: %s.", addr, reason);
    line_socket_set_error(text);
    return LINE_NO_CONNECT;
}
