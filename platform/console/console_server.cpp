// The node's console socket: the directory and its rules, the listener and
// its stale socket, the connections until they say what they want (a list's
// INFO, a console, or a second console told who holds the node), the one
// attached console's output queue and key bytes, and its shell. Every
// descriptor is non-blocking and close-on-exec; the one wait (wait.cpp) polls
// them through console_server_poll, and the supervision pass of a door that
// prints without waiting serves them without waiting (console_server_serve).
// Drawing and key decoding are console.cpp's, which hears of an attach, a
// detach and the attached console's input through the hooks it sets.
#include "platform/console/console_server.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console/console_proto.h"
#include "platform/line/line.h"
#include "platform/os/os.h"
#include "platform/term/screen.h"
#include "platform/os/signals.h"
#include "platform/line/sysop_note.h"
#include "session/od_control.h"

char console_dir_option[256];
void (*console_server_attach_hook)(void);
void (*console_server_input_hook)(void);
int console_dir_errno;
uint16_t console_node_option;
int32_t (*console_idle_hook)(void);

#define CONSOLE_PENDING 4     // connections not yet introduced; a fifth pushes out the oldest
#define CONSOLE_HELLO_MAX 72  // a HELLO frame at its longest, and some
#define CONSOLE_KEYS_HELD 512
// A console that leaves what it was sent unread this long is dropped the
// next time the door sends it something; another console that asks for the
// node takes it over from one that has left it unread for a second.
#define CONSOLE_STALL_MS 10000
#define CONSOLE_TAKEOVER_MS 1000

static int listen_fd = -1;
static char sock_path[sizeof(sockaddr_un::sun_path)];
static dev_t sock_dev;
static ino_t sock_ino;

struct console_pending {
    int fd;
    uint8_t buf[CONSOLE_HELLO_MAX];
    size_t len;
};
static console_pending pending[CONSOLE_PENDING] = {{-1, {}, 0}, {-1, {}, 0}, {-1, {}, 0}, {-1, {}, 0}};
static int pending_next;  // the slot the next connection goes to when all are taken

// The attached console; exists only while one is attached.
struct console_client {
    int fd;
    uint32_t uid, pid;
    cproto_reader rd;
    uint8_t last[CPROTO_ROWS][2 * CPROTO_COLS];  // the rows as last sent
    int last_row, last_col;
    uint8_t *q;  // output queued: q[q_head .. q_len)
    size_t q_head, q_len, q_size;
    uint8_t keys[CONSOLE_KEYS_HELD];
    size_t keys_len;
    int32_t shell_status;  // SHELL_DONE's status, INT32_MIN none yet
    int64_t last_outq;     // the unread bytes when last looked at (client_outq)
    int64_t unread_since;  // os_mono_ms since when sent bytes wait with none read, -1 none
};
static console_client *client;

// --- the directory

int console_dir_path(char *out, size_t size)
{
    char dir[512];
    const char *xdg = getenv("XDG_RUNTIME_DIR");
    if (console_dir_option[0])
        snprintf(dir, sizeof dir, "%s", console_dir_option);
    else if (xdg && xdg[0] == '/')
        snprintf(dir, sizeof dir, "%s/ostrel", xdg);
    else
        snprintf(dir, sizeof dir, "/tmp/ostrel-%lu", (unsigned long)geteuid());
    size_t n = strlen(dir);
    while (n > 1 && dir[n - 1] == '/')
        dir[--n] = '\0';
    int w;
    if (dir[0] == '/') {
        w = snprintf(out, size, "%s", dir);
    } else {
        char cwd[512];
        if (!getcwd(cwd, sizeof cwd))
            return -1;
        w = snprintf(out, size, "%s/%s", cwd, dir);
    }
    return w < 0 || (size_t)w >= size ? -1 : 0;
}

// The platform's user number is the system's user id.
static_assert(sizeof(uid_t) == sizeof(console_user) && (uid_t)-1 > 0);

