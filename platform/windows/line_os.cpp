// What the caller's line asks of the system beside its backends
// (platform/line/line_os.h), on Windows: standard input is a terminal when it
// is a console; a host hands no socket on standard input, and a console has
// no driver queue to count or drop; a write to a gone socket fails with an
// error of its own (there is no SIGPIPE).
#include "platform/line/line_os.h"

#include <windows.h>

int line_os_stdin(void)
{
    return -1;
}

int line_os_stdin_is_terminal(void)
{
    DWORD mode;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    return in != nullptr && in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode) != 0;
}

int line_os_terminal_queued(os_handle)
{
    return 0;
}

void line_os_terminal_discard(os_handle)
{
}

void line_os_ignore_broken_pipe(void)
{
}
