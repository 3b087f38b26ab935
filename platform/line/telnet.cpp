// The telnet protocol on the caller's socket (RFC 854), the door's own: the
// parser that takes commands and subnegotiations out of what the caller sends,
// a sequence split across reads at any byte; the options agreed by the door's
// table and RFC 1143's Q method (so that no answer is sent twice and none
// loops); the server's offer; the end of line rules (CR NUL and CR LF in, CR
// NUL out); the terminal type and window size the caller reports; the door's
// output escaped in bulk and the queue of bytes for the caller. Reading and
// writing the socket is the socket line's. Nothing here calls the system, so
// the one file serves every platform.
#include "platform/line/telnet.h"

#include <cstdlib>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// The protocol's bytes (RFC 854, the options' own RFCs).
enum : uint8_t {
    TN_SE = 240,
    TN_SB = 250,
    TN_WILL = 251,
    TN_WONT = 252,
    TN_DO = 253,
    TN_DONT = 254,
    TN_IAC = 255,
};
enum : uint8_t {
    TELNET_BINARY = 0,  // RFC 856
    TELNET_ECHO = 1,    // RFC 857
    TELNET_SGA = 3,     // RFC 858
    TELNET_TTYPE = 24,  // RFC 1091
    TELNET_NAWS = 31,   // RFC 1073
    TELNET_COMPRESS2 = 86,
};
#define TTYPE_IS 0
#define TTYPE_SEND 1

// Where the parser is between two of the caller's bytes; it is kept across
// reads, so a sequence may be cut anywhere.
enum : uint8_t {
    TS_DATA,
    TS_IAC,        // after IAC
    TS_OPTION,     // after IAC WILL, WONT, DO or DONT: the option next
    TS_SB_OPTION,  // after IAC SB: the option next
    TS_SB,         // inside a subnegotiation
    TS_SB_IAC,     // an IAC inside it: IAC (data) or SE (its end) next
};

// One side of an option by RFC 1143's Q method. The door never asks to turn
// an option off, so its WANTNO states never arise.
enum : uint8_t { Q_NO, Q_YES, Q_WANTYES };

// Answers queued while the caller's bytes are read (a refusal for each option
// asked, say) are dropped once the queue holds this much: a caller that asks
// without reading the answers cannot make the queue grow without bound. The
// door's own output is never dropped; the line writes the queue out before it
// sends more.
#define TELNET_ANSWER_CAP (64 * 1024)
// A drained queue larger than this is given back, so that one large screen
// does not keep its memory for the rest of the session; the socket line's 64
// KiB of output escaped at a time fits.
#define TELNET_QUEUE_KEEP (128 * 1024)
#define TELNET_TYPE_MAX 40
// The first bytes of a subnegotiation kept: TTYPE IS and its 40 characters,
// NAWS's four. A longer one is read to its end all the same.
#define TELNET_SB_KEEP 64

struct telnet_line {
    uint8_t *q;  // bytes for the caller: q[head..len)
    size_t head, len, cap;
    uint8_t state;      // TS_*
    uint8_t verb;       // TS_OPTION: the WILL, WONT, DO or DONT
    uint8_t sb_option;  // the subnegotiation's option
    size_t sb_len;      // its length so far, IAC IAC counted once
    uint8_t sb[TELNET_SB_KEEP];
    int after_cr;    // the last data byte was a CR: an LF or NUL next is its pair
    int type_known;  // a TTYPE IS arrived, or the caller refused TERMINAL-TYPE
    int cols, rows;  // NAWS; 0 until known
    char termtype[TELNET_TYPE_MAX + 1];
    uint8_t us[256];   // Q_*: the door's side of each option (WILL, DO asks it)
    uint8_t him[256];  // Q_*: the caller's side (DO, WILL asks it)
};

// What the door agrees to when the caller asks: it echoes, suppresses
// go-ahead and sends binary; the caller may send binary, suppress go-ahead,
// and tell its window size and terminal type, and must not echo. Anything
// else is refused.
static int telnet_door_will(uint8_t opt)
{
    return opt == TELNET_BINARY || opt == TELNET_ECHO || opt == TELNET_SGA;
}

