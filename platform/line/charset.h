// The caller's character set on a line that speaks UTF-8: the CP437 text the
// door sends goes out as Unicode, and what the caller types in UTF-8 comes back
// as CP437. The screen model and every file the door reads stay in CP437.
// And the pieces of asking the caller's terminal which one it draws: the
// probe's text, the cursor position answer found among typed bytes, and the
// set an answer's column shows. The line sends the probe and waits.
#pragma once

#include <cstddef>
#include <cstdint>

// The character sets a line may speak, and the choice left to the probe (auto)
// or not made at all (default: none asked for on the command line).
enum { LINE_CHARSET_DEFAULT = -1, LINE_CHARSET_AUTO = 0, LINE_CHARSET_CP437 = 1, LINE_CHARSET_UTF8 = 2 };

// The state of a UTF-8 sequence being read; a zero-initialised one is fresh.
struct utf8_decoder {
    uint32_t cp;   // the bits of the character so far
    uint8_t need;  // continuation bytes the sequence has in all (0: none begun)
    uint8_t have;  // continuation bytes read so far
    uint32_t min;  // the least character a sequence of this length may give
    uint8_t skip;  // a broken sequence's "?" is out: its continuation bytes go
};

// CP437 text the door sends, as UTF-8: bytes below 0x80 pass as they are (C0
// controls, ESC and every escape sequence untouched; 0x7F too), each byte
// 0x80..0xFF becomes its Unicode character's UTF-8. out holds 3*n. Returns the
// bytes written.
size_t charset_to_utf8(const uint8_t *in, size_t n, uint8_t *out);

// Typed UTF-8 back to CP437: each whole character becomes its CP437 byte, one
// with no CP437 form "?"; ASCII as it is; a broken sequence (bad lead, bad
// continuation, overlong, surrogate, > U+10FFFF, truncated by a new lead)
// gives "?" and decoding goes on at the next byte that can start a character;
// never stalls, never reads past n. A sequence cut by the end of in waits in d
// for the next call. Returns bytes written to out (at most n + 1: a held
// sequence found broken gives one "?").
size_t utf8_to_cp437(utf8_decoder *d, const uint8_t *in, size_t n, uint8_t *out);

// The character set a telnet terminal type expects: LINE_CHARSET_CP437 or
// LINE_CHARSET_UTF8. CP437: ansi, ansi-bbs, pcansi,
// syncterm, qodem, cp437 forms; UTF-8: xterm*, vt100, vt102, vt220, linux,
// screen*, tmux*, putty*, rxvt*, konsole, gnome*, alacritty, kitty and the
// like; unknown or empty: CP437. Any case.
int charset_for_terminal(const char *termtype);

// The probe: column 1, U+2500 in UTF-8 (one column in a UTF-8 terminal, three
// CP437 characters in a CP437 one), then a cursor position request (DSR 6).
#define CHARSET_PROBE "\r\xe2\x94\x80\x1b[6n"
// What the probe drew, cleared: column 1, the line erased.
#define CHARSET_PROBE_CLEAR "\r\x1b[K"

// The set an answer's column shows: LINE_CHARSET_UTF8 for column 2,
// LINE_CHARSET_CP437 for column 4, -1 for any other (a terminal that draws
// the line two columns wide, or one that moved elsewhere).
int charset_for_probe_column(int column);

// The longest cursor position answer taken: ESC [ five digits ; five digits R.
#define CHARSET_CPR_MAX 14

// A cursor position answer (ESC [ row ; column R, either number empty for 1)
// being picked out of the bytes a caller's line brings; zero-initialised is
// fresh.
struct charset_cpr {
    uint8_t held[CHARSET_CPR_MAX];  // an answer's bytes so far
    uint8_t len;
    uint8_t semi;    // the ';' has come
    uint8_t digits;  // digits of the number being read
    int column;      // the column read so far
};

// Copies in to out with every whole answer taken out, its column in *column
// (the last answer's, when there are several; *column unchanged when none).
// Bytes that may begin an answer wait in m for the next call; once they turn
// out to be none they go out, in order, before the byte that showed it. out
// holds n + CHARSET_CPR_MAX. Returns the bytes written.
size_t charset_cpr_filter(charset_cpr *m, const uint8_t *in, size_t n, uint8_t *out, int *column);
// Gives up the answer begun: its bytes to out (CHARSET_CPR_MAX at the most),
// m fresh. Returns the bytes written.
size_t charset_cpr_release(charset_cpr *m, uint8_t *out);
