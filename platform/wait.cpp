// The one blocking wait of the system: the caller's output is flushed and the
// console redrawn, then a single poll() on the line, the console and the
// signal pipe, until one is readable or the earliest of its deadlines comes:
// the one the latest supervision pass returned (kept here by
// platform_run_kernel, the one caller of the pass's hook), the console's
// Escape timer, the next look at a line that holds a flooding caller back
// (polled then for a hang-up alone) and the caller's limit. The poll is the
// clock's (os_poll).
// A descriptor that hangs up is taken out at once (the line is marked lost),
// so that it cannot make poll() return again and again. The console's socket
// descriptors (console_server.h: the listener, connections, an attached
// console) are polled beside them and handed back what poll() saw. The flush
// that finds no room on the line waits in the same poll (wait_for_room, the
// line's line_room_wait_hook, set here: the line stands below the wait and
// includes nothing of it), with the line's output descriptor among the rest.
#include "platform/wait.h"

#include <cerrno>

#include "platform/console/console.h"
#include "platform/console/console_server.h"
#include "platform/kernel_hook.h"
#include "platform/line/line.h"
#include "platform/os/os.h"
#include "platform/os/signals.h"

static os_handle dead_console_fd = OS_NO_HANDLE;  // a console handle that hung up
static int line_hups, console_hups;               // waits in a row that saw a hang-up with data

static int64_t pass_due_ms;  // the latest pass's next deadline (os_mono_ms), 0 none

int64_t pass_quiet_from, pass_quiet_until;  // empty: every call runs a pass until one is named
int pass_wanted;

static unsigned passes_run;  // passes begun, so that a wait can tell one ran within its flush

// The line stands below the wait: its flush waits for room here through the
// hook, set before main runs as a flush may come before the line opens.
[[maybe_unused]] static const bool wait_hooks_set = [] {
    line_room_wait_hook = wait_for_room;
    return true;
}();

void platform_run_kernel(void)
{
    // The period is the hook's to name again; one that names none (a test's)
    // is run on every call.
    pass_quiet_from = pass_quiet_until = 0;
    pass_wanted = 0;
    passes_run++;
    pass_due_ms = od_kernel_hook ? od_kernel_hook() : 0;
}

// Milliseconds from now to the deadline due (os_mono_ms, 0 none), at least 0,
// or -1 when there is none. The clock is read only when there is a deadline.
static int64_t wait_until(int64_t due)
{
    if (due <= 0)
        return -1;
    int64_t t = due - os_mono_ms();
    return t < 0 ? 0 : t;
}

// The earlier of two timeouts in milliseconds, -1 meaning no limit.
static int64_t wait_sooner(int64_t a, int64_t b)
{
    return a < 0 || (b >= 0 && b < a) ? b : a;
}

// Milliseconds poll() is to wait: up to the pass's deadline, the console's
// Escape timer, the next look at a line held back and max_ms, -1 for no limit.
static int wait_timeout(int64_t max_ms)
{
    int64_t t = wait_sooner(wait_until(pass_due_ms), wait_until(console_due_ms()));
    t = wait_sooner(t, wait_until(line_input_due_ms()));
    t = wait_sooner(t, max_ms);
    if (t > 24 * 3600 * 1000)
        t = 24 * 3600 * 1000;
    return (int)t;
}

// One poll() on the line, the console, the signal pipe and the console
// socket's descriptors, and room_fd for room to write when it is one,
// until one is ready or the wait's deadlines (wait_timeout) come. Returns 1
// when room_fd has room, -1 when it hung up, 0 otherwise.
static int wait_poll(int64_t max_ms, os_handle room_fd)
{
    os_wait_entry fds[4 + 8];
    int n = 0, line_at = -1, console_at = -1, room_at = -1;
    os_handle fd = line_poll_fd();
    if (fd >= 0) {
        line_at = n;
        fds[n++] = {fd, line_poll_events(), 0};
    }
    if (room_fd >= 0) {
        room_at = n;
        fds[n++] = {room_fd, OS_WAIT_OUT, 0};
    }
    fd = console_remote() ? -1 : console_fd();
    if (fd >= 0 && fd != dead_console_fd) {
        console_at = n;
        fds[n++] = {fd, OS_WAIT_IN, 0};
    }
    fd = signals_fd();
    if (fd >= 0)
        fds[n++] = {fd, OS_WAIT_IN, 0};
    int server_at = n;
    n += console_server_poll(fds + n, (int)(sizeof fds / sizeof fds[0]) - n);

    int r = os_poll(fds, n, wait_timeout(max_ms));
    if (r <= 0)
        return 0;  // timed out, or a signal (its handler has recorded it)
    console_server_polled(fds + server_at, n - server_at);

    // Data may wait before a hang-up: it is read first, but a hang-up seen
    // twice in a row takes the descriptor out whatever poll() says of data.
    if (line_at >= 0) {
        short ev = fds[line_at].revents;
        int hup = (ev & (OS_WAIT_HANGUP | OS_WAIT_ERROR | OS_WAIT_INVALID)) != 0;
        line_hups = hup ? line_hups + 1 : 0;
        if (hup && (!(ev & OS_WAIT_IN) || line_hups > 1)) {
            line_mark_lost();
            line_hups = 0;
        } else if (ev & OS_WAIT_IN) {
            line_input_ready();
        }
    }
    if (console_at >= 0) {
        short ev = fds[console_at].revents;
        int hup = (ev & (OS_WAIT_HANGUP | OS_WAIT_ERROR | OS_WAIT_INVALID)) != 0;
        console_hups = hup ? console_hups + 1 : 0;
        if (hup && (!(ev & OS_WAIT_IN) || console_hups > 1)) {
            dead_console_fd = fds[console_at].handle;
            console_hups = 0;
        } else if (ev & OS_WAIT_IN) {
            console_input_ready();
        }
    }
    if (room_at >= 0) {
        short ev = fds[room_at].revents;
        if (ev & (OS_WAIT_HANGUP | OS_WAIT_ERROR | OS_WAIT_INVALID))
            return -1;
        if (ev & OS_WAIT_OUT)
            return 1;
    }
    return 0;
}

void wait_for_event(int64_t max_ms)
{
    pass_wanted = 1;  // whatever ends the wait, the next check runs a pass
    unsigned passes = passes_run;
    line_flush();
    console_refresh();
    if (line_is_lost())
        return;  // nothing to wait for: the next pass ends the session
    if (passes_run != passes)
        return;  // the flush waited for room and ran passes: what they brought comes first
    // Output a flush that could not wait left behind (a chat's, begun while a
    // flush waited for room): the wait ends when the line takes it, so that
    // the next flush sends it.
    wait_poll(max_ms, line_room_fd());
}

int wait_for_room(os_handle fd, int64_t max_ms)
{
    int r = wait_poll(max_ms, fd);
    if (r == 0)
        pass_wanted = 1;  // something else woke the wait, or a deadline came
    return r;
}
