// Signals: the handlers only record the signal and wake the wait through a
// self-pipe; what a signal means is decided outside the handler.
#pragma once

#include "platform/os/os.h"

// Blocks SIGHUP, SIGTERM, SIGINT and SIGQUIT, the signals the handlers take,
// so that one sent before the handlers are in (the BBS may signal the door the
// moment it is started) waits for them instead of killing the door by its
// default action. The program's entry calls it first thing.
void signals_hold(void);
// SIGHUP, SIGTERM, SIGINT, SIGQUIT recorded; SIGPIPE ignored. Then unblocks
// those four, so that one held since signals_hold is delivered and recorded.
void signals_install(void);
// What the wait waits on for a signal (the self-pipe's read end on a POSIX
// system); OS_NO_HANDLE before install.
os_handle signals_fd(void);
// A recorded signal number (drains the pipe), 0 when none. A hang-up taken,
// or seen before, runs signals_hangup_hook: the line's, set before main runs.
int signals_take(void);
extern void (*signals_hangup_hook)(void);
int signals_hangup_seen(void);  // SIGHUP has arrived at some time
int signals_pending(void);      // a signal is recorded and not yet taken (no system call)
// Holds the four until signals_let_go puts the mask back as it was, for waits
// that a recorded signal would cut short again and again (the exit path's
// hang-up). Not nested.
void signals_hold_for_wait(void);
void signals_let_go(void);
// What a signal signals_take answered is: the caller gone (SIGHUP), or the
// end asked for (SIGTERM, SIGINT, SIGQUIT), with its name for the log (nullptr
// for any other).
int signals_is_hangup(int sig);
int signals_is_ending(int sig);
const char *signals_name(int sig);
// Ends the process by the signal itself (its default action, unblocked), so
// that the BBS sees how the door ended; by the exit code 128 + sig should it
// not end it.
[[noreturn]] void signals_end_by(int sig);
// Takes a recorded SIGTERM, SIGINT or SIGQUIT and returns it, 0 when none; a
// recorded SIGHUP stays for the next signals_take.
int signals_take_ending(void);
