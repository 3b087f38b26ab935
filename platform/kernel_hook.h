// The one call that goes back up from the platform: every input and output
// operation runs the supervision pass through od_kernel_hook. It is defined
// beside od_kernel (session/supervise) and points at its pass; a test may
// replace it. The pass answers with its next deadline, which the one wait
// (wait.h) takes from here: nothing else carries it.
//
// A busy door (a long listing) calls the output operations far more often
// than the supervision has anything to do, so they run the pass on time, not
// on every call: after a full pass the supervision names a quiet period
// (pass_quiet_from to pass_quiet_until, a few milliseconds, never past its
// next deadline), and within it an output call or a key check that does not
// wait costs one reading of the clock and a compare. A full pass runs at
// once, whatever the period, when a wait has returned (the one wait, or the
// flush's wait for room), a signal is pending or the line was lost.
#pragma once

#include <cstdint>

#include "platform/os/os.h"
#include "platform/os/signals.h"

// One pass; returns the monotonic millisecond (os_mono_ms) at which the
// supervision next has work, 0 for none (a wait then lasts until input).
extern int64_t (*od_kernel_hook)(void);

// The tick count (os_ticks) when the last pass ended; od_putch runs a pass
// only every 4 ticks. Kept by the supervision beside od_kernel.
extern uint32_t _last_kernel;

// Runs one supervision pass when a hook is set and keeps the deadline it
// returns for the next wait_for_event; with no hook there is no deadline.
// The quiet period is open (a pass on every call) until the hook names one,
// so a hook of a test's own sees every call. Defined with the wait (wait.cpp).
void platform_run_kernel(void);

// The quiet period the latest full pass named, in os_mono_ms milliseconds:
// no pass is due while the clock reads from pass_quiet_from up to, not
// including, pass_quiet_until (a clock that went back is outside it).
extern int64_t pass_quiet_from, pass_quiet_until;
// The pass is under way, so that another cannot start (0 again in a chat
// it starts, whose loop runs passes). Kept by the supervision beside
// od_kernel; a flush in the pass does not wait for room on the line (line.h,
// line_flush), as nothing could be served meanwhile.
extern int8_t kernal_active;
// Something the pass must see happened (a wait returned, the line was lost):
// the next check runs a pass. Cleared by platform_run_kernel.
extern int pass_wanted;

// Whether a pass is due with the clock reading now.
inline int platform_pass_due(int64_t now)
{
    return now >= pass_quiet_until || now < pass_quiet_from || pass_wanted || signals_pending();
}

// Runs a pass when one is due: what the output calls and a key check that
// does not wait run.
inline void platform_check_kernel(void)
{
    if (platform_pass_due(os_mono_ms()))
        platform_run_kernel();
}
