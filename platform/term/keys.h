// The key decoder: a terminal's bytes for a key turned into the BIOS keyboard
// word of a US-layout PC keyboard. A function of the bytes so far and whether
// the wait for more timed out; the Escape timer is its caller's (the console).
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes the bytes a terminal sent into one BIOS key word (scan code high,
// character low). Returns the bytes used (> 0) and sets *key, which is 0 for a
// complete sequence that is no key we know (drop it); 0 when the bytes are a
// partial sequence (wait for more, or call again with timed_out set); -1 when
// the first byte starts nothing known (take it as a plain byte). UTF-8 from the
// terminal becomes the CP437 character.
int keys_decode(const uint8_t *buf, size_t n, int timed_out, uint16_t *key);

// The cursor and function keys of a console that reports key presses (not
// the bytes a terminal sends for them), and the modifiers held, as the xterm
// sequences count them.
enum keys_special {
    KEYS_UP,
    KEYS_DOWN,
    KEYS_RIGHT,
    KEYS_LEFT,
    KEYS_HOME,
    KEYS_END,
    KEYS_PGUP,
    KEYS_PGDN,
    KEYS_INS,
    KEYS_DEL,
    KEYS_F1,                      // .. KEYS_F1 + 11 for F12
    KEYS_BACKTAB = KEYS_F1 + 12,  // Shift-Tab, named apart from Tab (Shift then held no more)
};
enum { KEYS_SHIFT = 1, KEYS_ALT = 2, KEYS_CTRL = 4 };
// The BIOS key word of a cursor or function key with the modifiers held: the
// word the decoder gives for the terminal's sequence of the same key.
uint16_t keys_special_word(int key, int mods);
// The BIOS key word of a key that types the Unicode character ch (not 0),
// Alt held or not: the word the decoder gives for the terminal's bytes of the
// same key (Escape before the character for Alt); an Alt with a character
// that makes no Alt key gives the character's own word.
uint16_t keys_char_word(uint32_t ch, int mods);
