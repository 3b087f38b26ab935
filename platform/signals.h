// Signals: the handlers only record the signal and wake the wait through a
// self-pipe; what a signal means is decided outside the handler.
#pragma once

void signals_install(void);        // SIGHUP, SIGTERM, SIGINT, SIGQUIT recorded; SIGPIPE ignored
int signals_fd(void);              // read end of the self-pipe, for poll(); -1 before install
int signals_take(void);            // a recorded signal number (drains the pipe), 0 when none
int signals_hangup_seen(void);     // SIGHUP has arrived at some time
int signals_pending(void);         // a signal is recorded and not yet taken (no system call)
// Takes a recorded SIGTERM, SIGINT or SIGQUIT and returns it, 0 when none; a
// recorded SIGHUP stays for the next signals_take.
int signals_take_ending(void);
