// Reads a colour description into a text attribute: blanks separate words,
// the first colour word is the foreground and every later one the
// background, "BRIGHT" and "FLASHING" set bits 3 and 7, other words are
// ignored. The colour words are the record's od_colour_names entries, filled
// by session start; this file only reads them.
#include "session/config/colour.h"

#include <cstring>

#include "session/od_control.h"
#include "session/session.h"

char colour_check_char = 0;
const char *colour_end_pos = nullptr;

// Words are compared by their first 39 characters.
#define COLOUR_WORD_MAX 39

uint8_t od_colour_config(const char *desc)
{
    if (!inited)
        od_init();

    uint8_t attr = 0x07;
    int foreground_next = 1;
    const char *p = desc ? desc : "";

    while (*p != '\0' && *p != colour_check_char) {
        if (*p == ' ' || *p == '\t') {
            ++p;
            continue;
        }
        char word[COLOUR_WORD_MAX + 1];
        int len = 0;
        while (*p != '\0' && *p != ' ' && *p != '\t' && *p != colour_check_char) {
            if (len < COLOUR_WORD_MAX) {
                char c = *p;
                if (c >= 'a' && c <= 'z')
                    c = (char)(c - 'a' + 'A');
                word[len++] = c;
            }
            ++p;
        }
        word[len] = '\0';

        for (int i = 0; i < OD_COLOUR_NAMES_COUNT; ++i) {
            if (strncmp(word, od_control.od_colour_names[i], OD_CFG_WORD_SIZE) != 0)
                continue;
            if (i <= 9) {
                uint8_t colour = (uint8_t)(i == 8 ? 6 : i == 9 ? 7 : i);
                if (foreground_next) {
                    attr = (uint8_t)((attr & 0xF8) | colour);
                    foreground_next = 0;
                } else {
                    attr = (uint8_t)((attr & 0x8F) | (colour << 4));
                }
            } else if (i == 10) {
                attr |= 0x08;
            } else {
                attr |= 0x80;
            }
            break;
        }
    }
    colour_end_pos = p;
    return attr;
}
