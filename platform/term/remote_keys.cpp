// The caller's escape sequences taken whole (remote_keys.h): one state a
// begun sequence, its bytes counted, nothing of it kept but where it stands.
#include "platform/term/remote_keys.h"

enum {
    RK_TEXT,     // no sequence begun
    RK_ESC,      // ESC
    RK_CSI,      // ESC [ and its parameters or intermediates
    RK_LINUX,    // ESC [ [: the Linux console's F1-F5, one byte to come
    RK_SS3,      // ESC O and its parameters
    RK_OVERLONG  // past REMOTE_KEYS_MAX: dropped up to its final byte
};

enum { RK_ESC_BYTE = 0x1B };

static int rk_final(uint8_t b)
{
    return b >= 0x40 && b <= 0x7E;
}

// A parameter or intermediate byte of a control sequence.
static int rk_inner(uint8_t b)
{
    return b >= 0x20 && b <= 0x3F;
}

// The character an application keypad's SS3 key stands for, 0 none: Enter
// (ESC O M), and ESC O j to ESC O y for * + , - . / and the digits 0 to 9.
static uint8_t rk_keypad(uint8_t final)
{
    if (final == 'M')
        return '\r';
    if (final >= 'j' && final <= 'y')
        return (uint8_t)(final - 0x40);
    return 0;
}

void remote_keys_reset(remote_keys *rk)
{
    rk->state = RK_TEXT;
    rk->len = 0;
}

int remote_keys_held(const remote_keys *rk)
{
    return rk->state != RK_TEXT;
}

// Byte b outside any sequence.
static int rk_text(remote_keys *rk, uint8_t b, uint8_t *out)
{
    if (b == RK_ESC_BYTE) {
        rk->state = RK_ESC;
        rk->len = 1;
        return 0;
    }
    out[0] = b;
    return 1;
}

// One more byte of a sequence that is still open: counted, and the sequence
// is dropped whole once it runs too long.
static void rk_grow(remote_keys *rk)
{
    if (++rk->len >= REMOTE_KEYS_MAX)
        rk->state = RK_OVERLONG;
}

int remote_keys_feed(remote_keys *rk, uint8_t b, uint8_t out[2])
{
    switch (rk->state) {
    case RK_ESC:
        if (b == '[' || b == 'O') {
            rk->state = b == '[' ? RK_CSI : RK_SS3;
            rk->len = 2;
            return 0;
        }
        // Escape with anything else: the Escape key, then that byte.
        out[0] = RK_ESC_BYTE;
        remote_keys_reset(rk);
        return 1 + rk_text(rk, b, out + 1);
    case RK_CSI:
        if (b == '[' && rk->len == 2) {
            rk->state = RK_LINUX;
            rk->len = 3;
            return 0;
        }
        if (rk_inner(b)) {
            rk_grow(rk);
            return 0;
        }
        if (rk_final(b)) {
            remote_keys_reset(rk);
            return 0;
        }
        break;
    case RK_LINUX:
        if (rk_final(b)) {
            remote_keys_reset(rk);
            return 0;
        }
        break;
    case RK_SS3:
        if (b >= 0x30 && b <= 0x3F) {  // a modifier some terminals put first (ESC O 5 P)
            rk_grow(rk);
            return 0;
        }
        if (rk_final(b)) {
            uint8_t ch = rk->len == 2 ? rk_keypad(b) : 0;
            remote_keys_reset(rk);
            out[0] = ch;
            return ch ? 1 : 0;
        }
        break;
    case RK_OVERLONG:
        if (rk_inner(b))
            return 0;
        if (rk_final(b)) {
            remote_keys_reset(rk);
            return 0;
        }
        break;
    default:
        return rk_text(rk, b, out);
    }
    // A byte that no sequence holds broke this one off: it is dropped, and
    // the byte counts on its own.
    remote_keys_reset(rk);
    return rk_text(rk, b, out);
}

int remote_keys_pause(remote_keys *rk, uint8_t *out)
{
    int lone = rk->state == RK_ESC;
    remote_keys_reset(rk);
    if (lone)
        *out = RK_ESC_BYTE;
    return lone;
}