// The directory's checks; others_ok lets it belong to another user. *owner
// (when given) gets the owner of what is there.
static console_dir_state dir_check(const char *dir, int create, int others_ok, uid_t *owner)
{
    struct stat st;
    console_dir_errno = 0;
    if (lstat(dir, &st) != 0) {
        console_dir_errno = errno;
        if (errno != ENOENT || !create)
            return CONSOLE_DIR_MISSING;
        // Another door starting at once may make it first: what is there is
        // checked as any directory found would be.
        if ((mkdir(dir, 0700) != 0 && errno != EEXIST) || lstat(dir, &st) != 0) {
            console_dir_errno = errno;
            return CONSOLE_DIR_MISSING;
        }
    }
    if (owner)
        *owner = st.st_uid;
    if (!S_ISDIR(st.st_mode))
        return CONSOLE_DIR_NOT_DIR;
    if (st.st_uid != geteuid() && !others_ok)
        return CONSOLE_DIR_NOT_OWNED;
    if (st.st_mode & 077)
        return CONSOLE_DIR_OPEN;
    return CONSOLE_DIR_OK;
}

console_dir_state console_dir_check(const char *dir, int create)
{
    return dir_check(dir, create, 0, nullptr);
}

console_dir_state console_dir_check_client(const char *dir, console_user *owner)
{
    return dir_check(dir, 0, geteuid() == 0 && console_dir_option[0], owner);
}

int console_peer_uid(int fd, console_user *uid)
{
    ucred cred;
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return -1;
    *uid = cred.uid;
    return 0;
}

const char *console_dir_problem(console_dir_state st)
{
    switch (st) {
    case CONSOLE_DIR_OK:
        return "is in order";
    case CONSOLE_DIR_MISSING: {
        // Why, when the check saw: a parent that may not be written, a
        // directory that may not be looked into, a read-only file system.
        static char text[160];
        if (console_dir_errno == 0)
            return "is not there and cannot be made";
        snprintf(text, sizeof text, "is not there and cannot be made: %s", strerror(console_dir_errno));
        for (char *c = text + strlen("is not there and cannot be made: "); *c; c++)
            if (*c >= 'A' && *c <= 'Z')
                *c = (char)(*c - 'A' + 'a');
        return text;
    }
    case CONSOLE_DIR_NOT_DIR:
        return "is not a directory (a symbolic link is not followed)";
    case CONSOLE_DIR_NOT_OWNED:
        return "belongs to another user";
    case CONSOLE_DIR_OPEN:
        return "is open to other users (it must be mode 0700)";
    }
    return "";
}

int console_socket_path(char *out, size_t size, const char *dir, unsigned node)
{
    int w = snprintf(out, size, "%s/node%u.sock", dir, node);
    if (w < 0 || (size_t)w >= size || (size_t)w >= sizeof(sockaddr_un::sun_path))
        return -1;
    return 0;
}

// --- the listener

// Binds fd to sock_path with the socket owner-only; returns 0 or errno.
static int console_bind(int fd)
{
    sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    memcpy(a.sun_path, sock_path, strlen(sock_path) + 1);
    mode_t was = umask(077);
    int rc = bind(fd, (sockaddr *)&a, sizeof a);
    int err = errno;
    umask(was);
    return rc == 0 ? 0 : err;
}

// Whether a door answers on the socket at sock_path: 1 it does, 0 nobody
// listens there (a socket left behind), -1 it cannot be told.
static int console_probe(void)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    memcpy(a.sun_path, sock_path, strlen(sock_path) + 1);
    int rc = connect(fd, (sockaddr *)&a, sizeof a);
    int err = errno;
    close(fd);
    if (rc == 0 || err == EAGAIN || err == EINPROGRESS)
        return 1;  // accepted, or a door whose queue of connections is full
    return err == ECONNREFUSED ? 0 : -1;
}

