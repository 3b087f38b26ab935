// The sysop's chat with the caller and the sysop's shell. Both exist only when
// there is a console. While a chat runs, the supervision pass hands it the
// keys of both sides instead of filling the input buffer.
#pragma once

#include <cstdint>

typedef int8_t od_flag;

void od_chat(void);                                 // runs until Escape or Alt-C
int od_spawnvpe(void);                              // the sysop's shell; returns its status, -1 none run
extern int chat_active;                             // a chat is running
void chat_add(uint8_t ch, od_flag local);           // a key of the sysop (local) or the caller
void chat_stop(void);                               // the chat ends at its next turn
