// Comparison without regard to case on Windows (platform/os/text.h): the C
// runtime's _stricmp and _strnicmp, in the door's locale, as file names and
// keywords are compared on POSIX by strcasecmp.
#include "platform/os/text.h"

#include <cstring>

int text_casecmp(const char *a, const char *b)
{
    return _stricmp(a, b);
}

int text_ncasecmp(const char *a, const char *b, size_t n)
{
    return _strnicmp(a, b, n);
}
