// The door kit's output calls: od_disp and what sends through it, colour
// commands (od_set_attrib, the pure od_colour_command) and od_clr_scr. Bytes
// go to the caller's line buffer when there is a caller (baud not 0) and to
// the local screen model, with the supervision passes the door relies on:
// on time, not on every call (kernel_hook.h).
// Formatted output is in output_printf.cpp, screen files in sendfile.cpp.
#include "platform/kit/output.h"

#include <cstring>

#include "platform/term/emulator.h"
#include "platform/kernel_hook.h"
#include "platform/line/line.h"
#include "platform/os/os.h"
#include "platform/term/screen.h"
#include "session/od_control.h"

// The caller's terminal has taken a screen's own colour commands since the
// door last set its colour: od_cur_attrib is what the door set, not what the
// terminal has, so the next colour command goes in full.
static od_flag remote_colour_unknown;

void output_colour_unknown(void)
{
    remote_colour_unknown = 1;
}

// od_disp and od_disp_emu look at the clock once: the check after the bytes
// uses the same reading, and runs a pass only when a signal, a lost line or
// the flush's wait for room calls for one, or when none ran before.
void od_disp(const char *buf, uint16_t size, od_flag local_echo)
{
    int64_t now = os_mono_ms();
    if (platform_pass_due(now))
        platform_run_kernel();
    if (buf && size) {
        if (od_control.baud != 0)
            line_send(buf, size);
        if (local_echo)
            screen_write(&phys_screen, buf, size);
    }
    if (platform_pass_due(now))
        platform_run_kernel();
}

// od_disp of a text of any length, in pieces that fit its 16-bit size.
static void disp_long(const char *text, size_t len, od_flag local_echo)
{
    do {
        uint16_t piece = len > 0xFFFF ? 0xFFFF : (uint16_t)len;
        od_disp(text, piece, local_echo);
        text += piece;
        len -= piece;
    } while (len > 0);
}

void od_disp_str(const char *str)
{
    if (!str)
        return;
    disp_long(str, strlen(str), 1);
}

void od_print_plain(const char *text)
{
    od_disp_str(text);
}

void od_disp_emu(const char *str, od_flag remote_echo)
{
    if (!str)
        return;
    size_t len = strlen(str);
    int64_t now = os_mono_ms();
    if (platform_pass_due(now))
        platform_run_kernel();
    if (remote_echo && od_control.baud != 0) {
        line_send(str, len);
        output_colour_unknown();
    }
    emu_feed(&phys_emu, str, len);
    if (platform_pass_due(now))
        platform_run_kernel();
}

void od_putch(char ch)
{
    if (od_control.baud != 0)
        line_send(&ch, 1);
    screen_put(&phys_screen, (uint8_t)ch);
    uint32_t now = os_ticks();
    if (now < _last_kernel || now - _last_kernel >= 4)
        platform_run_kernel();
}

// PC colour number to the ANSI colour number.
static const char ansi_colour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

int od_colour_command(char *out, int cur, uint8_t attr, od_flag avatar, od_flag full)
{
    if (cur < 0)
        cur = -1;
    else
        cur &= 0xFF;
    if (!full && cur == attr)
        return 0;
    if (avatar) {
        out[0] = 0x16;
        out[1] = 0x01;
        out[2] = (char)attr;
        return 3;
    }
    int n = 0;
    out[n++] = 0x1B;
    out[n++] = '[';
    int first = 1;
    auto param = [&](const char *p) {
        if (!first)
            out[n++] = ';';
        first = 0;
        while (*p)
            out[n++] = *p++;
    };
    char fg[3] = {'3', ansi_colour[attr & 7], 0};
    char bg[3] = {'4', ansi_colour[(attr >> 4) & 7], 0};
    int reset = cur == -1 || full || ((cur & 0x80) && !(attr & 0x80)) || ((cur & 0x08) && !(attr & 0x08));
    if (reset) {
        param("0");
        if (attr & 0x80)
            param("5");
        if (attr & 0x08)
            param("1");
        param(fg);
        param(bg);
    } else {
        if ((attr & 0x80) && !(cur & 0x80))
            param("5");
        if ((attr & 0x08) && !(cur & 0x08))
            param("1");
        // Both colours every time: a terminal whose own background is not
        // black (xterm's white) never shows one the door did not name.
        param(fg);
        param(bg);
    }
    if (first)
        return 0;
    out[n++] = 'm';
    return n;
}

void od_set_attrib(int16_t attr)
{
    if (attr == -1)
        return;
    if (!od_control.user_avatar && !od_control.user_ansi) {
        od_control.od_error = 2;
        return;
    }
    uint8_t a = (uint8_t)(attr & 0xFF);
    char seq[24];
    int n = od_colour_command(seq, od_control.od_cur_attrib, a, od_control.user_avatar,
                              od_control.od_full_colour || remote_colour_unknown);
    remote_colour_unknown = 0;
    if (n > 0)
        od_disp(seq, (uint16_t)n, 0);
    phys_setattrib(a);
    od_control.od_cur_attrib = a;
}

void od_clr_scr(void)
{
    if (!od_control.od_always_clear && !(od_control.user_attribute & 2) &&
        (od_control.od_extended_info || od_control.od_info_type == OD_INFO_CUSTOM))
        return;
    if (od_control.user_rip) {
        od_disp("!|*", 3, 0);
        if (!od_control.od_default_rip_win)
            od_disp("!|w0000270M12", 13, 0);
    }
    // The clear paints the screen in the terminal's colour of the moment:
    // the door's, in full, whatever a screen sent since.
    int16_t cur = od_control.od_cur_attrib;
    int colour = cur >= 0 && (od_control.user_ansi || od_control.user_avatar);
    if (colour) {
        char seq[24];
        int n = od_colour_command(seq, -1, (uint8_t)cur, od_control.user_avatar, 1);
        od_disp(seq, (uint16_t)n, 0);
    }
    // A BBS terminal clears and homes on the form feed; an xterm-type one
    // takes it as a line feed, so an ANSI caller gets the ANSI clear and home
    // after it as well. The local screen is cleared once, below.
    if (od_control.user_ansi)
        od_disp("\x0c\x1b[2J\x1b[H", 8, 0);
    else
        od_disp("\x0c", 1, 0);
    phys_clrscr();
    // The caller's terminal may have reset its colour with the clear: send
    // the current one again in full.
    if (colour) {
        od_control.od_cur_attrib = -1;
        od_set_attrib(cur);
    }
}
