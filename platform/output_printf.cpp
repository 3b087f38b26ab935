// od_printf: standard formatting into a 512-byte buffer (a longer text is
// cut at 511 bytes), then the colour codes: a colour description between two
// od_colour_delimiter characters, and od_colour_char followed by an attribute
// byte. Neither kind of code is shown; the runs between them go out through
// od_disp in the colour then current.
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
            const char *close = (const char *)memchr(start, delim, (size_t)(end - start));
            size_t len = (size_t)((close ? close : end) - start);
            char desc[PRINTF_BUF];
            memcpy(desc, start, len);
            desc[len] = '\0';
            od_set_attrib(od_colour_config(desc));
            if (!close)
                return;  // the rest of the text was the description
            p = run = close + 1;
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
