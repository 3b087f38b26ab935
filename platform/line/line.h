// The caller's line: one small interface over standard input and output, a
// serial device or a socket. The choice, in this order: --socket FD;
// --connect (the door connects back to its host); the descriptor of DOOR32.SYS
// line 2 when it is an open socket and line 1 says telnet or standard input
// is no terminal; standard input when it is a socket; then
// OSTREL_LINE: unset or "stdio", "serial" (COM n as /dev/ttyS<n-1>), or a
// device path (on Windows unset is the COM port DOOR32.SYS hands on, if it
// does; COM n is \\.\COMn). Any line may carry UTF-8 for the caller (line_option_charset):
// the door's CP437 goes out as Unicode and typed UTF-8 comes back as CP437;
// left to the door, an ANSI caller's terminal is asked which it draws.
// Output is buffered and
// flushed before every wait, before a pass that may end the session, and at
// exit. The one pass run here is the flush's, between its waits for room.
//
// These places here block, apart from the one wait (wait.h) that the line's
// descriptors are polled in (a flush that finds no room waits there): a
// flush once the session is ending waits for room on its own (half a second
// without progress, two seconds in all at most; see line_flush), a drain waits for the device's
// output queue to empty (the ticks given at the most; see line_backend.drain),
// and the socket line's open waits for a connection back to the host (see
// line_connect) or for a telnet caller's terminal type (1 second at most),
// and every line's open for an ANSI caller's terminal to answer the charset
// probe (1 second at most, a signal ending it; see line_charset).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/line/charset.h"
#include "platform/os/os.h"

typedef int8_t od_flag;

// One kind of line. Every operation is non-blocking except drain.
struct line_backend {
    const char *name;
    int (*write)(const void *buf, size_t n);  // bytes written, -1 when the line is lost
    int (*read)(void *buf, size_t n);         // bytes read, 0 none waiting, -1 lost
    os_handle (*poll_fd)(void);               // what to wait on for input, OS_NO_HANDLE none
    int (*carrier)(void);                     // 1 carrier present
    void (*dtr)(int on);
    // Waits for the device's output queue to empty, max_ticks at the most. No
    // descriptor tells when it is empty, so it is looked at in short sleeps:
    // the serial device's in 20 ms sleeps of the clock (os_sleep_ms), a
    // terminal's on standard output in 10 ms sleeps of poll(2); a recorded
    // signal ends the serial one.
    void (*drain)(uint32_t max_ticks);
    void (*close)(void);
};

// Critical errors of _com_ini.
enum {
    LINE_OK = 0,
    LINE_NO_MEMORY = 1,   // "Not enough memory."
    LINE_NO_PORT = 2,     // "Serial port address unknown."
    LINE_NO_UART = 3,     // "No UART at specified port address."
    LINE_NO_CONNECT = 4,  // "Cannot connect to ADDRESS: REASON."
    LINE_NO_SOCKET = 5,   // "Descriptor N is not a socket." or "... is not open." (--socket)
};
// The text of a critical error of _com_ini, for the session start's message.
const char *line_error_text(int code);

// The line _com_ini would open, in words ("stdio", "socket 5", "serial
// COM1 (/dev/ttyS0)", "local (no line)"), without opening or changing
// anything. Returns LINE_OK, or LINE_NO_SOCKET with out holding the critical
// error's text when the socket chosen is none.
int line_choice_text(char *out, size_t size);
// Opens the line for od_control.port at od_control.baud; baud 0 opens nothing.
// Returns LINE_OK or one of the critical errors.
int _com_ini(void);
void _com_close(void);       // closes the line; does not itself drop DTR
od_flag _com_carrier(void);  // the caller is still there
int _com_inbound(void);      // received bytes waiting (reads what is ready)
int _com_getchar(void);      // takes one received byte, -1 when none
void _com_dtr(od_flag on);
void _waitdrain(uint32_t max_ticks);  // flushes, then waits for the output to drain

