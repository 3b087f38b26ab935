// The system's clock: its monotonic and wall readings, its sleep and its poll
// (os_real_clock, which platform/os/os.cpp installs unless a test puts its
// own), and the local time.
#include "platform/os/os.h"

#include <cerrno>
#include <cstddef>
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

// The platform's wait record is the system's pollfd, field for field.
static_assert(sizeof(os_wait_entry) == sizeof(pollfd) &&
              offsetof(os_wait_entry, fd) == offsetof(pollfd, fd) &&
              offsetof(os_wait_entry, events) == offsetof(pollfd, events) &&
              offsetof(os_wait_entry, revents) == offsetof(pollfd, revents));
static_assert(OS_WAIT_IN == POLLIN && OS_WAIT_OUT == POLLOUT && OS_WAIT_ERROR == POLLERR &&
              OS_WAIT_HANGUP == POLLHUP && OS_WAIT_INVALID == POLLNVAL);

static int real_poll(os_wait_entry *fds, int n, int timeout_ms)
{
    return poll(reinterpret_cast<pollfd *>(fds), (nfds_t)n, timeout_ms);
}

const os_clock os_real_clock = {real_mono_ms, real_wall, real_sleep_ms, real_poll};

int os_local_time(time_t t, struct tm *out)
{
    return localtime_r(&t, out) != nullptr;
}
