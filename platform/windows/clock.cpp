// The system's clock on Windows (platform/os/os.h): GetTickCount64 for the
// monotonic milliseconds (a few milliseconds of resolution, finer than
// anything timed here, read without entering the kernel), time() for the
// wall clock, a sleep that a console control event arriving meanwhile cuts
// short, the one wait of platform/windows/wait.cpp as its poll, and the
// local time by localtime_s.
#include "platform/os/os.h"

#include <ctime>
#include <windows.h>

#include "platform/os/signals.h"
#include "platform/windows/os_wait.h"

static int64_t real_mono_ms(void)
{
    return (int64_t)GetTickCount64();
}

static time_t real_wall(void)
{
    return time(nullptr);
}

// Sleeps the whole time unless a console control event arrives: it is
// recorded, and the next pass acts on it the sooner. The event the signals
// hand the wait is set when one is recorded; one recorded before the sleep
// began (its event still set) does not cut it short, as on POSIX, where only
// a signal that interrupts the sleep does.
static void real_sleep_ms(int64_t ms)
{
    if (ms <= 0)
        return;
    HANDLE ev = (HANDLE)signals_fd();
    if (signals_fd() == OS_NO_HANDLE || signals_pending()) {
        Sleep((DWORD)ms);
        return;
    }
    ULONGLONG until = GetTickCount64() + (ULONGLONG)ms;
    if (WaitForSingleObject(ev, (DWORD)ms) != WAIT_OBJECT_0 || signals_pending())
        return;
    // Set and taken again meanwhile: the rest of the time, without it.
    ULONGLONG now = GetTickCount64();
    if (now < until)
        Sleep((DWORD)(until - now));
}

static int real_poll(os_wait_entry *entries, int n, int timeout_ms)
{
    return os_wait_windows(entries, n, timeout_ms);
}

const os_clock os_real_clock = {real_mono_ms, real_wall, real_sleep_ms, real_poll};

int os_local_time(time_t t, struct tm *out)
{
    return localtime_s(out, &t) == 0;
}
