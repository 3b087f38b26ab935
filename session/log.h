// The sysop's log (LogFileName): one line an event, "YYYY-MM-DD HH:MM:SS
// node N: event", appended by every node to one file. Session start writes
// the caller's entry, the searches (door/search.cpp) theirs, the exit path
// the end. What happens in the session never depends on it: a log that
// cannot be written is passed over.
#pragma once

#include <cstdint>

#include "session/od_control.h"

// The log's path once session start has made it absolute ("" no log: no
// LogFileName, or DisableLogging).
extern char log_path[4096];

// Makes the log's path absolute from LogFileName (found in any case, from
// the directory the door started in) and writes "<caller> entered".
void log_session_begin(void);
// Appends one event (printf's format): the time and the node go first, the
// line's CP437 becomes UTF-8 and a control character "?", so that no text a
// caller typed makes a line of its own. One write() for the whole line, on
// a file opened for appending and closed after it, so that lines of several
// nodes never mix. A failure is said once on standard error when that is
// the BBS's log, never the caller's line, and otherwise passed over.
void log_event(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// A search as the caller ran it: its kind ("name", "state", "phone") and
// text, held until log_search_end writes it with the hits counted in
// log_search_hits meanwhile. One that a session end cuts short is written
// by log_session_end, its hits "so far".
void log_search_begin(const char *kind, const char *text);
extern uint32_t log_search_hits;
void log_search_end(od_flag stopped);

// Why the door itself ends the session (errorlevel 10): "quit", ...; the
// exit path's line names it.
void log_end_reason(const char *why);
// The exit path's line: "ended, <why>, errorlevel N, M minutes used", with
// the door's reason or, when it gave none, why (the supervision's, a
// signal's); errorlevel < 0 for an end that gives the BBS none (a signal).
void log_session_end(const char *why, int errorlevel, int32_t seconds);
// Forgets the session's log state (a test's next session).
void log_reset(void);
