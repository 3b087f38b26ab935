// What the caller's line asks of the operating system beside its backends:
// standard input as the line's choice looks at it, a terminal's output queue
// counted and dropped, and a write to a caller who is gone made an error
// rather than the end of the process. platform/posix/line_os.cpp implements
// it, platform/windows/line_os.cpp its twin; the backends themselves are
// line.h's.
#pragma once

#include "platform/os/os.h"

// Standard input's descriptor, which the socket line takes when it is a
// socket (inetd's way); -1 where the system hands the door none there.
int line_os_stdin(void);
// 1 when standard input is a terminal.
int line_os_stdin_is_terminal(void);
// Bytes a terminal's driver still holds for output on h; 0 for a handle that
// is no terminal (a socket's count would be what the peer has not read, which
// a caller who never reads would hold).
int line_os_terminal_queued(os_handle h);
// Drops the output a terminal's driver still holds on h; nothing for a
// handle that is no terminal.
void line_os_terminal_discard(os_handle h);
// From now on a write to a caller who is gone fails instead of ending the
// process (SIGPIPE ignored).
void line_os_ignore_broken_pipe(void);
