// The one blocking wait: poll() on the line, the console and the signal pipe,
// with a timeout that ends when the next supervision event is due.
#pragma once

#include <cstdint>

// Monotonic milliseconds (os_mono_ms) at which the supervision next has work;
// the pass sets it, 0 means no deadline (wait until input).
extern int64_t wait_next_due_ms;

// Flushes the line's output and redraws the console, then blocks until input
// is readable on the line or the console, a signal arrives, or the next
// supervision event is due (or max_ms has passed, when max_ms >= 0).
void wait_for_event(int64_t max_ms);
