// The sysop's note itself, the same on every system: its text formatted and
// written on standard error when the OS folder's sysop_stderr_is_log
// (platform/posix/sysop_note.cpp, platform/windows/sysop_note.cpp) finds
// standard error a log.
#include "platform/line/sysop_note.h"

#include <cstdarg>
#include <cstdio>

void sysop_note(const char *format, ...)
{
    if (!sysop_stderr_is_log())
        return;
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    fprintf(stderr, "Ostrel: %s\n", text);
    fflush(stderr);
}
