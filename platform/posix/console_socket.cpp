// The node's console socket on a POSIX system
// (platform/console/console_socket.h): a UNIX stream socket in the console
// directory, the directory looked at with lstat (a link is not followed),
// the peer's user and process as the kernel records them (SO_PEERCRED), the
// bytes a console has not read as the socket counts them (SIOCOUTQ). Every
// descriptor here is close-on-exec, and every one of the door's
// non-blocking. What is let in and what is said is console_server.cpp's.
#include "platform/console/console_socket.h"

#include <dirent.h>
#include <linux/sockios.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// The platform's user number is the system's user id, and its path as long.
static_assert(sizeof(uid_t) == sizeof(console_user) && (uid_t)-1 > 0);
static_assert(sizeof(sockaddr_un::sun_path) == CONSOLE_SOCKET_PATH_MAX);

// The socket the listener made, told apart from one put there after it.
static dev_t sock_dev;
static ino_t sock_ino;

const char *console_socket_unavailable(void)
{
    return nullptr;
}

console_user console_socket_user(void)
{
    return geteuid();
}

int console_user_name(console_user uid, char *out, size_t size)
{
    const passwd *pw = getpwuid(uid);
    int has = pw && pw->pw_name && pw->pw_name[0];
    snprintf(out, size, "%s", has ? pw->pw_name : "");
    return has;
}

int console_path_look(const char *dir, int create, console_path_seen *seen)
{
    struct stat st;
    if (lstat(dir, &st) != 0) {
        int err = errno;
        if (err != ENOENT || !create)
            return err;
        // Another door starting at once may make it first: what is there is
        // looked at as any directory found would be.
        if ((mkdir(dir, 0700) != 0 && errno != EEXIST) || lstat(dir, &st) != 0)
            return errno;
    }
    seen->is_dir = S_ISDIR(st.st_mode);
    seen->open_to_others = (st.st_mode & 077) != 0;
    seen->owner = st.st_uid;
    return 0;
}

int console_dir_names(const char *dir, void (*each)(const char *name, void *ctx), void *ctx)
{
    DIR *d = opendir(dir);
    if (!d)
        return errno;
    while (dirent *e = readdir(d))
        each(e->d_name, ctx);
    closedir(d);
    return 0;
}

// The socket address of path (which fits: the caller made sure).
static sockaddr_un socket_address(const char *path)
{
    sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", path);
    return a;
}

// Binds fd to path with the socket owner-only; returns 0 or errno.
static int socket_bind(int fd, const char *path)
{
    sockaddr_un a = socket_address(path);
    mode_t was = umask(077);
    int rc = bind(fd, (sockaddr *)&a, sizeof a);
    int err = errno;
    umask(was);
    return rc == 0 ? 0 : err;
}

// Whether a door answers on the socket at path: 1 it does, 0 nobody listens
// there (a socket left behind), -1 it cannot be told.
static int socket_probe(const char *path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un a = socket_address(path);
    int rc = connect(fd, (sockaddr *)&a, sizeof a);
    int err = errno;
    close(fd);
    if (rc == 0 || err == EAGAIN || err == EINPROGRESS)
        return 1;  // accepted, or a door whose queue of connections is full
    return err == ECONNREFUSED ? 0 : -1;
}

console_listen_result console_socket_listen(const char *path, os_handle *fd_out, int *err_out)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *err_out = errno;
        return CONSOLE_LISTEN_NO_SOCKET;
    }
    int err = socket_bind(fd, path);
    if (err == EADDRINUSE) {
        struct stat st;
        int alive = lstat(path, &st) == 0 && S_ISSOCK(st.st_mode) ? socket_probe(path) : -1;
        if (alive == 0 && unlink(path) == 0) {
            err = socket_bind(fd, path);
        } else if (alive == 1) {
            close(fd);
            return CONSOLE_LISTEN_RUNNING;
        }
    }
    struct stat st;
    if (err == 0 && chmod(path, 0600) != 0)
        err = errno;
    if (err == 0 && listen(fd, 8) != 0)
        err = errno;
    if (err == 0 && stat(path, &st) != 0)
        err = errno;
    if (err != 0) {
        close(fd);
        *err_out = err;
        return CONSOLE_LISTEN_FAILED;
    }
    sock_dev = st.st_dev;
    sock_ino = st.st_ino;
    *fd_out = fd;
    return CONSOLE_LISTENING;
}

void console_socket_unlisten(os_handle fd, const char *path)
{
    close((int)fd);
    // Only the socket this door made: a later door's stays.
    struct stat st;
    if (path[0] && lstat(path, &st) == 0 && st.st_dev == sock_dev && st.st_ino == sock_ino)
        unlink(path);
}

os_handle console_socket_accept(os_handle listener, int *broken)
{
    *broken = 0;
    int fd = accept4((int)listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
        *broken = 1;
    return fd < 0 ? OS_NO_HANDLE : fd;
}

int console_socket_peer(os_handle fd, console_user *uid, uint32_t *pid)
{
    ucred cred;
    socklen_t len = sizeof cred;
    if (getsockopt((int)fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return -1;
    *uid = cred.uid;
    if (pid)
        *pid = (uint32_t)cred.pid;
    return 0;
}

int64_t console_socket_unread(os_handle fd)
{
    int in_socket = 0;
    if (ioctl((int)fd, SIOCOUTQ, &in_socket) != 0 || in_socket < 0)
        return 0;
    return in_socket;
}

int console_socket_connect(const char *path, os_handle *fd_out)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    sockaddr_un a = socket_address(path);
    if (connect(fd, (sockaddr *)&a, sizeof a) != 0) {
        int err = errno;
        close(fd);
        return err;
    }
    *fd_out = fd;
    return 0;
}

long console_socket_send(os_handle fd, const void *p, size_t n)
{
    ssize_t w = send((int)fd, p, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (w >= 0)
        return (long)w;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? CONSOLE_IO_AGAIN : CONSOLE_IO_GONE;
}

int console_socket_send_all(os_handle fd, const void *p, size_t n)
{
    const uint8_t *b = (const uint8_t *)p;
    while (n > 0) {
        ssize_t w = send((int)fd, b, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return -1;
        b += w;
        n -= (size_t)w;
    }
    return 0;
}

long console_socket_recv(os_handle fd, void *p, size_t n)
{
    ssize_t r = recv((int)fd, p, n, MSG_DONTWAIT);
    if (r > 0)
        return (long)r;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return CONSOLE_IO_AGAIN;
    return CONSOLE_IO_GONE;
}

void console_socket_close(os_handle fd)
{
    if (fd >= 0)
        close((int)fd);
}

// At most this many at once: the listener, the connections not yet
// introduced, the attached console (or the client's socket and terminal).
#define CONSOLE_WAIT_MAX 8

int console_socket_wait(os_wait_entry *fds, int n, int timeout_ms)
{
    pollfd p[CONSOLE_WAIT_MAX];
    if (n > CONSOLE_WAIT_MAX)
        n = CONSOLE_WAIT_MAX;
    for (int i = 0; i < n; i++)
        p[i] = {(int)fds[i].handle, fds[i].events, 0};
    int r = poll(p, (nfds_t)n, timeout_ms);
    int err = errno;
    for (int i = 0; i < n; i++)
        fds[i].revents = r > 0 ? p[i].revents : 0;
    if (r < 0 && err == EINTR)
        return 0;
    return r;
}
