// The key decoder: the bytes a terminal sends for a key (plain characters,
// control characters, Escape then a letter for Alt-letter, xterm and vt
// sequences for the cursor and function keys, UTF-8 for characters beyond
// ASCII) turned into the BIOS keyboard word of a US-layout PC keyboard: scan
// code in the high byte, character in the low byte. The Escape timer belongs to
// the caller (console.cpp).
#include "platform/term/keys.h"

#include <cstring>

#include "platform/term/cp437.h"

// Scan codes of the printable ASCII characters 0x20..0x7E on a US keyboard.
static const uint8_t ascii_scan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //   ! " # $ % & '
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ( ) * + , - . /
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 0 1 2 3 4 5 6 7
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 8 9 : ; < = > ?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ A B C D E F G
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // H I J K L M N O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // P Q R S T U V W
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // X Y Z [ \ ] ^ _
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // ` a b c d e f g
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // h i j k l m n o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // p q r s t u v w
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // x y z { | } ~
};

enum { KEY_ESCAPE = 0x011B };

// A cursor or function key with its words plain and with Shift, Ctrl and Alt.
struct special_key {
    uint16_t plain, shift, ctrl, alt;
};

enum {
    SK_UP,
    SK_DOWN,
    SK_RIGHT,
    SK_LEFT,
    SK_HOME,
    SK_END,
    SK_PGUP,
    SK_PGDN,
    SK_INS,
    SK_DEL,
    SK_F1,
    SK_F2,
    SK_F3,
    SK_F4,
    SK_F5,
    SK_F6,
    SK_F7,
    SK_F8,
    SK_F9,
    SK_F10,
    SK_F11,
    SK_F12,
    SK_BACKTAB,
};

static const special_key special_keys[] = {
    // plain   shift   ctrl    alt
    {0x4800, 0x4800, 0x8D00, 0x9800},  // Up
    {0x5000, 0x5000, 0x9100, 0xA000},  // Down
    {0x4D00, 0x4D00, 0x7400, 0x9D00},  // Right
    {0x4B00, 0x4B00, 0x7300, 0x9B00},  // Left
    {0x4700, 0x4700, 0x7700, 0x9700},  // Home
    {0x4F00, 0x4F00, 0x7500, 0x9F00},  // End
    {0x4900, 0x4900, 0x8400, 0x9900},  // PgUp
    {0x5100, 0x5100, 0x7600, 0xA100},  // PgDn
    {0x5200, 0x5200, 0x9200, 0xA200},  // Ins
    {0x5300, 0x5300, 0x9300, 0xA300},  // Del
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},  // F2
    {0x3D00, 0x5600, 0x6000, 0x6A00},  // F3
    {0x3E00, 0x5700, 0x6100, 0x6B00},  // F4
    {0x3F00, 0x5800, 0x6200, 0x6C00},  // F5
    {0x4000, 0x5900, 0x6300, 0x6D00},  // F6
    {0x4100, 0x5A00, 0x6400, 0x6E00},  // F7
    {0x4200, 0x5B00, 0x6500, 0x6F00},  // F8
    {0x4300, 0x5C00, 0x6600, 0x7000},  // F9
    {0x4400, 0x5D00, 0x6700, 0x7100},  // F10
    {0x8500, 0x8700, 0x8900, 0x8B00},  // F11
    {0x8600, 0x8800, 0x8A00, 0x8C00},  // F12
    {0x0F00, 0x0F00, 0x9400, 0xA500},  // Shift-Tab (ESC [ Z)
};

// Final letters of ESC [ x and ESC O x.
static const struct {
    char final;
    int key;
} letter_keys[] = {
    {'A', SK_UP}, {'B', SK_DOWN}, {'C', SK_RIGHT}, {'D', SK_LEFT}, {'H', SK_HOME},    {'F', SK_END},
    {'P', SK_F1}, {'Q', SK_F2},   {'R', SK_F3},    {'S', SK_F4},   {'Z', SK_BACKTAB},
};

