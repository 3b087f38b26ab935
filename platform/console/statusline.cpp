// The status line: rows 24 and 25 of the local screen model, drawn straight
// into phys_screen's cells so that the output window, its cursor and its
// colour are never touched. Owns the pages (the caller's, help, off), the
// sysop key words that pdef_standard sets, and the F1, F9 and F10 keys. The
// supervision pass redraws it at every pass; it shows no clock, so an idle
// session's wait never wakes for it. While a console is attached over the
// node's socket, the caller's page names the key that detaches it.
#include "platform/console/statusline.h"

#include <cstdio>
#include <cstring>

#include "platform/console/console_server.h"
#include "platform/term/screen.h"
#include "session/od_control.h"

#define STATUS_ATTR 0x70  // black on light grey
#define STATUS_ROW 23     // 0-based first row of the two

static int status_page;
static int status_ready;  // pdef_standard(20) has run

static const char status_default_help[] =
    " Alt-C=Chat \xb3 Alt-H=Hangup \xb3 Alt-J=Shell \xb3 Alt-D=Drop to BBS \xb3 F1=Clear Help";
static const char status_help_keys[] =
    " Alt-L=Lock Out \xb3 Alt-N=Sysop Next \xb3 Alt-K=Kbd Off \xb3 \x18\x19=Time \xb3 F10=Status Off";

void pdef_standard(int code)
{
    if (code != 20)
        return;
    od_control.key_hangup = 0x2300;
    od_control.key_lockout = 0x2600;
    od_control.key_drop2bbs = 0x2000;
    od_control.key_moretime = 0x4800;
    od_control.key_lesstime = 0x5000;
    od_control.key_dosshell = 0x2400;
    od_control.key_chat = 0x2E00;
    status_page = STATUS_PAGE_CALLER;
    status_ready = 1;
}

void od_set_statusline(int page)
{
    if (page >= STATUS_PAGE_CALLER && page <= STATUS_PAGE_OFF)
        status_page = page;
    statusline_redraw();
}

int statusline_page(void)
{
    return status_page;
}

int statusline_key(uint16_t key)
{
    if (!status_ready)
        return 0;
    switch (key) {
    case KEY_F1:
        od_set_statusline(STATUS_PAGE_CALLER);
        return 1;
    case KEY_F9:
        od_set_statusline(STATUS_PAGE_HELP);
        return 1;
    case KEY_F10:
        od_set_statusline(status_page == STATUS_PAGE_OFF ? STATUS_PAGE_CALLER : STATUS_PAGE_OFF);
        return 1;
    default:
        return 0;
    }
}

// Copies text into an 80-column row, blank-padded; returns the columns used.
static int status_fill(char *row, const char *text)
{
    int n = 0;
    for (; text && text[n] && n < SCREEN_COLS; n++)
        row[n] = text[n];
    for (int i = n; i < SCREEN_COLS; i++)
        row[i] = ' ';
    return n;
}

// Writes an 80-column row into the screen model where it differs.
static void status_put_row(int r, const char *row, uint8_t attr)
{
    screen_cell *cells = phys_screen.cells[r];
    int changed = 0;
    for (int c = 0; c < SCREEN_COLS; c++) {
        if (cells[c].ch != (uint8_t)row[c] || cells[c].attr != attr) {
            cells[c].ch = (uint8_t)row[c];
            cells[c].attr = attr;
            changed = 1;
        }
    }
    if (changed)
        phys_screen.changes++;
}

// The caller's page: who, from where, at what speed, on which node, and the
// minutes left, with the sysop's switches that are on.
static void status_caller_rows(char *top, char *bottom)
{
    char text[160];
    snprintf(text, sizeof text, " Caller: %-35.35s From: %.25s", od_control.user_name,
             od_control.user_location);
    status_fill(top, text);

    char speed[16];
    if (od_control.baud == 0)
        snprintf(speed, sizeof speed, "Local");
    else
        snprintf(speed, sizeof speed, "%lu", (unsigned long)od_control.baud);
    snprintf(text, sizeof text, " Speed: %s  Node: %u  Time left: %d min%s%s", speed,
             (unsigned)od_control.od_node, od_control.user_timelimit, od_control.sysop_next ? "  [Next]" : "",
             od_control.od_user_keyboard_on ? "" : "  [Kbd off]");
    int used = status_fill(bottom, text);
    // The console client takes Ctrl-] itself: it is none of the sysop's keys.
    // One is attached only where the door has no terminal of its own for the
    // sysop (console_open listens only then), so this is console_remote().
    const char *hint = console_server_attached() ? "^]=Detach  F9=Help " : "F9=Help ";
    int len = (int)strlen(hint);
    int at = SCREEN_COLS - len;
    if (used < at - 1)
        memcpy(bottom + at, hint, (size_t)len);
    else if (used < SCREEN_COLS - 9)
        memcpy(bottom + SCREEN_COLS - 8, "F9=Help ", 8);
}

void statusline_redraw(void)
{
    if (!status_ready || !od_control.od_status_on)
        return;
    char top[SCREEN_COLS], bottom[SCREEN_COLS];
    uint8_t attr = STATUS_ATTR;
    switch (status_page) {
    case STATUS_PAGE_HELP:
        status_fill(top, od_control.od_help_text ? od_control.od_help_text : status_default_help);
        status_fill(bottom, status_help_keys);
        break;
    case STATUS_PAGE_OFF:
        status_fill(top, "");
        status_fill(bottom, "");
        attr = 0x07;
        break;
    default:
        status_caller_rows(top, bottom);
        break;
    }
    status_put_row(STATUS_ROW, top, attr);
    status_put_row(STATUS_ROW + 1, bottom, attr);
}
