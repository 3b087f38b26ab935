// The system's clock: its monotonic and wall readings, its sleep and its poll
// (os_real_clock, which platform/os/os.cpp installs unless a test puts its
// own), and the local time.
#include "platform/os/os.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include <poll.h>

#include "platform/os/signals.h"

// The coarse clock is read without a system call and costs a few nanoseconds;
// its few milliseconds of resolution are finer than anything timed here.
static int64_t real_mono_ms(void)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static time_t real_wall(void)
{
    return time(nullptr);
}

// Sleeps the whole time unless a signal arrives: its handler has recorded it,
// and the next pass acts on it the sooner (a BBS that sends SIGTERM does not
// wait long for the write-back).
static void real_sleep_ms(int64_t ms)
{
    if (ms <= 0)
        return;
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += (ms % 1000) * 1000000;
    if (until.tv_nsec >= 1000000000) {
        until.tv_sec++;
        until.tv_nsec -= 1000000000;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        if (signals_pending())
            return;
    }
}

static_assert(OS_WAIT_IN == POLLIN && OS_WAIT_OUT == POLLOUT && OS_WAIT_ERROR == POLLERR &&
              OS_WAIT_HANGUP == POLLHUP && OS_WAIT_INVALID == POLLNVAL);

// The wait's entries as pollfd, on the stack for the few the door's waits
// hold (no C++ runtime: the door links none). An entry without a handle (OS_NO_HANDLE) is a negative descriptor,
// which poll(2) passes over.
#define REAL_POLL_STACK 32

static int real_poll(os_wait_entry *fds, int n, int timeout_ms)
{
    if (n < 0) {
        errno = EINVAL;
        return -1;
    }
    pollfd stack[REAL_POLL_STACK];
    pollfd *p = stack;
    if (n > REAL_POLL_STACK && !(p = (pollfd *)malloc((size_t)n * sizeof *p))) {
        errno = ENOMEM;
        return -1;
    }
    for (int i = 0; i < n; i++)
        p[i] = {fds[i].handle < 0 || fds[i].handle > INT_MAX ? -1 : (int)fds[i].handle, fds[i].events, 0};
    int r = poll(p, (nfds_t)n, timeout_ms);
    for (int i = 0; i < n; i++)
        fds[i].revents = r > 0 ? p[i].revents : 0;
    if (p != stack)
        free(p);
    return r;
}

const os_clock os_real_clock = {real_mono_ms, real_wall, real_sleep_ms, real_poll};

int os_local_time(time_t t, struct tm *out)
{
    return localtime_r(&t, out) != nullptr;
}
