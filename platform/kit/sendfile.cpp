// od_send_file: a sysop's screen file found by base name in the order the
// caller's terminal allows (.RIP, .AVT, .ANS, then .ASC for everyone), in
// either case, and sent in pieces of at most 255 bytes, unchanged to the
// caller and through the emulator to the local screen. The stop keys end it
// and stay in the input buffer; P pauses. No screen-length pauses are made.
// A RIP file goes to the caller only, with a companion or a small window shown
// locally.
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/term/emulator.h"
#include "platform/os/files.h"
#include "platform/kit/input.h"
#include "platform/kernel_hook.h"
#include "platform/line/line.h"
#include "platform/os/os.h"
#include "platform/os/text.h"
#include "platform/kit/output.h"
#include "platform/term/screen.h"
#include "session/od_control.h"

#define SEND_PIECE 255
#define SEND_PATH 1024
#define SEND_DRAIN_TICKS (18 * 60)  // the longest wait for a RIP file to drain

// 1 when the last part of the name (after any directory) holds a period.
static int name_has_period(const char *name)
{
    const char *last = name;
    for (const char *p = name; *p; p++)
        if (*p == '/' || *p == '\\')
            last = p + 1;
    return strchr(last, '.') != nullptr;
}

// Opens base + ext found in either case; writes its real name to found.
static FILE *send_open(const char *base, const char *ext, char *found)
{
    char want[SEND_PATH];
    if (snprintf(want, sizeof want, "%s%s", base, ext) >= (int)sizeof want)
        return nullptr;
    if (!files_find(want, found, SEND_PATH))
        return nullptr;
    return fopen(found, "rbe");
}

// The first of base.AVT, .ANS and .ASC that the caller's terminal takes.
static FILE *send_open_text(const char *base, char *found)
{
    FILE *fp = nullptr;
    if (od_control.user_avatar)
        fp = send_open(base, ".AVT", found);
    if (!fp && od_control.user_ansi)
        fp = send_open(base, ".ANS", found);
    if (!fp)
        fp = send_open(base, ".ASC", found);
    return fp;
}

// Reads the next piece: up to 255 bytes, ending after a line feed. Returns
// its length, 0 at the end of the file.
static size_t send_piece(FILE *fp, char *buf)
{
    size_t n = 0;
    int c;
    while (n < SEND_PIECE && (c = getc(fp)) != EOF) {
        buf[n++] = (char)c;
        if (c == '\n')
            break;
    }
    return n;
}

static int is_stop_key(int k)
{
    return k == 'S' || k == 's' || k == 3 || k == 11 || k == 24;
}

// Looks at the keys that came in since the last look: returns 1 for a stop
// key (left in the buffer); a pause key empties the buffer and waits for one
// more key, which it takes.
static int send_keys(int *seen)
{
    for (int i = *seen; i < input_waiting(); i++) {
        int k = input_at(i);
        if (od_control.od_list_stop && is_stop_key(k))
            return 1;
        if (od_control.od_list_pause && (k == 'P' || k == 'p')) {
            od_clear_keybuffer();
            input_wait_key();
            i = -1;
        }
    }
    *seen = input_waiting();
    return 0;
}

// Sends the file on, to the caller and (local) to the local screen. Returns
// 1 when a stop key ended it.
static int send_stream(FILE *fp, int local, int remote)
{
    char piece[SEND_PIECE];
    int seen = 0;
    for (;;) {
        platform_run_kernel();
        if (send_keys(&seen)) {
            line_discard_output();
            return 1;
        }
        size_t n = send_piece(fp, piece);
        if (n == 0)
            return 0;
        if (remote && od_control.baud != 0) {
            line_send(piece, n);
            output_colour_unknown();
        }
        if (local)
            emu_feed(&phys_emu, piece, n);
    }
}

// Shows a file on the local screen only.
static void send_local(FILE *fp)
{
    char piece[SEND_PIECE];
    size_t n;
    while ((n = send_piece(fp, piece)) > 0)
        emu_feed(&phys_emu, piece, n);
}

// Waits, running passes, until the caller has been sent everything.
static void send_drain(void)
{
    line_flush();
    uint32_t start = os_ticks();
    for (int turns = 0; turns < SEND_DRAIN_TICKS / 2; turns++) {
        if (line_output_pending() <= 0 || !_com_carrier())
            return;
        platform_run_kernel();
        _waitdrain(2);
        uint32_t now = os_ticks();
        if (now < start || now - start > SEND_DRAIN_TICKS)
            return;
    }
}

// The small window naming a RIP file while it is sent; returns its handle.
static void *send_rip_window(const char *path)
{
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '/')
            name = p + 1;
    // A long name is shown cut to what fits the window.
    char text[60] = "Sending ";
    size_t at = strlen(text);
    for (const char *p = name; *p && at < sizeof text - 1; p++)
        text[at++] = *p;
    text[at] = 0;
    int width = (int)strlen(text) + 4;
    int left = (SCREEN_COLS - width) / 2 + 1;
    void *win = phys_createwin(left, 11, left + width - 1, 13, 0x1F, nullptr);
    if (!win)
        return nullptr;
    uint8_t saved = phys_screen.attr;
    phys_gotoxy(left + 2, 12);
    phys_setattrib(0x1F);
    phys_cputs(text);
    phys_setattrib(saved);
    restore_cursor();
    return win;
}

// Sends a RIP file: the caller gets it, the local screen its companion.
static void send_rip(FILE *fp, const char *base, const char *path)
{
    char found[SEND_PATH];
    FILE *companion = send_open_text(base, found);
    if (companion) {
        send_local(companion);
        fclose(companion);
        send_stream(fp, 0, 1);
        return;
    }
    void *win = send_rip_window(path);
    if (!send_stream(fp, 0, 1))
        send_drain();
    if (win)
        phys_delwin(win);
}

od_flag od_send_file(const char *name)
{
    if (!name || !*name) {
        od_control.od_error = 4;
        return 0;
    }
    char found[SEND_PATH], base[SEND_PATH];
    FILE *fp = nullptr;
    int rip = 0;
    if (name_has_period(name)) {
        if (!files_find(name, found, sizeof found) || !(fp = fopen(found, "rbe"))) {
            od_control.od_error = 4;
            return 0;
        }
        size_t len = strlen(name);
        rip = len > 4 && len - 4 < sizeof base && text_casecmp(name + len - 4, ".RIP") == 0;
        if (rip) {
            memcpy(base, name, len - 4);
            base[len - 4] = '\0';
        }
    } else {
        if (snprintf(base, sizeof base, "%s", name) >= (int)sizeof base) {
            od_control.od_error = 4;
            return 0;
        }
        if (od_control.user_rip && (fp = send_open(base, ".RIP", found)))
            rip = 1;
        else
            fp = send_open_text(base, found);
        if (!fp) {
            od_control.od_error = 4;
            return 0;
        }
    }
    if (rip)
        send_rip(fp, base, found);
    else
        send_stream(fp, 1, 1);
    fclose(fp);
    return 1;
}
