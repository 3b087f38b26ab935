// The one call that goes back up from the platform: every input and output
// operation runs the supervision pass through od_kernel_hook. It is defined
// beside od_kernel (session/supervise) and points at it; a test may replace it.
#pragma once

extern void (*od_kernel_hook)(void);

// Runs one supervision pass when a hook is set.
inline void platform_run_kernel(void)
{
    if (od_kernel_hook)
        od_kernel_hook();
}
