// The caller's keys as a table: what xterm, PuTTY, the Linux console and
// other terminals send for their cursor, editing and function keys, fed a byte
// at a time, with a pause where the caller stops typing, and the characters
// that reach the door. Each row is followed by "x", which must always count.
#include <gtest/gtest.h>

#include <string>

#include "platform/term/remote_keys.h"

namespace
{

const char PAUSE = '\x01';  // in a row's bytes: the caller pauses here (and Ctrl-A is never typed)

struct remote_case {
    const char *what;
    std::string bytes;
    std::string keys;  // what reaches the door, before the "x" that follows
};

void PrintTo(const remote_case &c, std::ostream *os)
{
    *os << c.what;
}

// Feeds bytes (PAUSE as a pause) and then "x"; returns every key given.
std::string feed(remote_keys *rk, const std::string &bytes)
{
    std::string got;
    for (char ch : bytes + "x") {
        uint8_t out[2] = {0xEE, 0xEE};
        int n;
        if (ch == PAUSE) {
            n = remote_keys_pause(rk, out);
            EXPECT_FALSE(remote_keys_held(rk));
        } else {
            n = remote_keys_feed(rk, (uint8_t)ch, out);
        }
        EXPECT_GE(n, 0);
        EXPECT_LE(n, 2);
        got.append((const char *)out, (size_t)n);
    }
    return got;
}

std::string esc(const std::string &rest)
{
    return "\x1b" + rest;
}

const remote_case remote_cases[] = {
    {"plain text", "Kan sas\r\b", "Kan sas\r\b"},
    {"CP437 above 0x7F is text", "\x9b\x8f\xe1", "\x9b\x8f\xe1"},
    // xterm: cursor keys in normal and application mode, Home and End
    {"xterm Up", esc("[A"), ""},
    {"xterm Down", esc("[B"), ""},
    {"xterm Right", esc("[C"), ""},
    {"xterm Left", esc("[D"), ""},
    {"xterm Left Right", esc("[D") + esc("[C"), ""},
    {"xterm application Up", esc("OA"), ""},
    {"xterm application Left", esc("OD"), ""},
    {"xterm Home", esc("[H"), ""},
    {"xterm End", esc("[F"), ""},
    {"xterm application Home", esc("OH"), ""},
    {"xterm application End", esc("OF"), ""},
    {"xterm Ctrl-Right", esc("[1;5C"), ""},
    {"xterm Shift-End", esc("[1;2F"), ""},
    // xterm's function keys
    {"xterm F1", esc("OP"), ""},
    {"xterm F2", esc("OQ"), ""},
    {"xterm F3", esc("OR"), ""},
    {"xterm F4", esc("OS"), ""},
    {"xterm F5", esc("[15~"), ""},
    {"xterm F6", esc("[17~"), ""},
    {"xterm F7", esc("[18~"), ""},
    {"xterm F8", esc("[19~"), ""},
    {"xterm F9", esc("[20~"), ""},
    {"xterm F10", esc("[21~"), ""},
    {"xterm F11", esc("[23~"), ""},
    {"xterm F12", esc("[24~"), ""},
    {"xterm Shift-F1", esc("[1;2P"), ""},
    {"xterm Ctrl-F5", esc("[15;5~"), ""},
    {"modifier first, SS3 Ctrl-F1", esc("O5P"), ""},
    // PuTTY: the editing keys as numbers, its F1-F4
    {"PuTTY Home", esc("[1~"), ""},
    {"PuTTY Insert", esc("[2~"), ""},
    {"PuTTY Delete", esc("[3~"), ""},
    {"PuTTY End", esc("[4~"), ""},
    {"PuTTY PgUp", esc("[5~"), ""},
    {"PuTTY PgDn", esc("[6~"), ""},
    {"PuTTY F1", esc("[11~"), ""},
    {"PuTTY F4", esc("[14~"), ""},
    {"PuTTY F5", esc("[15~"), ""},
    {"PuTTY F12", esc("[24~"), ""},
    {"Linux console F1", esc("[[A"), ""},
    {"Linux console F5", esc("[[E"), ""},
    {"rxvt Shift-Up", esc("[a"), ""},
    {"a terminal's cursor report", esc("[12;40R"), ""},
    {"a private mode report", esc("[?1;2c"), ""},
    {"an intermediate byte", esc("[1 q"), ""},
    // the application keypad's keys stand for what is printed on them
    {"keypad Enter", esc("OM"), "\r"},
    {"keypad 1 and 5", esc("Oq") + esc("Ou"), "15"},
    {"keypad - and .", esc("Om") + esc("On"), "-."},
    {"keypad with a modifier", esc("O5q"), ""},
    // Escape
    {"lone Escape after a pause", esc("") + PAUSE, "\x1b"},
    {"Escape, pause, then [", esc("") + PAUSE + "[", "\x1b["},
    {"Escape then a letter", esc("q"), "\x1bq"},
    {"Escape then Enter", esc("\r"), "\x1b\r"},
    {"Escape twice, pause", esc("\x1b") + PAUSE, "\x1b\x1b"},
    {"Alt-Up as Escape and Up", esc("\x1b[A"), "\x1b"},
    // cut off: what came before is dropped, the byte that broke it counts
    {"paused inside a sequence", esc("[1") + PAUSE, ""},
    {"paused after ESC [", esc("[") + PAUSE, ""},
    {"paused after ESC O", esc("O") + PAUSE, ""},
    {"Enter inside a sequence", esc("[1\r"), "\r"},
    {"Backspace inside a sequence", esc("[2\x7f"), "\x7f"},
    {"a high byte inside a sequence", esc("[\xe1"), "\xe1"},
    {"Escape inside a sequence", esc("[1") + esc("[D"), ""},
    {"Linux console's sequence cut off", esc("[[\r"), "\r"},
    {"SS3 cut off", esc("O\t"), "\t"},
    // too long for any key: dropped whole, to its final byte
    {"over-long", esc("[" + std::string(100, '1') + "~"), ""},
    {"over-long SS3", esc("O" + std::string(40, '5') + "P"), ""},
    {"over-long, then paused", esc("[" + std::string(40, ';')) + PAUSE, ""},
    {"over-long, cut off", esc("[" + std::string(40, '9') + "\r"), "\r"},
    {"just under the bound", esc("[" + std::string(29, '1') + "~"), ""},
};

class RemoteKeys : public ::testing::TestWithParam<remote_case>
{
};

TEST_P(RemoteKeys, Table)
{
    const remote_case &c = GetParam();
    remote_keys rk;
    remote_keys_reset(&rk);
    EXPECT_EQ(feed(&rk, c.bytes), c.keys + "x");
    EXPECT_FALSE(remote_keys_held(&rk));
}

INSTANTIATE_TEST_SUITE_P(Terminals, RemoteKeys, ::testing::ValuesIn(remote_cases));

// A begun sequence is held, and a pause settles it; a reset forgets it, so
// the byte after it is text.
TEST(RemoteKeysState, HeldUntilEndedPausedOrReset)
{
    remote_keys rk;
    remote_keys_reset(&rk);
    uint8_t out[2];
    EXPECT_FALSE(remote_keys_held(&rk));
    EXPECT_EQ(remote_keys_feed(&rk, 0x1B, out), 0);
    EXPECT_TRUE(remote_keys_held(&rk));
    EXPECT_EQ(remote_keys_feed(&rk, '[', out), 0);
    EXPECT_TRUE(remote_keys_held(&rk));
    remote_keys_reset(&rk);
    EXPECT_EQ(remote_keys_feed(&rk, 'A', out), 1);
    EXPECT_EQ(out[0], 'A');
    EXPECT_EQ(remote_keys_pause(&rk, out), 0);  // a pause with nothing begun gives nothing
}

}  // namespace
