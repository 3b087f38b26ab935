// The caller's line as the rest of the system sees it: _com_* over whichever
// backend _com_ini opened (standard input and output in line_stdio.cpp, a
// serial device in line_serial.cpp, a socket in line_socket.cpp, each in
// platform/posix/), the output
// buffer with its flush and its stall limit, the receive buffer, and the
// caller's character set (UTF-8 out of the door's CP437 on the way into the
// output buffer, typed UTF-8 back to CP437 on the way into the receive
// buffer; a CP437 caller costs the output one test), chosen by asking an
// ANSI caller's terminal at the open (the probe, its answer picked out of the
// caller's keys, a late one too). Reading the line and asking for
// carrier are held back to one check every few milliseconds, so that a
// supervision pass with nothing due makes no system call; a caller who sends
// more than the receive buffer holds is read a buffer a look, and the line is
// not polled for input between the looks, so that a flood waits in the
// kernel, whose flow control holds the caller back. What the line asks of
// the system beside its backends is line_os.h's; the descriptors the stdio
// line shares with the BBS are saved and put back in
// platform/posix/line_shared.cpp.
#include "platform/line/line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/line/charset.h"
#include "platform/line/line_os.h"
#include "platform/kernel_hook.h"
#include "platform/os/files.h"
#include "platform/os/os.h"
#include "platform/os/signals.h"
#include "session/od_control.h"

#define LINE_BUF_MAX 65536  // the largest buffer a u16 size can ask for
#define LINE_STDIO_OUT_MIN                                                                                   \
    65536                    // standard output and a socket get at least this: a long listing in few writes
#define LINE_CHECK_MS 20     // how often a busy door looks at the line
#define LINE_PASS_ROOM 4096  // output a pass makes while the buffer cannot be written
#define LINE_TYPE_WAIT_STEPS 10  // a telnet caller's terminal type: 10 waits of
#define LINE_TYPE_WAIT_MS 100    // 100 ms at the most, at the line's open
#define LINE_PROBE_MS 1000       // the terminal's answer to the charset probe, waited for at the most
#define LINE_PROBE_LATE_MS 5000  // after that a late answer is still picked out of the keys so long
#define LINE_PROBE_PIECE_MS 200  // bytes that may begin an answer wait so long for the rest

// The receive buffer unless one is set: what a look (every LINE_CHECK_MS)
// takes from a caller who sends without pause, 200 KB a second, more than
// any serial line carries.
#define LINE_RX_DEFAULT 4096

int line_option_socket = -1;
char line_option_connect[256];
int line_option_telnet = LINE_TELNET_AUTO;
int line_option_charset = LINE_CHARSET_DEFAULT;
int line_config_charset = LINE_CHARSET_AUTO;
int line_option_local_console;

static const line_backend *be;  // the open line, null when none
static int lost;                // the caller is gone; the line takes no more output

static uint8_t out_buf[LINE_BUF_MAX + LINE_PASS_ROOM];
static size_t out_len, out_cap = 1024;
static size_t out_off;          // bytes at the buffer's start a flush has written
static int flush_depth;         // flushes under way: one waiting for room, and what its pass flushes
static int ending;              // the session's end is under way
static int ending_waits;        // a flush of the end waits for room (what the wait runs does not)
static int64_t ending_from_ms;  // since when (os_mono_ms)
static int64_t stall_from_ms;   // when the line last stopped taking output (os_mono_ms), 0 while it takes it

static uint8_t rx_buf[LINE_BUF_MAX];
static size_t rx_head, rx_len, rx_cap = LINE_RX_DEFAULT;

static int rx_ready;  // the wait saw input readable, or the line is new: look at once
static int rx_woke;   // the wait saw input readable
// The line is held until the next look is due, neither read nor polled for
// input: the last look filled the receive buffer (the caller sent more than
// it holds), or the wait saw it readable and it gave nothing the door takes
// (telnet commands alone, input a caller compresses), which would otherwise
// wake the wait again at once. A caller who sends without pause is then held
// back by the connection's own flow control, at a receive buffer a look.
static int rx_more;
static int64_t last_check_ms;
static int carrier_seen = 1;  // the backend's answer at the last check