static int telnet_caller_may(uint8_t opt)
{
    return opt == TELNET_BINARY || opt == TELNET_SGA || opt == TELNET_NAWS || opt == TELNET_TTYPE;
}

static size_t telnet_held(const telnet_line *t)
{
    return t->len - t->head;
}

// Room for n more bytes at the end of the queue; 0 when there is.
static int telnet_reserve(telnet_line *t, size_t n)
{
    if (t->len + n <= t->cap)
        return 0;
    size_t held = telnet_held(t);
    if (t->head) {  // what is left moves to the front first
        memmove(t->q, t->q + t->head, held);
        t->head = 0;
        t->len = held;
    }
    if (t->len + n <= t->cap)
        return 0;
    size_t cap = t->cap ? t->cap : 1024;
    while (cap < t->len + n)
        cap *= 2;
    uint8_t *q = (uint8_t *)realloc(t->q, cap);
    if (!q)
        return -1;
    t->q = q;
    t->cap = cap;
    return 0;
}

// Appends to the queue; an answer past the cap, or bytes there is no memory
// for, are dropped. Returns 0 when queued.
static int telnet_queue(telnet_line *t, const uint8_t *b, size_t n, int answer)
{
    if (answer && telnet_held(t) + n > TELNET_ANSWER_CAP)
        return -1;
    if (telnet_reserve(t, n) != 0)
        return -1;
    memcpy(t->q + t->len, b, n);
    t->len += n;
    return 0;
}

static int telnet_queue_verb(telnet_line *t, uint8_t verb, uint8_t opt, int answer)
{
    const uint8_t b[] = {TN_IAC, verb, opt};
    return telnet_queue(t, b, sizeof b, answer);
}

// The caller agreed to send its terminal type: ask it (RFC 1091's SEND).
static void telnet_ask_type(telnet_line *t)
{
    static const uint8_t send[] = {TN_IAC, TN_SB, TELNET_TTYPE, TTYPE_SEND, TN_IAC, TN_SE};
    telnet_queue(t, send, sizeof send, 1);
}

// The caller's WILL, WONT, DO or DONT, by the Q method: a request for an
// option already in the state asked is not answered, a refusal of what the
// door asked for ends the asking, a request for what the door does not do is
// refused (each time it is asked, as the option stays off). A side changes
// only once its answer is queued, so an answer dropped at the cap leaves it as
// the caller knows it.
static void telnet_negotiated(telnet_line *t, uint8_t verb, uint8_t opt)
{
    uint8_t *side = verb == TN_WILL || verb == TN_WONT ? &t->him[opt] : &t->us[opt];
    switch (verb) {
    case TN_WILL:
    case TN_DO:
        if (*side == Q_YES)
            return;
        if (*side == Q_NO) {  // the caller asks: agreed by the table, or refused
            int agree = verb == TN_WILL ? telnet_caller_may(opt) : telnet_door_will(opt);
            uint8_t yes = verb == TN_WILL ? TN_DO : TN_WILL, no = verb == TN_WILL ? TN_DONT : TN_WONT;
            if (telnet_queue_verb(t, agree ? yes : no, opt, 1) != 0 || !agree)
                return;
        }
        *side = Q_YES;  // agreed, or the answer to the door's own request
        if (verb == TN_WILL && opt == TELNET_TTYPE)
            telnet_ask_type(t);
        return;
    case TN_WONT:
    case TN_DONT:
        // A refusal of TERMINAL-TYPE, whether the door asked, the BBS did
        // before it, or the caller had agreed: no type will come.
        if (verb == TN_WONT && opt == TELNET_TTYPE && !t->type_known) {
            t->termtype[0] = 0;
            t->type_known = 1;
        }
        if (*side == Q_YES && telnet_queue_verb(t, verb == TN_WONT ? TN_DONT : TN_WONT, opt, 1) != 0)
            return;
        *side = Q_NO;  // off: acknowledged, or a refusal of the door's request
        return;
    }
}

