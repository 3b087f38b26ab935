// Colour descriptions: "bright white on blue" to a text attribute, with the
// colour words of od_control.od_colour_names. The formatted output sets
// colour_check_char to its delimiter while it reads an embedded description
// and goes on from colour_end_pos.
#pragma once

#include <cstdint>

// One character at which a description ends besides its end; 0 for none.
extern char colour_check_char;
// Where the last od_colour_config stopped: the end of its text or the check
// character.
extern const char *colour_end_pos;

// Returns the attribute byte the description names (0x07 when it names
// nothing); starts the session first when it has not begun.
uint8_t od_colour_config(const char *desc);
