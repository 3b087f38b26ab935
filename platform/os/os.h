// The operating system underneath the session: one replaceable clock (every
// reading of time goes through it, and every wait that passes time by it),
// sleeping, the environment and the end of the process. Files are in files.h,
// the wait for input in wait.h, which lists every place that blocks.
#pragma once

#include <cstdint>
#include <ctime>

// What the one wait waits on: a descriptor on a POSIX system; on Windows a
// HANDLE (console input, an event of the door's own, the event a socket's
// overlapped read signals). OS_NO_HANDLE names none, and an entry holding it
// is passed over.
typedef intptr_t os_handle;
constexpr os_handle OS_NO_HANDLE = -1;

// An entry of the one wait: what it waits on, the events asked for and those
// it saw. The platform's own record; each system's poll turns it into its
// own (platform/posix/clock.cpp into pollfd).
struct os_wait_entry {
    os_handle handle;
    short events;
    short revents;
};
enum : short {
    OS_WAIT_IN = 0x001,       // bytes to read (or a connection to take)
    OS_WAIT_OUT = 0x004,      // room to write
    OS_WAIT_ERROR = 0x008,    // seen only
    OS_WAIT_HANGUP = 0x010,   // seen only: the other end is gone
    OS_WAIT_INVALID = 0x020,  // seen only: no such descriptor
};

// A clock source. mono_ms is monotonic milliseconds from any origin; wall is
// seconds since 1970 for dates and weekdays only; sleep_ms waits (a test clock
// advances itself instead); poll waits as poll(2) does, on the entries'
// handles or for timeout_ms (-1 no limit), passing the time as the clock
// passes it, and returns how many entries saw an event (0 none, -1 an error
// or a signal). The real clock's poll is the system's (poll(2) on a POSIX
// system); a test clock decides what a wait does with a clock that moves only
// when told. A clock without one (nullptr) waits in real time, as the real
// clock does.
struct os_clock {
    int64_t (*mono_ms)(void);
    time_t (*wall)(void);
    void (*sleep_ms)(int64_t ms);
    int (*poll)(os_wait_entry *fds, int n, int timeout_ms);
};

// The system's clock (platform/posix/clock.cpp), in use unless a test's is.
extern const os_clock os_real_clock;
// Installs a clock source; nullptr puts the real one back.
void os_set_clock(const os_clock *clock);

int64_t os_mono_ms(void);  // monotonic milliseconds
// "Now" of the supervision: whole seconds, monotonic, offset so that it reads
// like seconds since 1970 at process start. Intervals use this, never wall time.
int32_t os_now(void);
// The monotonic millisecond (os_mono_ms) at which os_now() first reads now.
int64_t os_mono_ms_at(int32_t now);
uint32_t os_ticks(void);  // the BIOS tick count: monotonic, 18.2 ticks a second
// The millisecond and the tick count of the latest reading of the clock (one is
// taken when there was none), without reading it again: a supervision pass
// reads the clock once, and what it calls within it (the line's and the
// console's check throttles, the pass's own end) uses that reading.
int64_t os_mono_ms_recent(void);
uint32_t os_ticks_recent(void);
time_t os_wall(void);  // wall clock, for dates and weekdays
// The local time of t (the time zone's), into *out; 1, or 0 when it has none.
int os_local_time(time_t t, struct tm *out);
// The line's flush, which the clock stands below: run before a sleep and at
// the end of the process. The line sets it before main runs.
extern void (*os_flush_hook)(void);
// Waits; output still buffered for the caller is written out first
// (os_flush_hook), so that a message shown before a pause is seen during it.
// A signal (recorded, not yet taken by a pass) ends the wait early. The timed
// pauses that use it: the exit path's hang-up, the door's pause before it
// ends, the serial drain.
void os_sleep_ms(int64_t ms);
// The wait over the entries through the clock's poll: the one wait (wait.cpp)
// blocks here.
int os_poll(os_wait_entry *fds, int n, int timeout_ms);
// 1 while the real clock is in use.
int os_clock_is_real(void);

// Ends the process with the exit code. Tests may set os_end_process_hook to a
// function that does not return normally (throws), to observe the end; when
// no hook is set (or it returns), the line is flushed and exit() runs the
// atexit handlers.
extern void (*os_end_process_hook)(int code);
[[noreturn]] void os_end_process(int code);
