// What the caller's line asks of the system beside its backends
// (platform/line/line_os.h): standard input and output by their numbers, a
// terminal's output queue by TIOCOUTQ and tcflush, SIGPIPE ignored.
#include "platform/line/line_os.h"

#include <csignal>

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

int line_os_stdin(void)
{
    return STDIN_FILENO;
}

int line_os_stdin_is_terminal(void)
{
    return isatty(STDIN_FILENO);
}

int line_os_terminal_queued(os_handle h)
{
    int fd = (int)h, queued = 0;
    if (h >= 0 && isatty(fd) && ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0)
        return queued;
    return 0;
}

void line_os_terminal_discard(os_handle h)
{
    if (h >= 0 && isatty((int)h))
        tcflush((int)h, TCOFLUSH);
}

void line_os_ignore_broken_pipe(void)
{
    signal(SIGPIPE, SIG_IGN);
}
