// The configuration reader and its value readers.
#pragma once

#include <cstdint>

void option_config(void);
// Fills every empty entry of od_colour_names, od_cfg_lines and od_cfg_text
// from the built-in lists.
void config_fill_tables(void);

uint16_t get_config_unsigned(const char *text);
uint32_t get_config_ulong(const char *text);
uint16_t get_config_hex(const char *text);
int is_true(const char *text);
