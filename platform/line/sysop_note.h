// Notes for the sysop on standard error: what went wrong and what to fix,
// said only where standard error is the BBS's log (a file, a pipe, the
// journal), never where it is the caller's line or a terminal (under a BBS
// the caller's, or one it left beside a socket). The one test of that is
// here, for every note the door makes; what each note says is its caller's.
#pragma once

// 1 when standard error is a log: it is open, no terminal, and not the open
// file of the caller's line. With a line open, its descriptor and standard
// input and output when the line uses them; before one is open, every
// descriptor that may become it (standard input and output, the socket -s
// or DOOR32.SYS line 2 names).
int sysop_stderr_is_log(void);

// "Ostrel: " and the text as printf formats it, with a line end, on standard
// error when sysop_stderr_is_log says so; nothing otherwise.
void sysop_note(const char *format, ...) __attribute__((format(printf, 1, 2)));
