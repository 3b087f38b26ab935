// The input buffer that the caller's and the sysop's keys share, and the door
// kit's input calls. Every call runs the supervision pass where the door
// relies on it.
#pragma once

#include <cstdint>

#include "platform/remote_keys.h"

typedef int8_t od_flag;

// The caller's escape sequence begun and not yet ended, held between passes
// (the pass's remote-input step feeds it); emptied with the buffer.
extern remote_keys input_remote;

void input_init(uint16_t size);                 // size 0 means 256
void add_to_buffer(uint8_t ch, od_flag local);  // drops the byte when the buffer is full
int input_waiting(void);                        // keys in the buffer
int input_peek(void);                           // the next key without taking it, -1 none
int input_at(int i);                            // the key i places from the front, -1 none

uint8_t od_get_key(od_flag wait);  // 0 at once when none and !wait
char od_get_answer(const char *keys);
void od_input_str(char *buf, int max_len, uint8_t min_ch, uint8_t max_ch);
void od_clear_keybuffer(void);
