// The two calls that frame a session, od_init and od_exit, and od_init's own
// state: whether a session is open, and the flags by which it and the
// configuration reader hand control to each other. Each module's own state
// is in its header: session start's in dropfile/start.h, discovery's in
// dropfile/discovery.h, the exit path's in dropfile/exitpath.h, the
// configuration's forced values in config/config.h, the supervision's in
// supervise/kernel.h.
#pragma once

#include <cstdint>

#include "session/od_control.h"

void od_init(void);
// Ends the session and the process with errorlevel; with hangup set the line
// is hung up first. Returns only when run from the end-of-process guard.
void od_exit(int16_t errorlevel, od_flag hangup);

extern od_flag inited;               // a session has been started and not ended
extern od_flag _is_callback;         // the configuration reader is running
extern od_flag _called_from_config;  // the reader's call that completes session start
