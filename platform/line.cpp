// The caller's line as the rest of the system sees it: _com_* over whichever
// backend _com_ini opened (standard input and output in line_stdio.cpp, a
// serial device in line_serial.cpp, a socket in line_socket.cpp), the output
// buffer with its flush and its stall limit, the receive buffer, and the
// caller's character set (UTF-8 out of the door's CP437 on the way into the
// output buffer, typed UTF-8 back to CP437 on the way into the receive
// buffer; a CP437 caller costs the output one test). Reading the line and asking for
// carrier are held back to one check every few milliseconds, so that a
// supervision pass with nothing due makes no system call. The save and
// restore of descriptors shared with the BBS is here too, for every backend
// that uses one.
#include "platform/line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <linux/kcmp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include "platform/charset.h"
#include "platform/kernel_hook.h"
#include "platform/os.h"
#include "platform/signals.h"
#include "session/od_control.h"

#define LINE_BUF_MAX 65536  // the largest buffer a u16 size can ask for
#define LINE_STDIO_OUT_MIN                                                                                   \
    65536                 // standard output and a socket get at least this: a long listing in few writes
#define LINE_CHECK_MS 20  // how often a busy door looks at the line
#define LINE_STALL_STEP_MS 1000
#define LINE_TYPE_WAIT_STEPS 10  // a telnet caller's terminal type: 10 waits of
#define LINE_TYPE_WAIT_MS 100    // 100 ms at the most, at the line's open

int line_option_socket = -1;
char line_option_connect[256];
int line_option_telnet = LINE_TELNET_AUTO;
int line_option_charset = LINE_CHARSET_AUTO;
int line_option_local_console;

static const line_backend *be;  // the open line, null when none
static int lost;                // the caller is gone; the line takes no more output

static uint8_t out_buf[LINE_BUF_MAX];
static size_t out_len, out_cap = 1024;

static uint8_t rx_buf[LINE_BUF_MAX];
static size_t rx_head, rx_len, rx_cap = 256;

static int rx_ready;  // the wait saw input readable
static int64_t last_check_ms;
static int carrier_seen = 1;  // the backend's answer at the last check

static int utf8_line;         // the caller's terminal speaks UTF-8
static utf8_decoder utf8_in;  // a typed character cut between two reads

static void line_check(void);

static size_t sized(uint16_t setting, size_t dflt)
{
    return setting ? setting : dflt;
}

void line_attach(const line_backend *b)
{
    be = b;
    lost = 0;
    out_len = 0;
    rx_head = rx_len = 0;
    rx_ready = 1;
    carrier_seen = 1;
    utf8_line = 0;
    utf8_in = utf8_decoder{};
    out_cap = sized(od_control.od_com_tx_buf, 1024);
    if ((b == &line_stdio || b == &line_socket) && out_cap < LINE_STDIO_OUT_MIN)
        out_cap = LINE_STDIO_OUT_MIN;
    rx_cap = sized(od_control.od_com_rx_buf, 256);
}

// 1 when descriptors a and b are one open file (a duplicate, or inherited
// from one open); 0 when they are not or it cannot be told.
static int same_open_file(int a, int b)
{
    pid_t self = getpid();
    return syscall(SYS_kcmp, self, self, KCMP_FILE, a, b) == 0;
}

void line_shared_save(line_shared *s, const int *fds, int n)
{
    if (n > LINE_SHARED_MAX)
        n = LINE_SHARED_MAX;
    s->count = n;
    for (int i = 0; i < n; i++) {
        line_shared_fd *d = &s->d[i];
        d->fd = fds[i];
        d->flags = fcntl(d->fd, F_GETFL);
        d->is_tty = tcgetattr(d->fd, &d->tio) == 0;
        d->same_as = -1;
        for (int j = 0; j < i && d->same_as < 0; j++)
            if (s->d[j].flags >= 0 && d->flags >= 0 && same_open_file(s->d[j].fd, d->fd))
                d->same_as = j;
        d->flags_changed = d->tio_changed = 0;
    }
}

// The entry that stands for entry i's open file.
static line_shared_fd *shared_file(line_shared *s, int i)
{
    line_shared_fd *d = &s->d[i];
    return d->same_as >= 0 ? &s->d[d->same_as] : d;
}

