// CP437, the PC's character set, and Unicode: what the console and the
// caller's UTF-8 line draw for a cell's byte, and the way back for a
// character typed on a UTF-8 terminal. The screen model holds CP437 bytes.
#pragma once

#include <cstdint>

// Unicode code point of a CP437 byte, as a PC shows it in a text cell.
uint32_t cp437_to_unicode(uint8_t ch);
// CP437 byte of a Unicode code point (0x20-0x7E and 0x80-0xFF), -1 when none.
int cp437_from_unicode(uint32_t cp);
