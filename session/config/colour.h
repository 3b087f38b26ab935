// Colour descriptions: "bright white on blue" to a text attribute.
#pragma once

#include <cstdint>

uint8_t od_colour_config(const char *desc);
