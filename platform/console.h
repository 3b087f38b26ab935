// The sysop's console: the screen model drawn on a terminal with ncursesw
// (CP437 as Unicode, attributes as colours), and the sysop's keys read from
// that terminal as BIOS keyboard words. There is a console only when the door
// has a terminal that is not the caller's line.
#pragma once

#include <cstddef>
#include <cstdint>

int console_open(void);              // 1 when a console is shown
void console_close(void);            // puts the terminal back
int console_active(void);
void console_refresh(void);          // draws phys_screen if it changed since the last draw
int console_fd(void);                // descriptor to poll for keys, -1 none
int console_key_waiting(void);       // a key word is ready (reads what the terminal has)
uint16_t console_get_key(void);      // takes it; 0 when none
void console_suspend(void);          // hands the terminal to another program (the shell)
void console_resume(void);

// Decodes the bytes a terminal sent into one BIOS key word (scan code high,
// character low). Returns the bytes used (> 0) and sets *key; 0 when the bytes
// are a partial sequence (wait for more, or call again with timed_out set);
// -1 when the first byte starts nothing known (take it as a plain byte).
int keys_decode(const uint8_t *buf, size_t n, int timed_out, uint16_t *key);

// Unicode code point of a CP437 byte, as a terminal shows it.
uint32_t cp437_to_unicode(uint8_t ch);