static int utf8_line;         // the caller's terminal speaks UTF-8
static utf8_decoder utf8_in;  // a typed character cut between two reads

// The probe's answer that did not come in time, picked out of the caller's
// bytes until probe_late_until: its digits are no menu choice.
static int probe_late;
static int64_t probe_late_until;
static charset_cpr probe_cpr;     // an answer begun
static int64_t probe_held_since;  // when probe_cpr began to hold bytes

static void line_check(void);

int (*line_room_wait_hook)(os_handle h, int64_t max_ms);

// The clock and the signals stand below the line and reach it through these
// hooks: what it holds for the caller written out before a sleep and at the
// end of the process, the caller marked gone when a hang-up is taken. Set
// before main runs, as either may be called before the line opens.
[[maybe_unused]] static const bool line_hooks_set = [] {
    os_flush_hook = line_flush;
    signals_hangup_hook = line_mark_lost;
    return true;
}();

static size_t sized(uint16_t setting, size_t dflt)
{
    return setting ? setting : dflt;
}

void line_attach(const line_backend *b)
{
    be = b;
    lost = 0;
    out_len = out_off = 0;
    flush_depth = 0;
    ending = ending_waits = 0;
    stall_from_ms = 0;
    rx_head = rx_len = 0;
    rx_ready = 1;
    rx_woke = rx_more = 0;
    carrier_seen = 1;
    utf8_line = 0;
    utf8_in = utf8_decoder{};
    probe_late = 0;
    probe_cpr = charset_cpr{};
    out_cap = sized(od_control.od_com_tx_buf, 1024);
    if ((b == &line_stdio || b == &line_socket) && out_cap < LINE_STDIO_OUT_MIN)
        out_cap = LINE_STDIO_OUT_MIN;
    rx_cap = sized(od_control.od_com_rx_buf, LINE_RX_DEFAULT);
}