int line_shared_add_flags(line_shared *s, int i, int flags)
{
    if (i < 0 || i >= s->count || s->d[i].flags < 0)
        return -1;
    line_shared_fd *f = shared_file(s, i);
    int now = fcntl(s->d[i].fd, F_GETFL);
    if (now < 0)
        return -1;
    if ((now | flags) != now && fcntl(s->d[i].fd, F_SETFL, now | flags) != 0)
        return -1;
    f->flags_changed = 1;
    return 0;
}

int line_shared_set_terminal(line_shared *s, int i, const termios *t)
{
    if (i < 0 || i >= s->count || !s->d[i].is_tty)
        return -1;
    if (tcsetattr(s->d[i].fd, TCSANOW, t) != 0)
        return -1;
    s->d[i].tio_changed = 1;
    return 0;
}

void line_shared_restore(line_shared *s)
{
    for (int i = 0; i < s->count; i++) {
        line_shared_fd *d = &s->d[i];
        if (d->tio_changed)
            tcsetattr(d->fd, TCSANOW, &d->tio);
        d->tio_changed = 0;
    }
    for (int i = 0; i < s->count; i++) {
        line_shared_fd *d = &s->d[i];
        if (d->flags_changed)
            fcntl(d->fd, F_SETFL, d->flags);
        d->flags_changed = 0;
    }
}

// The choice OSTREL_LINE makes: 0 standard input and output, 1 the serial
// port of od_control.port, 2 the device path it names.
static int line_choice(const char **path)
{
    const char *v = getenv("OSTREL_LINE");
    *path = nullptr;
    if (!v || !*v || strcmp(v, "stdio") == 0)
        return 0;
    if (strcmp(v, "serial") == 0)
        return 1;
    *path = v;
    return 2;
}

// Whether DOOR32.SYS line 2 names the caller's line: an open socket, and
// line 1 says telnet or standard input is no terminal (nothing else can be
// the caller's line then). A BBS that relays its caller through a terminal
// on standard input may leave the caller's socket open in the door and name
// it with line 1 0 (WWIV does): the caller types on that terminal, and the
// socket, which the BBS reads too, is not touched.
static int line_door32_socket(void)
{
    int32_t h = od_control.od_line_handle;
    if (h <= 0 || !line_is_socket(h))
        return 0;
    return od_control.od_line_type == 2 || !isatty(STDIN_FILENO);
}

// The socket the caller is on, before OSTREL_LINE is asked: fd and its kind,
// or -1 when there is none. --socket is taken as it is (_com_ini checks it);
// DOOR32.SYS line 2 as line_door32_socket says, else the caller is on
// standard input and output as the line says.
static int line_socket_choice(int *kind)
{
    *kind = LINE_SOCKET_INHERITED;
    if (line_option_socket >= 0)
        return line_option_socket;
    if (line_option_connect[0]) {
        *kind = LINE_SOCKET_CONNECTED;
        return -1;
    }
    if (line_door32_socket())
        return od_control.od_line_handle;
    if (line_is_socket(STDIN_FILENO)) {
        *kind = LINE_SOCKET_STDIN;
        return STDIN_FILENO;
    }
    return -1;
}

// How the socket line speaks: telnet on an inherited socket (answering the
// BBS's negotiation) and on standard input (offering, as a telnet server
// does), raw on a connection back to the host, which speaks telnet to the
// caller itself; --telnet and --raw decide outright.
static int line_socket_protocol(int kind)
{
    int on = line_option_telnet == LINE_TELNET_ON ||
        (line_option_telnet == LINE_TELNET_AUTO && kind != LINE_SOCKET_CONNECTED);
    if (!on)
        return LINE_SOCKET_RAW;
    return kind == LINE_SOCKET_STDIN ? LINE_SOCKET_OFFER : LINE_SOCKET_ANSWER;
}

// The terminal type of a telnet caller who was offered TERMINAL-TYPE: waited
// for a little at the open (any keys typed meanwhile go into the receive
// buffer), null when it did not come.
static const char *line_wait_termtype(void)
{
    for (int i = 0; i < LINE_TYPE_WAIT_STEPS && !lost; i++) {
        const char *type = line_socket_termtype();
        if (type || signals_pending())
            return type;
        pollfd p = {be->poll_fd(), POLLIN, 0};
        if (p.fd < 0 || poll(&p, 1, LINE_TYPE_WAIT_MS) < 0)
            break;
        line_check();
    }
    return line_socket_termtype();
}