// Numbers of ESC [ n ~.
static const struct {
    int number;
    int key;
} tilde_keys[] = {
    {1, SK_HOME}, {2, SK_INS}, {3, SK_DEL}, {4, SK_END},  {5, SK_PGUP}, {6, SK_PGDN}, {7, SK_HOME},
    {8, SK_END},  {11, SK_F1}, {12, SK_F2}, {13, SK_F3},  {14, SK_F4},  {15, SK_F5},  {17, SK_F6},
    {18, SK_F7},  {19, SK_F8}, {20, SK_F9}, {21, SK_F10}, {23, SK_F11}, {24, SK_F12},
};

// Returns the word of special key k under the xterm modifier parameter
// (1 none, 2 Shift, 3 Alt, 5 Ctrl; other mixes count as their strongest part).
static uint16_t special_word(int k, int modifier)
{
    const special_key &s = special_keys[k];
    int bits = modifier > 1 ? modifier - 1 : 0;
    if (bits & 4)
        return s.ctrl;
    if (bits & 2)
        return s.alt;
    if (bits & 1)
        return s.shift;
    return s.plain;
}

// Returns the word of a single byte below 0x80 that is not ESC.
static uint16_t byte_word(uint8_t b)
{
    // clang-format off
    switch (b) {
    case 0x00: return 0x0300;    // Ctrl-@ (Ctrl-2)
    case 0x08:
    case 0x7F: return 0x0E08;    // Backspace, whichever a terminal sends
    case 0x09: return 0x0F09;    // Tab
    case 0x0A: return 0x1C0A;    // Ctrl-Enter
    case 0x0D: return 0x1C0D;    // Enter
    case 0x1C: return 0x2B1C;    // Ctrl-backslash
    case 0x1D: return 0x1B1D;    // Ctrl-]
    case 0x1E: return 0x071E;    // Ctrl-^
    case 0x1F: return 0x0C1F;    // Ctrl-_
    default: break;
    }
    // clang-format on
    if (b >= 0x01 && b <= 0x1A)  // Ctrl-letter: the letter's scan code
        return (uint16_t)(ascii_scan['a' + b - 1 - 0x20] << 8 | b);
    return (uint16_t)(ascii_scan[b - 0x20] << 8 | b);
}

// Returns the word of Alt with the key whose byte follows ESC, 0 when that
// byte does not make an Alt key.
static uint16_t alt_word(uint8_t b)
{
    if (b >= '1' && b <= '9')
        return (uint16_t)((0x78 + b - '1') << 8);  // Alt-1 .. Alt-9
    // clang-format off
    switch (b) {
    case '0': return 0x8100;
    case '-': return 0x8200;
    case '=': return 0x8300;
    case 0x7F:
    case 0x08: return 0x0E00;  // Alt-Backspace
    case 0x09: return 0xA500;  // Alt-Tab
    case 0x0D: return 0x1C00;  // Alt-Enter
    default: break;
    }
    // clang-format on
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b != 0 && strchr("[];'`\\,./", b)))
        return (uint16_t)(ascii_scan[b - 0x20] << 8);
    return 0;
}

