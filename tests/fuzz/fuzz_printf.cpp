// Feeds text to od_printf as the argument of "%s" (never as the format) for
// a remote caller on a line that keeps what it is sent, with the local
// screen model beside it. The first byte picks the colour delimiter and
// colour character (either may be off, or both the same) and the caller's
// terminal; the second picks where to split the text; the rest, up to its
// first NUL, is the text. Checks that:
// - the text printed in one call, or in two split between codes, sends the
//   caller the same bytes and leaves the local screen and colour the same;
// - a text longer than 511 bytes shows as its first 511;
// - the library's formatter ("%s%.0d" with 0) shows what "%s" shows;
// - the text with no delimiter or colour character in it goes out as it is.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kit/output.h"
#include "platform/term/screen.h"
#include "session/config/config.h"
#include "session/session.h"
#include "tests/unit/test_line_capture.h"

#define PRINTF_MAX 511

static void check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "od_printf: %s\n", what);
        abort();
    }
}

struct settings {
    char delim, at;
    bool ansi, avatar, full;
};

// What a caller and the sysop see once the texts are printed in turn.
struct seen {
    std::string sent;
    screen local;
    int cur_attrib;
};

static void start(const settings &s)
{
    capture::reset();
    config_fill_tables();
    od_control.od_colour_delimiter = (uint8_t)s.delim;
    od_control.od_colour_char = (uint8_t)s.at;
    od_control.user_ansi = s.ansi;
    od_control.user_avatar = s.avatar;
    od_control.od_full_colour = s.full;
    od_set_attrib(0x07);
    capture::take();
}

static seen finish(void)
{
    seen v;
    v.sent = capture::take();
    v.local = phys_screen;
    v.cur_attrib = od_control.od_cur_attrib;
    return v;
}

static seen print(const settings &s, const std::vector<std::string> &texts)
{
    start(s);
    for (const std::string &t : texts)
        od_printf("%s", t.c_str());
    return finish();
}

static bool same(const seen &a, const seen &b)
{
    return a.sent == b.sent && screen_same_cells(&a.local, &b.local) && a.local.row == b.local.row &&
        a.local.col == b.local.col && a.local.attr == b.local.attr &&
        a.local.wrap_pending == b.local.wrap_pending && a.cur_attrib == b.cur_attrib;
}

// The places in text between its codes (its start and end included): a
// description runs to the next delimiter or the end, a colour character
// takes the byte after it. The delimiter is looked for first.
static std::vector<size_t> between_codes(const std::string &text, char delim, char at)
{
    std::vector<size_t> cuts = {0};
    size_t i = 0, n = text.size();
    while (i < n) {
        if (delim && text[i] == delim) {
            size_t close = text.find(delim, i + 1);
            i = close == std::string::npos ? n : close + 1;
        } else if (at && text[i] == at) {
            i = i + 2 < n ? i + 2 : n;
        } else {
            i++;
        }
        cuts.push_back(i);
    }
    return cuts;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 4096)
        return 0;
    static bool ready;
    if (!ready) {
        inited = 1;  // no session start: the colour words come from config_fill_tables
        ready = true;
    }
    static const char delims[4] = {'`', 0, '`', '|'};
    static const char ats[4] = {'@', '@', 0, '`'};
    settings s;
    s.delim = delims[data[0] & 3];
    s.at = ats[data[0] >> 2 & 3];
    s.ansi = !(data[0] & 0x10);
    s.avatar = data[0] & 0x20;
    s.full = data[0] & 0x40;
    std::string text((const char *)data + 2, size - 2);
    text.resize(strlen(text.c_str()));

    seen whole = print(s, {text});
    std::string shown = text.substr(0, PRINTF_MAX);
    if (text.size() > PRINTF_MAX)
        check(same(whole, print(s, {shown})), "a long text is not its first 511 bytes");

    start(s);
    od_printf("%s%.0d", text.c_str(), 0);
    check(same(whole, finish()), "the library's formatter shows otherwise");

    std::vector<size_t> cuts = between_codes(shown, s.delim, s.at);
    size_t cut = cuts[data[1] % cuts.size()];
    check(same(whole, print(s, {shown.substr(0, cut), shown.substr(cut)})),
          "two calls split between codes show otherwise than one");

    std::string plain;
    for (char c : shown)
        if ((!s.delim || c != s.delim) && (!s.at || c != s.at))
            plain += c;
    start(s);
    od_printf("%s", plain.c_str());
    check(capture::take() == plain, "text with no codes was changed");
    return 0;
}