// The caller's terminal type, lower case, printable ASCII only (cut at the
// first other byte) and at most TELNET_TYPE_MAX characters.
static void telnet_take_type(telnet_line *t, const uint8_t *name, size_t len)
{
    size_t n = 0;
    for (; n < len && n < TELNET_TYPE_MAX; n++) {
        uint8_t c = name[n];
        if (c <= 0x20 || c >= 0x7F)
            break;
        t->termtype[n] = c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : (char)c;
    }
    t->termtype[n] = 0;
    t->type_known = 1;
}

// A subnegotiation's end. Taken whether or not the option was agreed, as a
// caller may answer the BBS's request late. Returns 1 when the caller says it
// compresses what follows (COMPRESS2, which no client sends): the door does
// not inflate, so the rest of that read is no keys and is dropped.
static int telnet_subnegotiated(telnet_line *t)
{
    size_t kept = t->sb_len < TELNET_SB_KEEP ? t->sb_len : TELNET_SB_KEEP;
    switch (t->sb_option) {
    case TELNET_NAWS:  // width and height, 16 bits each; 0 means not known
        if (t->sb_len == 4) {
            t->cols = t->sb[0] << 8 | t->sb[1];
            t->rows = t->sb[2] << 8 | t->sb[3];
        }
        return 0;
    case TELNET_TTYPE:
        if (kept >= 1 && t->sb[0] == TTYPE_IS)
            telnet_take_type(t, t->sb + 1, kept - 1);
        return 0;
    case TELNET_COMPRESS2:
        return 1;
    default:
        return 0;
    }
}

static void telnet_sb_byte(telnet_line *t, uint8_t c)
{
    if (t->sb_len < TELNET_SB_KEEP)
        t->sb[t->sb_len] = c;
    t->sb_len++;
}

telnet_line *telnet_line_new(int offer)
{
    telnet_line *t = (telnet_line *)calloc(1, sizeof *t);
    if (!t)
        return nullptr;
    if (offer) {
        // The server's offer; the terminal type is asked for when the caller
        // answers WILL TERMINAL-TYPE.
        static const uint8_t ask[][2] = {
            {TN_WILL, TELNET_ECHO}, {TN_WILL, TELNET_SGA}, {TN_WILL, TELNET_BINARY},
            {TN_DO, TELNET_BINARY}, {TN_DO, TELNET_NAWS},  {TN_DO, TELNET_TTYPE},
        };
        for (const uint8_t *a : ask) {
            if (telnet_queue_verb(t, a[0], a[1], 0) != 0) {
                telnet_line_free(t);
                return nullptr;
            }
            (a[0] == TN_WILL ? t->us : t->him)[a[1]] = Q_WANTYES;
        }
    }
    return t;
}

void telnet_line_free(telnet_line *t)
{
    if (!t)
        return;
    free(t->q);
    free(t);
}

size_t telnet_line_recv(telnet_line *t, const uint8_t *in, size_t n, uint8_t *data)
{
    // The data is written at o, never past the byte being read (every data
    // byte takes at least one byte of input), so data may be in itself.
    size_t o = 0;
    for (size_t i = 0; i < n; i++) {
        uint8_t c = in[i];
        switch (t->state) {
        case TS_DATA:
            if (c == TN_IAC) {
                t->state = TS_IAC;
                continue;
            }
            break;  // data, below
        case TS_SB:
            if (c == TN_IAC)
                t->state = TS_SB_IAC;
            else
                telnet_sb_byte(t, c);
            continue;
        case TS_SB_IAC:
            if (c == TN_IAC) {  // 0xFF inside it
                telnet_sb_byte(t, c);
                t->state = TS_SB;
                continue;
            }
            // IAC SE ends it; so does IAC and anything else, which is then
            // taken as the command it would be outside.
            t->state = c == TN_SE ? TS_DATA : TS_IAC;
            if (telnet_subnegotiated(t)) {
                t->state = TS_DATA;
                return o;
            }
            if (c == TN_SE)
                continue;
            [[fallthrough]];
        case TS_IAC:
            if (c == TN_IAC) {  // IAC IAC: one 0xFF of data
                t->state = TS_DATA;
                break;
            }
            if (c >= TN_WILL) {
                t->verb = c;
                t->state = TS_OPTION;
            } else if (c == TN_SB) {
                t->state = TS_SB_OPTION;
            } else {  // NOP, AYT, IP, GA and the like: nothing the door acts on
                t->state = TS_DATA;
            }
            continue;
        case TS_OPTION:
            t->state = TS_DATA;
            telnet_negotiated(t, t->verb, c);
            continue;
        case TS_SB_OPTION:
            t->sb_option = c;
            t->sb_len = 0;
            t->state = TS_SB;
            continue;
        }
        // Data: CR NUL and CR LF become one CR; the CR goes on at once and
        // its pair is looked for in the next data byte, in this read or the
        // next.
        if (t->after_cr) {
            t->after_cr = 0;
            if (c == '\n' || c == 0)
                continue;
        }
        if (c == '\r')
            t->after_cr = 1;
        data[o++] = c;
    }
    return o;
}

