// The console's terminal on Windows (platform/console/console_term.h): the
// screen model drawn with the console API on a screen buffer of the door's
// own (the sysop's buffer comes back as it was at the end and around the
// shell), CP437 as Unicode, the PC attribute as the console's own (the same
// bits; blinking is left out, which the console would show as a bright
// background). The sysop's keys come from ReadConsoleInputW as BIOS key
// words, the words the key decoder gives for the same keys from a terminal
// (keys.h), so a key is the same word on either system; the console input
// handle is what the one wait waits on. A door with no console (none
// at all, or standard input or output not one) has no terminal here: there
// is nothing to wait on, so nothing to wake for. The console client's
// signals are not here: the client is not to be had on Windows
// (console_socket_unavailable).
#include "platform/console/console_term.h"

#include <windows.h>

#include <cstring>

#include "platform/term/cp437.h"
#include "platform/term/keys.h"
#include "platform/term/screen.h"

#define TERM_EVENTS 16  // input records looked at a time

static int term_ready;    // the terminal is drawn on
static int suspended;     // handed to the shell
static HANDLE in_h;       // the console's input
static HANDLE out_h;      // the sysop's screen buffer, active again around the shell and at the end
static HANDLE buf_h;      // the door's own screen buffer (out_h when none could be made)
static DWORD in_mode0;    // the input's mode as it was
static COORD buf_size;    // the door's buffer's size
static int shadow_valid;  // the buffer shows shadow
static uint32_t drawn_changes;
static screen_cell shadow[SCREEN_ROWS][SCREEN_COLS];
static char note[SCREEN_COLS + 1];  // console_term_note's line, "" none

// The input's mode while the door reads it: key events one at a time, no
// echo, Ctrl-C a key as on a terminal in raw mode, no mouse, no quick edit.
static const DWORD RAW_MODE = ENABLE_EXTENDED_FLAGS;

static int follow_size(void);

// A console handle of the process's, or null: the handle must be one that
// GetConsoleMode accepts (not a file or pipe standard input or output was
// redirected to).
static HANDLE console_handle(DWORD which, DWORD *mode)
{
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, mode))
        return nullptr;
    return h;
}

int console_term_present(void)
{
    // A console without a window (a door started with none) is nobody's to see.
    DWORD mode;
    return GetConsoleWindow() != nullptr && console_handle(STD_INPUT_HANDLE, &mode) &&
        console_handle(STD_OUTPUT_HANDLE, &mode);
}

int console_term_open(void)
{
    if (term_ready)
        return 1;
    DWORD out_mode;
    if (!console_term_present())
        return 0;
    in_h = console_handle(STD_INPUT_HANDLE, &in_mode0);
    out_h = console_handle(STD_OUTPUT_HANDLE, &out_mode);
    buf_h = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (buf_h == INVALID_HANDLE_VALUE || !SetConsoleActiveScreenBuffer(buf_h)) {
        if (buf_h != INVALID_HANDLE_VALUE)
            CloseHandle(buf_h);
        buf_h = out_h;
    }
    // At least 80 x 25, the window's size where it is larger.
    CONSOLE_SCREEN_BUFFER_INFO info;
    buf_size = {SCREEN_COLS, SCREEN_ROWS};
    if (GetConsoleScreenBufferInfo(buf_h, &info)) {
        buf_size = info.dwSize;
        if (buf_size.X < SCREEN_COLS || buf_size.Y < SCREEN_ROWS) {
            COORD want = {buf_size.X < SCREEN_COLS ? (SHORT)SCREEN_COLS : buf_size.X,
                          buf_size.Y < SCREEN_ROWS ? (SHORT)SCREEN_ROWS : buf_size.Y};
            SetConsoleScreenBufferSize(buf_h, want);
        }
    }
    follow_size();
    SetConsoleMode(in_h, RAW_MODE);
    CONSOLE_CURSOR_INFO cursor = {25, TRUE};
    SetConsoleCursorInfo(buf_h, &cursor);
    term_ready = 1;
    suspended = 0;
    shadow_valid = 0;
    return 1;
}

void console_term_close(void)
{
    if (!term_ready)
        return;
    SetConsoleMode(in_h, in_mode0);
    if (buf_h != out_h) {
        SetConsoleActiveScreenBuffer(out_h);
        CloseHandle(buf_h);
    }
    in_h = out_h = buf_h = nullptr;
    term_ready = 0;
    suspended = 0;
    note[0] = '\0';
}

