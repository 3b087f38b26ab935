// The sysop's console: phys_screen drawn on the terminal of standard input
// and output (console_term.h; never on the caller's line, nor on the host's
// terminal beside a socket line unless --local-console asks), and the
// sysop's keys read from it: bytes decoded (keys.cpp) into BIOS key words,
// with the Escape timer, or the key words a console that reports keys gives.
// A door without such a terminal listens for a console on its socket instead
// (console_server.cpp): while one is attached the console is active as a
// local one is, its changes go to the socket and its bytes are the keys.
// Without a console every call returns at once.
#include "platform/console/console.h"

#include <cstdlib>
#include <cstring>

#include "platform/console/console_server.h"
#include "platform/console/console_term.h"
#include "platform/console/statusline.h"
#include "platform/line/line.h"
#include "platform/os/os.h"
#include "platform/term/keys.h"
#include "platform/term/screen.h"
#include "session/od_control.h"

#define CONSOLE_ESC_MS 50        // a lone Escape older than this is the Escape key
#define CONSOLE_IN_SIZE 64       // undecoded bytes held; more wait in the terminal
#define CONSOLE_KEYS 32          // decoded key words held; more wait as bytes
#define CONSOLE_CHECK_MS 20      // how often a busy door looks at the terminal for keys
#define CONSOLE_CHECK_CALLS 256  // ... or after this many looks, whatever the clock says

static int active;     // the terminal's console is open
static int suspended;  // ... and handed to the shell
static int in_lost;    // the terminal hung up: no more reading, no more polling

static uint8_t in_buf[CONSOLE_IN_SIZE];
static size_t in_len;
static int64_t partial_since;  // os_mono_ms() when a partial sequence began, -1 none
static uint16_t keyq[CONSOLE_KEYS];
static int keyq_head, keyq_count;
static int in_ready;  // the wait saw the terminal readable
static int calls_since_check;
static int64_t last_check_ms;
static uint32_t remote_changes;  // phys_screen.changes when an attached console was last sent them

void console_keys_reset(void)
{
    in_len = 0;
    partial_since = -1;
    keyq_head = keyq_count = 0;
    in_ready = 0;
    remote_changes = phys_screen.changes;
}

// A console attached over the socket or gone: the keys held for the last one
// are dropped, and the status line shows the detach key's hint or takes it away.
static void console_attach_changed(void)
{
    console_keys_reset();
    statusline_redraw();
}

// The server stands below the console and reaches it through these; set
// before main runs, as a test may serve the socket without opening a console.
[[maybe_unused]] static const bool console_hooks_set = [] {
    console_server_attach_hook = console_attach_changed;
    console_server_input_hook = console_input_ready;
    return true;
}();

int console_open(void)
{
    if (active || console_server_listening())
        return active;
    const char *off = getenv("OSTREL_CONSOLE");
    if (off && strcmp(off, "off") == 0)
        return 0;
    // Else standard input and output are the caller's line, or the host's.
    int own_terminal = !(od_control.baud != 0 && line_uses_stdio());
    if (!own_terminal || !console_term_open()) {
        // No terminal for the sysop: a remote session waits for a console on its socket.
        if (od_control.baud != 0)
            console_server_listen();
        return 0;
    }
    in_lost = 0;
    console_keys_reset();
    active = 1;
    console_refresh();
    return 1;
}

void console_close(void)
{
    console_server_close();
    if (!active)
        return;
    console_term_close();
    active = 0;
    suspended = 0;
}

int console_active(void)
{
    return active || console_server_attached();
}

int console_remote(void)
{
    return !active && console_server_attached();
}

void console_refresh(void)
{
    if (console_remote()) {
        if (phys_screen.changes != remote_changes) {
            remote_changes = phys_screen.changes;
            console_server_refresh();
        }
        return;
    }
    if (!active || suspended || in_lost)
        return;  // nothing to draw on, or nobody to see it
    console_term_draw(&phys_screen);
}

