// CP437 to UTF-8 for what the door sends and UTF-8 back to CP437 for what the
// caller types, on a line whose terminal speaks UTF-8, the terminal types
// that ask for each, and the reading of the probe's answer (a cursor position
// report among the caller's keys). The glyph table is the terminal model's
// (platform/term/cp437.cpp); the line decides when to translate, sends the probe
// and holds the decoder and the answer's matcher.
#include "platform/line/charset.h"

#include <cstring>

#include "platform/term/cp437.h"

// One Unicode character as UTF-8; returns the bytes written (1 to 3: every
// CP437 glyph is in the Basic Multilingual Plane).
static size_t charset_put_utf8(uint32_t cp, uint8_t *out)
{
    if (cp < 0x80) {
        out[0] = (uint8_t)cp;
        return 1;
    }
    if (cp < 0x800) {
        out[0] = (uint8_t)(0xC0 | (cp >> 6));
        out[1] = (uint8_t)(0x80 | (cp & 0x3F));
        return 2;
    }
    out[0] = (uint8_t)(0xE0 | (cp >> 12));
    out[1] = (uint8_t)(0x80 | ((cp >> 6) & 0x3F));
    out[2] = (uint8_t)(0x80 | (cp & 0x3F));
    return 3;
}

size_t charset_to_utf8(const uint8_t *in, size_t n, uint8_t *out)
{
    size_t o = 0;
    for (size_t i = 0; i < n; i++) {
        uint8_t b = in[i];
        if (b < 0x80)
            out[o++] = b;
        else
            o += charset_put_utf8(cp437_to_unicode(b), out + o);
    }
    return o;
}

// The CP437 byte of a whole, valid character; "?" for one the PC cannot show.
// The glyphs of the control bytes and of DEL (a smiling face, a house) stay
// "?": typed, they would arrive as Ctrl keys.
static uint8_t charset_from_char(uint32_t cp)
{
    int b = cp437_from_unicode(cp);
    return b >= 0x80 ? (uint8_t)b : (uint8_t)'?';
}

// The held sequence is given up: its "?" is written and the decoder is fresh.
static size_t charset_drop_held(utf8_decoder *d, uint8_t *out)
{
    if (!d->need)
        return 0;
    d->need = d->have = 0;
    d->cp = d->min = 0;
    *out = '?';
    return 1;
}

size_t utf8_to_cp437(utf8_decoder *d, const uint8_t *in, size_t n, uint8_t *out)
{
    size_t o = 0;
    for (size_t i = 0; i < n; i++) {
        uint8_t b = in[i];
        if (b >= 0x80 && b < 0xC0) {  // a continuation byte
            if (d->need) {
                d->cp = (d->cp << 6) | (b & 0x3F);
                if (++d->have < d->need)
                    continue;
                uint32_t cp = d->cp;
                bool ok = cp >= d->min && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
                d->need = d->have = 0;
                d->cp = d->min = 0;
                out[o++] = ok ? charset_from_char(cp) : (uint8_t)'?';
            } else if (!d->skip) {
                // A stray one, or the first after a lead that starts nothing:
                // one "?" for the run.
                out[o++] = '?';
                d->skip = 1;
            }
            continue;
        }
        o += charset_drop_held(d, out + o);  // cut short by this byte
        d->skip = 0;
        if (b < 0x80) {
            out[o++] = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            d->need = 1, d->cp = b & 0x1F, d->min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            d->need = 2, d->cp = b & 0x0F, d->min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            d->need = 3, d->cp = b & 0x07, d->min = 0x10000;
        } else {
            // 0xC0 and 0xC1 (only ever overlong), 0xF5..0xFF (past U+10FFFF
            // or no lead at all): one "?", and its continuations go with it.
            out[o++] = '?';
            d->skip = 1;
        }
    }
    return o;
}