os_handle console_term_fd(void)
{
    return term_ready ? (os_handle)in_h : OS_NO_HANDLE;
}

os_handle console_term_out_fd(void)
{
    return term_ready ? (os_handle)out_h : OS_NO_HANDLE;
}

// Follows a change of the buffer's size (the sysop's window made larger or
// smaller); returns 1 when it changed.
static int follow_size(void)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(buf_h, &info) || info.dwSize.X <= 0 || info.dwSize.Y <= 0)
        return 0;
    if (info.dwSize.X == buf_size.X && info.dwSize.Y == buf_size.Y)
        return 0;
    buf_size = info.dwSize;
    return 1;
}

// A cell as the console takes it: the PC attribute's bits are the console's,
// but for blinking, which the console has not.
static CHAR_INFO cell_info(screen_cell cell)
{
    CHAR_INFO ci;
    uint32_t cp = cp437_to_unicode(cell.ch);
    ci.Char.UnicodeChar = (WCHAR)(cp == 0 || cp > 0xFFFF ? ' ' : cp);
    ci.Attributes = (WORD)(cell.attr & 0x7F);
    return ci;
}

// Writes columns c0..c1 of row r of the door's buffer.
static void write_row(int r, int c0, int c1, const CHAR_INFO *row)
{
    SMALL_RECT rect = {(SHORT)c0, (SHORT)r, (SHORT)c1, (SHORT)r};
    WriteConsoleOutputW(buf_h, row + c0, {SCREEN_COLS, 1}, {0, 0}, &rect);
}

// Draws the note over the cells: on the row below the 25 when the buffer has
// one, else at the right end of the last row.
static void draw_note(int rows, int cols)
{
    int len = (int)strlen(note);
    int r = buf_size.Y > SCREEN_ROWS ? SCREEN_ROWS : rows - 1;
    int c = buf_size.Y > SCREEN_ROWS || len >= cols ? 0 : cols - len;
    CHAR_INFO row[SCREEN_COLS];
    int n = 0;
    for (; n < len && c + n < cols; n++) {
        row[c + n].Char.UnicodeChar = (WCHAR)(unsigned char)note[n];
        row[c + n].Attributes = 0x70;
    }
    if (n > 0)
        write_row(r, c, c + n - 1, row);
}

void console_term_note(const char *text)
{
    size_t n = 0;
    for (const char *p = text; *p && n < sizeof note - 1; p++)
        note[n++] = *p >= 0x20 && *p < 0x7F ? *p : '?';
    note[n] = '\0';
    shadow_valid = 0;
}

void console_term_draw(const screen *s)
{
    if (!term_ready || suspended)
        return;
    if (shadow_valid && s->changes == drawn_changes)
        return;
    if (follow_size())
        shadow_valid = 0;
    int rows = buf_size.Y < SCREEN_ROWS ? buf_size.Y : SCREEN_ROWS;
    int cols = buf_size.X < SCREEN_COLS ? buf_size.X : SCREEN_COLS;
    for (int r = 0; r < rows; r++) {
        // One write a row, from its first changed cell to its last.
        int c0 = -1, c1 = -1;
        CHAR_INFO row[SCREEN_COLS];
        for (int c = 0; c < cols; c++) {
            screen_cell cell = s->cells[r][c];
            if (shadow_valid && shadow[r][c].ch == cell.ch && shadow[r][c].attr == cell.attr)
                continue;
            if (c0 < 0)
                c0 = c;
            c1 = c;
            shadow[r][c] = cell;
        }
        if (c0 < 0)
            continue;
        for (int c = c0; c <= c1; c++)
            row[c] = cell_info(s->cells[r][c]);
        write_row(r, c0, c1, row);
    }
    if (note[0])
        draw_note(rows, cols);
    shadow_valid = 1;
    drawn_changes = s->changes;
    if (s->row < rows && s->col < cols)
        SetConsoleCursorPosition(buf_h, {(SHORT)s->col, (SHORT)s->row});
}

void console_term_redraw(void)
{
    shadow_valid = 0;
}

void console_term_suspend(void)
{
    if (!term_ready || suspended)
        return;
    SetConsoleMode(in_h, in_mode0);
    if (buf_h != out_h)
        SetConsoleActiveScreenBuffer(out_h);
    suspended = 1;
}

void console_term_resume(void)
{
    if (!term_ready || !suspended)
        return;
    suspended = 0;
    if (buf_h != out_h)
        SetConsoleActiveScreenBuffer(buf_h);
    SetConsoleMode(in_h, RAW_MODE);
    shadow_valid = 0;
}

