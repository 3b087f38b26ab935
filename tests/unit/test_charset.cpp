// The character set of a UTF-8 caller: the door's CP437 out as UTF-8 and
// typed UTF-8 back to CP437, as tables of bytes; broken sequences of every
// kind and sequences cut across reads at every point; the terminal types that
// choose each set. Every output buffer is exactly as large as promised, so a
// write past it is caught.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/line/charset.h"
#include "platform/line/line.h"

namespace
{

using bytes = std::string;

bytes to_utf8(const bytes &in)
{
    std::unique_ptr<uint8_t[]> out(new uint8_t[3 * in.size() + 1]);
    size_t n = charset_to_utf8((const uint8_t *)in.data(), in.size(), out.get());
    EXPECT_LE(n, 3 * in.size());
    return bytes((const char *)out.get(), n);
}

// Typed bytes through one decoder, a piece at a time.
bytes to_cp437(utf8_decoder *d, const bytes &in)
{
    std::unique_ptr<uint8_t[]> out(new uint8_t[in.size() + 1]);
    size_t n = utf8_to_cp437(d, (const uint8_t *)in.data(), in.size(), out.get());
    EXPECT_LE(n, in.size() + 1);
    return bytes((const char *)out.get(), n);
}

bytes to_cp437(const bytes &in)
{
    utf8_decoder d = {};
    return to_cp437(&d, in);
}

struct pair_case {
    const char *name;
    bytes cp437;
    bytes utf8;
};

// CP437 and its UTF-8, both ways.
const pair_case pairs[] = {
    {"box lines", "\xDA\xC4\xBF\xB3\xC0\xD9", "\u250C\u2500\u2510\u2502\u2514\u2518"},
    {"double box", "\xC9\xCD\xBB\xBA\xC8\xBC", "\u2554\u2550\u2557\u2551\u255A\u255D"},
    {"shades and blocks", "\xB0\xB1\xB2\xDB\xDC\xDF", "\u2591\u2592\u2593\u2588\u2584\u2580"},
    {"accented letters", "\x81\x82\x84\x94\x87\xA4\x8E\x9A",
     "\u00FC\u00E9\u00E4\u00F6\u00E7\u00F1\u00C4\u00DC"},
    {"Zurich", "Z\x81rich", "Z\u00FCrich"},
    {"Greek and signs", "\xE0\xE1\xE3\xF1\xF8\xAB", "\u03B1\u00DF\u03C0\u00B1\u00B0\u00BD"},
    {"no-break space", "\xFF", "\u00A0"},
    {"escape sequences as they are", "\x1b[1;33m\xDB\x1b[0m\x1b[2J", "\x1b[1;33m\u2588\x1b[0m\x1b[2J"},
    {"controls as they are", "\r\n\b\t\x07\x0c\x1a\x7f", "\r\n\b\t\x07\x0c\x1a\x7f"},
};

TEST(Charset, Cp437AndUtf8BothWays)
{
    for (const pair_case &c : pairs) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_utf8(c.cp437), c.utf8);
        EXPECT_EQ(to_cp437(c.utf8), c.cp437);
    }
}

TEST(Charset, EveryByteRoundTrips)
{
    bytes all;
    for (int b = 0; b < 256; b++)
        all += (char)b;
    bytes u = to_utf8(all);
    EXPECT_EQ(to_cp437(u), all);
    for (int b = 0x80; b < 256; b++) {
        bytes one = to_utf8(bytes(1, (char)b));
        EXPECT_GE(one.size(), 2u) << b;
        EXPECT_EQ(to_cp437(one), bytes(1, (char)b)) << b;
    }
    // The largest output: three bytes a byte.
    bytes shades(1000, '\xB2');
    EXPECT_EQ(to_utf8(shades).size(), 3000u);
}

struct typed_case {
    const char *name;
    bytes in;
    bytes out;
};

