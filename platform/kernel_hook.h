// The one call that goes back up from the platform: every input and output
// operation runs the supervision pass through od_kernel_hook. It is defined
// beside od_kernel (session/supervise) and points at its pass; a test may
// replace it. The pass answers with its next deadline, which the one wait
// (wait.h) takes from here: nothing else carries it.
#pragma once

#include <cstdint>

// One pass; returns the monotonic millisecond (os_mono_ms) at which the
// supervision next has work, 0 for none (a wait then lasts until input).
extern int64_t (*od_kernel_hook)(void);

// The tick count (os_ticks) when the last pass ended; od_putch runs a pass
// only every 4 ticks. Kept by the supervision beside od_kernel.
extern uint32_t _last_kernel;

// Runs one supervision pass when a hook is set and keeps the deadline it
// returns for the next wait_for_event; with no hook there is no deadline.
// Defined with the wait (wait.cpp).
void platform_run_kernel(void);
