// The door kit's output calls: bytes to the caller (when there is a line) and
// to the local screen, colour commands, clearing, formatted output with its
// colour codes, and screen files. Each runs the supervision pass as the door
// relies on it.
#pragma once

#include <cstdint>

typedef int8_t od_flag;

void od_disp(const char *buf, uint16_t size, od_flag local_echo);
void od_disp_str(const char *str);
void od_disp_emu(const char *str, od_flag remote_echo);
void od_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Shows text as it is, in the current colour, with no colour codes read:
// for text from outside (a BBS's name).
void od_print_plain(const char *text);
void od_set_attrib(int16_t attr);
void od_clr_scr(void);
void od_putch(char ch);
od_flag od_send_file(const char *name);

// The caller's terminal has taken colour commands the door did not send
// through od_set_attrib (a screen, a screen file): its next colour goes in
// full. od_disp_emu and od_send_file call it.
void output_colour_unknown(void);

// The AVATAR or ANSI command that takes the caller from colour cur to colour
// attr (cur -1: none sent yet), written to out (at least 24 bytes). Returns
// its length, 0 when nothing needs sending. An ANSI command names both
// colours, the background too, whatever changed.
int od_colour_command(char *out, int cur, uint8_t attr, od_flag avatar, od_flag full);
