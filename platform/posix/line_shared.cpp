// The descriptors a line shares with the BBS (line_shared.h): their status
// flags and a terminal's settings read once before any change and put back
// once for each open file, and the test of whether two descriptors are one
// open file.
#include "platform/posix/line_shared.h"

#include <fcntl.h>
#include <linux/kcmp.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

// 1 when descriptors a and b are one open file (a duplicate, or inherited
// from one open); 0 when they are not or it cannot be told.
static int same_open_file(int a, int b)
{
    pid_t self = getpid();
    return syscall(SYS_kcmp, self, self, KCMP_FILE, a, b) == 0;
}

void line_shared_save(line_shared *s, const int *fds, int n)
{
    if (n > LINE_SHARED_MAX)
        n = LINE_SHARED_MAX;
    s->count = n;
    for (int i = 0; i < n; i++) {
        line_shared_fd *d = &s->d[i];
        d->fd = fds[i];
        d->flags = fcntl(d->fd, F_GETFL);
        d->is_tty = tcgetattr(d->fd, &d->tio) == 0;
        d->same_as = -1;
        for (int j = 0; j < i && d->same_as < 0; j++)
            if (s->d[j].flags >= 0 && d->flags >= 0 && same_open_file(s->d[j].fd, d->fd))
                d->same_as = j;
        d->flags_changed = d->tio_changed = 0;
    }
}

// The entry that stands for entry i's open file.
static line_shared_fd *shared_file(line_shared *s, int i)
{
    line_shared_fd *d = &s->d[i];
    return d->same_as >= 0 ? &s->d[d->same_as] : d;
}

int line_shared_add_flags(line_shared *s, int i, int flags)
{
    if (i < 0 || i >= s->count || s->d[i].flags < 0)
        return -1;
    line_shared_fd *f = shared_file(s, i);
    int now = fcntl(s->d[i].fd, F_GETFL);
    if (now < 0)
        return -1;
    if ((now | flags) != now && fcntl(s->d[i].fd, F_SETFL, now | flags) != 0)
        return -1;
    f->flags_changed = 1;
    return 0;
}

int line_shared_set_terminal(line_shared *s, int i, const termios *t)
{
    if (i < 0 || i >= s->count || !s->d[i].is_tty)
        return -1;
    if (tcsetattr(s->d[i].fd, TCSANOW, t) != 0)
        return -1;
    s->d[i].tio_changed = 1;
    return 0;
}

void line_shared_restore(line_shared *s)
{
    for (int i = 0; i < s->count; i++) {
        line_shared_fd *d = &s->d[i];
        if (d->tio_changed)
            tcsetattr(d->fd, TCSANOW, &d->tio);
        d->tio_changed = 0;
    }
    for (int i = 0; i < s->count; i++) {
        line_shared_fd *d = &s->d[i];
        if (d->flags_changed)
            fcntl(d->fd, F_SETFL, d->flags);
        d->flags_changed = 0;
    }
}