// The choice OSTREL_LINE makes: 0 standard input and output, 1 the serial
// port of od_control.port, 2 the device path it names.
static int line_choice(const char **path)
{
    const char *v = getenv("OSTREL_LINE");
    *path = nullptr;
    if (!v || !*v)
        return line_serial_handed_on() ? 1 : 0;
    if (strcmp(v, "stdio") == 0)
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
    return od_control.od_line_type == 2 || !line_os_stdin_is_terminal();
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
    int in = line_os_stdin();
    if (in >= 0 && line_is_socket(in)) {
        *kind = LINE_SOCKET_STDIN;
        return in;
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
// for a little at the open through the clock's poll (any keys typed meanwhile
// go into the receive buffer), null when it did not come.
static const char *line_wait_termtype(void)
{
    for (int i = 0; i < LINE_TYPE_WAIT_STEPS && !lost; i++) {
        const char *type = line_socket_termtype();
        if (type || signals_pending())
            return type;
        os_wait_entry p = {be->poll_fd(), OS_WAIT_IN, 0};
        if (p.handle < 0 || os_poll(&p, 1, LINE_TYPE_WAIT_MS) < 0)
            break;
        line_check();
    }
    return line_socket_termtype();
}

// Received bytes into the receive buffer as this line's keys: typed UTF-8
// back to CP437 on a UTF-8 line; what finds no room is dropped (the readers
// ask for no more than there is room for).
static void line_put_received(const uint8_t *p, size_t n)
{
    while (n > 0) {
        uint8_t cp[256 + 1];
        size_t take = n < 256 ? n : 256;
        const uint8_t *from = p;
        size_t m = take;
        if (utf8_line) {
            m = utf8_to_cp437(&utf8_in, p, take, cp);
            from = cp;
        }
        for (size_t i = 0; i < m && rx_len < rx_cap; i++)
            rx_buf[(rx_head + rx_len++) % rx_cap] = from[i];
        p += take;
        n -= take;
    }
}

// Sends the probe (CHARSET_PROBE) and waits up to LINE_PROBE_MS for the
// terminal's answer, on the line's descriptor and the signal pipe (a signal
// ends the wait; the session start after it takes the signal). What the
// caller types meanwhile, before or after the answer, goes to keys (*n bytes,
// size at the most; a full keys ends the wait). Returns the character set the
// answer shows, -1 when it shows none or none came in time; a late one is
// then still picked out of the keys for LINE_PROBE_LATE_MS.
static int line_probe_charset(uint8_t *keys, size_t size, size_t *n)
{
    *n = 0;
    line_send(CHARSET_PROBE, sizeof CHARSET_PROBE - 1);
    line_flush();
    probe_cpr = charset_cpr{};
    int column = 0;
    int64_t end = os_mono_ms() + LINE_PROBE_MS;
    while (!lost && column == 0 && !signals_pending() && size - *n > CHARSET_CPR_MAX) {
        int64_t left = end - os_mono_ms();
        os_wait_entry p[2] = {{be->poll_fd(), OS_WAIT_IN, 0}, {signals_fd(), OS_WAIT_IN, 0}};
        if (left <= 0 || p[0].handle < 0)
            break;
        int r = os_poll(p, 2, (int)left);
        if (r < 0 && errno != EINTR)
            break;
        if (r <= 0 || !p[0].revents)
            continue;
        uint8_t raw[256];
        size_t room = size - *n - CHARSET_CPR_MAX;
        int got = be->read(raw, room < sizeof raw ? room : sizeof raw);
        if (got < 0)
            line_mark_lost();
        else
            *n += charset_cpr_filter(&probe_cpr, raw, (size_t)got, keys + *n, &column);
    }
    line_send(CHARSET_PROBE_CLEAR, sizeof CHARSET_PROBE_CLEAR - 1);
    line_flush();
    if (column != 0) {
        *n += charset_cpr_release(&probe_cpr, keys + *n);
        return charset_for_probe_column(column);
    }
    probe_late = 1;
    probe_late_until = os_mono_ms() + LINE_PROBE_LATE_MS;
    probe_held_since = os_mono_ms();
    return -1;
}

// The caller's character set: as asked (--charset, else the Charset
// keyword); else today's guess, UTF-8 only for a telnet caller whose terminal
// type expects it, and for an ANSI caller the terminal's own answer to the
// probe where it gives one. The keys typed during the probe follow in the
// set chosen.
static void line_choose_charset(int telnet)
{
    int asked = line_option_charset != LINE_CHARSET_DEFAULT ? line_option_charset : line_config_charset;
    if (asked != LINE_CHARSET_AUTO) {
        utf8_line = asked == LINE_CHARSET_UTF8;
        return;
    }
    int guess = LINE_CHARSET_CP437;
    if (telnet == LINE_SOCKET_OFFER) {
        const char *type = line_wait_termtype();
        guess = type ? charset_for_terminal(type) : LINE_CHARSET_CP437;
    }
    // A signal already here ends the session at once: a probe sent now
    // would leave its answer for whoever reads the terminal next. A receive
    // buffer too small to hold an answer beside a key (ReceiveBuffer) has no
    // room to pick one out of.
    size_t room = rx_cap - rx_len;
    if (!od_control.user_ansi || lost || signals_pending() || room <= 2 * CHARSET_CPR_MAX) {
        utf8_line = guess == LINE_CHARSET_UTF8;
        return;
    }
    uint8_t keys[LINE_BUF_MAX];
    size_t n;
    int seen = line_probe_charset(keys, room - 1, &n);
    utf8_line = (seen >= 0 ? seen : guess) == LINE_CHARSET_UTF8;
    line_put_received(keys, n);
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
        if (!files_fd_open(fd))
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
    line_choose_charset(telnet);
    return LINE_OK;
}

int _com_ini(void)
{
    if (od_control.baud == 0)
        return LINE_OK;
    if (be)
        return LINE_OK;
    line_os_ignore_broken_pipe();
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
        line_choose_charset(LINE_SOCKET_RAW);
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
            snprintf(out, size, "Descriptor %d is %s.", fd, !files_fd_open(fd) ? "not open" : "not a socket");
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
    out_len = out_off = 0;
    stall_from_ms = 0;
    pass_wanted = 1;  // the next output call runs the pass that ends the session
}

int line_is_lost(void)
{
    return be && lost;
}

void line_input_ready(void)
{
    rx_ready = rx_woke = 1;
}

os_handle line_poll_fd(void)
{
    if (!be || lost)
        return OS_NO_HANDLE;
    return be->poll_fd();
}

// What output waits on for room.
static os_handle line_out_fd(void)
{
    return line_room_handle(be);
}

// Whether the line is to be looked at now: input was seen by the wait (and
// the last look did not leave more behind), or enough time has gone by since
// the last look.
static int line_check_due(void)
{
    if (rx_ready && !rx_more)
        return 1;
    int64_t now = os_mono_ms_recent();
    return now - last_check_ms >= LINE_CHECK_MS || now < last_check_ms;
}

short line_poll_events(void)
{
    return rx_more || rx_len >= rx_cap ? 0 : OS_WAIT_IN;
}

int64_t line_input_due_ms(void)
{
    if (!be || lost || !rx_more || rx_len >= rx_cap)
        return 0;
    return last_check_ms + LINE_CHECK_MS;
}

// The late answer's watch at a check: a begun answer that waited long
// enough for its rest is keys after all, and at the watch's end so is
// whatever it holds.
static void line_probe_late_check(int64_t now)
{
    if (probe_cpr.len > 0 && (now >= probe_late_until || now - probe_held_since >= LINE_PROBE_PIECE_MS)) {
        uint8_t held[CHARSET_CPR_MAX];
        size_t n = charset_cpr_release(&probe_cpr, held);
        line_put_received(held, n);
    }
    if (now >= probe_late_until)
        probe_late = 0;
}

// The room a filtered read leaves beyond what it asks for: a held UTF-8
// sequence found broken may give one byte more, a begun answer that is none
// its bytes.
static size_t line_filtered_more(void)
{
    return 1 + (probe_late ? CHARSET_CPR_MAX : 0);
}

// Reads what the receive buffer has room for through what this line puts
// its bytes through: a late probe answer picked out, typed UTF-8 back to
// CP437. Returns the bytes read from the line (0 when none were waiting, -1
// when the line is lost). The caller leaves room for line_filtered_more().
static int line_read_filtered(void)
{
    uint8_t raw[512], keys[sizeof raw + CHARSET_CPR_MAX];
    size_t room = rx_cap - rx_len, more = line_filtered_more();
    size_t ask = room - more < sizeof raw ? room - more : sizeof raw;
    int n = be->read(raw, ask);
    if (n <= 0)
        return n;
    if (probe_late) {
        int column = 0, held = probe_cpr.len > 0;
        size_t m = charset_cpr_filter(&probe_cpr, raw, (size_t)n, keys, &column);
        if (!held && probe_cpr.len > 0)
            probe_held_since = last_check_ms;
        line_put_received(keys, m);
    } else {
        line_put_received(raw, (size_t)n);
    }
    return n;
}

// Reads what the line has into the receive buffer, until it has no more or
// the buffer is full, and asks the backend for carrier; marks the line lost
// when it is gone. A look that fills the buffer leaves the rest in the line
// until the next (rx_more): a terminal hands over a few KiB a read, so only
// the read that finds nothing tells that the caller is not ahead.
static void line_check(void)
{
    int woke = rx_woke;
    rx_ready = rx_woke = 0;
    rx_more = 0;
    last_check_ms = os_mono_ms_recent();
    carrier_seen = be->carrier();
    if (!carrier_seen) {
        line_mark_lost();
        return;
    }
    if (rx_len == 0)
        rx_head = 0;
    if (probe_late)
        line_probe_late_check(last_check_ms);
    // A line found gone after this look took bytes is the next look's to
    // end (it reads as gone again), so that the keys sent before it count;
    // the wait wakes for that look (rx_more), as a gone line may not be
    // polled.
    int took = 0;
    while (rx_len < rx_cap) {
        // The filtered read puts what it takes into the buffer itself.
        int filtered = utf8_line || probe_late;
        int n;
        if (filtered) {
            if (rx_cap - rx_len <= line_filtered_more())
                break;
            n = line_read_filtered();
        } else {
            size_t tail = (rx_head + rx_len) % rx_cap;
            size_t room = rx_cap - rx_len;
            if (tail + room > rx_cap)
                room = rx_cap - tail;
            n = be->read(rx_buf + tail, room);
        }
        if (n < 0 && !took)
            line_mark_lost();
        if (n <= 0) {
            rx_more = n < 0 || (woke && !took);
            return;
        }
        took = 1;
        if (!filtered)
            rx_len += (size_t)n;
    }
    rx_more = 1;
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
    if (rx_len == 0 && be && !lost && (!rx_more || line_check_due()))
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
    probe_cpr = charset_cpr{};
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

// How a flush that finds no room goes on: it waits in the one wait, serving
// the supervision between waits, when nothing of its kind is under way; not
// inside a pass, which could not run again meanwhile, nor within a flush that
// already waits (its pass is what runs now): these write what the line takes
// and leave the rest behind. Once the session ends, a flush waits for the
// caller on its own, a short while at most, one at a time.
enum flush_kind { FLUSH_SERVED, FLUSH_UNWAITED, FLUSH_ENDING };
static flush_kind flush_kind_now(void)
{
    if (ending)
        return ending_waits ? FLUSH_UNWAITED : FLUSH_ENDING;
    return flush_depth == 0 && !kernal_active ? FLUSH_SERVED : FLUSH_UNWAITED;
}

// How far the output buffer may fill: its size, and while no flush can wait
// for room a little more, so that a pass's own few lines (a warning, the
// end's text) still go behind what waits. Past that they are dropped.
static size_t send_cap(void)
{
    return flush_kind_now() == FLUSH_SERVED ? out_cap : out_cap + LINE_PASS_ROOM;
}

// Makes room in a full output buffer: 1 when there is some now, 0 when the
// caller takes nothing and nothing here may wait for it.
static int line_make_room(void)
{
    int served = flush_kind_now() == FLUSH_SERVED;
    line_flush();
    return served || out_len < send_cap();
}

// The door's CP437 into the output buffer as UTF-8, three bytes of room for
// each byte at the most.
static void line_send_utf8(const uint8_t *p, size_t n)
{
    while (n > 0 && be && !lost) {
        if (out_len + 3 > send_cap()) {
            if (!line_make_room())
                return;
            continue;
        }
        size_t room = send_cap() - out_len;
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
        size_t cap = send_cap();
        if (out_len >= cap) {
            if (!line_make_room())
                return;
            continue;
        }
        size_t take = cap - out_len;
        if (take > n)
            take = n;
        memcpy(out_buf + out_len, p, take);
        out_len += take;
        p += take;
        n -= take;
    }
}

// How long the line may take no output before its caller counts as gone.
static int64_t stall_limit_ms(void)
{
    return ending ? LINE_ENDING_STALL_MS : LINE_STALL_MS;
}

// Waits for room to write as a flush of kind k; -1 when the caller is to
// count as gone: the stall limit passed with nothing taken, the descriptor
// hung up, or it keeps telling of room that no write finds.
static int line_wait_room(flush_kind k, int *idle)
{
    int64_t now = os_mono_ms();
    if (stall_from_ms == 0)
        stall_from_ms = now;
    int64_t left = stall_from_ms + stall_limit_ms() - now;
    if (ending && ending_from_ms + LINE_ENDING_MS - now < left)
        left = ending_from_ms + LINE_ENDING_MS - now;  // a caller who takes it a byte at a time
    if (left <= 0)
        return -1;
    os_handle fd = line_out_fd();
    int r;
    if (k == FLUSH_ENDING || !line_room_wait_hook) {
        // The end's own output: nothing else is served any more.
        os_wait_entry p = {fd, OS_WAIT_OUT, 0};
        ending_waits = k == FLUSH_ENDING;
        r = os_poll(&p, 1, (int)left);
        ending_waits = 0;
        if (r > 0)
            r = p.revents & (OS_WAIT_ERROR | OS_WAIT_HANGUP | OS_WAIT_INVALID) ? -1 : 1;
    } else {
        r = line_room_wait_hook(fd, left);
    }
    if (r < 0 || (r > 0 && ++*idle > 100000))
        return -1;
    if (k == FLUSH_SERVED)
        platform_check_kernel();  // what the wait woke for, or the deadline it woke at
    return 0;
}

void line_flush(void)
{
    if (!be || lost) {
        out_len = out_off = 0;
        return;
    }
    flush_kind k = flush_kind_now();
    flush_depth++;  // a throw out of a pass (a test's end of the process) leaves it for line_attach
    int idle = 0, left_behind = 0;
    int backlog = 0;
    // The socket's telnet queue too goes out before the flush is done. A pass
    // run meanwhile may write, drop or lose what waits, or close the line.
    while (be && !lost &&
           (out_off < out_len || (be == &line_socket && (backlog = line_socket_backlog()) != 0))) {
        int n = backlog;
        if (out_off < out_len)
            n = be->write(out_buf + out_off, out_len - out_off);
        else if (backlog > 0)
            n = 0;
        if (n < 0) {
            line_mark_lost();
            break;
        }
        if (n > 0) {
            out_off += (size_t)n;
            stall_from_ms = idle = 0;
            continue;
        }
        if (k == FLUSH_UNWAITED) {
            // The rest waits for a flush that may wait; the stall limit holds all the same.
            int64_t now = os_mono_ms();
            if (stall_from_ms == 0)
                stall_from_ms = now;
            else if (now - stall_from_ms >= stall_limit_ms())
                line_mark_lost();
            left_behind = 1;
            break;
        }
        if (line_wait_room(k, &idle) < 0) {
            line_mark_lost();
            break;
        }
    }
    flush_depth--;
    if (!left_behind)
        stall_from_ms = 0;  // all of it taken (or the caller gone): no stall goes on
    if (out_off >= out_len) {
        out_len = out_off = 0;
    } else if (out_off > 0) {
        memmove(out_buf, out_buf + out_off, out_len - out_off);
        out_len -= out_off;
        out_off = 0;
    }
}

void line_session_ending(void)
{
    if (!ending)
        ending_from_ms = os_mono_ms();
    ending = 1;
}

os_handle line_room_fd(void)
{
    if (!be || lost)
        return OS_NO_HANDLE;
    if (out_off < out_len || (be == &line_socket && line_socket_backlog() > 0))
        return line_out_fd();
    return OS_NO_HANDLE;
}

void line_discard_output(void)
{
    out_len = out_off = 0;
    stall_from_ms = 0;
    if (!be || lost)
        return;
    line_os_terminal_discard(line_out_fd());
}

int line_output_pending(void)
{
    if (!be || lost)
        return 0;
    // Only a terminal's queue counts: on a socket the same request tells what
    // the peer has not read yet, which a caller who never reads would hold.
    return (int)(out_len - out_off) + line_os_terminal_queued(line_out_fd());
}
