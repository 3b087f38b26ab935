// The telnet protocol on the caller's socket, over libtelnet: its parser takes
// commands and subnegotiations out of what the caller sends and agrees options
// by its RFC 1143 table; here are the table, the server's offer, the end of
// line rules (CR NUL and CR LF in, CR NUL out), the terminal type and window
// size the caller reports, the door's output escaped in bulk (not through
// libtelnet's send) and the queue of bytes for the caller. Reading and writing
// the socket is the socket line's.
#include "platform/line/telnet.h"

#include <cstdlib>
#include <cstring>

#include <libtelnet.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Answers the parser queues while it reads the caller's bytes (a refusal for
// each option asked, say) are dropped once the queue holds this much: a caller
// that asks without reading the answers cannot make the queue grow without
// bound. The door's own output is never dropped; the line writes the queue out
// before it sends more.
#define TELNET_ANSWER_CAP (64 * 1024)
// A drained queue larger than this is given back, so that one large screen
// does not keep its memory for the rest of the session; the socket line's 64
// KiB of output escaped at a time fits.
#define TELNET_QUEUE_KEEP (128 * 1024)
#define TELNET_TYPE_MAX 40

struct telnet_line {
    telnet_t *tn;
    telnet_t *watch;  // sees a refusal of TERMINAL-TYPE (below); NULL once the type is known
    uint8_t *q;       // bytes for the caller: q[head..len)
    size_t head, len, cap;
    uint8_t *data;  // telnet_line_recv's output while it runs
    size_t data_len, data_cap;
    int in_recv;     // the parser is reading the caller's bytes: what it queues is an answer
    int after_cr;    // the last data byte was a CR: an LF or NUL next is its pair
    int restart;     // the parser is to be started afresh after this read
    int watch_done;  // the watcher is to be freed after this read
    int binary_out;  // the caller agreed to BINARY for what the door sends (DO BINARY)
    int type_known;  // a TTYPE IS arrived, or the caller refused TERMINAL-TYPE
    int cols, rows;  // NAWS; 0 until known
    char termtype[TELNET_TYPE_MAX + 1];
};

// What the door agrees to when the caller asks: it echoes, suppresses
// go-ahead and takes binary both ways; the caller may tell its window size and
// terminal type and send binary, and must not echo. Anything else is refused.
static const telnet_telopt_t telnet_options[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},   {-1, 0, 0},
};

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

// The caller's data: CR NUL and CR LF become one CR; the CR goes on at once
// and its pair is looked for in the next bytes, in this read or the next.
static void telnet_take_data(telnet_line *t, const uint8_t *b, size_t n)
{
    if (t->restart)  // what the caller sent after starting compression
        return;
    for (size_t i = 0; i < n; i++) {
        uint8_t c = b[i];
        if (t->after_cr) {
            t->after_cr = 0;
            if (c == '\n' || c == 0)
                continue;
        }
        if (c == '\r')
            t->after_cr = 1;
        // Never more than the bytes given: only compressed input could give
        // more, and that is not taken.
        if (t->data_len < t->data_cap)
            t->data[t->data_len++] = c;
    }
}

// The caller's terminal type, lower case, printable ASCII only (cut at the
// first other byte) and at most TELNET_TYPE_MAX characters.
static void telnet_take_type(telnet_line *t, const char *name)
{
    size_t n = 0;
    for (; name && n < TELNET_TYPE_MAX; n++) {
        char c = name[n];
        if (c <= 0x20 || c >= 0x7F)
            break;
        t->termtype[n] = c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
    }
    t->termtype[n] = 0;
    t->type_known = 1;
}

static void telnet_event(telnet_t *tn, telnet_event_t *ev, void *user)
{
    telnet_line *t = (telnet_line *)user;
    switch (ev->type) {
    case TELNET_EV_DATA:
        telnet_take_data(t, (const uint8_t *)ev->data.buffer, ev->data.size);
        break;
    case TELNET_EV_SEND:
        telnet_queue(t, (const uint8_t *)ev->data.buffer, ev->data.size, t->in_recv);
        break;
    case TELNET_EV_WILL:  // the caller will: agreed by the table
        if (ev->neg.telopt == TELNET_TELOPT_TTYPE)
            telnet_ttype_send(tn);
        break;
    case TELNET_EV_WONT:
        if (ev->neg.telopt == TELNET_TELOPT_TTYPE && !t->type_known) {
            t->termtype[0] = 0;
            t->type_known = 1;
        }
        break;
    case TELNET_EV_DO:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY)
            t->binary_out = 1;
        break;
    case TELNET_EV_DONT:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY)
            t->binary_out = 0;
        break;
    case TELNET_EV_SUBNEGOTIATION:
        // NAWS: width and height, 16 bits each; 0 means not known.
        if (ev->sub.telopt == TELNET_TELOPT_NAWS && ev->sub.size == 4) {
            const uint8_t *s = (const uint8_t *)ev->sub.buffer;
            t->cols = s[0] << 8 | s[1];
            t->rows = s[2] << 8 | s[3];
        }
        break;
    case TELNET_EV_TTYPE:
        if (ev->ttype.cmd == TELNET_TTYPE_IS)
            telnet_take_type(t, ev->ttype.name);
        break;
    case TELNET_EV_COMPRESS:
    case TELNET_EV_ERROR:
        // A caller never compresses what it sends; the parser would inflate
        // it. That, or a stream the parser cannot go on with: the rest of
        // this read is dropped and the parser starts afresh.
        t->restart = 1;
        break;
    default:  // other commands and subnegotiations, warnings
        break;
    }
}

