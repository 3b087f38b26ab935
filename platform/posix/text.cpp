// Comparison without regard to case through the C library's strcasecmp, so
// that a keyword or a file name matches as it always has in the locale.
#include "platform/os/text.h"

#include <strings.h>

int text_casecmp(const char *a, const char *b)
{
    return strcasecmp(a, b);
}

int text_ncasecmp(const char *a, const char *b, size_t n)
{
    return strncasecmp(a, b, n);
}
