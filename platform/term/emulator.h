// The ANSI and AVATAR emulator: one byte-driven state machine that turns the
// byte stream a caller is sent (ANSI escape sequences, AVATAR ^V commands, ^Y
// repeats and plain controls, mixed freely) into screen-model operations. It
// works on the screen it is given, so tests drive it without a session. The
// state table is in emulator.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

struct screen;

#define EMU_MAX_PARAMS 16
#define EMU_PARAM_MAX 9999  // larger CSI parameters are held at this value

struct emulator {
    screen *scr;
    int state;                   // parser state (EMU_* in emulator.cpp)
    int params[EMU_MAX_PARAMS];  // CSI parameters; further ones are dropped
    int nparams;
    int private_mark;  // '?', '=', '<' or '>' seen after CSI, else 0
    int reverse;       // SGR 7 in effect: foreground and background swapped
    int insert;        // AVATAR ^V^I insert mode, ended by the next ^V command
    uint8_t avt_cmd;   // AVATAR command being gathered
    uint8_t avt[260];  // its argument bytes (^V^Y: length, up to 255 pattern bytes, count)
    int avt_need, avt_have;
    uint8_t rpt_ch;  // ^Y: the character to repeat
};

void emu_init(emulator *e, screen *s);
void emu_feed(emulator *e, const void *bytes, size_t n);

// The emulator of the local screen (phys_screen); phys_init resets it.
extern emulator phys_emu;
void phys_init(void);  // phys_screen made new (screen_init) and a fresh phys_emu