TEST(Charset, TypedCharactersAndBrokenSequences)
{
    const typed_case cases[] = {
        {"no CP437 form", "\u20AC \u00E8\u0153", "? \x8A?"},
        {"four-byte character", "a\U0001F600b", "a?b"},
        {"control glyphs are not keys", "\u263A\u2302\u2190", "???"},
        {"stray continuation",
         "a\x80"
         "b",
         "a?b"},
        {"run of strays is one",
         "a\x80\xBF\x80"
         "b",
         "a?b"},
        {"bad lead",
         "a\xFF"
         "b",
         "a?b"},
        {"bad lead and its continuations",
         "\xF8\x88\x80\x80\x80"
         "b",
         "?b"},
        {"lead C0, overlong",
         "\xC0\x80"
         "b",
         "?b"},
        {"lead C1, overlong", "\xC1\xBF", "?"},
        {"overlong three bytes",
         "\xE0\x80\xAF"
         "b",
         "?b"},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", "?"},
        {"surrogate",
         "\xED\xA0\x80"
         "b",
         "?b"},
        {"past U+10FFFF",
         "\xF4\x90\x80\x80"
         "b",
         "?b"},
        {"lead past U+10FFFF",
         "\xF5\x80\x80\x80"
         "b",
         "?b"},
        {"cut by ASCII",
         "\xE2\x94"
         "A",
         "?A"},
        {"cut by a new lead", "\xE2\x94\xC3\xBC", "?\x81"},
        {"cut by a bad lead", "\xC3\xFE", "??"},
        {"cut by Escape", "\xC3\x1b[A", "?\x1b[A"},
        {"extra continuation", "\xC3\xBC\x80", "\x81?"},
        {"last valid", "\xF4\x8F\xBF\xBF", "?"},
    };
    for (const typed_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_cp437(c.in), c.out);
    }
}

TEST(Charset, SequencesCutAcrossReads)
{
    // A sequence cut by the end of a read waits; one found broken by the next
    // read gives its "?" there, one byte more than that read holds.
    utf8_decoder d = {};
    EXPECT_EQ(to_cp437(&d, "Z\xC3"), "Z");
    EXPECT_EQ(to_cp437(&d, "\xBCrich"), "\x81rich");
    EXPECT_EQ(to_cp437(&d, "\xE2\x94"), "");
    EXPECT_EQ(to_cp437(&d, "A"), "?A");
    EXPECT_EQ(to_cp437(&d, "\xF0"), "");
    EXPECT_EQ(to_cp437(&d, ""), "");
    EXPECT_EQ(to_cp437(&d, "\x9F"), "");
    EXPECT_EQ(to_cp437(&d, "\x98"), "");
    EXPECT_EQ(to_cp437(&d, "\x80!"), "?!");
    EXPECT_EQ(to_cp437(&d, "\xFF"), "?");
    EXPECT_EQ(to_cp437(&d, "\x80"), "");  // still the bad lead's

    // Any text split at every point, and byte by byte, reads as it does whole.
    bytes text =
        "Z\u00FCrich \u2554\u2550\u2557 \xC3 \xE2\x94\x80\x80\x80 \xED\xA0\x80 \xF0\x9F\x98\x80\xFF\x80 end";
    bytes whole = to_cp437(text);
    for (size_t cut = 0; cut <= text.size(); cut++) {
        utf8_decoder s = {};
        bytes first = to_cp437(&s, text.substr(0, cut));
        EXPECT_EQ(first + to_cp437(&s, text.substr(cut)), whole) << cut;
    }
    utf8_decoder b = {};
    bytes bytewise;
    for (char ch : text)
        bytewise += to_cp437(&b, bytes(1, ch));
    EXPECT_EQ(bytewise, whole);
}

TEST(Charset, TerminalTypes)
{
    struct {
        const char *type;
        int charset;
    } cases[] = {
        {"ansi", LINE_CHARSET_CP437},
        {"ANSI", LINE_CHARSET_CP437},
        {"ansi-bbs", LINE_CHARSET_CP437},
        {"pcansi", LINE_CHARSET_CP437},
        {"syncterm", LINE_CHARSET_CP437},
        {"SyncTERM", LINE_CHARSET_CP437},
        {"qodem", LINE_CHARSET_CP437},
        {"cp437", LINE_CHARSET_CP437},
        {"xterm", LINE_CHARSET_UTF8},
        {"XTERM-256COLOR", LINE_CHARSET_UTF8},
        {"xterm-kitty", LINE_CHARSET_UTF8},
        {"vt100", LINE_CHARSET_UTF8},
        {"vt102", LINE_CHARSET_UTF8},
        {"VT220", LINE_CHARSET_UTF8},
        {"linux", LINE_CHARSET_UTF8},
        {"screen", LINE_CHARSET_UTF8},
        {"screen.xterm-256color", LINE_CHARSET_UTF8},
        {"tmux-256color", LINE_CHARSET_UTF8},
        {"putty", LINE_CHARSET_UTF8},
        {"rxvt-unicode-256color", LINE_CHARSET_UTF8},
        {"konsole", LINE_CHARSET_UTF8},
        {"gnome-256color", LINE_CHARSET_UTF8},
        {"alacritty", LINE_CHARSET_UTF8},
        {"kitty", LINE_CHARSET_UTF8},
        {"", LINE_CHARSET_CP437},
        {"dumb", LINE_CHARSET_CP437},
        {"unknown", LINE_CHARSET_CP437},
    };
    for (const auto &c : cases)
        EXPECT_EQ(charset_for_terminal(c.type), c.charset) << c.type;
    EXPECT_EQ(charset_for_terminal(nullptr), LINE_CHARSET_CP437);
    bytes long_type = "xterm-" + bytes(300, 'x');
    EXPECT_EQ(charset_for_terminal(long_type.c_str()), LINE_CHARSET_UTF8);
}