// Decodes a control sequence that starts with ESC [ or ESC O at buf. Returns
// its length with *key set (0 for a complete sequence that is no key), 0 for
// a partial one.
static int decode_sequence(const uint8_t *buf, size_t n, int timed_out, uint16_t *key)
{
    int ss3 = buf[1] == 'O';
    size_t i = 2;
    int params[4] = {0, 0, 0, 0};
    int np = 0;
    if (!ss3 && i < n && buf[i] == '[') {  // the Linux console's F1-F5: ESC [ [ A..E
        if (n < 4)
            goto partial;
        *key = (buf[3] >= 'A' && buf[3] <= 'E') ? special_keys[SK_F1 + buf[3] - 'A'].plain : 0;
        return 4;
    }
    for (; i < n; i++) {
        uint8_t b = buf[i];
        if (b >= '0' && b <= '9') {
            if (np == 0)
                np = 1;
            if (np <= 4 && params[np - 1] < 10000)
                params[np - 1] = params[np - 1] * 10 + (b - '0');
        } else if (b == ';') {
            np = np == 0 ? 2 : np + 1;
        } else if (b >= 0x20 && b <= 0x3F) {
            // other parameter or intermediate bytes: a sequence we do not know
        } else if (b >= 0x40 && b <= 0x7E) {
            int modifier = np >= 2 ? params[1] : 1;
            if (ss3 && np >= 1 && modifier == 1)
                modifier = params[0];  // ESC O 5 P: some terminals put the modifier first
            *key = 0;
            if (b == '~') {
                for (auto &t : tilde_keys)
                    if (t.number == params[0])
                        *key = special_word(t.key, modifier);
            } else {
                for (auto &l : letter_keys)
                    if (l.final == (char)b)
                        *key = special_word(l.key, modifier);
            }
            return (int)i + 1;
        } else {
            *key = 0;  // broken by a control or a high byte: dropped up to it
            return (int)i;
        }
        if (i >= 31) {  // far too long for a key: dropped
            *key = 0;
            return (int)i + 1;
        }
    }
partial:
    if (!timed_out)
        return 0;
    if (n == 2) {  // ESC [ or ESC O alone: Alt-[ or Alt-O
        *key = alt_word(buf[1]);
        return 2;
    }
    *key = 0;
    return (int)n;
}

// Decodes a UTF-8 sequence at buf into a CP437 character. Returns its length
// with *key set (0 when the character has no CP437 form), 0 when partial, -1
// when buf does not start a valid sequence.
static int decode_utf8(const uint8_t *buf, size_t n, int timed_out, uint16_t *key)
{
    uint8_t b = buf[0];
    int len;
    uint32_t cp;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07;
    } else {
        return -1;
    }
    for (int i = 1; i < len; i++) {
        if ((size_t)i >= n)
            return timed_out ? -1 : 0;
        if ((buf[i] & 0xC0) != 0x80)
            return -1;
        cp = cp << 6 | (buf[i] & 0x3F);
    }
    int ch = cp437_from_unicode(cp);
    *key = ch >= 0x80 ? (uint16_t)ch : (ch > 0 ? byte_word((uint8_t)ch) : 0);
    return len;
}

int keys_decode(const uint8_t *buf, size_t n, int timed_out, uint16_t *key)
{
    uint16_t dummy;
    if (!key)
        key = &dummy;
    *key = 0;
    if (!buf || n == 0)
        return 0;
    uint8_t b = buf[0];
    if (b >= 0x80)
        return decode_utf8(buf, n, timed_out, key);
    if (b != 0x1B) {
        *key = byte_word(b);
        return 1;
    }
    if (n == 1) {
        if (!timed_out)
            return 0;
        *key = KEY_ESCAPE;
        return 1;
    }
    if (buf[1] == '[' || buf[1] == 'O')
        return decode_sequence(buf, n, timed_out, key);
    uint16_t alt = alt_word(buf[1]);
    if (alt) {
        *key = alt;
        return 2;
    }
    *key = KEY_ESCAPE;  // ESC then something that makes no Alt key: Escape, the rest decoded apart
    return 1;
}

static_assert((int)KEYS_UP == SK_UP && (int)KEYS_DEL == SK_DEL && (int)KEYS_F1 == SK_F1 &&
              (int)KEYS_F1 + 11 == SK_F12 && (int)KEYS_BACKTAB == SK_BACKTAB);

uint16_t keys_special_word(int key, int mods)
{
    if (key < 0 || key > KEYS_BACKTAB)
        return 0;
    return special_word(key, 1 + (mods & (KEYS_SHIFT | KEYS_ALT | KEYS_CTRL)));
}

uint16_t keys_char_word(uint32_t ch, int mods)
{
    if (ch == 0x1B)
        return KEY_ESCAPE;
    if (mods & KEYS_ALT && ch < 0x80) {
        uint16_t alt = alt_word((uint8_t)ch);
        if (alt)
            return alt;
    }
    if (ch < 0x80)
        return byte_word((uint8_t)ch);
    int c = cp437_from_unicode(ch);
    return c >= 0x80 ? (uint16_t)c : (c > 0 ? byte_word((uint8_t)c) : 0);
}
