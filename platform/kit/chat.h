// The sysop's chat with the caller and the sysop's shell. Both exist only when
// there is a console. While a chat runs, the supervision pass hands it the
// keys of both sides instead of filling the input buffer.
#pragma once

#include <cstdint>

typedef int8_t od_flag;

// Runs until Escape or Alt-C. Between keys its loop waits in the one wait
// (wait.h), a pass after each wake.
void od_chat(void);
// The sysop's shell; returns its status, -1 none run. While it runs the door
// blocks in its own wait, on the shell's process and the signals (not the
// one wait: the console is the shell's, and the caller's bytes wait unread);
// platform/os/shell.h runs it.
int od_spawnvpe(void);
extern int chat_active;  // a chat is running
// Chats and shells that have ended: a key call that sees the count change
// while it waits shows the caller's prompt again (input.h).
extern unsigned chat_returns;
void chat_add(uint8_t ch, od_flag local);  // a key of the sysop (local) or the caller
void chat_stop(void);                      // the chat ends at its next turn