// The caller's character set: as asked, else UTF-8 only for a telnet caller
// whose terminal type expects it.
static int line_choose_charset(int telnet)
{
    if (line_option_charset != LINE_CHARSET_AUTO)
        return line_option_charset;
    if (telnet != LINE_SOCKET_OFFER)
        return LINE_CHARSET_CP437;
    const char *type = line_wait_termtype();
    return type ? charset_for_terminal(type) : LINE_CHARSET_CP437;
}

const char *line_error_text(int code)
{
    switch (code) {
    case LINE_OK:
        return "";
    case LINE_NO_MEMORY:
        return "Not enough memory.";
    case LINE_NO_PORT:
        return "Serial port address unknown.";
    case LINE_NO_CONNECT:
    case LINE_NO_SOCKET:
        return line_socket_error();
    default:
        return "No UART at specified port address.";
    }
}

// Opens the socket line on fd (or the connection --connect names).
static int line_open_socket(int fd, int kind)
{
    if (kind == LINE_SOCKET_CONNECTED) {
        int rc = line_connect(line_option_connect, &fd);
        if (rc != LINE_OK)
            return rc;
    } else if (!line_is_socket(fd)) {
        char text[80];
        // Not open at all is a different mistake from something else open
        // there: the BBS passed no descriptor, or the number is wrong.
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            snprintf(text, sizeof text, "Descriptor %d is not open.", fd);
        else
            snprintf(text, sizeof text, "Descriptor %d is not a socket.", fd);
        line_socket_set_error(text);
        return LINE_NO_SOCKET;
    }
    int telnet = line_socket_protocol(kind);
    int rc = line_socket_open(fd, kind, telnet);
    if (rc != LINE_OK) {
        line_socket.close();
        return rc;
    }
    line_attach(&line_socket);
    utf8_line = line_choose_charset(telnet) == LINE_CHARSET_UTF8;
    return LINE_OK;
}

int _com_ini(void)
{
    if (od_control.baud == 0)
        return LINE_OK;
    if (be)
        return LINE_OK;
    signal(SIGPIPE, SIG_IGN);
    int kind, fd = line_socket_choice(&kind);
    if (fd >= 0 || kind == LINE_SOCKET_CONNECTED)
        return line_open_socket(fd, kind);
    const char *path;
    int rc;
    switch (line_choice(&path)) {
    case 0:
        rc = line_stdio_open();
        if (rc == LINE_OK)
            line_attach(&line_stdio);
        break;
    case 1:
        rc = line_serial_open(nullptr, od_control.port, od_control.baud);
        if (rc == LINE_OK)
            line_attach(&line_serial);
        break;
    default:
        rc = line_serial_open(path, od_control.port, od_control.baud);
        if (rc == LINE_OK)
            line_attach(&line_serial);
        break;
    }
    if (rc == LINE_OK)
        utf8_line = line_choose_charset(LINE_SOCKET_RAW) == LINE_CHARSET_UTF8;
    return rc;
}

int line_choice_text(char *out, size_t size)
{
    if (od_control.baud == 0) {
        snprintf(out, size, "local (no line)");
        return LINE_OK;
    }
    int kind, fd = line_socket_choice(&kind);
    if (kind == LINE_SOCKET_CONNECTED) {
        snprintf(out, size, "connect back to %s", line_option_connect);
        return LINE_OK;
    }
    if (fd >= 0) {
        if (!line_is_socket(fd)) {
            snprintf(out, size, "Descriptor %d is %s.", fd,
                     fcntl(fd, F_GETFD) < 0 && errno == EBADF ? "not open" : "not a socket");
            return LINE_NO_SOCKET;
        }
        if (kind == LINE_SOCKET_STDIN)
            snprintf(out, size, "socket %d (standard input)", fd);
        else
            snprintf(out, size, "socket %d", fd);
        return LINE_OK;
    }
    const char *path;
    switch (line_choice(&path)) {
    case 0:
        snprintf(out, size, "stdio");
        break;
    case 1:
        if (od_control.port < 0)
            snprintf(out, size, "serial (no port named)");
        else
            snprintf(out, size, "serial COM%d (/dev/ttyS%d)", od_control.port + 1, od_control.port);
        break;
    default:
        snprintf(out, size, "serial %s", path);
        break;
    }
    return LINE_OK;
}

