// The console's terminal on a POSIX system (platform/console/console_term.h):
// the screen model drawn with ncursesw on the terminal of standard input and
// output (CP437 as Unicode where the locale takes UTF-8, else as ASCII and
// line drawing; attributes as colours), on close-on-exec duplicates of its
// descriptors so that no program the door starts inherits them, and the
// bytes the sysop types read without waiting. Only cells that changed since
// the last draw are drawn again. Decoding the bytes into key words is the
// console's (console.cpp), which the console client shares the drawing with;
// the client's own signals are here too.
#include "platform/console/console_term.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <ncurses.h>

#include "platform/term/cp437.h"
#include "platform/term/screen.h"

// Last: its capability macros (restore_cursor among them) would rename our own names.
#include <term.h>

static int term_ready;  // the terminal is drawn on (the console's or the client's)
static int suspended;
static SCREEN *term;
static FILE *term_out, *term_in;
static int in_fd = -1;
static int utf8;         // the terminal takes UTF-8; else CP437 is shown as ASCII
static int colour_mode;  // 0 none, 8 eight colours (bright as bold), 16 sixteen colours

static screen_cell shadow[SCREEN_ROWS][SCREEN_COLS];  // what the terminal shows
static char note[SCREEN_COLS + 1];                    // console_term_note's line, "" none
static int shadow_valid;
static uint32_t drawn_changes;

// curses colour numbers of the PC colours 0..7 (black, blue, green, cyan,
// red, magenta, brown, grey).
static const short pc_to_curses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                      COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Returns 1 when the locale's characters are UTF-8.
static int locale_is_utf8(void)
{
    const char *cs = nl_langinfo(CODESET);
    return cs && (strcmp(cs, "UTF-8") == 0 || strcmp(cs, "utf8") == 0);
}

// Sets the locale's character set from the environment. With no locale set at all (the C
// locale a BBS often starts doors in) a terminal today still takes UTF-8, so
// C.UTF-8 is used; a locale the sysop set is kept as it is.
static void console_locale(void)
{
    setlocale(LC_CTYPE, "");  // the character set only: dates and numbers stay as the door writes them
    if (locale_is_utf8())
        return;
    const char *names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char *n : names) {
        const char *v = getenv(n);
        if (v && *v && strcmp(v, "C") != 0 && strcmp(v, "POSIX") != 0)
            return;
    }
    setlocale(LC_CTYPE, "C.UTF-8");
}

static void console_colours(void)
{
    colour_mode = 0;
    if (!has_colors() || start_color() != OK)
        return;
    if (COLORS >= 16 && COLOR_PAIRS >= 1 + 8 * 16) {
        colour_mode = 16;
        for (int bg = 0; bg < 8; bg++)
            for (int fg = 0; fg < 16; fg++)
                init_pair((short)(1 + bg * 16 + fg), (short)(pc_to_curses[fg & 7] + (fg & 8)),
                          pc_to_curses[bg]);
    } else if (COLORS >= 8 && COLOR_PAIRS >= 1 + 8 * 8) {
        colour_mode = 8;
        for (int bg = 0; bg < 8; bg++)
            for (int fg = 0; fg < 8; fg++)
                init_pair((short)(1 + bg * 8 + fg), pc_to_curses[fg], pc_to_curses[bg]);
    }
}

// Returns the terminal type to draw with: $TERM when the system describes
// it, else the plain ANSI or vt100 type (an unknown type would leave a local
// session with no screen and no keys); null when none is described.
static const char *console_term_type(int fd)
{
    const char *env = getenv("TERM");
    const char *types[] = {env && *env ? env : nullptr, "ansi", "vt100"};
    for (const char *t : types) {
        int err = 0;
        if (t && setupterm(t, fd, &err) == OK) {  // a probe only: newterm sets up its own
            del_curterm(cur_term);
            return t;
        }
    }
    return nullptr;
}

