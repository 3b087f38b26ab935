// The one wait on Windows, for the clock's poll: WaitForMultipleObjects over
// the entries' handles (console input, the door's own events, the event a
// socket's overlapped read signals), each signalled handle reporting the
// events it was asked for, as poll(2) reports them; timeout_ms -1 no limit.
// Returns how many entries saw an event, 0 none, -1 an error.
// platform/windows/wait.cpp holds it; platform/windows/clock.cpp calls it.
#pragma once

#include "platform/os/os.h"

int os_wait_windows(os_wait_entry *entries, int n, int timeout_ms);
