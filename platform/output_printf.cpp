// od_printf: standard formatting into a 512-byte buffer (a longer text is
// cut at 511 bytes), then the colour codes: a colour description between two
// od_colour_delimiter characters (read by od_colour_config up to the closing
// one), and od_colour_char followed by an attribute byte. Neither kind of
// code is shown; the runs between them go out through od_disp in the colour
// then current.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/output.h"
#include "session/config/colour.h"
#include "session/od_control.h"

#define PRINTF_BUF 512

// Shows len bytes of text with their colour codes carried out (a NUL that
// %c put in is shown like any other byte).
static void printf_codes(const char *text, size_t len)
{
    const char delim = (char)od_control.od_colour_delimiter;
    const char at = (char)od_control.od_colour_char;
    const char *run = text, *p = text, *end = text + len;
    auto flush_run = [&](const char *upto) {
        if (upto > run)
            od_disp(run, (uint16_t)(upto - run), 1);
    };
    while (p < end) {
        if (delim && *p == delim) {
            flush_run(p);
            const char *start = p + 1;
            if (start == end)
                return;  // a delimiter that ends the text is dropped
            // The description is read up to the next delimiter, which
            // od_colour_config stops at while colour_check_char holds it.
            colour_check_char = delim;
            uint8_t colour = od_colour_config(start);
            const char *stop = colour_end_pos;
            colour_check_char = 0;
            if (!stop || stop < start || stop > end)
                stop = end;
            od_set_attrib(colour);
            if (stop >= end || *stop != delim) {
                if (stop >= end)
                    return;  // no closing delimiter: the rest was the description
                p = run = stop;  // a NUL from %c ended it: shown from there
                continue;
            }
            p = run = stop + 1;
        } else if (at && *p == at) {
            flush_run(p);
            if (p + 1 == end)
                return;  // a colour character that ends the text is dropped
            od_set_attrib((uint8_t)p[1]);
            p = run = p + 2;
        } else {
            p++;
        }
    }
    flush_run(p);
}

void od_printf(const char *format, ...)
{
    char buf[PRINTF_BUF];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n < 0)
        return;
    size_t len = (size_t)n < sizeof buf ? (size_t)n : sizeof buf - 1;
    if (!od_control.od_colour_delimiter && !od_control.od_colour_char) {
        od_disp(buf, (uint16_t)len, 1);
        return;
    }
    printf_codes(buf, len);
}
