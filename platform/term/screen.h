// The local screen model: the PC's 80 x 25 text screen as cells of a CP437
// character and a text attribute, a cursor and an output window. It is always
// kept, whether or not a console shows it, so a console opened later finds the
// caller's screen as it is; the emulators (emulator.cpp) and the phys_* calls
// draw on it, the console (console.cpp) draws it on a terminal. A scroll of
// whole rows renames them (screen_rows) instead of moving 22 rows of cells.
// Every operation keeps the cursor inside the window and every cell index in
// range, whatever it is given.
#pragma once

#include <cstdint>

#define SCREEN_COLS 80
#define SCREEN_ROWS 25

struct screen_cell {
    uint8_t ch;
    uint8_t attr;
};

// The cells, a row at a time. Each screen row names the stored row that holds
// it, so a scroll of whole rows (the usual case: a line feed at the window's
// bottom) renames rows instead of moving their cells. cells[r][c] is the cell
// of screen row r, column c, wherever it is stored; a row's 80 cells lie one
// after another. Two screens that went through the same calls store their rows
// alike; screen_same_cells compares what they show, however the rows lie.
struct screen_rows {
    screen_cell store[SCREEN_ROWS][SCREEN_COLS];
    uint8_t at[SCREEN_ROWS];  // the stored row shown as each screen row

    screen_cell *operator[](int r) { return store[at[r]]; }
    const screen_cell *operator[](int r) const { return store[at[r]]; }
};

struct screen {
    screen_rows cells;
    int row, col;                  // cursor, 0-based screen coordinates, always inside the window
    uint8_t attr;                  // attribute of new characters and of erased cells
    int top, left, bottom, right;  // output window, 0-based screen coordinates, inclusive
    int wrap;                      // line wrap at the right edge (ANSI ?7h / ?7l)
    // A character written in the window's last column leaves the cursor there
    // with the wrap pending; the next character goes to the start of the next
    // line (scrolling at the bottom). So a full row followed by CR LF gives one
    // line break, and the bottom right cell can be written without a scroll.
    int wrap_pending;
    int saved_row, saved_col;  // ANSI save and restore cursor (screen coordinates)
    uint32_t changes;          // bumped on every change of a cell or of the cursor
};

void screen_init(screen *s);  // cleared, grey on black, window 1..80 x 1..23
// Returns 1 when a and b show the same characters and attributes in every cell.
int screen_same_cells(const screen *a, const screen *b);
// Sets the output window (1-based, inclusive, clamped to the screen; a window
// with right < left or bottom < top is refused). A cursor outside the new
// window is moved to the nearest cell inside it.
void screen_set_window(screen *s, int left, int top, int right, int bottom);
// A character, or one of CR, LF (down one line, scrolling at the window's
// bottom), BS (left, not past the window), BEL (nothing), TAB (next multiple of
// 8). Every other byte, NUL and the other controls included, is drawn as its
// CP437 glyph.
void screen_put(screen *s, uint8_t ch);
void screen_write(screen *s, const char *text, int len);  // screen_put for each byte
void screen_glyph(screen *s, uint8_t ch);                 // draws ch as a glyph, never as a control
void screen_goto(screen *s, int row, int col);            // window-relative, 0-based, clamped
void screen_move(screen *s, int drow, int dcol);          // relative to the cursor, clamped, no scroll
void screen_clear(screen *s);                             // the window, cursor home
void screen_clear_line(screen *s, int mode);              // 0 to end, 1 to start, 2 whole (window columns)
void screen_clear_display(screen *s, int mode);           // 0 to end, 1 to start, 2 whole and home
void screen_scroll_up(screen *s);                         // the window, one line
// Scrolls the rectangle (window-relative, 0-based, inclusive, clamped to the
// window) by n lines, up when up is set, else down; the lines that come in are
// blank in attr. n at least the rectangle's height blanks it.
void screen_scroll_area(screen *s, int top, int left, int bottom, int right, int n, int up, uint8_t attr);
// Fills the rectangle (window-relative, 0-based, inclusive, clamped to the
// window) with ch in attr. The cursor does not move.
void screen_fill_area(screen *s, int top, int left, int bottom, int right, uint8_t ch, uint8_t attr);
void screen_insert_blank(screen *s);  // shifts the row right from the cursor by one
void screen_delete_char(screen *s);   // shifts the row left onto the cursor by one
void screen_save_cursor(screen *s);
void screen_restore_cursor(screen *s);  // clamped into the window

// The local screen of the session and the calls the session makes on it.
// The status line draws rows 24 and 25 by setting the window there and back:
// it should note phys_screen.row and .col first and put them back with
// phys_gotoxy once the main window is set again. phys_init, which makes it
// new with its emulator, is the emulator's (emulator.h).
extern screen phys_screen;
void phys_window(int left, int top, int right, int bottom);  // 1-based screen coordinates
void phys_gotoxy(int col, int row);                          // 1-based, within the window
void phys_cputs(const char *text);                           // screen_put for each byte
void phys_setattrib(uint8_t attr);
void phys_clrscr(void);     // the window, cursor home
void restore_cursor(void);  // back to where the last phys_createwin found it
// Draws a framed box (od_box_chars: top left, horizontal, top right, vertical,
// bottom left, bottom right; the single-line set when they are unset) from
// (left, top) to (right, bottom), 1-based screen coordinates, filled with attr,
// with the title centred in its top edge when given. The cursor stays where it
// was. Returns a handle for phys_delwin, or 0 when no box was drawn (off the
// screen, smaller than 2 x 2, or too many boxes open).
void *phys_createwin(int left, int top, int right, int bottom, uint8_t attr, const char *title);
// Removes a box: puts back the cells it covered and the cursor as it was when
// the box was drawn. Null or an unknown handle does nothing.
void phys_delwin(void *win);
