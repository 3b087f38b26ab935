// The one call that goes back up from the platform: every input and output
// operation runs the supervision pass through od_kernel_hook. It is defined
// beside od_kernel (session/supervise) and points at it; a test may replace it.
#pragma once

#include <cstdint>

extern void (*od_kernel_hook)(void);

// The tick count (os_ticks) when the last pass ended; od_putch runs a pass
// only every 4 ticks. Kept by the supervision beside od_kernel.
extern uint32_t _last_kernel;

// Runs one supervision pass when a hook is set.
inline void platform_run_kernel(void)
{
    if (od_kernel_hook)
        od_kernel_hook();
}
