// The exit path (exitpath.cpp), the one way out of a session, and the ends of
// a session as one table: why it ended, what is shown first, whether the line
// is hung up and the errorlevel, which the supervision's ends run by
// (kernel_end) and the exit path carries out.
#pragma once

#include <cstdint>

#include "session/od_control.h"

// Why the supervision ended the session, as _exitreason records it.
enum end_reason : uint8_t {
    END_NONE = 0,          // not the supervision: the door, the guard, a signal
    END_CARRIER_LOST = 1,  // the caller's carrier dropped in a remote session
    END_SYSOP_HANGUP = 2,  // the sysop's hang-up key, or the lock-out key after it
    END_TIME_USED = 3,     // the caller's time is used up
    END_INACTIVITY = 4,    // no key for the inactivity limit
    END_DROP_TO_BBS = 5,   // the sysop's drop-to-BBS key
    END_REASON_COUNT
};

// What an end does: the od_control text shown first (null for none), whether
// the exit path hangs up the line, the errorlevel the BBS gets, and how the
// sysop's log names it.
struct end_row {
    end_reason reason;
    const char *od_control_t::*message;
    od_flag hangup;
    int16_t errorlevel;
    const char *logged;
};
// One row per end_reason, in its order.
extern const end_row end_rows[END_REASON_COUNT];

extern od_flag _preorexit;  // the exit path runs from the guard

// The exit path's steps, in order, once per process (od_exit calls it).
// Returns only when run from the end-of-process guard or while already running.
void exitpath_run(int16_t errorlevel, od_flag hangup);
void exitpath_reset(void);  // a new session may run the exit path again
void _preexit(void);        // the end-of-process guard
// A SIGTERM, SIGINT or SIGQUIT was taken: write back once, then end the
// process by that signal.
void session_end_by_signal(int sig);
