// The sysop's shell: which program it is, and running it on the console's
// terminal while the door waits for it. What the caller is told meanwhile and
// the console's suspend and resume around it are the kit's
// (platform/kit/chat.cpp) and the console client's.
#pragma once

#include "platform/os/os.h"

// The sysop's shell: $SHELL, else /bin/sh (%COMSPEC%, else cmd.exe, on Windows).
const char *shell_program(void);

enum {
    // The door's own shell: the terminal's foreground job when the door is
    // that job (Ctrl-C then goes to the shell alone), and ended when a signal
    // for the door is recorded meanwhile (the caller gone, the BBS ending the
    // door: the BBS kills the door a few seconds after it, so the write-back
    // cannot wait for the sysop to leave the shell).
    SHELL_SESSION = 1,
};

// Runs shell with the terminal's in and out (descriptors on a POSIX
// system, the console's handles on Windows) as its standard input, output
// and error and no other descriptor or handle of the door's (a program the
// sysop leaves running must not hold the caller's connection open), and
// waits for it to end, blocked on the shell's process and (SHELL_SESSION) the
// signals. Where the shell is not the terminal's own job the terminal's
// interrupt and quit are ignored by the door meanwhile. Returns the shell's
// exit status, 128 + the signal that ended it, or -1 when it could not be
// started.
int shell_run(const char *shell, os_handle in, os_handle out, int flags);
