// The terminal the sysop's console draws on, as the system gives it: the
// screen model drawn there (the cells that changed, the cursor, a note of
// the console client's own over them), what the sysop typed read without
// waiting, and the terminal handed to the shell and taken back. The console
// (console.cpp) and the console client (door/console_client.cpp) stand on
// it; it knows neither. platform/posix/console_curses.cpp draws with
// ncursesw on the terminal of standard input and output;
// platform/windows/console.cpp with the console API.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os/os.h"

struct screen;

// Opens the terminal of standard input and output for drawing; 1 when it is
// drawn on, 0 when there is none (or it cannot be drawn on).
int console_term_open(void);
void console_term_close(void);
void console_term_draw(const screen *s);  // the cells that changed since the last draw, and the cursor
void console_term_redraw(void);           // the next draw draws every cell again
void console_term_suspend(void);          // hands the terminal over (the shell)
void console_term_resume(void);           // takes it back; the next draw draws it whole
os_handle console_term_fd(void);          // the terminal's input, for the one wait; OS_NO_HANDLE none
os_handle console_term_out_fd(void);      // ... and its output
// A line of the client's own kept on the terminal over the screen it draws
// (printable ASCII; "" none): on the row below the 25 when the terminal has
// one, else at the right end of the last row shown, in reverse video.
void console_term_note(const char *text);
// What the terminal has sent, without waiting. A terminal that sends
// character sequences gives bytes for the key decoder (at most room, into
// bytes); a console that reports keys gives BIOS key words already whole (at
// most key_room, into keys, their count in *nkeys). Returns the bytes, or -1
// when the terminal is gone (hung up, or at its end).
int console_term_read(uint8_t *bytes, size_t room, uint16_t *keys, size_t key_room, size_t *nkeys);

// Standard input and output are both a terminal: 1, else 0.
int console_term_present(void);
// The console client's own signals, taken from here on: an end asked for
// (a hang-up, an interrupt, a termination, a quit), which leaves the terminal
// as it was; the terminal resized; a write to a gone socket raising none.
void console_term_client_signals(void);
int console_term_end_asked(void);  // an end was asked for
int console_term_resized(void);    // the terminal changed size since the last time asked
