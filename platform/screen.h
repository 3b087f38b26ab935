// The local screen model: the PC's 80 x 25 text screen as cells of a CP437
// character and a text attribute, a cursor and an output window. It is always
// kept, whether or not a console shows it; the emulators and the phys_* calls
// draw on it, the console draws it on a terminal.
#pragma once

#include <cstdint>

#define SCREEN_COLS 80
#define SCREEN_ROWS 25

struct screen_cell {
    uint8_t ch;
    uint8_t attr;
};

struct screen {
    screen_cell cells[SCREEN_ROWS][SCREEN_COLS];
    int row, col;                  // cursor, 0-based, always inside the window
    uint8_t attr;                  // attribute of new characters
    int top, left, bottom, right;  // output window, 0-based, inclusive
    int wrap;                      // line wrap at the right edge (ANSI ?7h / ?7l)
    int saved_row, saved_col;      // ANSI save and restore cursor
    uint32_t changes;              // bumped on every change, for the console's redraw
};

void screen_init(screen *s);                              // cleared, grey on black, window 1..80 x 1..23
void screen_set_window(screen *s, int left, int top, int right, int bottom);  // 1-based, inclusive
void screen_put(screen *s, uint8_t ch);                   // a character or CR, LF, BS, BEL, TAB
void screen_write(screen *s, const char *text, int len);  // screen_put for each byte
void screen_goto(screen *s, int row, int col);            // window-relative, 0-based, clamped
void screen_clear(screen *s);                             // the window, cursor home
void screen_clear_line(screen *s, int mode);              // 0 to end, 1 to start, 2 whole
void screen_clear_display(screen *s, int mode);           // 0 to end, 1 to start, 2 whole
void screen_scroll_up(screen *s);                         // the window, one line

// The local screen of the session and the calls the session makes on it.
extern screen phys_screen;
void phys_init(void);
void phys_window(int left, int top, int right, int bottom);
void phys_gotoxy(int col, int row);                 // 1-based, within the window
void phys_cputs(const char *text);
void phys_setattrib(uint8_t attr);
void phys_clrscr(void);
void restore_cursor(void);                          // back to where phys_createwin found it
// Draws a framed box (od_box_chars) from (left, top) to (right, bottom), 1-based
// screen coordinates, filled with attr; returns a handle, 0 when none was drawn.
void *phys_createwin(int left, int top, int right, int bottom, uint8_t attr, const char *title);
void phys_delwin(void *win);                        // removes it, restoring what it covered