// The cursor and function keys by their virtual keys.
static const struct {
    WORD vk;
    int key;
} special_vk[] = {
    {VK_UP, KEYS_UP},       {VK_DOWN, KEYS_DOWN},   {VK_RIGHT, KEYS_RIGHT}, {VK_LEFT, KEYS_LEFT},
    {VK_HOME, KEYS_HOME},   {VK_END, KEYS_END},     {VK_PRIOR, KEYS_PGUP},  {VK_NEXT, KEYS_PGDN},
    {VK_INSERT, KEYS_INS},  {VK_DELETE, KEYS_DEL},  {VK_F1, KEYS_F1},       {VK_F2, KEYS_F1 + 1},
    {VK_F3, KEYS_F1 + 2},   {VK_F4, KEYS_F1 + 3},   {VK_F5, KEYS_F1 + 4},   {VK_F6, KEYS_F1 + 5},
    {VK_F7, KEYS_F1 + 6},   {VK_F8, KEYS_F1 + 7},   {VK_F9, KEYS_F1 + 8},   {VK_F10, KEYS_F1 + 9},
    {VK_F11, KEYS_F1 + 10}, {VK_F12, KEYS_F1 + 11},
};

// The BIOS key word of a key pressed, 0 for none (a modifier alone, a key
// that types nothing): the word the key decoder gives for the same key from
// a terminal (keys.h).
static uint16_t key_word(const KEY_EVENT_RECORD &k)
{
    DWORD st = k.dwControlKeyState;
    int mods = (st & SHIFT_PRESSED ? KEYS_SHIFT : 0) |
        (st & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED) ? KEYS_ALT : 0) |
        (st & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED) ? KEYS_CTRL : 0);
    uint32_t ch = k.uChar.UnicodeChar;
    if ((mods & (KEYS_ALT | KEYS_CTRL)) == (KEYS_ALT | KEYS_CTRL) && ch >= 0x20)
        mods = 0;  // AltGr: the character it types
    WORD vk = k.wVirtualKeyCode;
    for (const auto &s : special_vk)
        if (s.vk == vk)
            return keys_special_word(s.key, mods);
    if (vk == VK_TAB && mods & KEYS_SHIFT)
        return keys_special_word(KEYS_BACKTAB, mods & ~KEYS_SHIFT);
    // Alt with a letter or digit may come without its character.
    if (ch == 0 && mods & KEYS_ALT && ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')))
        ch = vk >= 'A' ? vk - 'A' + 'a' : vk;
    return ch ? keys_char_word(ch, mods) : 0;
}

int console_term_read(uint8_t *bytes, size_t room, uint16_t *keys, size_t key_room, size_t *nkeys)
{
    *nkeys = 0;
    if (!term_ready)
        return 0;
    // Every record is taken, those that make no key too (a key let go, the
    // focus, the size): the input handle stays signalled while any is there.
    for (;;) {
        DWORD waiting = 0;
        if (!GetNumberOfConsoleInputEvents(in_h, &waiting))
            return -1;
        if (waiting == 0)
            return 0;
        INPUT_RECORD recs[TERM_EVENTS];
        DWORD got = 0;
        if (!PeekConsoleInputW(in_h, recs, waiting < TERM_EVENTS ? waiting : TERM_EVENTS, &got) || got == 0)
            return -1;
        DWORD take = 0;
        for (; take < got; take++) {
            const INPUT_RECORD &r = recs[take];
            if (r.EventType != KEY_EVENT || !r.Event.KeyEvent.bKeyDown)
                continue;
            uint16_t w = key_word(r.Event.KeyEvent);
            size_t times = w ? (r.Event.KeyEvent.wRepeatCount ? r.Event.KeyEvent.wRepeatCount : 1) : 0;
            if (*nkeys + times > key_room) {
                if (*nkeys > 0)
                    break;         // left for the next read, once the door has taken keys
                times = key_room;  // a repeat of more than there is room for: what fits
            }
            for (size_t i = 0; i < times; i++)
                keys[(*nkeys)++] = w;
        }
        DWORD done = 0;
        if (take > 0 && !ReadConsoleInputW(in_h, recs, take, &done))
            return -1;
        if (take < got)
            return 0;
    }
}

// The console client's process is not to be had here: these are never asked.
void console_term_client_signals(void)
{
}

int console_term_end_asked(void)
{
    return 0;
}

int console_term_resized(void)
{
    return 0;
}
