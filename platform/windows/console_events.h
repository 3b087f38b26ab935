// What the console control events (platform/windows/signals.cpp) offer the
// other Windows files beside platform/os/signals.h.
#pragma once

// While on, Ctrl-C and Ctrl-Break are left to the sysop's shell, which shares
// the door's console: the door records neither (a closed console window, a
// logoff or a shutdown still is).
void signals_ignore_interrupt(int on);
