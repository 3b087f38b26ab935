// The one blocking wait: poll() on the line, the console and the signal pipe,
// with a timeout that ends when the next supervision event is due.
//
// What it waits for comes to it from the calls that know it: the deadline
// from the hook's answer to the latest supervision pass (platform_run_kernel,
// kernel_hook.h), the console's Escape timer from the console
// (console_due_ms), from the line what to poll it for and, while it holds a
// flooding caller back, its next look (line_poll_events, line_input_due_ms),
// the caller's own limit as max_ms. It blocks through the
// clock's poll (os_poll), so a test clock decides how the time passes.
//
// The wait stands on the line, the console and the clock, and none of them
// on it: the line's flush that finds no room waits here through the hook
// the line declares (line_room_wait_hook, line.h), which wait.cpp points at
// wait_for_room before main runs, as the line sets the clock's flush hook.
//
// od_get_key, the chat's loop (od_chat), the pause between the tries of the
// board list's open (door/search.cpp) and the flush that finds no room on the
// line (line.cpp, line_flush, through line_room_wait_hook: it polls for room among the rest and runs the
// pass between waits, so that time, inactivity, the sysop's keys, a console
// and signals are served while a caller reads nothing) wait here. Every other
// place that blocks, and why it cannot be this wait:
// - a flush once the session is ending (line.cpp): the end's own output waits
//   for room alone, half a second at most without progress and two seconds
//   in all, as nothing is left to serve.
// - the line's drains (_waitdrain: the serial drain in line_serial.cpp, the
//   terminal's in line_stdio.cpp), which od_send_file and the exit path's
//   hang-up use: no descriptor tells when a device's output queue is empty,
//   so they look at it in short sleeps, the ticks given at the most.
// - the sysop's shell (platform/os/shell.h, shell_run): waits for the shell's
//   process and the signal pipe; the console is the shell's meanwhile, and the
//   caller's bytes wait unread, which would wake this wait again and again.
//   With a console attached over the node's socket the shell runs in the
//   sysop's terminal, and the door waits for the console's answer, the
//   console going away or a signal (console_server.cpp, console_server_shell),
//   for the same reason.
// - the exit path's hang-up (session/dropfile/exitpath.cpp, exit_hang_up): DTR
//   held low until the carrier drops, 5 to 6 seconds in sleeps of 100 ms, with
//   the signals held off; the session is over, so nothing is read.
// - the door's pause before it ends (door/ostrel.cpp, door_leave): a sleep, so
//   that the last message is seen.
// - the socket line's open (line.cpp, line_socket.cpp), at session start:
//   a connection back to the host, tried for 10 seconds at the most while it
//   is refused, and a telnet caller's terminal type, waited for 1 second at
//   the most; the session has not begun, so there is nothing else to watch.
// - the line's open for a caller with ANSI (line.cpp, line_probe_charset), at
//   session start: the terminal's answer to the charset probe, 1 second at
//   the most, on the line's descriptor and the signal pipe (a signal ends
//   it); the session has not begun either.
// - os_sleep_ms (os.cpp), the clock's sleep, in which the serial drain, the
//   hang-up and the door's pause sleep.
#pragma once

#include <cstdint>

#include "platform/os/os.h"

// Flushes the line's output and redraws the console, then blocks until input
// is readable on the line (or, while the line holds input back, its next
// look is due or it hangs up) or the console, a signal arrives, a console
// connects to the node's socket or sends something, the deadline the
// latest pass returned is reached, a sequence the console holds is to be taken
// as it stands, or max_ms has passed (when max_ms >= 0).
void wait_for_event(int64_t max_ms);

// The flush's wait (line_room_wait_hook points here): blocks as
// wait_for_event does (without its flush and its redraw) and for room to
// write on fd (OS_NO_HANDLE: none to wait on), max_ms at most. Returns 1 when
// fd has room, -1 when it hung up, 0 when the wait ended for anything else
// (the next check then runs a pass).
int wait_for_room(os_handle fd, int64_t max_ms);