// The cursor position answer picked out of the caller's bytes: what goes on
// as keys and the column found, the bytes given whole and one at a time.
TEST(Charset, ProbeAnswersArePickedOutOfTheKeys)
{
    const struct {
        const char *what;
        bytes in, keys;
        int column;  // 0: none found
    } cases[] = {
        {"a UTF-8 terminal", "\x1b[12;2R", "", 2},
        {"a CP437 terminal", "\x1b[1;4R", "", 4},
        {"keys before and after", "1a\x1b[25;4R2b", "1a2b", 4},
        {"empty numbers are 1", "\x1b[;R", "", 1},
        {"an empty row", "\x1b[;2R", "", 2},
        {"five digits", "\x1b[99999;99999R", "", 99999},
        {"six digits are no answer", "\x1b[1;123456R", "\x1b[1;123456R", 0},
        {"no column", "\x1b[12R", "\x1b[12R", 0},
        {"a cursor key", "\x1b[A", "\x1b[A", 0},
        {"a function key", "\x1b[15~", "\x1b[15~", 0},
        {"Escape alone", "\x1b", "", 0},  // held: an answer may follow
        {"Escape twice", "\x1b\x1b[3;2R", "\x1b", 2},
        {"an answer after a broken one", "\x1b[1;\x1b[1;4R", "\x1b[1;", 4},
        {"two answers, the last counts", "\x1b[1;2Rx\x1b[1;4R", "x", 4},
        {"a second semicolon", "\x1b[1;2;3R", "\x1b[1;2;3R", 0},
        {"a private answer", "\x1b[?1;2R", "\x1b[?1;2R", 0},
        {"digits alone", "12;2R", "12;2R", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        charset_cpr m = {};
        int column = 0;
        std::unique_ptr<uint8_t[]> out(new uint8_t[c.in.size() + CHARSET_CPR_MAX]);
        size_t n = charset_cpr_filter(&m, (const uint8_t *)c.in.data(), c.in.size(), out.get(), &column);
        EXPECT_EQ(bytes((const char *)out.get(), n), c.keys);
        EXPECT_EQ(column, c.column);
        // Cut at every point, byte by byte, the same.
        charset_cpr b = {};
        int bytewise_column = 0;
        bytes bytewise;
        for (char ch : c.in) {
            uint8_t o[1 + CHARSET_CPR_MAX];
            size_t k = charset_cpr_filter(&b, (const uint8_t *)&ch, 1, o, &bytewise_column);
            bytewise.append((const char *)o, k);
        }
        EXPECT_EQ(bytewise, c.keys);
        EXPECT_EQ(bytewise_column, c.column);
    }
    // What is held goes out when the watch gives up on it, and the matcher is
    // fresh after.
    charset_cpr m = {};
    int column = 0;
    uint8_t out[2 * CHARSET_CPR_MAX];
    EXPECT_EQ(charset_cpr_filter(&m, (const uint8_t *)"x\x1b[12;", 6, out, &column), 1u);
    EXPECT_EQ(charset_cpr_release(&m, out), 5u);
    EXPECT_EQ(bytes((const char *)out, 5), "\x1b[12;");
    EXPECT_EQ(charset_cpr_filter(&m, (const uint8_t *)"4R", 2, out, &column), 2u);
    EXPECT_EQ(column, 0);
}

TEST(Charset, TheProbesColumnChoosesTheSet)
{
    EXPECT_EQ(charset_for_probe_column(2), LINE_CHARSET_UTF8);
    EXPECT_EQ(charset_for_probe_column(4), LINE_CHARSET_CP437);
    for (int other : {1, 3, 5, 80})
        EXPECT_EQ(charset_for_probe_column(other), -1) << other;
    // The probe's character: one UTF-8 character, three CP437 ones.
    utf8_decoder d = {};
    EXPECT_EQ(to_cp437(&d, CHARSET_PROBE), "\r\xc4\x1b[6n");
}

}  // namespace
