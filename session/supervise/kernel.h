// The supervision pass and the timers it keeps.
#pragma once

#include <cstdint>

void od_kernel(void);
// One pass as the platform runs it (od_kernel_hook points here): od_kernel,
// then the monotonic millisecond (os_mono_ms) at which the supervision next
// has work, 0 for none. A pass that returns at once (nested, or before the
// timers start) answers the deadline it last set.
int64_t kernel_pass(void);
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
extern int16_t start_remaining;  // user_timelimit before the cap
extern uint8_t _exitreason;      // why the supervision ended the session (end_reason), 0 until then

// The sysop's keys for the pass: the console's by default. A test may point
// kernel_keys at a key source of its own.
struct kernel_keyboard {
    int (*present)(void);   // a sysop console exists (chat and shell need one)
    int (*waiting)(void);   // a key word is ready
    uint16_t (*get)(void);  // takes it
};
extern const kernel_keyboard *kernel_keys;
// The sysop's shell as the pass runs it (od_spawnvpe); a test may point it at
// a shell of its own.
extern int (*kernel_shell_run)(void);

// Key words of the sysop keys that belong to the platform.
#define KEY_SYSOP_NEXT 0x3100    // Alt-N
#define KEY_KEYBOARD_OFF 0x2500  // Alt-K
#define KEY_ESCAPE 0x011B

// The time-left warning as last shown (od_time_warning with the minutes).
extern char kernel_time_warning[128];
// Writes fmt into out (size bytes, always terminated) with its first "%d"
// replaced by value and "%%" by "%"; any other conversion is copied as text.
void kernel_format_warning(char *out, int size, const char *fmt, int value);
