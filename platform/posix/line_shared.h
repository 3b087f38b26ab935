// Descriptors a line shares with the BBS, for the POSIX backends (the stdio
// line today, an inherited socket's the same way): standard input and output
// (under a BBS one pseudo-terminal opened once and duplicated, so one open
// file with one set of status flags). Their status flags and, for a
// terminal, its settings are all read before any of them is changed, and
// what was changed is put back to what was read, once for each open file, so
// that the BBS's next read of its caller finds the descriptors as it left
// them. The stdio line changes the terminal's settings only (the device's);
// it sets a status flag here only where it cannot have an open file of its
// own. A Windows line has no descriptor of this kind: its serial line keeps
// the port's settings itself, and its socket is the door's own duplicate.
#pragma once

#include <termios.h>

#define LINE_SHARED_MAX 2
struct line_shared_fd {
    int fd;
    int flags;   // F_GETFL before any change, -1 unreadable
    int is_tty;  // tio holds the terminal's settings before any change
    termios tio;
    int same_as;  // an earlier entry that is the same open file, -1 none known
    int flags_changed, tio_changed;
};
struct line_shared {
    int count;
    line_shared_fd d[LINE_SHARED_MAX];
};
// Reads the flags and terminal settings of fds[0..n-1] (n at most
// LINE_SHARED_MAX) before anything changes; entries that are one open file
// are found (kcmp; where it is not allowed each is put back on its own, to the
// same values read before any change, which is as right).
void line_shared_save(line_shared *s, const int *fds, int n);
// Adds status flags to entry i's open file; 0 when they are set.
int line_shared_add_flags(line_shared *s, int i, int flags);
// Gives entry i's terminal the settings t; 0 when they are set.
int line_shared_set_terminal(line_shared *s, int i, const termios *t);
// Puts back what was changed, once; later calls do nothing until the next save.
void line_shared_restore(line_shared *s);
