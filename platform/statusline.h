// The status line on rows 24 and 25 of the local screen: its pages, the sysop
// keys it sets, and its redraw.
#pragma once

#include <cstdint>

void pdef_standard(int code);        // code 20: set the sysop keys and the standard pages
void od_set_statusline(int page);    // 0 the caller's page, help page, ...
void statusline_redraw(void);
// Handles a status-line key (F1, F9, F10); returns 1 when it was one.
int statusline_key(uint16_t key);
