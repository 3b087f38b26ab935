// The supervision pass and the timers it keeps.
#pragma once

#include <cstdint>

void od_kernel(void);
// Session start's last steps for the supervision: the cap (with start_remaining)
// and, once the line is open, the timers.
void kernel_apply_cap(void);
void kernel_start_timers(void);

extern int32_t last_activity;
extern int16_t last_inactivity_setting;
extern int8_t warned;
extern int32_t next_minute;
extern int8_t kernal_active;
extern uint32_t _last_kernel;
