// The key decoder as a table of terminal bytes and BIOS key words, and the
// CP437 glyph table the console draws with.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/term/cp437.h"
#include "platform/term/keys.h"

namespace
{

struct key_case {
    std::string bytes;
    int timed_out;
    int used;      // keys_decode's answer
    uint16_t key;  // when used > 0
};

void PrintTo(const key_case &c, std::ostream *os)
{
    for (unsigned char b : c.bytes)
        *os << (b >= 0x21 && b < 0x7F ? std::string(1, (char)b) : "\\x" + std::to_string(b) + " ");
    *os << (c.timed_out ? " (timed out)" : "");
}

const key_case key_cases[] = {
    // plain keys with their scan codes
    {"a", 0, 1, 0x1E61},
    {"A", 0, 1, 0x1E41},
    {"1", 0, 1, 0x0231},
    {"!", 0, 1, 0x0221},
    {" ", 0, 1, 0x3920},
    {"q", 0, 1, 0x1071},
    {"/", 0, 1, 0x352F},
    {"~", 0, 1, 0x297E},
    {"\r", 0, 1, 0x1C0D},
    {"\x7f", 0, 1, 0x0E08},
    {"\b", 0, 1, 0x0E08},
    {"\t", 0, 1, 0x0F09},
    {"\x03", 0, 1, 0x2E03},  // Ctrl-C
    {"\x18", 0, 1, 0x2D18},  // Ctrl-X
    {"ab", 0, 1, 0x1E61},    // one key at a time

    // Escape: partial until the caller's timer runs out
    {"\x1b", 0, 0, 0},
    {"\x1b", 1, 1, 0x011B},
    {"\x1b\x1b", 0, 1, 0x011B},

    // Alt-letters: Escape then the letter, either case
    {"\x1bh", 0, 2, 0x2300},
    {"\x1bH", 0, 2, 0x2300},
    {"\x1b"
     "d",
     0, 2, 0x2000},
    {"\x1bj", 0, 2, 0x2400},
    {"\x1b"
     "c",
     0, 2, 0x2E00},
    {"\x1bl", 0, 2, 0x2600},
    {"\x1bk", 0, 2, 0x2500},
    {"\x1bn", 0, 2, 0x3100},
    {"\x1b"
     "1",
     0, 2, 0x7800},

    // cursor keys, xterm and vt forms
    {"\x1b[A", 0, 3, 0x4800},
    {"\x1b[B", 0, 3, 0x5000},
    {"\x1b[D", 0, 3, 0x4B00},
    {"\x1b[C", 0, 3, 0x4D00},
    {"\x1bOA", 0, 3, 0x4800},
    {"\x1b[H", 0, 3, 0x4700},
    {"\x1b[F", 0, 3, 0x4F00},
    {"\x1b[1~", 0, 4, 0x4700},
    {"\x1b[4~", 0, 4, 0x4F00},
    {"\x1b[5~", 0, 4, 0x4900},
    {"\x1b[6~", 0, 4, 0x5100},
    {"\x1b[2~", 0, 4, 0x5200},
    {"\x1b[3~", 0, 4, 0x5300},
    {"\x1b[1;5A", 0, 6, 0x8D00},  // Ctrl-Up
    {"\x1b[Ax", 0, 3, 0x4800},    // the bytes after a key are the next key's

    // function keys
    {"\x1bOP", 0, 3, 0x3B00},
    {"\x1b[11~", 0, 5, 0x3B00},
    {"\x1b[[A", 0, 4, 0x3B00},  // the Linux console's F1
    {"\x1b[15~", 0, 5, 0x3F00},
    {"\x1b[20~", 0, 5, 0x4300},   // F9
    {"\x1b[21~", 0, 5, 0x4400},   // F10
    {"\x1b[1;2P", 0, 6, 0x5400},  // Shift-F1

    // partial sequences, and what they are once the timer ran out
    {"\x1b[", 0, 0, 0},
    {"\x1b[2", 0, 0, 0},
    {"\x1b[21", 0, 0, 0},
    {"\x1bO", 0, 0, 0},
    {"\x1b[", 1, 2, 0x1A00},  // Alt-[
    {"\x1b[21", 1, 4, 0},     // a cut sequence: dropped

    // sequences that are no key: consumed, key 0
    {"\x1b[200~", 0, 6, 0},
    {"\x1b[99y", 0, 5, 0},
    {"\x1b[1\x01", 0, 3, 0},  // broken by a control, which is the next key

    // UTF-8 from the sysop's terminal: the CP437 character
    {"\xc3\xa9", 0, 2, 0x0082},      // é
    {"\xe2\x96\x88", 0, 3, 0x00DB},  // full block
    {"\xe2\x82\xac", 0, 3, 0},       // the euro sign has no CP437 form
    {"\xc3", 0, 0, 0},
    {"\xc3", 1, -1, 0},
    {"\xff", 0, -1, 0},
    {"\xc3"
     "a",
     0, -1, 0},
};

class KeyCases : public ::testing::TestWithParam<key_case>
{
};

TEST_P(KeyCases, Decode)
{
    const key_case &c = GetParam();
    uint16_t key = 0xFFFF;
    int used = keys_decode((const uint8_t *)c.bytes.data(), c.bytes.size(), c.timed_out, &key);
    EXPECT_EQ(used, c.used);
    if (used > 0) {
        EXPECT_EQ(key, c.key) << std::hex << "got 0x" << key << " want 0x" << c.key;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, KeyCases, ::testing::ValuesIn(key_cases));

TEST(Keys, EmptyBufferIsPartial)
{
    uint16_t key = 1;
    EXPECT_EQ(keys_decode(nullptr, 0, 1, &key), 0);
    EXPECT_EQ(keys_decode((const uint8_t *)"a", 0, 0, &key), 0);
}

// Whatever the bytes, the decoder stays inside them and always makes
// progress once the timer has run out.
TEST(Keys, AlwaysProgressesWhenTimedOut)
{
    const std::string inputs[] = {
        "\x1b[" + std::string(100, '1'), "\x1b[1;2;3;4;5;6;7;8~", "\x1bO\x1bO\x1b",
        std::string("\x1b\x00", 2),      "\xf4\x8f\xbf",
    };
    for (const std::string &in : inputs) {
        size_t at = 0;
        int steps = 0;
        while (at < in.size() && steps++ < 200) {
            uint16_t key;
            int used = keys_decode((const uint8_t *)in.data() + at, in.size() - at, 1, &key);
            ASSERT_NE(used, 0);
            at += used < 0 ? 1 : (size_t)used;
        }
        EXPECT_EQ(at, in.size());
    }
}

// A console that reports key presses (Windows) gets, for every cursor and
// function key under every mix of Shift, Alt and Ctrl, the word the decoder
// gives for the xterm sequence of the same key.
TEST(Keys, AKeyPressIsTheWordOfItsTerminalSequence)
{
    // clang-format off
    const struct { int key; char letter; int number; } keys[] = {
        {KEYS_UP, 'A', 0}, {KEYS_DOWN, 'B', 0}, {KEYS_RIGHT, 'C', 0}, {KEYS_LEFT, 'D', 0},
        {KEYS_HOME, 'H', 0}, {KEYS_END, 'F', 0}, {KEYS_F1, 'P', 0}, {KEYS_F1 + 1, 'Q', 0},
        {KEYS_F1 + 2, 'R', 0}, {KEYS_F1 + 3, 'S', 0}, {KEYS_INS, 0, 2}, {KEYS_DEL, 0, 3},
        {KEYS_PGUP, 0, 5}, {KEYS_PGDN, 0, 6}, {KEYS_F1 + 4, 0, 15}, {KEYS_F1 + 5, 0, 17},
        {KEYS_F1 + 6, 0, 18}, {KEYS_F1 + 7, 0, 19}, {KEYS_F1 + 8, 0, 20}, {KEYS_F1 + 9, 0, 21},
        {KEYS_F1 + 10, 0, 23}, {KEYS_F1 + 11, 0, 24},
    };
    // clang-format on
    for (const auto &k : keys)
        for (int mods = 0; mods < 8; mods++) {
            std::string seq = "\x1b[" +
                (k.letter ? "1;" + std::to_string(1 + mods) + k.letter
                          : std::to_string(k.number) + ";" + std::to_string(1 + mods) + "~");
            uint16_t want = 0;
            ASSERT_EQ(keys_decode((const uint8_t *)seq.data(), seq.size(), 1, &want), (int)seq.size());
            EXPECT_EQ(keys_special_word(k.key, mods), want) << seq.substr(1);
        }
    EXPECT_EQ(keys_special_word(KEYS_BACKTAB, 0), 0x0F00);  // ESC [ Z
    EXPECT_EQ(keys_special_word(KEYS_BACKTAB + 1, 0), 0);
}

TEST(Keys, AKeyThatTypesACharacterIsItsTerminalBytesWord)
{
    const struct {
        uint32_t ch;
        int mods;
        uint16_t word;
    } cases[] = {
        {'a', 0, 0x1E61},        {'A', KEYS_SHIFT, 0x1E41}, {'h', KEYS_ALT, 0x2300},
        {'1', KEYS_ALT, 0x7800}, {0x01, KEYS_CTRL, 0x1E01}, {'\r', 0, 0x1C0D},
        {0x08, 0, 0x0E08},       {0x1B, 0, 0x011B},         {0xE9, 0, 0x82},
        {0x2502, 0, 0xB3},       {'!', KEYS_ALT, 0x0221},
    };
    for (const auto &c : cases)
        EXPECT_EQ(keys_char_word(c.ch, c.mods), c.word) << std::hex << c.ch << " mods " << c.mods;
}

TEST(Cp437, Glyphs)
{
    EXPECT_EQ(cp437_to_unicode(0x00), 0x20u);
    EXPECT_EQ(cp437_to_unicode(0x01), 0x263Au);  // ☺
    EXPECT_EQ(cp437_to_unicode(0x03), 0x2665u);  // ♥
    EXPECT_EQ(cp437_to_unicode(0x1F), 0x25BCu);  // ▼
    EXPECT_EQ(cp437_to_unicode('A'), (uint32_t)'A');
    EXPECT_EQ(cp437_to_unicode(0x7F), 0x2302u);  // ⌂
    EXPECT_EQ(cp437_to_unicode(0x80), 0x00C7u);  // Ç
    EXPECT_EQ(cp437_to_unicode(0xB3), 0x2502u);  // │
    EXPECT_EQ(cp437_to_unicode(0xDB), 0x2588u);  // █
    EXPECT_EQ(cp437_to_unicode(0xE1), 0x00DFu);  // ß
    EXPECT_EQ(cp437_to_unicode(0xFE), 0x25A0u);  // ■
    EXPECT_EQ(cp437_to_unicode(0xFF), 0x00A0u);

    // Every byte but NUL has a glyph of its own, and the way back finds it.
    std::set<uint32_t> seen;
    for (int b = 1; b < 256; b++) {
        uint32_t u = cp437_to_unicode((uint8_t)b);
        EXPECT_TRUE(seen.insert(u).second) << "byte " << b;
        if (b >= 0x20 && b != 0x7F && b < 0x80) {
            EXPECT_EQ(cp437_from_unicode(u), b);
        }
        if (b >= 0x80) {
            EXPECT_EQ(cp437_from_unicode(u), b);
        }
    }
    EXPECT_EQ(cp437_from_unicode(0x20AC), -1);
}

}  // namespace
