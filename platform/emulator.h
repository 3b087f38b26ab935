// The ANSI and AVATAR emulators: byte-driven state machines that turn a
// caller's byte stream into screen-model operations. They work on the screen
// they are given, so tests drive them without a session.
#pragma once

#include <cstddef>
#include <cstdint>

struct screen;

struct emulator {
    screen *scr;
    int state;                 // parser state
    int params[16];            // CSI parameters
    int nparams;
    int private_mark;          // '?' seen after CSI
    uint8_t avt[8];            // AVATAR command bytes gathered so far
    int avt_need, avt_have;
};

void emu_init(emulator *e, screen *s);
void emu_feed(emulator *e, const void *bytes, size_t n);

// The emulator of the local screen (phys_screen).
extern emulator phys_emu;