os_handle console_fd(void)
{
    if (console_remote())
        return console_server_fd();
    return active && !suspended && !in_lost ? console_term_fd() : OS_NO_HANDLE;
}

static void push_key(uint16_t k);

// Reads what the terminal has sent, without waiting: its bytes held for the
// decoder, or its key words queued as they come. Returns the bytes read.
static size_t read_bytes(void)
{
    if (console_remote()) {
        size_t n = console_server_keys(in_buf + in_len, sizeof in_buf - in_len);
        in_len += n;
        return n;
    }
    if (in_lost || in_len >= sizeof in_buf)
        return 0;
    uint16_t words[CONSOLE_KEYS];
    size_t nwords = 0;
    int n = console_term_read(in_buf + in_len, sizeof in_buf - in_len, words,
                              (size_t)(CONSOLE_KEYS - keyq_count), &nwords);
    for (size_t i = 0; i < nwords; i++)
        push_key(words[i]);
    if (n < 0) {
        in_lost = 1;
        return 0;
    }
    in_len += (size_t)n;
    return (size_t)n;
}

static void push_key(uint16_t k)
{
    keyq[(keyq_head + keyq_count) % CONSOLE_KEYS] = k;
    keyq_count++;
}

// Turns held bytes into key words while there is room for them. A partial
// sequence stays held, its timer started, until the rest comes or the timer
// runs out (the wait wakes for it: console_due_ms); a terminal that hung up
// sends no rest.
static void decode_bytes(void)
{
    while (in_len > 0 && keyq_count < CONSOLE_KEYS) {
        uint16_t k = 0;
        int timed_out = (in_lost && !console_remote()) ||
            (partial_since >= 0 && os_mono_ms() - partial_since >= CONSOLE_ESC_MS);
        int used = keys_decode(in_buf, in_len, timed_out, &k);
        if (used == 0) {
            if (!timed_out) {
                if (partial_since < 0)
                    partial_since = os_mono_ms();
                return;
            }
            used = -1;
        }
        partial_since = -1;
        if (used < 0) {
            k = in_buf[0];  // a plain byte
            used = 1;
        }
        if (k != 0)
            push_key(k);
        memmove(in_buf, in_buf + used, in_len - (size_t)used);
        in_len -= (size_t)used;
    }
}

void console_input_ready(void)
{
    in_ready = 1;
}

// Whether the terminal is to be looked at now: the wait saw it readable, a
// partial sequence is pending, or enough time or calls have gone by. A pass
// with nothing due then costs no system call.
static int console_check_due(void)
{
    if (in_ready || in_len > 0 || ++calls_since_check >= CONSOLE_CHECK_CALLS)
        return 1;
    int64_t now = os_mono_ms_recent();
    return now - last_check_ms >= CONSOLE_CHECK_MS || now < last_check_ms;
}

int console_key_waiting(void)
{
    if (!console_active() || suspended)
        return 0;
    if (keyq_count < CONSOLE_KEYS && console_check_due()) {
        in_ready = 0;
        calls_since_check = 0;
        last_check_ms = os_mono_ms_recent();
        read_bytes();
        decode_bytes();
    }
    return keyq_count > 0;
}

int64_t console_due_ms(void)
{
    if (!console_active() || suspended || in_len == 0 || partial_since < 0)
        return 0;
    return partial_since + CONSOLE_ESC_MS;
}

uint16_t console_get_key(void)
{
    if (!console_key_waiting())
        return 0;
    uint16_t k = keyq[keyq_head];
    keyq_head = (keyq_head + 1) % CONSOLE_KEYS;
    keyq_count--;
    return k;
}

void console_suspend(void)
{
    if (!active || suspended)
        return;
    console_term_suspend();
    suspended = 1;
}

void console_resume(void)
{
    if (!active || !suspended)
        return;
    suspended = 0;
    console_term_resume();
    console_refresh();
}
