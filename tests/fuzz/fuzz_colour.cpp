// Feeds colour descriptions to the colour reader with the built-in colour
// words. The first byte is the character a description ends at (0: none, as
// the configuration reads one; od_printf's delimiter otherwise), the rest the
// text up to its first NUL. Checks that:
// - the reader stops at the text's end or at the first end character, never
//   past it, and reads the same colour from the text cut there;
// - the case of letters and the kind and number of blanks do not count;
// - a word it does not know changes nothing, and "bright" or "flashing"
//   after the text sets only its own bit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "session/config/colour.h"
#include "session/config/config.h"
#include "session/session.h"

static void check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "colour reader: %s\n", what);
        abort();
    }
}

struct reading {
    uint8_t attr;
    size_t end;  // where it stopped, from the start of the text
};

static reading read_colour(const std::string &text, char end_char)
{
    colour_check_char = end_char;
    uint8_t attr = od_colour_config(text.c_str());
    const char *stop = colour_end_pos;
    colour_check_char = 0;
    check(stop >= text.c_str() && stop <= text.c_str() + text.size(), "stopped outside the text");
    return {attr, (size_t)(stop - text.c_str())};
}

static bool is_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    static bool ready;
    if (!ready) {
        memset(&od_control, 0, sizeof od_control);
        inited = 1;  // no session start
        config_fill_tables();
        ready = true;
    }
    const char end_char = (char)data[0];
    std::string text((const char *)data + 1, size - 1);
    text.resize(strlen(text.c_str()));

    reading all = read_colour(text, end_char);
    size_t first_end = end_char ? text.find(end_char) : std::string::npos;
    check(all.end == (first_end == std::string::npos ? text.size() : first_end),
          "did not stop at the first end character");

    // The text the reader read, with no end character to look for.
    std::string desc = text.substr(0, all.end);
    reading cut = read_colour(desc, 0);
    check(cut.attr == all.attr && cut.end == desc.size(), "the text cut at its end reads otherwise");

    // Letters in the other case, every blank doubled and a tab for a space.
    std::string other;
    for (char c : desc) {
        if (is_letter(c))
            other += (char)(c ^ 0x20);
        else if (c == ' ' || c == '\t')
            other += c == ' ' ? "\t " : "  ";
        else
            other += c;
    }
    check(read_colour(other, 0).attr == all.attr, "case or blanks changed the colour");

    check(read_colour(desc + " UNKNOWNWORD", 0).attr == all.attr, "a word it does not know counted");
    check(read_colour(desc + "\tbright", 0).attr == (all.attr | 0x08), "bright after the text");
    check(read_colour(desc + " Flashing", 0).attr == (all.attr | 0x80), "flashing after the text");
    return 0;
}
