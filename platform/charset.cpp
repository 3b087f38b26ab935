/*
 * Both converters leave their output untouched and return 0, and every terminal type, null
 * included, is answered with the CP437 charset.
 */
#include "platform/charset.h"

#include "platform/line.h"

size_t charset_to_utf8(const uint8_t *in, size_t n, uint8_t *out)
{
    (void)in;
    (void)n;
    (void)out;
    return 0;
}

size_t utf8_to_cp437(utf8_decoder *d, const uint8_t *in, size_t n, uint8_t *out)
{
    (void)d;
    (void)in;
    (void)n;
    (void)out;
    return 0;
}

int charset_for_terminal(const char *termtype)
{
    (void)termtype;
    return LINE_CHARSET_CP437;
}
