// The one clock of the system and the end of the process. The clock is a
// table of four calls (two readings, a sleep and a poll) that a test may
// replace; "now" is the monotonic clock in whole seconds, set at its first
// reading to read like seconds since 1970, so that a step of the system clock
// neither ends nor freezes a session.
// Process end flushes the caller's line through os_flush_hook, which the line
// sets; the write-back is the exit path's.
#include "platform/os/os.h"

#include <cerrno>
#include <cstddef>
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

static const os_clock real_clock = {real_mono_ms, real_wall, real_sleep_ms, real_poll};
static const os_clock *cur_clock = &real_clock;

// Offset that makes os_now read like wall-clock seconds; fixed at the first
// reading after a clock is installed.
static int64_t now_offset;
static int now_offset_set;

// The latest reading of the clock, kept for os_mono_ms_recent.
static int64_t recent_ms;
static int recent_set;

void (*os_end_process_hook)(int code) = nullptr;

void os_set_clock(const os_clock *clock)
{
    cur_clock = clock ? clock : &real_clock;
    now_offset_set = 0;
    recent_set = 0;
}

int os_clock_is_real(void)
{
    return cur_clock == &real_clock;
}

static int64_t read_mono_ms(void)
{
    recent_ms = cur_clock->mono_ms();
    recent_set = 1;
    return recent_ms;
}

int64_t os_mono_ms(void)
{
    return read_mono_ms();
}

int64_t os_mono_ms_recent(void)
{
    return recent_set ? recent_ms : read_mono_ms();
}

// Whole seconds of a millisecond count, rounded towards minus infinity.
static int64_t floor_seconds(int64_t ms)
{
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

int32_t os_now(void)
{
    int64_t secs = floor_seconds(read_mono_ms());
    if (!now_offset_set) {
        now_offset = (int64_t)cur_clock->wall() - secs;
        now_offset_set = 1;
    }
    return (int32_t)(now_offset + secs);
}

int64_t os_mono_ms_at(int32_t now)
{
    if (!now_offset_set)
        os_now();
    return ((int64_t)now - now_offset) * 1000;
}

static uint32_t ticks_of(int64_t ms)
{
    if (ms < 0)
        ms = 0;
    return (uint32_t)(ms * 182 / 10000);
}

uint32_t os_ticks(void)
{
    return ticks_of(read_mono_ms());
}

uint32_t os_ticks_recent(void)
{
    return ticks_of(os_mono_ms_recent());
}

time_t os_wall(void)
{
    return cur_clock->wall();
}

int os_local_time(time_t t, struct tm *out)
{
    return localtime_r(&t, out) != nullptr;
}

void (*os_flush_hook)(void);

void os_sleep_ms(int64_t ms)
{
    if (os_flush_hook)
        os_flush_hook();
    if (signals_pending())
        return;
    cur_clock->sleep_ms(ms);
}

int os_poll(os_wait_entry *fds, int n, int timeout_ms)
{
    return cur_clock->poll ? cur_clock->poll(fds, n, timeout_ms) : real_poll(fds, n, timeout_ms);
}

void os_end_process(int code)
{
    if (os_end_process_hook)
        os_end_process_hook(code);
    if (os_flush_hook)
        os_flush_hook();
    exit(code);
}