// The parser tells of a WONT only for an option that was on: a caller that
// refuses our DO TERMINAL-TYPE (or the BBS's, its answer arriving late) is
// not reported. A second parser, which believes the option on, reads the same
// bytes to see that WONT; it answers no one and is freed once the type is
// known either way.
static const telnet_telopt_t telnet_watch_options[] = {
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

static void telnet_watch_event(telnet_t *tn, telnet_event_t *ev, void *user)
{
    telnet_line *t = (telnet_line *)user;
    if (ev->type == TELNET_EV_WONT && ev->neg.telopt == TELNET_TELOPT_TTYPE && !t->type_known) {
        t->termtype[0] = 0;
        t->type_known = 1;
    }
    if (ev->type == TELNET_EV_COMPRESS || ev->type == TELNET_EV_ERROR || t->type_known)
        t->watch_done = 1;
}

static const char telnet_watch_agreed[] = {(char)TELNET_IAC, (char)TELNET_WILL, (char)TELNET_TELOPT_TTYPE};

static telnet_t *telnet_watch_new(telnet_line *t)
{
    telnet_t *w = telnet_init(telnet_watch_options, telnet_watch_event, 0, t);
    if (!w)
        return nullptr;
    telnet_negotiate(w, TELNET_DO, TELNET_TELOPT_TTYPE);
    telnet_recv(w, telnet_watch_agreed, sizeof telnet_watch_agreed);
    return w;
}

telnet_line *telnet_line_new(int offer)
{
    telnet_line *t = (telnet_line *)calloc(1, sizeof *t);
    if (!t)
        return nullptr;
    t->tn = telnet_init(telnet_options, telnet_event, 0, t);
    t->watch = telnet_watch_new(t);
    if (!t->tn || !t->watch) {
        telnet_line_free(t);
        return nullptr;
    }
    if (offer) {
        // The server's offer; the terminal type is asked for when the caller
        // answers WILL TERMINAL-TYPE.
        telnet_negotiate(t->tn, TELNET_WILL, TELNET_TELOPT_ECHO);
        telnet_negotiate(t->tn, TELNET_WILL, TELNET_TELOPT_SGA);
        telnet_negotiate(t->tn, TELNET_WILL, TELNET_TELOPT_BINARY);
        telnet_negotiate(t->tn, TELNET_DO, TELNET_TELOPT_BINARY);
        telnet_negotiate(t->tn, TELNET_DO, TELNET_TELOPT_NAWS);
        telnet_negotiate(t->tn, TELNET_DO, TELNET_TELOPT_TTYPE);
    }
    return t;
}

void telnet_line_free(telnet_line *t)
{
    if (!t)
        return;
    if (t->tn)
        telnet_free(t->tn);
    if (t->watch)
        telnet_free(t->watch);
    free(t->q);
    free(t);
}

size_t telnet_line_recv(telnet_line *t, const uint8_t *in, size_t n, uint8_t *data)
{
    // The watcher first: data may be written over in.
    if (t->watch)
        telnet_recv(t->watch, (const char *)in, n);
    t->data = data;
    t->data_len = 0;
    t->data_cap = n;
    t->in_recv = 1;
    telnet_recv(t->tn, (const char *)in, n);
    t->in_recv = 0;
    t->data = nullptr;
    if (t->watch && (t->type_known || t->watch_done)) {
        telnet_free(t->watch);
        t->watch = nullptr;
    }
    if (t->restart) {
        // The options agreed so far stay agreed on both sides; the fresh
        // parser answers a repeated request once, as RFC 1143 allows.
        telnet_t *fresh = telnet_init(telnet_options, telnet_event, 0, t);
        if (fresh) {
            telnet_free(t->tn);
            t->tn = fresh;
        }
        t->restart = 0;
    }
    return t->data_len;
}

// The door's output escaped straight into the queue: libtelnet's own send
// hands every run to the event callback, and most output has no byte to
// escape or one every line. Only a 0xFF and, outside binary, a CR that no LF
// follows in this buffer (the last byte's next is not known, so it counts as
// alone) need a byte after them; the rest is copied 16 bytes at a time, and
// the last bytes go one by one.
void telnet_line_send(telnet_line *t, const uint8_t *data, size_t n)
{
    if (n == 0 || telnet_reserve(t, 2 * n) != 0)
        return;
    uint8_t *o = t->q + t->len;
    const uint8_t *p = data, *end = data + n;
    int binary = t->binary_out;
#ifdef __SSE2__
    // 16 bytes at a time, stored whole; after each byte that needs one its
    // byte goes in and the block's bytes after it are stored again one
    // further on (a loop over the few such bytes, not over the block). o is
    // never more than twice as far along as p, so while more than 32 bytes
    // are left (what those stores read) the stores stay within the 2 n
    // reserved.
    const __m128i ff_v = _mm_set1_epi8((char)TELNET_IAC), cr_v = _mm_set1_epi8('\r'),
                  lf_v = _mm_set1_epi8('\n');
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
            o[k + 1] = p[k] == TELNET_IAC ? TELNET_IAC : 0;  // IAC IAC, CR NUL
            _mm_storeu_si128((__m128i *)(o + k + 2), _mm_loadu_si128((const __m128i *)(p + k + 1)));
            o++;
        }
        p += 16;
        o += 16;
    }
#endif
    for (; p < end; p++) {
        *o++ = *p;
        if (*p == TELNET_IAC)
            *o++ = TELNET_IAC;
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
