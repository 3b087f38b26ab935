// The input buffer that the caller's and the sysop's keys share, and the door
// kit's input calls. Every call runs the supervision pass where the door
// relies on it.
#pragma once

#include <cstdint>

#include "platform/term/remote_keys.h"

typedef int8_t od_flag;

// The caller's escape sequence begun and not yet ended, held between passes
// (the pass's remote-input step feeds it); emptied with the buffer.
extern remote_keys input_remote;

void input_init(uint16_t size);                 // size 0 means 256
void add_to_buffer(uint8_t ch, od_flag local);  // drops the byte when the buffer is full (input_room)
int input_waiting(void);                        // keys in the buffer
int input_room(void);                           // keys the buffer has room for
int input_peek(void);                           // the next key without taking it, -1 none
int input_at(int i);                            // the key i places from the front, -1 none

// What the caller was at, shown again when the sysop's chat or shell has run
// (the output under "Chat with the sysop ends." or "The sysop is back." is
// the caller's prompt once more): the door names it before it draws a screen
// or a prompt, nullptr none. From then on od_get_key(TRUE), od_get_answer and
// od_input_str call it after a chat or shell that ran while they waited;
// od_input_str then shows again what had been typed.
void od_set_prompt_redraw(void (*redraw)(void));

uint8_t od_get_key(od_flag wait);  // 0 at once when none and !wait
// od_get_key(TRUE) that shows no prompt again: a pause inside a screen file.
uint8_t input_wait_key(void);
char od_get_answer(const char *keys);
void od_input_str(char *buf, int max_len, uint8_t min_ch, uint8_t max_ch);
void od_clear_keybuffer(void);
