// The sysop's chat with the caller and the sysop's shell. Both exist only when
// there is a console.
#pragma once

void od_chat(void);                                 // runs until Escape or Alt-C
int od_spawnvpe(void);                              // the sysop's shell; returns its status
extern int chat_active;                             // a chat is running