int line_charset(void)
{
    return utf8_line ? LINE_CHARSET_UTF8 : LINE_CHARSET_CP437;
}

void _com_close(void)
{
    if (!be)
        return;
    line_flush();
    const line_backend *b = be;
    be = nullptr;
    b->close();
}

int line_is_open(void)
{
    return be != nullptr;
}

const char *line_name(void)
{
    return be ? be->name : "";
}

// Beside a socket handed on or a connection back, standard input and output
// are the host's (a terminal it relays the caller through, or one nobody
// reads), unless the sysop gave them to the console.
static int line_socket_leaves_stdio(int kind)
{
    return kind == LINE_SOCKET_STDIN || !line_option_local_console;
}

int line_uses_stdio(void)
{
    if (be == &line_socket)
        return line_socket_leaves_stdio(line_socket_kind());
    if (be)
        return be == &line_stdio;
    if (od_control.baud == 0)
        return 0;
    int kind, fd = line_socket_choice(&kind);
    if (fd >= 0 || kind == LINE_SOCKET_CONNECTED)
        return line_socket_leaves_stdio(kind);
    const char *path;
    return line_choice(&path) == 0;
}

void line_mark_lost(void)
{
    lost = 1;
    out_len = 0;
    pass_wanted = 1;  // the next output call runs the pass that ends the session
}

int line_is_lost(void)
{
    return be && lost;
}

void line_input_ready(void)
{
    rx_ready = 1;
}

int line_poll_fd(void)
{
    if (!be || lost)
        return -1;
    return be->poll_fd();
}

// The descriptor output waits on for room.
static int line_out_fd(void)
{
    return be == &line_stdio ? STDOUT_FILENO : be->poll_fd();
}

// Whether the line is to be looked at now: input was seen by the wait, or
// enough time has gone by since the last look.
static int line_check_due(void)
{
    if (rx_ready)
        return 1;
    int64_t now = os_mono_ms_recent();
    return now - last_check_ms >= LINE_CHECK_MS || now < last_check_ms;
}

// Reads from a UTF-8 caller's line what the receive buffer has room for,
// as CP437; returns the bytes read from the line (0 when none were waiting
// or the buffer is full, -1 when the line is lost).
static int line_read_utf8(void)
{
    uint8_t raw[512], cp[sizeof raw + 1];
    size_t room = rx_cap - rx_len;
    if (room < 2)
        return 0;  // a held sequence found broken may give one byte more
    size_t ask = room - 1 < sizeof raw ? room - 1 : sizeof raw;
    int n = be->read(raw, ask);
    if (n <= 0)
        return n;
    size_t m = utf8_to_cp437(&utf8_in, raw, (size_t)n, cp);
    for (size_t i = 0; i < m; i++)
        rx_buf[(rx_head + rx_len++) % rx_cap] = cp[i];
    return (size_t)n < ask ? 0 : n;
}

// Reads what the line has into the receive buffer and asks the backend for
// carrier; marks the line lost when it is gone.
static void line_check(void)
{
    rx_ready = 0;
    last_check_ms = os_mono_ms_recent();
    carrier_seen = be->carrier();
    if (!carrier_seen) {
        line_mark_lost();
        return;
    }
    if (rx_len == 0)
        rx_head = 0;
    while (rx_len < rx_cap) {
        if (utf8_line) {
            int n = line_read_utf8();
            if (n < 0) {
                line_mark_lost();
                return;
            }
            if (n == 0)
                return;
            continue;
        }
        size_t tail = (rx_head + rx_len) % rx_cap;
        size_t room = rx_cap - rx_len;
        if (tail + room > rx_cap)
            room = rx_cap - tail;
        int n = be->read(rx_buf + tail, room);
        if (n < 0) {
            line_mark_lost();
            return;
        }
        if (n == 0)
            return;
        rx_len += (size_t)n;
        if ((size_t)n < room)
            return;
    }
}