// Terminal types by the character set they expect. A name ending in "*" is a
// prefix; the rest are whole names. Compared ignoring case.
static const char *const charset_cp437_types[] = {
    "ansi", "ansi-bbs", "ansi.sys", "pcansi", "pc-ansi", "syncterm*", "qodem*", "cp437*", "ibm437", "ibmpc",
};
static const char *const charset_utf8_types[] = {
    "xterm*",   "vt100",  "vt102",    "vt220",   "vt320",      "vt420",    "linux",  "screen*", "tmux*",
    "putty*",   "rxvt*",  "konsole*", "gnome*",  "alacritty*", "kitty*",   "foot*",  "st",      "st-*",
    "wezterm*", "iterm*", "eterm*",   "mlterm*", "contour*",   "ghostty*", "*utf8*", "*utf-8*",
};

// Whether name is pattern, ignoring case: a whole name, "x*" a prefix, "*x*"
// anywhere in it. Patterns are lower case.
static bool charset_type_is(const char *name, const char *pattern)
{
    size_t p = strlen(pattern);
    bool prefix = pattern[p - 1] == '*';
    bool inside = pattern[0] == '*';
    if (inside)
        pattern++, p--;
    if (prefix)
        p--;
    for (const char *at = name;; at++) {
        size_t i = 0;
        for (; i < p && at[i]; i++) {
            char c = at[i] >= 'A' && at[i] <= 'Z' ? (char)(at[i] - 'A' + 'a') : at[i];
            if (c != pattern[i])
                break;
        }
        if (i == p && (prefix || !at[i]))
            return true;
        if (!inside || !*at)
            return false;
    }
}

int charset_for_terminal(const char *termtype)
{
    if (!termtype)
        return LINE_CHARSET_CP437;
    const char *name = termtype;
    for (const char *p : charset_cp437_types)
        if (charset_type_is(name, p))
            return LINE_CHARSET_CP437;
    for (const char *p : charset_utf8_types)
        if (charset_type_is(name, p))
            return LINE_CHARSET_UTF8;
    return LINE_CHARSET_CP437;
}

int charset_for_probe_column(int column)
{
    if (column == 2)
        return LINE_CHARSET_UTF8;
    if (column == 4)
        return LINE_CHARSET_CP437;
    return -1;
}

// Whether byte b carries on the answer m holds: 1 it does (m takes it), 2 it
// ends it, 0 it does not belong to one.
static int charset_cpr_step(charset_cpr *m, uint8_t b)
{
    if (m->len == 0)
        return b == 0x1b;
    if (m->len == 1)
        return b == '[';
    if (b >= '0' && b <= '9') {
        if (m->digits == 5)
            return 0;  // no terminal has so many rows or columns
        m->digits++;
        if (m->semi)
            m->column = m->column * 10 + (b - '0');
        return 1;
    }
    if (b == ';' && !m->semi) {
        m->semi = 1;
        m->digits = 0;
        return 1;
    }
    return b == 'R' && m->semi ? 2 : 0;
}

size_t charset_cpr_release(charset_cpr *m, uint8_t *out)
{
    size_t n = m->len;
    memcpy(out, m->held, n);
    *m = charset_cpr{};
    return n;
}

size_t charset_cpr_filter(charset_cpr *m, const uint8_t *in, size_t n, uint8_t *out, int *column)
{
    size_t o = 0;
    for (size_t i = 0; i < n; i++) {
        uint8_t b = in[i];
        int step = charset_cpr_step(m, b);
        if (step == 2) {
            *column = m->column ? m->column : 1;
            *m = charset_cpr{};
            continue;
        }
        if (step == 0 && m->len > 0) {
            // Not an answer after all: its bytes are keys; this byte may
            // begin the next one.
            o += charset_cpr_release(m, out + o);
            step = charset_cpr_step(m, b);
        }
        if (step == 1)
            m->held[m->len++] = b;
        else
            out[o++] = b;
    }
    return o;
}