int console_term_open(void)
{
    if (term_ready)
        return 1;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        return 0;
    console_locale();
    // The door's own duplicates: no program the door starts inherits them.
    int out_fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    int rd_fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    term_out = out_fd >= 0 ? fdopen(out_fd, "w") : nullptr;
    term_in = rd_fd >= 0 ? fdopen(rd_fd, "r") : nullptr;
    const char *type = console_term_type(out_fd);
    if (type && term_out && term_in)
        term = newterm(type, term_out, term_in);
    if (!term) {
        if (term_out)
            fclose(term_out);
        else if (out_fd >= 0)
            close(out_fd);
        if (term_in)
            fclose(term_in);
        else if (rd_fd >= 0)
            close(rd_fd);
        term_out = term_in = nullptr;
        return 0;
    }
    set_term(term);
    raw();
    noecho();
    nonl();
    keypad(stdscr, FALSE);  // keys are decoded here, from the bytes
    intrflush(stdscr, FALSE);
    curs_set(1);
    console_colours();
    utf8 = locale_is_utf8();
    in_fd = rd_fd;
    term_ready = 1;
    suspended = 0;
    shadow_valid = 0;
    return 1;
}

void console_term_close(void)
{
    if (!term_ready)
        return;
    if (!suspended)
        endwin();
    delscreen(term);
    term = nullptr;
    fclose(term_out);
    fclose(term_in);
    term_out = term_in = nullptr;
    in_fd = -1;
    term_ready = 0;
    suspended = 0;
    note[0] = '\0';
}

os_handle console_term_fd(void)
{
    return term_ready ? in_fd : OS_NO_HANDLE;
}

os_handle console_term_out_fd(void)
{
    return term_ready ? fileno(term_out) : OS_NO_HANDLE;
}

// Returns the character to draw for a CP437 byte on a terminal without UTF-8.
static chtype ascii_form(uint8_t ch)
{
    if (ch >= 0x20 && ch < 0x7F)
        return ch;
    // clang-format off
    switch (ch) {
    case 0xB3: case 0xBA: return ACS_VLINE;
    case 0xC4: case 0xCD: return ACS_HLINE;
    case 0xDA: case 0xC9: case 0xD5: case 0xD6: return ACS_ULCORNER;
    case 0xBF: case 0xBB: case 0xB7: case 0xB8: return ACS_URCORNER;
    case 0xC0: case 0xC8: case 0xD3: case 0xD4: return ACS_LLCORNER;
    case 0xD9: case 0xBC: case 0xBD: case 0xBE: return ACS_LRCORNER;
    case 0xC3: case 0xCC: case 0xC6: case 0xC7: return ACS_LTEE;
    case 0xB4: case 0xB9: case 0xB5: case 0xB6: return ACS_RTEE;
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return ACS_TTEE;
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return ACS_BTEE;
    case 0xC5: case 0xCE: case 0xD7: case 0xD8: return ACS_PLUS;
    case 0xB0: case 0xB1: case 0xB2: return ACS_CKBOARD;
    case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: return ACS_BLOCK;
    case 0x00: case 0xFF: return ' ';
    default: return '?';
    }
    // clang-format on
}

static void draw_cell(int r, int c, screen_cell cell)
{
    uint8_t a = cell.attr;
    int fg = a & 0x07, bright = a & 0x08, bg = (a >> 4) & 0x07;
    attr_t attrs = A_NORMAL;
    short pair = 0;
    if (a & 0x80)
        attrs |= A_BLINK;
    if (colour_mode == 16) {
        pair = (short)(1 + bg * 16 + fg + bright);
    } else {
        if (bright)
            attrs |= A_BOLD;
        if (colour_mode == 8)
            pair = (short)(1 + bg * 8 + fg);
        else if (bg != 0)
            attrs |= A_REVERSE;
    }
    if (utf8) {
        wchar_t wch[2] = {(wchar_t)cp437_to_unicode(cell.ch), 0};
        cchar_t cc;
        setcchar(&cc, wch, attrs, pair, nullptr);
        mvadd_wch(r, c, &cc);
    } else {
        mvaddch(r, c, ascii_form(cell.ch) | attrs | COLOR_PAIR(pair));
    }
}

