// The caller's keys as they come off the line (after its character set, so
// CP437): the escape sequences a terminal sends for its cursor, editing and
// function keys are taken whole, so that no byte of one reaches a menu, a
// prompt or the chat as text. A byte-driven state machine with its state in a
// record of the caller's; the pause that settles a begun sequence is timed by
// the caller too (the supervision pass, session/supervise/kernel.cpp).
//
// Sequences: CSI (ESC [, parameter bytes 0x30-0x3F, intermediates 0x20-0x2F,
// a final byte 0x40-0x7E), the Linux console's ESC [ [ x, and SS3 (ESC O,
// parameters, a final). Only the application keypad's SS3 keys stand for
// characters the door reads (Enter, the digits, * + , - . /); every other
// sequence is swallowed. One of more than REMOTE_KEYS_MAX bytes is dropped
// whole, up to its final byte. A control byte, DEL or a byte above 0x7E
// inside a sequence breaks it off: what came before is dropped, the byte
// itself counts. Escape followed by anything else is the Escape key and then
// that byte.
#pragma once

#include <cstdint>

#define REMOTE_KEYS_MAX 32  // bytes of a sequence, ESC included, before it is dropped whole

struct remote_keys {
    uint8_t state;  // what the bytes so far began (remote_keys.cpp), 0 none
    uint8_t len;    // bytes of the begun sequence, ESC included
};

// Takes byte b. Writes the keys it completes to out (at most 2: an Escape
// cut short by the byte, then the byte) and returns their count.
int remote_keys_feed(remote_keys *rk, uint8_t b, uint8_t out[2]);
// The caller has paused with a sequence begun: a lone ESC is the Escape key
// (written to *out, returns 1); anything longer is dropped (returns 0).
int remote_keys_pause(remote_keys *rk, uint8_t *out);
// 1 while a sequence is begun: the caller times the pause that settles it.
int remote_keys_held(const remote_keys *rk);
void remote_keys_reset(remote_keys *rk);
