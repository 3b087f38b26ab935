// The poll of a test clock that moves only when told: the one wait looks at
// its descriptors once, and with nothing ready passes the time it would have
// waited by the clock's own sleep (os_sleep_ms), so a test runs through
// minutes of supervision at once. With no time limit it waits for real input.
#pragma once

#include <poll.h>

#include "platform/os.h"

inline int test_clock_poll(pollfd *fds, nfds_t n, int timeout_ms)
{
    int r = poll(fds, n, 0);
    if (r == 0 && timeout_ms > 0)
        os_sleep_ms(timeout_ms);
    else if (r == 0 && timeout_ms < 0)
        r = poll(fds, n, -1);
    return r;
}
