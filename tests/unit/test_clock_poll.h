// The poll of a test clock that moves only when told: the one wait looks at
// its descriptors once, and with nothing ready passes the time it would have
// waited by the clock's own sleep (os_sleep_ms), so a test runs through
// minutes of supervision at once. With no time limit it waits for real input.
// And a clock of that kind ready to install, for tests that need nothing more.
#pragma once

#include <ctime>

#include "platform/os/os.h"

inline int test_clock_poll(os_wait_entry *fds, int n, int timeout_ms)
{
    int r = os_real_clock.poll(fds, n, 0);
    if (r == 0 && timeout_ms > 0)
        os_sleep_ms(timeout_ms);
    else if (r == 0 && timeout_ms < 0)
        r = os_real_clock.poll(fds, n, -1);
    return r;
}

// A clock at test_hand_ms monotonic milliseconds that only sleeps and waits
// move; the wall clock stands at one instant.
inline int64_t test_hand_ms;
inline int64_t test_hand_mono(void)
{
    return test_hand_ms;
}
inline time_t test_hand_wall(void)
{
    return 1700000000;
}
inline void test_hand_sleep(int64_t ms)
{
    test_hand_ms += ms;
}
inline const os_clock test_hand_clock = {test_hand_mono, test_hand_wall, test_hand_sleep, test_clock_poll};
