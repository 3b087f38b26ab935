// The one clock of the system and the end of the process. The clock is a
// table of four calls (two readings, a sleep and a poll) that a test may
// replace; "now" is the monotonic clock in whole seconds, set at its first
// reading to read like seconds since 1970, so that a step of the system clock
// neither ends nor freezes a session.
// Process end flushes the caller's line through os_flush_hook, which the line
// sets; the write-back is the exit path's. The system's clock itself is
// platform/posix/clock.cpp's.
#include "platform/os/os.h"

#include <cstdlib>
#include <ctime>

#include "platform/os/signals.h"

static const os_clock *cur_clock = &os_real_clock;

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
    cur_clock = clock ? clock : &os_real_clock;
    now_offset_set = 0;
    recent_set = 0;
}

int os_clock_is_real(void)
{
    return cur_clock == &os_real_clock;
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
    return cur_clock->poll ? cur_clock->poll(fds, n, timeout_ms) : os_real_clock.poll(fds, n, timeout_ms);
}

void os_end_process(int code)
{
    if (os_end_process_hook)
        os_end_process_hook(code);
    if (os_flush_hook)
        os_flush_hook();
    exit(code);
}