// Says on a log why this door has no console (the listener is tried once a
// session, so it is said once).
static void console_say_none(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void console_say_none(const char *format, ...)
{
    char why[768];
    va_list ap;
    va_start(ap, format);
    vsnprintf(why, sizeof why, format, ap);
    va_end(ap);
    sysop_note("%s; this door goes on without a console.", why);
}

int console_server_listen(void)
{
    if (listen_fd >= 0)
        return 1;
    char dir[512];
    if (console_dir_path(dir, sizeof dir) != 0) {
        console_say_none("the console directory's path is too long (ConsoleDir, XDG_RUNTIME_DIR)");
        return 0;
    }
    console_dir_state ds = console_dir_check(dir, 1);
    if (ds != CONSOLE_DIR_OK) {
        // The sysop hears why there is no console: the directory may be one
        // that another user made first where this user's default goes.
        console_say_none("the console directory %s %s", dir, console_dir_problem(ds));
        return 0;
    }
    unsigned node = console_node_option ? console_node_option : od_control.od_node;
    if (console_socket_path(sock_path, sizeof sock_path, dir, node) != 0) {
        console_say_none("the console socket's path in %s is too long for a socket (ConsoleDir)", dir);
        return 0;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        console_say_none("no socket for the console: %s", strerror(errno));
        return 0;
    }
    int err = console_bind(fd);
    if (err == EADDRINUSE) {
        struct stat st;
        int alive = lstat(sock_path, &st) == 0 && S_ISSOCK(st.st_mode) ? console_probe() : -1;
        if (alive == 0 && unlink(sock_path) == 0) {
            err = console_bind(fd);
        } else if (alive == 1) {
            console_say_none("node %u is already running (its console socket %s answers)", node, sock_path);
            close(fd);
            sock_path[0] = '\0';
            return 0;
        }
    }
    struct stat st;
    if (err == 0 && chmod(sock_path, 0600) != 0)
        err = errno;
    if (err == 0 && listen(fd, 8) != 0)
        err = errno;
    if (err == 0 && stat(sock_path, &st) != 0)
        err = errno;
    if (err != 0) {
        console_say_none("the console socket %s cannot be made: %s", sock_path,
                         err == EADDRINUSE ? "something else of that name is there" : strerror(err));
        close(fd);
        sock_path[0] = '\0';
        return 0;
    }
    sock_dev = st.st_dev;
    sock_ino = st.st_ino;
    listen_fd = fd;
    return 1;
}

int console_server_listening(void)
{
    return listen_fd >= 0;
}

int console_server_attached(void)
{
    return client != nullptr;
}

os_handle console_server_fd(void)
{
    return client ? client->fd : OS_NO_HANDLE;
}

// --- the attached console's output

// What waits for the console to read it: the socket's unread bytes (as the
// socket counts them) and the queue.
static int64_t client_outq(void)
{
    int in_socket = 0;
    if (ioctl(client->fd, SIOCOUTQ, &in_socket) != 0 || in_socket < 0)
        in_socket = 0;
    return in_socket + (int64_t)(client->q_len - client->q_head);
}

// Writes what is queued, without waiting; 0, or -1 when the console is gone.
static int client_flush(void)
{
    int sent = 0;
    while (client->q_head < client->q_len) {
        ssize_t n = send(client->fd, client->q + client->q_head, client->q_len - client->q_head,
                         MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return -1;
            break;
        }
        client->q_head += (size_t)n;
        sent = 1;
    }
    if (client->q_head == client->q_len)
        client->q_head = client->q_len = 0;
    if (sent) {
        client->last_outq = client_outq();
        if (client->unread_since < 0)
            client->unread_since = os_mono_ms();
    }
    return 0;
}

// Milliseconds for which what was sent has waited with nothing of it read
// (the unread bytes never fewer when looked at); 0 while the console reads.
static int64_t client_stalled_ms(void)
{
    int64_t outq = client_outq();
    int64_t now = os_mono_ms();
    if (outq == 0) {
        client->unread_since = -1;
    } else if (client->unread_since < 0 || outq < client->last_outq) {
        client->unread_since = now;
    }
    client->last_outq = outq;
    return client->unread_since < 0 ? 0 : now - client->unread_since;
}

static void client_detach(void);

// Queues a frame; a console whose queue would pass the cap is dropped.
// Returns 0, or -1 when it was dropped.
static int client_queue(const uint8_t *frame, size_t n)
{
    if (client->q_head > 0 && client->q_len + n > client->q_size) {
        memmove(client->q, client->q + client->q_head, client->q_len - client->q_head);
        client->q_len -= client->q_head;
        client->q_head = 0;
    }
    if (client->q_len + n > CONSOLE_QUEUE_CAP) {
        client_detach();
        return -1;
    }
    if (client->q_len + n > client->q_size) {
        size_t size = client->q_size ? client->q_size : 16384;
        while (size < client->q_len + n)
            size *= 2;
        if (size > CONSOLE_QUEUE_CAP)
            size = CONSOLE_QUEUE_CAP;
        uint8_t *q = (uint8_t *)realloc(client->q, size);
        if (!q) {
            client_detach();
            return -1;
        }
        client->q = q;
        client->q_size = size;
    }
    memcpy(client->q + client->q_len, frame, n);
    client->q_len += n;
    return 0;
}

// Queues a frame and writes the queue out; -1 when the console was dropped.
static int client_send(const uint8_t *frame, size_t n)
{
    if (client_queue(frame, n) != 0)
        return -1;
    if (client_flush() != 0) {
        client_detach();
        return -1;
    }
    return 0;
}

static void client_detach(void)
{
    if (!client)
        return;
    close(client->fd);
    free(client->q);
    free(client);
    client = nullptr;
    if (console_server_attach_hook)
        console_server_attach_hook();
}

void console_server_refresh(void)
{
    if (!client)
        return;
    static uint8_t frame[CPROTO_HEADER + CPROTO_PAYLOAD_MAX];
    size_t n = cproto_rows(frame, &phys_screen, client->last, &client->last_row, &client->last_col);
    if (n == 0)
        return;
    if (client_stalled_ms() >= CONSOLE_STALL_MS) {
        client_detach();
        return;
    }
    client_send(frame, n);
}

// --- the attached console's input

// Reads what the console sent and takes its frames, while there is room for
// its keys. A console that closed, sent BYE or garbage is dropped.
static void client_pump(void)
{
    while (client && client->keys_len + CPROTO_KEYS_MAX <= sizeof client->keys) {
        cproto_frame f;
        int got = cproto_reader_take(&client->rd, &f);
        if (got < 0) {
            client_detach();
            return;
        }
        if (got == 0) {
            size_t room;
            uint8_t *at = cproto_reader_room(&client->rd, &room);
            ssize_t n = recv(client->fd, at, room, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return;
            if (n <= 0) {
                client_detach();
                return;
            }
            cproto_reader_added(&client->rd, (size_t)n);
            continue;
        }
        switch (f.type) {
        case CP_KEYS:
            memcpy(client->keys + client->keys_len, f.payload, f.len);
            client->keys_len += f.len;
            break;
        case CP_SHELL_DONE:
            client->shell_status = cproto_shell_status(&f);
            break;
        case CP_BYE:
            client_detach();
            return;
        default:  // a second HELLO
            client_detach();
            return;
        }
    }
}

size_t console_server_keys(uint8_t *out, size_t room)
{
    if (!client)
        return 0;
    client_pump();
    if (!client)
        return 0;
    size_t n = client->keys_len < room ? client->keys_len : room;
    memcpy(out, client->keys, n);
    memmove(client->keys, client->keys + n, client->keys_len - n);
    client->keys_len -= n;
    return n;
}

// --- connections

static void pending_close(console_pending *p)
{
    if (p->fd >= 0)
        close(p->fd);
    p->fd = -1;
    p->len = 0;
}

// Writes a short answer to a connection that has just come (its socket's
// buffer is empty, so it fits), without waiting.
static void pending_answer(int fd, const uint8_t *bytes, size_t n)
{
    if (send(fd, bytes, n, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
        // The connection goes anyway.
    }
}

// Makes the connection the attached console: HELLO and the whole screen.
static void client_attach(console_pending *p)
{
    console_client *c = (console_client *)calloc(1, sizeof *c);
    if (!c) {
        pending_close(p);
        return;
    }
    c->fd = p->fd;
    p->fd = -1;
    ucred cred;
    socklen_t len = sizeof cred;
    if (getsockopt(c->fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) {
        c->uid = cred.uid;
        c->pid = (uint32_t)cred.pid;
    }
    cproto_reader_init(&c->rd, CPROTO_FROM_CLIENT);
    // What came after the HELLO is the console's first keys.
    size_t hello = CPROTO_HEADER + cproto_get16(p->buf + 1);
    size_t room;
    uint8_t *at = cproto_reader_room(&c->rd, &room);
    memcpy(at, p->buf + hello, p->len - hello);
    cproto_reader_added(&c->rd, p->len - hello);
    p->len = 0;
    c->shell_status = INT32_MIN;
    c->unread_since = -1;
    client = c;
    if (console_server_attach_hook)
        console_server_attach_hook();

    static uint8_t frame[CPROTO_HEADER + CPROTO_PAYLOAD_MAX];
    if (client_send(frame, cproto_hello(frame, 0)) != 0)
        return;
    size_t n = cproto_snapshot(frame, &phys_screen);
    for (int r = 0; r < CPROTO_ROWS; r++)
        memcpy(client->last[r], frame + CPROTO_HEADER + 2 + r * 2 * CPROTO_COLS, 2 * CPROTO_COLS);
    client->last_row = phys_screen.row;
    client->last_col = phys_screen.col;
    client_send(frame, n);
}

// A connection's HELLO came: answer it. The connection is closed or attached.
static void pending_hello(console_pending *p, const cproto_frame *f)
{
    uint8_t out[CPROTO_HEADER + 64 + CPROTO_HEADER + CPROTO_TEXT_MAX];
    size_t n = cproto_hello(out, 0);
    if (cproto_hello_version(f) != CPROTO_VERSION) {
        n += cproto_bye(out + n, "this door speaks console version 1");
    } else if (cproto_hello_want(f) == CP_WANT_INFO) {
        int32_t idle = console_idle_hook ? console_idle_hook() : 0;
        n += cproto_info(out + n, console_node_option ? console_node_option : od_control.od_node,
                         od_control.user_timelimit, idle > 0 ? (uint32_t)idle : 0, od_control.user_name);
    } else if (client && client_stalled_ms() < CONSOLE_TAKEOVER_MS) {
        n += cproto_busy(out + n, client->uid, client->pid);
    } else {
        client_detach();  // one that reads nothing holds the node no longer
        client_attach(p);
        return;
    }
    pending_answer(p->fd, out, n);
    pending_close(p);
}

// Reads what a connection sent; takes its HELLO once it is whole.
static void pending_read(console_pending *p)
{
    ssize_t n = recv(p->fd, p->buf + p->len, sizeof p->buf - p->len, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (n <= 0) {
        pending_close(p);
        return;
    }
    p->len += (size_t)n;
    cproto_frame f;
    int used = cproto_parse(p->buf, p->len, CPROTO_FROM_CLIENT, &f);
    if (used < 0 || (used > 0 && f.type != CP_HELLO) || (used == 0 && p->len == sizeof p->buf))
        pending_close(p);
    else if (used > 0)
        pending_hello(p, &f);
}

static void listener_close(void);

// Takes the connections waiting on the listener; only the door's own user
// and root are let in. A listener that cannot take one (the door has no
// descriptor left) is closed, or it would wake the wait again and again.
static void console_accept(void)
{
    for (;;) {
        int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
                listener_close();
            return;
        }
        ucred cred;
        socklen_t len = sizeof cred;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
            (cred.uid != geteuid() && cred.uid != 0)) {
            close(fd);
            continue;
        }
        console_pending *slot = nullptr;
        for (console_pending &p : pending)
            if (p.fd < 0) {
                slot = &p;
                break;
            }
        if (!slot) {
            slot = &pending[pending_next];
            pending_next = (pending_next + 1) % CONSOLE_PENDING;
            pending_close(slot);
        }
        slot->fd = fd;
        slot->len = 0;
    }
}

int console_server_poll(os_wait_entry *fds, int max)
{
    int n = 0;
    if (listen_fd < 0 || max <= 0)
        return 0;
    fds[n++] = {listen_fd, POLLIN, 0};
    for (console_pending &p : pending)
        if (p.fd >= 0 && n < max)
            fds[n++] = {p.fd, POLLIN, 0};
    if (client && n < max)
        fds[n++] = {client->fd, (short)(POLLIN | (client->q_len > client->q_head ? POLLOUT : 0)), 0};
    return n;
}

void console_server_polled(const os_wait_entry *fds, int n)
{
    for (int i = 0; i < n; i++) {
        if (!fds[i].revents)
            continue;
        os_handle fd = fds[i].handle;
        if (fd == listen_fd) {
            console_accept();
            continue;
        }
        if (client && fd == client->fd) {
            if (fds[i].revents & POLLOUT && client_flush() != 0) {
                client_detach();
                continue;
            }
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
                client_pump();
                if (console_server_input_hook)
                    console_server_input_hook();
            }
            continue;
        }
        for (console_pending &p : pending)
            if (p.fd == fd) {
                pending_read(&p);
                break;
            }
    }
}

// Three rounds at most: a connection taken in one may have its HELLO there
// for the next, and the answer in the one after goes out at once.
#define CONSOLE_SERVE_ROUNDS 3

void console_server_serve(void)
{
    for (int round = 0; round < CONSOLE_SERVE_ROUNDS && listen_fd >= 0; round++) {
        os_wait_entry fds[1 + CONSOLE_PENDING + 1];
        int n = console_server_poll(fds, (int)(sizeof fds / sizeof fds[0]));
        if (n == 0 || os_real_clock.poll(fds, n, 0) <= 0)
            return;
        console_server_polled(fds, n);
    }
}

// --- the shell

int console_server_shell(void)
{
    if (!client)
        return -1;
    uint8_t frame[CPROTO_HEADER];
    client->shell_status = INT32_MIN;
    client->keys_len = 0;
    if (client_send(frame, cproto_empty(frame, CP_SHELL)) != 0)
        return -1;
    while (client && client->shell_status == INT32_MIN && !signals_pending()) {
        pollfd fds[2];
        int n = 0;
        fds[n++] = {client->fd, (short)(POLLIN | (client->q_len > client->q_head ? POLLOUT : 0)), 0};
        if (signals_fd() >= 0)
            fds[n++] = {(int)signals_fd(), POLLIN, 0};
        if (poll(fds, (nfds_t)n, -1) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLOUT && client_flush() != 0) {
            client_detach();
            break;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))
            client_pump();
        if (client)
            client->keys_len = 0;  // keys sent before the shell began are not the door's
    }
    if (!client || client->shell_status == INT32_MIN)
        return -1;
    int32_t st = client->shell_status;
    client->shell_status = INT32_MIN;
    return st;
}

// --- the end

void console_server_close(void)
{
    if (client) {
        console_server_refresh();
        if (client) {
            uint8_t frame[CPROTO_HEADER + CPROTO_TEXT_MAX];
            client_send(frame, cproto_bye(frame, ""));  // the session has ended
        }
        client_detach();
    }
    for (console_pending &p : pending)
        pending_close(&p);
    listener_close();
}

static void listener_close(void)
{
    if (listen_fd < 0)
        return;
    close(listen_fd);
    listen_fd = -1;
    // Only the socket this door made: a later door's stays.
    struct stat st;
    if (lstat(sock_path, &st) == 0 && st.st_dev == sock_dev && st.st_ino == sock_ino)
        unlink(sock_path);
    sock_path[0] = '\0';
}
