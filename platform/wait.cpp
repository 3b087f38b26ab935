// The one blocking wait of the system: the caller's output is flushed and the
// console redrawn, then a single poll() on the line, the console and the
// signal pipe, until one is readable or the next supervision event is due.
// A descriptor that hangs up is taken out at once (the line is marked lost),
// so that it cannot make poll() return again and again.
#include "platform/wait.h"

#include <cerrno>

#include <poll.h>

#include "platform/console.h"
#include "platform/line.h"
#include "platform/os.h"
#include "platform/signals.h"

int64_t wait_next_due_ms = 0;

static int dead_console_fd = -1;    // a console descriptor that hung up
static int line_hups, console_hups; // waits in a row that saw a hang-up with data

// Milliseconds poll() is to wait: up to wait_next_due_ms and max_ms, -1 for
// no limit.
static int wait_timeout(int64_t max_ms)
{
    int64_t t = -1;
    if (wait_next_due_ms > 0) {
        t = wait_next_due_ms - os_mono_ms();
        if (t < 0)
            t = 0;
    }
    if (max_ms >= 0 && (t < 0 || max_ms < t))
        t = max_ms;
    if (t > 24 * 3600 * 1000)
        t = 24 * 3600 * 1000;
    return (int)t;
}

void wait_for_event(int64_t max_ms)
{
    line_flush();
    console_refresh();
    if (line_is_lost())
        return;  // nothing to wait for: the next pass ends the session

    pollfd fds[3];
    int n = 0, line_at = -1, console_at = -1;
    int fd = line_poll_fd();
    if (fd >= 0) {
        line_at = n;
        fds[n++] = {fd, POLLIN, 0};
    }
    fd = console_fd();
    if (fd >= 0 && fd != dead_console_fd) {
        console_at = n;
        fds[n++] = {fd, POLLIN, 0};
    }
    fd = signals_fd();
    if (fd >= 0)
        fds[n++] = {fd, POLLIN, 0};

    int timeout = wait_timeout(max_ms);
    int r;
    if (!os_clock_is_real()) {
        // A test clock: look once, and let the clock's own sleep pass the time.
        r = poll(fds, (nfds_t)n, 0);
        if (r == 0 && timeout > 0)
            os_sleep_ms(timeout);
        else if (r == 0 && timeout < 0)
            r = poll(fds, (nfds_t)n, -1);
    } else {
        r = poll(fds, (nfds_t)n, timeout);
    }
    if (r <= 0)
        return;  // timed out, or a signal (its handler has recorded it)

    // Data may wait before a hang-up: it is read first, but a hang-up seen
    // twice in a row takes the descriptor out whatever poll() says of data.
    if (line_at >= 0) {
        short ev = fds[line_at].revents;
        int hup = (ev & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        line_hups = hup ? line_hups + 1 : 0;
        if (hup && (!(ev & POLLIN) || line_hups > 1)) {
            line_mark_lost();
            line_hups = 0;
        } else if (ev & POLLIN) {
            line_input_ready();
        }
    }
    if (console_at >= 0) {
        short ev = fds[console_at].revents;
        int hup = (ev & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        console_hups = hup ? console_hups + 1 : 0;
        if (hup && (!(ev & POLLIN) || console_hups > 1)) {
            dead_console_fd = fds[console_at].fd;
            console_hups = 0;
        } else if (ev & POLLIN) {
            console_input_ready();
        }
    }
}