// Into the output buffer. While no flush can wait for room (see line_flush)
// and the caller takes nothing, a few KiB more go behind what waits and the
// rest is dropped.
void line_send(const void *buf, size_t n);
// Writes the output buffer out. When the line takes no more, it waits for
// room in the one wait (line_room_wait_hook, by the installed clock), among
// the line's input, the console, a console connecting and signals, and runs
// the supervision pass between waits, which may end the session from inside it.
// A flush inside a pass, or made by what the pass of a waiting flush runs,
// does not wait: it writes what the line takes and leaves the rest, in order,
// for a flush that may wait (the pass could not run again meanwhile). Once
// the session ends (line_session_ending) a flush waits for room alone, up to
// LINE_ENDING_STALL_MS without progress and LINE_ENDING_MS from the end's start. A caller who takes nothing for the
// stall limit, or whose side hangs up meanwhile, is marked lost, as the one
// wait marks a hang-up, and the next pass ends the session.
void line_flush(void);
// The flush's wait for room: blocks for room to write on h among everything
// the one wait waits on, max_ms at most; 1 when h has room, -1 when it hung
// up, 0 when the wait ended for anything else. The one wait stands on the
// line and sets it before main runs (platform/wait.cpp, wait_for_room), so
// that the line needs nothing of it; without one a flush waits for room on
// h alone, as it does once the session ends.
extern int (*line_room_wait_hook)(os_handle h, int64_t max_ms);
// The session's end is under way (the exit path): nothing will serve the
// supervision any more, and a caller who reads nothing is not waited for.
void line_session_ending(void);
// What to wait on for room while output a flush could not write waits in
// the buffer, else OS_NO_HANDLE.
os_handle line_room_fd(void);
void line_discard_output(void);  // drops output not yet written
os_handle line_poll_fd(void);    // OS_NO_HANDLE when no line is open or it was lost
int line_is_open(void);
const char *line_name(void);  // the open line's kind ("stdio", "serial", "socket"), "" none
// Standard input and output are not the sysop's: the caller is on them
// (standard input and output, or standard input as a socket), or the line is
// another socket, beside which they are the host's (a terminal the BBS
// relays its caller through, or one nobody reads) unless --local-console
// gives their terminal to the sysop. Nothing else (the console) is to read or
// write them then.
int line_uses_stdio(void);
void line_mark_lost(void);      // the caller is gone (SIGHUP, EPIPE, EOF)
int line_is_lost(void);         // a line is open and its caller is gone
void line_input_ready(void);    // the wait saw input readable: read at the next check
void line_discard_input(void);  // drops received bytes not yet taken
// Bytes not yet delivered: the output buffer plus, on a terminal device, what
// its driver still holds.
int line_output_pending(void);
// Makes b the open line without opening anything (tests use a backend of
// their own); nullptr leaves no line. Clears the buffers and the lost mark.
void line_attach(const line_backend *b);

// What the one wait polls the line for: OS_WAIT_IN, or 0 while the line is held
// back (the receive buffer is full, or the last look filled it and the next
// is not due yet); the wait reports a hang-up either way. The caller's bytes
// wait in the kernel meanwhile, and its flow control holds the caller back.
short line_poll_events(void);
// While the line is held back until its next look: the os_mono_ms of that
// look, which the one wait wakes for; 0 otherwise.
int64_t line_input_due_ms(void);

// A write that makes no progress for this long counts as lost carrier, so a
// caller who stops reading cannot hold the door; once the session is ending,
// the shorter limit, and the end's output is waited for LINE_ENDING_MS in all.
#define LINE_STALL_MS 30000
#define LINE_ENDING_STALL_MS 500
#define LINE_ENDING_MS 2000

