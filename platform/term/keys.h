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