// The door's output escaped straight into the queue, in bulk: most output has
// no byte to escape or one every line. Only a 0xFF and, outside binary, a CR that no LF
// follows in this buffer (the last byte's next is not known, so it counts as
// alone) need a byte after them; the rest is copied 16 bytes at a time, and
// the last bytes go one by one.
void telnet_line_send(telnet_line *t, const uint8_t *data, size_t n)
{
    if (n == 0 || telnet_reserve(t, 2 * n) != 0)
        return;
    uint8_t *o = t->q + t->len;
    const uint8_t *p = data, *end = data + n;
    int binary = t->us[TELNET_BINARY] == Q_YES;
#ifdef __SSE2__
    // 16 bytes at a time, stored whole; after each byte that needs one its
    // byte goes in and the block's bytes after it are stored again one
    // further on (a loop over the few such bytes, not over the block). o is
    // never more than twice as far along as p, so while more than 32 bytes
    // are left (what those stores read) the stores stay within the 2 n
    // reserved.
    const __m128i ff_v = _mm_set1_epi8((char)TN_IAC), cr_v = _mm_set1_epi8('\r'), lf_v = _mm_set1_epi8('\n');
    while (end - p > 32) {
        __m128i v = _mm_loadu_si128((const __m128i *)p);
        unsigned esc = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, ff_v));
        if (!binary) {
            __m128i lf_next = _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)(p + 1)), lf_v);
            esc |= (unsigned)_mm_movemask_epi8(_mm_andnot_si128(lf_next, _mm_cmpeq_epi8(v, cr_v)));
        }
        _mm_storeu_si128((__m128i *)o, v);
        for (; esc; esc &= esc - 1) {
            unsigned k = (unsigned)__builtin_ctz(esc);
            o[k + 1] = p[k] == TN_IAC ? TN_IAC : 0;  // IAC IAC, CR NUL
            _mm_storeu_si128((__m128i *)(o + k + 2), _mm_loadu_si128((const __m128i *)(p + k + 1)));
            o++;
        }
        p += 16;
        o += 16;
    }
#endif
    for (; p < end; p++) {
        *o++ = *p;
        if (*p == TN_IAC)
            *o++ = TN_IAC;
        else if (*p == '\r' && !binary && (p + 1 == end || p[1] != '\n'))
            *o++ = 0;
    }
    t->len = (size_t)(o - t->q);
}

const uint8_t *telnet_line_out(telnet_line *t, size_t *len)
{
    *len = t->len - t->head;
    return *len ? t->q + t->head : nullptr;
}

void telnet_line_out_done(telnet_line *t, size_t n)
{
    size_t held = t->len - t->head;
    t->head += n < held ? n : held;
    if (t->head < t->len)
        return;
    t->head = t->len = 0;
    if (t->cap > TELNET_QUEUE_KEEP) {
        free(t->q);
        t->q = nullptr;
        t->cap = 0;
    }
}

const char *telnet_line_termtype(const telnet_line *t)
{
    return t->termtype;
}

int telnet_line_type_known(const telnet_line *t)
{
    return t->type_known;
}

int telnet_line_cols(const telnet_line *t)
{
    return t->cols;
}

int telnet_line_rows(const telnet_line *t)
{
    return t->rows;
}
