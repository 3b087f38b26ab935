// od_printf: standard formatting into a 512-byte buffer (a longer text is
// cut at 511 bytes), then the colour codes: a colour description between two
// od_colour_delimiter characters (read by od_colour_config up to the closing
// one), and od_colour_char followed by an attribute byte. Neither kind of
// code is shown; the runs between them go out through od_disp in the colour
// then current.
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/kit/output.h"
#include "session/config/colour.h"
#include "session/od_control.h"

#define PRINTF_BUF 512

// The next byte at or after p and before end that is c, or end (c 0: none).
static const char *printf_find(const char *p, const char *end, char c)
{
    if (!c || p >= end)
        return end;
    const void *hit = memchr(p, c, (size_t)(end - p));
    return hit ? (const char *)hit : end;
}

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
        // Plain text up to the next code is passed over in one step.
        const char *next_delim = printf_find(p, end, delim);
        p = printf_find(p, next_delim, at);
        if (p >= end)
            break;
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
                    return;      // no closing delimiter: the rest was the description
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
        }
    }
    flush_run(end);
}

// Formats a format whose only conversions are %s and %% into buf (size
// bytes) as vsnprintf would, cut at size - 1. Returns the length before the
// cut, or -1 when the format holds anything else (or a null text), for
// vsnprintf to do.
static int printf_simple(char *buf, size_t size, const char *format, va_list ap)
{
    size_t n = 0;
    auto put = [&](const char *t, size_t len) {
        if (n < size - 1) {
            size_t room = size - 1 - n;
            memcpy(buf + n, t, len < room ? len : room);
        }
        n += len;
    };
    for (const char *f = format; *f;) {
        const char *pct = strchr(f, '%');
        if (!pct) {
            put(f, strlen(f));
            break;
        }
        put(f, (size_t)(pct - f));
        if (pct[1] == '%') {
            put("%", 1);
        } else if (pct[1] == 's') {
            const char *arg = va_arg(ap, const char *);
            if (!arg)
                return -1;
            put(arg, strlen(arg));
        } else {
            return -1;
        }
        f = pct + 2;
    }
    buf[n < size - 1 ? n : size - 1] = '\0';
    return n > (size_t)INT_MAX ? -1 : (int)n;
}

void od_printf(const char *format, ...)
{
    char buf[PRINTF_BUF];
    va_list ap;
    va_start(ap, format);
    va_list again;
    va_copy(again, ap);
    int n = printf_simple(buf, sizeof buf, format, ap);
    if (n < 0)
        n = vsnprintf(buf, sizeof buf, format, again);
    va_end(again);
    va_end(ap);
    if (n < 0)
        return;
    size_t len = (size_t)n < sizeof buf ? (size_t)n : sizeof buf - 1;
    // A text with neither code character (a board list line, mostly) goes
    // out as it is, in one piece, as the code pass would send it.
    const char delim = (char)od_control.od_colour_delimiter;
    const char at = (char)od_control.od_colour_char;
    if ((!delim || !memchr(buf, delim, len)) && (!at || !memchr(buf, at, len))) {
        od_disp(buf, (uint16_t)len, 1);
        return;
    }
    printf_codes(buf, len);
}
