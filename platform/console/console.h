// The sysop's console: the screen model drawn on a terminal with ncursesw
// (CP437 as Unicode, attributes as colours), and the sysop's keys read from
// that terminal as BIOS keyboard words. There is a console only when the door
// has a terminal that is not the caller's line; without one every console call
// is a cheap no-op. A remote session without such a terminal listens for a
// console on a socket (console_server.h); while one is attached the console
// is active, and every call below works for it as for a terminal's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os/os.h"

struct screen;

// Opens the console on the terminal of standard input and output: in a local
// session, or when the line is not standard input and output. A remote
// session with no such terminal listens for a console on its socket instead.
// The environment variable OSTREL_CONSOLE=off keeps both closed. Returns 1
// when a console is shown on the terminal.
int console_open(void);
void console_close(void);  // puts the terminal back; an attached console is told the end
int console_active(void);  // the terminal's console, or an attached one
int console_remote(void);  // the console is an attached one (console_server.h)
// Draws phys_screen if it changed since the last draw, or sends an attached
// console its changed rows.
void console_refresh(void);
// What the wait waits on for keys, OS_NO_HANDLE none (or the terminal hung
// up); an attached console's socket, which the wait polls through
// console_server_poll.
os_handle console_fd(void);
void console_input_ready(void);  // the wait saw the terminal readable: look at it next time
// Reads what the terminal has sent, without waiting, and decodes it; returns 1
// when a key word is ready. A lone Escape (the start of a sequence) is held
// until 50 ms have passed without the rest, then taken as Escape: the console
// blocks nowhere, the one wait (wait.h) wakes when the time is up.
int console_key_waiting(void);
// The monotonic millisecond (os_mono_ms) at which a held partial sequence is
// to be taken as it stands (the Escape timer), 0 when none is held.
int64_t console_due_ms(void);
uint16_t console_get_key(void);  // takes the next key word; 0 when none
void console_suspend(void);      // hands the terminal to another program (the shell)
void console_resume(void);       // takes it back and draws the whole screen again
void console_keys_reset(void);   // drops held key bytes and words (a console attached or gone)

// The terminal of standard input and output drawn with ncursesw, for the
// console and for the console client (door/console_client.cpp), which draws
// the screen a door sends it. Open answers 1 when the terminal is drawn on.
int console_term_open(void);
void console_term_close(void);
void console_term_draw(const screen *s);  // the cells that changed since the last draw, and the cursor
void console_term_redraw(void);           // the next draw draws every cell again
void console_term_suspend(void);          // hands the terminal over (the shell)
void console_term_resume(void);           // takes it back; the next draw draws it whole
int console_term_fd(void);                // the terminal's input descriptor, -1 none
int console_term_out_fd(void);            // ... and its output descriptor
// A line of the client's own kept on the terminal over the screen it draws
// (printable ASCII; "" none): on the row below the 25 when the terminal has
// one, else at the right end of the last row shown, in reverse video.
void console_term_note(const char *text);