// The line the command line chose (door/options.cpp sets them before the
// session starts; the line reads them when it opens).
extern int line_option_socket;         // -s, --socket FD: the caller's socket; -1 none
extern char line_option_connect[256];  // --connect HOST:PORT or PATH; "" none
enum { LINE_TELNET_AUTO = 0, LINE_TELNET_ON = 1, LINE_TELNET_OFF = 2 };
extern int line_option_telnet;  // --telnet, --raw; auto: on for an inherited socket
// LINE_CHARSET_* (charset.h); LINE_CHARSET_DEFAULT: none asked for on the command line.
extern int line_option_charset;  // --charset cp437|utf8|auto; it wins over the Charset keyword
extern int line_config_charset;  // the Charset keyword (session/config): auto unless set
// --local-console: on a socket line handed on or connected back, the terminal
// of standard input and output is the sysop's console (line_uses_stdio).
extern int line_option_local_console;
// The character set the open line speaks to the caller: LINE_CHARSET_CP437 or
// LINE_CHARSET_UTF8. Auto is decided when the line opens: for a caller with
// ANSI the terminal is asked (CHARSET_PROBE, charset.h) and its cursor's
// column after the probe decides; with no answer in time (or for a caller
// without ANSI) UTF-8 only for a telnet caller the door offered the terminal
// type to whose type expects it, else CP437. Keys typed during the probe are
// kept; an answer that comes later is dropped from the keys for 5 seconds.
int line_charset(void);

// Backends.
extern const line_backend line_stdio;
// Opens standard input and output as the line (raw mode when a terminal,
// restored at close and at exit; read and written without waiting through
// open files of its own); returns a LINE_* code.
int line_stdio_open(void);
// What backend b's output waits on for room while a write takes nothing: its
// descriptor on Linux (standard output for the stdio line); on Windows the
// event of the socket's or the port's write under way.
os_handle line_room_handle(const line_backend *b);
extern const line_backend line_serial;
// Opens the serial device for COM port (0 = COM1) or the path dev; returns a
// LINE_* code. Used by _com_ini.
int line_serial_open(const char *dev, int port, uint32_t baud);
// 1 when the drop file hands the door its caller's serial port, which the
// line opens unless OSTREL_LINE names another: on Windows DOOR32.SYS line 1
// `1` with line 2 the COM port's handle; on Linux never (the device is
// OSTREL_LINE's).
int line_serial_handed_on(void);

// The socket line (line_socket.cpp): the caller's connection, inherited from
// the BBS, standard input, or the door's own connection back to its host.
extern const line_backend line_socket;
enum {
    LINE_SOCKET_INHERITED = 0,  // --socket or DOOR32.SYS: the BBS's, shared
    LINE_SOCKET_STDIN = 1,      // standard input, standard output the same socket
    LINE_SOCKET_CONNECTED = 2,  // --connect: the door's own
};
enum { LINE_SOCKET_RAW = 0, LINE_SOCKET_ANSWER = 1, LINE_SOCKET_OFFER = 2 };  // telnet
int line_is_socket(int fd);                                                   // fd is an open socket
// Makes fd the socket line of the kind given, raw or speaking telnet (answer:
// answers what the caller asks and starts nothing; offer: offers the options
// a telnet server does). Changes none of fd's flags or options. Returns a
// LINE_* code.
int line_socket_open(int fd, int kind, int telnet);
// Connects to "HOST:PORT" (IPv4, IPv6 as "[::1]:PORT") or a UNIX stream
// path (one with a slash, or no colon) within 10 seconds, trying again while refused. LINE_OK with *fd the
// connection, or LINE_NO_CONNECT with its text in line_socket_error().
int line_connect(const char *addr, int *fd);
extern int line_connect_limit_ms;  // 10000: the bound of every try together
const char *line_socket_error(void);
void line_socket_set_error(const char *text);
// Writes what the telnet queue holds without waiting: 0 all written (or a raw
// line), 1 some waits for room, -1 the caller is gone.
int line_socket_backlog(void);
// The open socket line's kind (LINE_SOCKET_*).
int line_socket_kind(void);
// The terminal type the caller gave (lower case), "" when it refused to give
// one, null while none is known or on a raw line.
const char *line_socket_termtype(void);
