// The status line on rows 24 and 25 of the local screen: its pages, the sysop
// keys it sets, and its redraw.
#pragma once

#include <cstdint>

// Pages of od_set_statusline.
enum {
    STATUS_PAGE_CALLER = 0,  // the caller's name, location, speed, node and time left
    STATUS_PAGE_HELP = 1,    // od_help_text and the other sysop keys
    STATUS_PAGE_OFF = 2,     // both rows blank
};

// Key words of the status-line keys.
#define KEY_F1 0x3B00
#define KEY_F9 0x4300
#define KEY_F10 0x4400

void pdef_standard(int code);      // code 20: set the sysop keys and the standard pages
void od_set_statusline(int page);  // one of STATUS_PAGE_*; redraws
int statusline_page(void);
// Draws the current page into rows 24 and 25 of phys_screen; cells that are
// already right are left alone, so an unchanged line costs the console nothing.
void statusline_redraw(void);
// Handles a status-line key (F1, F9, F10); returns 1 when it was one.
int statusline_key(uint16_t key);