// Follows a change of the terminal's size; returns 1 when it changed.
static int follow_size(void)
{
    struct winsize ws;
    if (ioctl(fileno(term_out), TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0)
        return 0;
    if (ws.ws_row == LINES && ws.ws_col == COLS)
        return 0;
    resizeterm(ws.ws_row, ws.ws_col);
    clearok(curscr, TRUE);
    return 1;
}

// Draws the note after the cells, so that it stays on top. The shadow keeps
// the cells the note covers: a cell that changes there is drawn and the note
// over it again, one that does not is left under the note.
static void draw_note(int rows, int cols)
{
    int len = (int)strlen(note);
    int r = LINES > SCREEN_ROWS ? SCREEN_ROWS : rows - 1;
    int c = LINES > SCREEN_ROWS || len >= cols ? 0 : cols - len;
    attrset(A_REVERSE);
    mvaddnstr(r, c, note, COLS - c);
    attrset(A_NORMAL);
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
    int rows = LINES < SCREEN_ROWS ? LINES : SCREEN_ROWS;
    int cols = COLS < SCREEN_COLS ? COLS : SCREEN_COLS;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            screen_cell cell = s->cells[r][c];
            if (shadow_valid && shadow[r][c].ch == cell.ch && shadow[r][c].attr == cell.attr)
                continue;
            // The bottom right cell of the terminal is drawn like any other;
            // curses takes care not to scroll on it.
            draw_cell(r, c, cell);
            shadow[r][c] = cell;
        }
    if (note[0])
        draw_note(rows, cols);
    shadow_valid = 1;
    drawn_changes = s->changes;
    if (s->row < LINES && s->col < COLS)
        move(s->row, s->col);
    refresh();
}

void console_term_redraw(void)
{
    if (!term_ready || suspended)
        return;
    clearok(curscr, TRUE);
    shadow_valid = 0;
}

void console_term_suspend(void)
{
    if (!term_ready || suspended)
        return;
    endwin();
    suspended = 1;
}

void console_term_resume(void)
{
    if (!term_ready || !suspended)
        return;
    suspended = 0;
    reset_prog_mode();
    clearok(curscr, TRUE);
    shadow_valid = 0;
}

int console_term_read(uint8_t *bytes, size_t room, uint16_t *keys, size_t key_room, size_t *nkeys)
{
    *nkeys = 0;  // a terminal sends bytes only
    if (!term_ready || room == 0)
        return 0;
    struct pollfd p = {in_fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0)
        return 0;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL) && !(p.revents & POLLIN))
        return -1;
    ssize_t n = read(in_fd, bytes, room);
    if (n <= 0)
        return -1;  // end of file or an error: the terminal is gone
    return (int)n;
}

int console_term_present(void)
{
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

static volatile sig_atomic_t client_ended;    // SIGTERM, SIGHUP, SIGINT or SIGQUIT came
static volatile sig_atomic_t client_resized;  // SIGWINCH came

static void client_on_signal(int sig)
{
    if (sig == SIGWINCH)
        client_resized = 1;
    else
        client_ended = 1;
}

void console_term_client_signals(void)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = client_on_signal;
    sigemptyset(&sa.sa_mask);
    int sigs[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGWINCH};
    for (int s : sigs)
        sigaction(s, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    for (int s : sigs)
        sigaddset(&set, s);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);  // held since the program began
}

int console_term_end_asked(void)
{
    return client_ended != 0;
}

int console_term_resized(void)
{
    if (!client_resized)
        return 0;
    client_resized = 0;
    return 1;
}