od_flag _com_carrier(void)
{
    if (!be || lost)
        return 0;
    if (line_check_due())
        line_check();
    return !lost;
}

int _com_inbound(void)
{
    if (rx_len == 0 && be && !lost && line_check_due())
        line_check();
    return (int)rx_len;
}

int _com_getchar(void)
{
    if (rx_len == 0 && be && !lost)
        line_check();
    if (rx_len == 0)
        return -1;
    int ch = rx_buf[rx_head];
    rx_head = (rx_head + 1) % rx_cap;
    rx_len--;
    return ch;
}

void line_discard_input(void)
{
    rx_head = rx_len = 0;
}

void _com_dtr(od_flag on)
{
    if (!be)
        return;
    if (!on)
        line_flush();
    be->dtr(on ? 1 : 0);
}

void _waitdrain(uint32_t max_ticks)
{
    line_flush();
    if (be && !lost)
        be->drain(max_ticks);
}

// The door's CP437 into the output buffer as UTF-8, three bytes of room for
// each byte at the most.
static void line_send_utf8(const uint8_t *p, size_t n)
{
    while (n > 0 && be && !lost) {
        size_t room = out_cap - out_len;
        if (room < 3) {
            line_flush();
            continue;
        }
        size_t take = room / 3 < n ? room / 3 : n;
        out_len += charset_to_utf8(p, take, out_buf + out_len);
        p += take;
        n -= take;
    }
}

void line_send(const void *buf, size_t n)
{
    const uint8_t *p = (const uint8_t *)buf;
    if (utf8_line) {
        line_send_utf8(p, n);
        return;
    }
    while (n > 0 && be && !lost) {
        if (out_len == out_cap) {
            line_flush();
            continue;
        }
        size_t take = out_cap - out_len;
        if (take > n)
            take = n;
        memcpy(out_buf + out_len, p, take);
        out_len += take;
        p += take;
        n -= take;
    }
}

// Waits up to step_ms for room to write; returns the milliseconds it counts
// against the stall limit, or -1 when the line is gone. Its own poll, not the
// one wait: it waits for the descriptor to take output, from inside the flush
// that the one wait begins with, and a hang-up seen here is the caller gone.
static int line_wait_room(int step_ms)
{
    int fd = line_out_fd();
    if (fd < 0)
        return 1;
    pollfd p = {fd, POLLOUT, 0};
    int r = poll(&p, 1, step_ms);
    if (r < 0) {
        // A signal: the write-back is waiting behind this output, so a
        // stalled caller is not waited for any longer.
        return signals_pending() ? -1 : 0;
    }
    if (r == 0)
        return step_ms;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
        return -1;
    return 0;
}

void line_flush(void)
{
    if (!be || lost) {
        out_len = 0;
        return;
    }
    size_t off = 0;
    int stalled_ms = 0, idle = 0;
    int backlog = 0;
    // The socket's telnet queue too goes out before the flush is done.
    while (off < out_len || (be == &line_socket && (backlog = line_socket_backlog()) != 0)) {
        int n = backlog;
        if (off < out_len)
            n = be->write(out_buf + off, out_len - off);
        else if (backlog > 0)
            n = 0;
        if (n < 0) {
            line_mark_lost();
            return;
        }
        if (n > 0) {
            off += (size_t)n;
            stalled_ms = idle = 0;
            continue;
        }
        int waited = line_wait_room(LINE_STALL_STEP_MS);
        pass_wanted = 1;  // time went by in the wait: the next check runs a pass
        if (waited < 0 || (stalled_ms += waited) >= LINE_STALL_MS || ++idle > 100000) {
            line_mark_lost();
            return;
        }
    }
    out_len = 0;
}

void line_discard_output(void)
{
    out_len = 0;
    if (!be || lost)
        return;
    int fd = line_out_fd();
    if (fd >= 0 && isatty(fd))
        tcflush(fd, TCOFLUSH);
}

int line_output_pending(void)
{
    if (!be || lost)
        return 0;
    // Only a terminal's queue counts: on a socket the same request tells what
    // the peer has not read yet, which a caller who never reads would hold.
    int pending = (int)out_len, queued = 0;
    int fd = line_out_fd();
    if (fd >= 0 && isatty(fd) && ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0)
        pending += queued;
    return pending;
}
