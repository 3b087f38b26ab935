// The one test of whether standard error is a log rather than the caller's
// line: the descriptors of the line (open, or the ones the line would be
// chosen from) compared by open file. The note itself is
// platform/line/sysop_note.cpp's; the notes' texts are their callers'.
#include "platform/line/sysop_note.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/line/line.h"
#include "session/od_control.h"

// 1 when fd is open and is the same file as *err.
static int note_same_file(int fd, const struct stat *err)
{
    struct stat s;
    return fd >= 0 && fstat(fd, &s) == 0 && s.st_dev == err->st_dev && s.st_ino == err->st_ino;
}

int sysop_stderr_is_log(void)
{
    struct stat e;
    if (fstat(STDERR_FILENO, &e) != 0 || isatty(STDERR_FILENO))
        return 0;
    if (line_is_open()) {
        int stdio = line_uses_stdio();
        int fds[3] = {(int)line_poll_fd(), stdio ? STDIN_FILENO : -1, stdio ? STDOUT_FILENO : -1};
        for (int fd : fds)
            if (note_same_file(fd, &e))
                return 0;
        return 1;
    }
    // No line yet: whichever of these it becomes, standard error may be it.
    int fds[4] = {STDIN_FILENO, STDOUT_FILENO, line_option_socket,
                  od_control.od_line_handle > 0 ? (int)od_control.od_line_handle : -1};
    for (int fd : fds)
        if (note_same_file(fd, &e))
            return 0;
    return 1;
}
