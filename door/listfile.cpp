// The board list file as the searches read it: DOS text read through one large
// buffer (carriage returns dropped, a line feed ends a line, Ctrl-Z ends the
// file, at most 83 characters a read) and the three line tests, which fold
// 'A' to 'Z' to lower case as they compare. A scan looks at most lines where
// they lie in the buffer and copies only the ones it shows; a search over a
// buffer of plain lines looks only at the lines where its text may stand,
// found for the whole buffer at once, and reads any other buffer line by
// line, with the same lines as the result either way. Also whether the list
// is there at all (list_exists). Nothing here prints or waits; the shared
// open and its retries are in search.cpp, which also gives the call made
// before each read (the supervision pass).
#include "door/ostrel.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/os/files.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define LIST_HAVE_AVX2 1
#endif

#define LIST_LINE_MAX (LIST_LINE_SIZE - 1)
#define CTRL_Z 0x1A
#define LIST_Z_UNKNOWN SIZE_MAX

// Columns (0-based) where a hit may begin: names 0-38, phone numbers 39-57.
#define NAME_LAST_COL 38
#define PHONE_FIRST_COL 39
#define PHONE_LAST_COL 57
#define BOARD_MIN_LEN 41   // a board line is longer than 40 with its line feed
#define HEADER_MAX_LEN 39  // a header is shorter than 40 with its line feed

// 'A' to 'Z' as lower case, every other byte as it is.
static const struct list_fold_table {
    unsigned char to[256];
    constexpr list_fold_table() : to()
    {
        for (int i = 0; i < 256; ++i)
            to[i] = (unsigned char)(i >= 'A' && i <= 'Z' ? i + 32 : i);
    }
} list_fold;

void list_attach(list_file *lf, int fd)
{
    lf->fd = fd;
    lf->ended = 0;
    lf->pos = 0;
    lf->len = 0;
    lf->z_at = 0;
    lf->before_read = nullptr;
    lf->marked = 0;
    lf->plain_checked = 0;
    lf->plain_end = 0;
    lf->cand_len = 0;
    lf->shown_marked = 0;
}

// Marks where the buffer's line feeds and CRs stand, one bit a byte, so that
// a scan finds each line's end without looking at its bytes again; with a
// search text (first, last and len set), also each place where the text's
// first byte stands, folded, with its last byte len - 1 further on.
// What the pass over a buffer learns of its lines from the reader's place on:
// whether they are plain (each ends with its line feed within 83 characters
// as read and has a CR only just before it) up to the buffer's last line feed.
struct list_plain_scan {
    size_t from;              // the reader's place
    size_t line_at;           // just after the last line feed seen, from before any
    size_t longest;           // the most bytes a line took, its line feed and all
    size_t stray_at;          // the first CR with no line feed just after it, or SIZE_MAX
    uint64_t prev_m, prev_c;  // the word before: its CRs wait for this word's first byte
    size_t prev_w;
    uint64_t cands;  // any place of the text marked
    int no_z;        // the pass saw the whole buffer and no Ctrl-Z in it
};

static inline __attribute__((always_inline)) void list_plain_word(list_plain_scan *ps, size_t w, uint64_t m,
                                                                  uint64_t c, uint64_t cm)
{
    if (w < ps->from / 64)
        return;
    if (w == ps->from / 64) {
        uint64_t from_on = ~(uint64_t)0 << (ps->from % 64);
        m &= from_on;
        c &= from_on;
        cm &= from_on;
    }
    uint64_t stray = ps->prev_c & ~((ps->prev_m >> 1) | (m << 63));
    if (stray && ps->stray_at == SIZE_MAX)
        ps->stray_at = ps->prev_w * 64 + (size_t)__builtin_ctzll(stray);
    ps->prev_m = m;
    ps->prev_c = c;
    ps->prev_w = w;
    ps->cands |= cm;
    // Lines that begin and end within a word are under 64 bytes; only the one
    // that ends at the word's first line feed may be longer.
    if (m) {
        size_t bytes = w * 64 + (size_t)__builtin_ctzll(m) + 1 - ps->line_at;
        ps->longest = bytes > ps->longest ? bytes : ps->longest;
        ps->line_at = w * 64 + 64 - (size_t)__builtin_clzll(m);
    }
}

#if defined(LIST_HAVE_AVX2)
// Asked once, into a plain variable: a function's static with a computed
// value would bring in the C++ runtime's guard, and libstdc++ with it, which
// costs every node its start-up and memory.
static int list_has_avx2 = -1;

static inline int list_avx2(void)
{
    if (list_has_avx2 < 0)
        list_has_avx2 = __builtin_cpu_supports("avx2") ? 1 : 0;
    return list_has_avx2;
}

// The marks with the text's places, 32 bytes at a time, where the processor
// has the instructions for it.
__attribute__((target("avx2"))) static void list_mark_cands_avx2(list_file *lf, size_t words,
                                                                 list_plain_scan *ps)
{
    unsigned char first = lf->cand_first, last = lf->cand_last;
    size_t ahead = (size_t)lf->cand_len - 1;
    const __m256i lf_v = _mm256_set1_epi8('\n'), cr_v = _mm256_set1_epi8('\r');
    const __m256i first_v = _mm256_set1_epi8((char)first), last_v = _mm256_set1_epi8((char)last);
    const __m256i first_fold = _mm256_set1_epi8(first >= 'a' && first <= 'z' ? 0x20 : 0);
    const __m256i last_fold = _mm256_set1_epi8(last >= 'a' && last <= 'z' ? 0x20 : 0);
    const __m256i z_v = _mm256_set1_epi8(CTRL_Z);
    __m256i z_seen = _mm256_setzero_si256();
    for (size_t w = 0; w < words; ++w) {
        const unsigned char *p = lf->buf + w * 64;
        __m256i a = _mm256_loadu_si256((const __m256i *)p);
        __m256i b = _mm256_loadu_si256((const __m256i *)(p + 32));
        __m256i ea = _mm256_loadu_si256((const __m256i *)(p + ahead));
        __m256i eb = _mm256_loadu_si256((const __m256i *)(p + 32 + ahead));
        uint64_t lfm = (uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, lf_v)) |
            (uint64_t)(uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, lf_v)) << 32;
        uint64_t crm = (uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, cr_v)) |
            (uint64_t)(uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, cr_v)) << 32;
        __m256i ha = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, first_fold), first_v),
                                      _mm256_cmpeq_epi8(_mm256_or_si256(ea, last_fold), last_v));
        __m256i hb = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(b, first_fold), first_v),
                                      _mm256_cmpeq_epi8(_mm256_or_si256(eb, last_fold), last_v));
        uint64_t cm = (uint32_t)_mm256_movemask_epi8(ha) | (uint64_t)(uint32_t)_mm256_movemask_epi8(hb) << 32;
        lf->lf_bits[w] = lfm;
        lf->cr_bits[w] = crm;
        lf->cand_bits[w] = cm;
        list_plain_word(ps, w, lfm, crm, cm);
        z_seen =
            _mm256_or_si256(z_seen, _mm256_or_si256(_mm256_cmpeq_epi8(a, z_v), _mm256_cmpeq_epi8(b, z_v)));
    }
    ps->no_z = _mm256_testz_si256(z_seen, z_seen);  // the padding holds no Ctrl-Z
}
#endif

// Marks where the buffer's line feeds and CRs stand, one bit a byte, so that
// a scan finds each line's end without looking at its bytes again. With ps,
// also each place where the search text's first byte stands, folded, with its
// last byte cand_len - 1 further on, and what ps gathers of the lines.
static void list_mark_ends(list_file *lf, list_plain_scan *ps)
{
    size_t words = (lf->len + 63) / 64;
    // The padding reads as no end, and the last byte's look-ahead stays in it.
    memset(lf->buf + lf->len, 0, words * 64 + 64 - lf->len);
    lf->marked = 1;
    if (ps)
        lf->shown_marked = 0;  // cand_bits get the text's places
#if defined(LIST_HAVE_AVX2)
    if (ps && list_avx2()) {
        list_mark_cands_avx2(lf, words, ps);
        return;
    }
#endif
    unsigned char first = lf->cand_first, last = lf->cand_last;
    size_t ahead = ps ? (size_t)lf->cand_len - 1 : 0;
#if defined(__SSE2__)
    const __m128i lf_v = _mm_set1_epi8('\n'), cr_v = _mm_set1_epi8('\r');
    const __m128i first_v = _mm_set1_epi8((char)first), last_v = _mm_set1_epi8((char)last);
    // A letter matches in either case (its bit 0x20 set), any other byte only
    // as it is.
    const __m128i first_fold = _mm_set1_epi8(first >= 'a' && first <= 'z' ? 0x20 : 0);
    const __m128i last_fold = _mm_set1_epi8(last >= 'a' && last <= 'z' ? 0x20 : 0);
#endif
    for (size_t w = 0; w < words; ++w) {
        const unsigned char *p = lf->buf + w * 64;
        uint64_t lfm = 0, crm = 0, cm = 0;
#if defined(__SSE2__)
        for (int b = 0; b < 4; ++b) {
            __m128i v = _mm_loadu_si128((const __m128i *)(p + 16 * b));
            lfm |= (uint64_t)(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf_v)) << (16 * b);
            crm |= (uint64_t)(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr_v)) << (16 * b);
            if (ps) {
                __m128i e = _mm_loadu_si128((const __m128i *)(p + 16 * b + ahead));
                __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(v, first_fold), first_v),
                                            _mm_cmpeq_epi8(_mm_or_si128(e, last_fold), last_v));
                cm |= (uint64_t)(unsigned)_mm_movemask_epi8(hit) << (16 * b);
            }
        }
#else
        for (int i = 0; i < 64; ++i) {
            lfm |= (uint64_t)(p[i] == '\n') << i;
            crm |= (uint64_t)(p[i] == '\r') << i;
            if (ps)
                cm |= (uint64_t)(list_fold.to[p[i]] == first && list_fold.to[p[i + ahead]] == last) << i;
        }
#endif
        lf->lf_bits[w] = lfm;
        lf->cr_bits[w] = crm;
        if (ps) {
            lf->cand_bits[w] = cm;
            list_plain_word(ps, w, lfm, crm, cm);
        }
    }
}

// The first Ctrl-Z in the buffer, len when none.
static size_t list_z_at(list_file *lf)
{
    if (lf->z_at == LIST_Z_UNKNOWN) {
        const void *z = memchr(lf->buf, CTRL_Z, lf->len);
        lf->z_at = z ? (size_t)((const unsigned char *)z - lf->buf) : lf->len;
    }
    return lf->z_at;
}

// Refills the buffer; returns 0 when no byte is left (end of file or an error).
static int list_fill(list_file *lf)
{
    lf->pos = 0;
    lf->len = 0;
    lf->marked = 0;
    lf->plain_checked = 0;
    lf->plain_end = 0;
    lf->shown_marked = 0;
    if (lf->fd < 0)
        return 0;
    if (lf->before_read)
        lf->before_read();
    for (;;) {
        int64_t got = files_read(lf->fd, lf->buf, LIST_BUF_SIZE);
        if (got > 0) {
            lf->len = (size_t)got;
            lf->z_at = LIST_Z_UNKNOWN;  // looked for when a read needs it
            return 1;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return 0;
    }
}

int list_read_line(list_file *lf, char *line)
{
    int n = 0;
    while (!lf->ended && n < LIST_LINE_MAX) {
        if (lf->pos == lf->len && !list_fill(lf)) {
            lf->ended = 1;
            break;
        }
        const unsigned char *p = lf->buf + lf->pos;
        size_t seg = lf->len - lf->pos;
        if (seg > (size_t)(LIST_LINE_MAX - n))
            seg = (size_t)(LIST_LINE_MAX - n);
        // The piece ends after a line feed, or before a Ctrl-Z.
        int at_eol = 0;
        const void *nl = memchr(p, '\n', seg);
        if (nl) {
            seg = (size_t)((const unsigned char *)nl - p) + 1;
            at_eol = 1;
        }
        if (list_z_at(lf) < lf->pos + seg) {
            seg = lf->z_at - lf->pos;
            at_eol = 0;
            lf->ended = 1;
        }
        const void *cr = memchr(p, '\r', seg);
        size_t plain = cr ? (size_t)((const unsigned char *)cr - p) : seg;
        memcpy(line + n, p, plain);
        n += (int)plain;
        for (size_t i = plain; i < seg; ++i)
            if (p[i] != '\r')
                line[n++] = (char)p[i];
        lf->pos += seg;
        if (at_eol)
            break;
    }
    line[n] = '\0';
    return n > 0 ? n : -1;
}

// Index of the first marked byte at or after from and before limit, or limit.
static inline __attribute__((always_inline)) size_t list_next_mark(const uint64_t *bits, size_t from,
                                                                   size_t limit)
{
    size_t w = from / 64;
    uint64_t m = bits[w] & (~(uint64_t)0 << (from % 64));
    while (!m) {
        if (++w * 64 >= limit)
            return limit;
        m = bits[w];
    }
    size_t at = w * 64 + (size_t)__builtin_ctzll(m);
    return at < limit ? at : limit;
}

int list_next_line(list_file *lf, const char **text, char *scratch)
{
    if (!lf->ended && lf->pos < lf->len) {
        if (!lf->marked)
            list_mark_ends(lf, nullptr);
        // Look no further than a Ctrl-Z, the buffer's end, or 83 characters
        // and a dropped CR.
        size_t limit = list_z_at(lf);
        if (limit > lf->pos + LIST_LINE_SIZE)
            limit = lf->pos + LIST_LINE_SIZE;
        size_t nl = list_next_mark(lf->lf_bits, lf->pos, limit);
        if (nl < limit) {
            size_t cr = list_next_mark(lf->cr_bits, lf->pos, nl);
            size_t k = nl - lf->pos;
            size_t as_read = cr == nl ? k + 1 : cr + 1 == nl ? k : 0;  // no CR, or CR LF
            if (as_read > 0 && as_read <= LIST_LINE_MAX) {
                *text = (const char *)lf->buf + lf->pos;
                lf->pos = nl + 1;
                return (int)as_read;
            }
        }
    }
    // A line across the buffer's end, longer than a read, or with a CR or a
    // Ctrl-Z inside: read it the long way.
    *text = scratch;
    return list_read_line(lf, scratch);
}

// Index just after the last marked byte at or after from and before at, or
// from when none is marked there.
static inline __attribute__((always_inline)) size_t list_after_prev_mark(const uint64_t *bits, size_t from,
                                                                         size_t at)
{
    if (at <= from)
        return from;
    size_t w = (at - 1) / 64;
    uint64_t m = bits[w] & (~(uint64_t)0 >> (63 - (at - 1) % 64));
    for (;;) {
        if (m) {
            size_t after = w * 64 + 64 - (size_t)__builtin_clzll(m);
            return after > from ? after : from;
        }
        if (w * 64 <= from)
            return from;
        m = bits[--w];
    }
}

// Marks the buffer for the search text and gives the end of the plain lines
// from pos: the index after the buffer's last line feed when every line up to
// it is plain and no Ctrl-Z is there; else pos, and the line reader takes the
// whole buffer.
static size_t list_mark_plain(list_file *lf)
{
    size_t from = lf->pos;
    list_plain_scan ps = {from, from, 0, SIZE_MAX, 0, 0, 0, 0, 0};
    list_mark_ends(lf, &ps);
    list_plain_word(&ps, (lf->len + 63) / 64, 0, 0, 0);  // the last word's CRs
    size_t end = ps.line_at;
    if (ps.no_z)
        lf->z_at = lf->len;
    if (end == from || list_z_at(lf) < end || ps.stray_at < end)
        return from;
    lf->cands_any = ps.cands != 0;
    if (ps.longest <= LIST_LINE_MAX)
        return end;
    // 84 bytes or more: each line of 84 must be 83 characters and a CR LF.
    size_t line_at = from;
    for (size_t w = from / 64; w * 64 < end; ++w) {
        uint64_t m = lf->lf_bits[w] & (w == from / 64 ? ~(uint64_t)0 << (from % 64) : ~(uint64_t)0);
        if (!m)
            continue;
        size_t nl = w * 64 + (size_t)__builtin_ctzll(m);
        size_t bytes = nl + 1 - line_at;
        if (bytes > LIST_LINE_MAX + 1 || (bytes == LIST_LINE_MAX + 1 && lf->buf[nl - 1] != '\r'))
            return from;
        line_at = w * 64 + 64 - (size_t)__builtin_clzll(m);
    }
    return end;
}

int list_next_hit(list_file *lf, int (*hit)(const char *, int, const char *, int), const char *text, int tlen,
                  const char **line, char *scratch)
{
    for (;;) {
        if (!lf->ended && lf->pos == lf->len && !list_fill(lf)) {
            lf->ended = 1;
            return -1;
        }
        if (!lf->ended && (!lf->plain_checked || lf->cand_len != tlen)) {
            // A text with a CR or a line feed in it could hit where a CR
            // stands for the line feed it is read as: such a text is only
            // tested line by line.
            int plain_text = tlen > 0 && tlen <= LIST_SEARCH_MAX;
            for (int i = 0; plain_text && i < tlen; ++i)
                plain_text = text[i] != '\r' && text[i] != '\n';
            lf->plain_end = 0;
            if (plain_text) {
                lf->cand_first = (unsigned char)text[0];
                lf->cand_last = (unsigned char)text[tlen - 1];
                lf->cand_len = tlen;
                lf->plain_end = list_mark_plain(lf);
            }
            lf->plain_checked = 1;
        }
        // Only a line where the text's first and last byte stand may be a
        // hit: the lines before it are passed over unread.
        size_t plain_end = lf->plain_end;
        if (!lf->cands_any && lf->pos < plain_end)
            lf->pos = plain_end;
        while (lf->pos < plain_end) {
            size_t at = list_next_mark(lf->cand_bits, lf->pos, plain_end);
            if (at >= plain_end) {
                lf->pos = plain_end;
                break;
            }
            size_t begin = lf->pos, nl = list_next_mark(lf->lf_bits, begin, plain_end);
            if (nl < at) {  // not in the first line left
                begin = list_after_prev_mark(lf->lf_bits, begin, at);
                nl = list_next_mark(lf->lf_bits, at, plain_end);
            }
            int len = (int)(nl - begin + 1);
            if (nl > begin && lf->buf[nl - 1] == '\r')
                --len;
            lf->pos = nl + 1;
            if (hit((const char *)lf->buf + begin, len, text, tlen)) {
                *line = (const char *)lf->buf + begin;
                return len;
            }
        }
        // The line reader's way: a line across the buffer's end, a buffer
        // with anything unusual in it, or a text that needs it.
        int n = list_read_line(lf, scratch);
        *line = scratch;
        if (n < 0)
            return -1;
        if (hit(scratch, n, text, tlen))
            return n;
    }
}

void list_line_copy(const list_file *lf, const char *text, int len, char *line)
{
    if (text == line || len <= 0)
        return;
    const unsigned char *t = (const unsigned char *)text;
    if (t >= lf->buf && t < lf->buf + sizeof lf->buf) {
        // Found where it lies: it ends with its line feed, which may stand as
        // the CR of a CR LF in the buffer.
        memcpy(line, text, (size_t)len - 1);
        line[len - 1] = '\n';
    } else {
        memcpy(line, text, (size_t)len);
    }
    line[len] = '\0';
}

// --- lines taken whole for the listing

#if defined(LIST_HAVE_AVX2)
// list_mark_shown's pass, 32 bytes at a time.
__attribute__((target("avx2"))) static void list_mark_shown_avx2(list_file *lf, size_t words)
{
    const __m256i lf_v = _mm256_set1_epi8('\n'), cr_v = _mm256_set1_epi8('\r');
    const __m256i z_v = _mm256_set1_epi8(CTRL_Z), nul_v = _mm256_setzero_si256();
    const __m256i a_v = _mm256_set1_epi8((char)lf->shown_avoid[0]);
    const __m256i b_v = _mm256_set1_epi8((char)lf->shown_avoid[1]);
    for (size_t w = 0; w < words; ++w) {
        const unsigned char *p = lf->buf + w * 64;
        uint64_t marks[3] = {0, 0, 0};
        for (int half = 0; half < 2; ++half) {
            __m256i v = _mm256_loadu_si256((const __m256i *)(p + 32 * half));
            __m256i next = _mm256_loadu_si256((const __m256i *)(p + 32 * half + 1));
            __m256i is_lf = _mm256_cmpeq_epi8(v, lf_v), is_cr = _mm256_cmpeq_epi8(v, cr_v);
            __m256i odd =
                _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, nul_v), _mm256_cmpeq_epi8(v, z_v)),
                                _mm256_or_si256(_mm256_cmpeq_epi8(v, a_v), _mm256_cmpeq_epi8(v, b_v)));
            odd = _mm256_or_si256(odd, _mm256_andnot_si256(_mm256_cmpeq_epi8(next, lf_v), is_cr));
            marks[0] |= (uint64_t)(uint32_t)_mm256_movemask_epi8(is_lf) << (32 * half);
            marks[1] |= (uint64_t)(uint32_t)_mm256_movemask_epi8(is_cr) << (32 * half);
            marks[2] |= (uint64_t)(uint32_t)_mm256_movemask_epi8(odd) << (32 * half);
        }
        lf->lf_bits[w] = marks[0];
        lf->cr_bits[w] = marks[1];
        lf->cand_bits[w] = marks[2];
    }
}
#endif

// Marks the buffer's line feeds and CRs as list_mark_ends does, and in
// cand_bits every byte that keeps a line from being taken whole: NUL (shown
// as a blank), Ctrl-Z (the end of the file), the two bytes to avoid and a CR
// with no line feed just after it (dropped from inside a line).
static void list_mark_shown(list_file *lf, unsigned char avoid_a, unsigned char avoid_b)
{
    size_t words = (lf->len + 63) / 64;
    memset(lf->buf + lf->len, 0, words * 64 + 64 - lf->len);
    lf->marked = 1;
    lf->plain_checked = 0;  // cand_bits no longer hold a search text's places
    lf->shown_marked = 1;
    lf->shown_avoid[0] = avoid_a;
    lf->shown_avoid[1] = avoid_b;
    lf->shown_odd_from = SIZE_MAX;  // not looked for yet
#if defined(LIST_HAVE_AVX2)
    if (list_avx2()) {
        list_mark_shown_avx2(lf, words);
        return;
    }
#endif
    for (size_t w = 0; w < words; ++w) {
        const unsigned char *p = lf->buf + w * 64;
        uint64_t lfm = 0, crm = 0, odd = 0;
#if defined(__SSE2__)
        const __m128i lf_v = _mm_set1_epi8('\n'), cr_v = _mm_set1_epi8('\r');
        const __m128i z_v = _mm_set1_epi8(CTRL_Z), nul_v = _mm_setzero_si128();
        const __m128i a_v = _mm_set1_epi8((char)avoid_a), b_v = _mm_set1_epi8((char)avoid_b);
        for (int b = 0; b < 4; ++b) {
            __m128i v = _mm_loadu_si128((const __m128i *)(p + 16 * b));
            __m128i next = _mm_loadu_si128((const __m128i *)(p + 16 * b + 1));
            __m128i is_lf = _mm_cmpeq_epi8(v, lf_v), is_cr = _mm_cmpeq_epi8(v, cr_v);
            __m128i o = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, nul_v), _mm_cmpeq_epi8(v, z_v)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, a_v), _mm_cmpeq_epi8(v, b_v)));
            o = _mm_or_si128(o, _mm_andnot_si128(_mm_cmpeq_epi8(next, lf_v), is_cr));
            lfm |= (uint64_t)(unsigned)_mm_movemask_epi8(is_lf) << (16 * b);
            crm |= (uint64_t)(unsigned)_mm_movemask_epi8(is_cr) << (16 * b);
            odd |= (uint64_t)(unsigned)_mm_movemask_epi8(o) << (16 * b);
        }
#else
        for (int i = 0; i < 64; ++i) {
            unsigned char c = p[i];
            lfm |= (uint64_t)(c == '\n') << i;
            crm |= (uint64_t)(c == '\r') << i;
            odd |= (uint64_t)(c == 0 || c == CTRL_Z || c == avoid_a || c == avoid_b ||
                              (c == '\r' && p[i + 1] != '\n'))
                << i;
        }
#endif
        lf->lf_bits[w] = lfm;
        lf->cr_bits[w] = crm;
        lf->cand_bits[w] = odd;
    }
}

// Writes the lines from *at on, as list_take_shown shows them, while their
// line feed stands before limit and no odd byte before it (odd: the first
// one at or after *at), and out has LIST_SHOWN_ROOM bytes left before
// out_end. Moves *at past them; returns the end of what was written.
static inline __attribute__((always_inline)) char *list_shown_copy(const list_file *lf, size_t *at,
                                                                   size_t limit, size_t odd, char *out,
                                                                   const char *out_end, int *lines)
{
    size_t from = *at;
    if (from >= limit)
        return out;
    int n = 0;
    // The line feeds from *at on, a word of marks at a time.
    size_t w = from / 64, words = (limit + 63) / 64;
    uint64_t m = lf->lf_bits[w] & (~(uint64_t)0 << (from % 64));
    while (out_end - out >= LIST_SHOWN_ROOM) {
        while (!m && ++w < words)
            m = lf->lf_bits[w];
        if (!m)
            break;
        size_t nl = w * 64 + (size_t)__builtin_ctzll(m);
        if (nl >= limit || odd < nl)
            break;
        m &= m - 1;
        size_t text = nl - from;  // the bytes before the line feed
        if (text && lf->buf[nl - 1] == '\r')
            --text;
        if (text > LIST_LINE_MAX - 1)
            break;  // read as a piece of 83 and the rest
        // A copy of a fixed size, the line and what follows it (overwritten
        // by the next), where the buffer holds that much.
        out[0] = '\r';
        if (from + 96 <= sizeof lf->buf)
            memcpy(out + 1, lf->buf + from, 96);
        else
            memcpy(out + 1, lf->buf + from, text);
        out += 1 + text;
        out[0] = '\n';
        out[1] = '\r';
        out += 2;
        from = nl + 1;
        ++n;
    }
    static_assert(1 + 96 <= LIST_SHOWN_ROOM, "a line's copy fits its room");
    *at = from;
    *lines += n;
    return out;
}

size_t list_take_shown(list_file *lf, unsigned char avoid_a, unsigned char avoid_b, char *out, size_t room,
                       int *lines)
{
    if (lf->ended || lf->pos >= lf->len)
        return 0;
    if (!lf->shown_marked || lf->shown_avoid[0] != avoid_a || lf->shown_avoid[1] != avoid_b)
        list_mark_shown(lf, avoid_a, avoid_b);
    // The first odd byte, looked for again only once the reader is past the
    // place it was looked for from and the line reader has taken the odd
    // line.
    if (lf->pos < lf->shown_odd_from || lf->pos > lf->shown_odd) {
        lf->shown_odd = list_next_mark(lf->cand_bits, lf->pos, lf->len);
        lf->shown_odd_from = lf->pos;
    }
    size_t odd = lf->shown_odd;
    char *end = list_shown_copy(lf, &lf->pos, lf->len, odd, out, out + room, lines);
    return (size_t)(end - out);
}

size_t list_shown_again(const list_file *lf, size_t from, size_t at, int back, char *out)
{
    size_t start = at;
    for (int i = 0; i < back && start > from; ++i)
        start = list_after_prev_mark(lf->lf_bits, from, start - 1);
    int lines = 0;
    char *end = list_shown_copy(lf, &start, at, SIZE_MAX, out, out + (size_t)back * LIST_SHOWN_ROOM, &lines);
    return (size_t)(end - out);
}

size_t list_put_shown(const list_file *lf, const char *text, int len, unsigned char avoid_a,
                      unsigned char avoid_b, char *out)
{
    if (len <= 0 || len > LIST_LINE_MAX)
        return 0;
    const unsigned char *t = (const unsigned char *)text;
    int in_buf = t >= lf->buf && t < lf->buf + sizeof lf->buf;
    // A line without its line feed (a piece of a long one, the file's last)
    // leaves the cursor on its row for the next to be drawn over it.
    if (!in_buf && text[len - 1] != '\n')
        return 0;
    size_t body = (size_t)len - 1;  // the bytes before the line feed
    char *b = out + 1;
    out[0] = '\r';
    // A copy of a fixed size where the buffer holds that much, as
    // list_shown_copy makes; the bytes after the line are overwritten.
    if (in_buf && (size_t)(t - lf->buf) + 96 <= sizeof lf->buf)
        memcpy(b, text, 96);
    else
        memcpy(b, text, body);
    static_assert(1 + 96 <= LIST_SHOWN_ROOM, "a line's copy fits its room");
    unsigned nul_any = 0, odd_any = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i a_v = _mm_set1_epi8((char)avoid_a), b_v = _mm_set1_epi8((char)avoid_b);
    for (size_t i = 0; i < body; i += 16) {
        // 16 bytes at a time, within the room's 96 after the first CR.
        __m128i v = _mm_loadu_si128((const __m128i *)(b + i));
        unsigned keep = body - i >= 16 ? 0xFFFFu : (1u << (body - i)) - 1;
        unsigned nul = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)) & keep;
        unsigned odd = (avoid_a ? (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, a_v)) : 0) |
            (avoid_b ? (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, b_v)) : 0);
        nul_any |= nul;
        odd_any |= odd & keep & ~nul;
        for (; nul; nul &= nul - 1)
            b[i + (size_t)__builtin_ctz(nul)] = ' ';
    }
#else
    for (size_t i = 0; i < body; ++i) {
        unsigned char c = (unsigned char)b[i];
        nul_any |= c == 0;
        odd_any |= c != 0 && ((avoid_a && c == avoid_a) || (avoid_b && c == avoid_b));
        if (c == 0)
            b[i] = ' ';
    }
#endif
    // A NUL is shown as a blank, which a colour character may be.
    if (odd_any || (nul_any && (avoid_a == ' ' || avoid_b == ' ')))
        return 0;
    b[body] = '\n';
    b[body + 1] = '\r';
    return body + 3;
}

void list_close(list_file *lf)
{
    if (lf->fd >= 0)
        files_close(lf->fd);
    lf->fd = -1;
    lf->ended = 1;
    lf->pos = lf->len = 0;
}

void list_lower(char *dst, const char *src, size_t len)
{
    for (size_t i = 0; i < len; ++i)
        dst[i] = (char)list_fold.to[(unsigned char)src[i]];
}

int list_same_word(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        unsigned char x = list_fold.to[(unsigned char)*a], y = list_fold.to[(unsigned char)*b];
        if (x != y)
            return 0;
        if (!x)
            return 1;
    }
}

// 1 when a directory entry is the list's name, any case.
static int list_entry_is(const char *entry, const void *name)
{
    return list_same_word(entry, (const char *)name);
}

int list_exists(const char *name)
{
    char path[4096];
    if (files_find(name, path, sizeof path))
        return 1;
    // A directory or another kind of entry by that name still exists: the
    // open then fails and says so, rather than calling the list missing.
    if (strchr(name, '/') || strchr(name, '\\'))
        return files_exists(name);
    return files_any_entry(".", list_entry_is, name);
}

// 1 when the n bytes at s, folded, equal the lower-case text.
static int list_same_folded(const char *s, const char *text, int n)
{
    for (int i = 0; i < n; ++i)
        if (list_fold.to[(unsigned char)s[i]] != (unsigned char)text[i])
            return 0;
    return 1;
}

// Index of the first occurrence of the lower-case text in the folded line,
// looking only at starts up to last_col; -1 when none starts there. Bytes of
// the line beyond len are never read.
static int list_first_hit(const char *line, int len, const char *text, int tlen, int last_col)
{
    if (tlen <= 0)
        return -1;
    int last = len - tlen < last_col ? len - tlen : last_col;
    int i = 0;
#if defined(__SSE2__)
    // Sixteen starts at a time: a letter matches in either case (its bit
    // 0x20 set), any other byte only as it is.
    unsigned char first = (unsigned char)text[0];
    const __m128i want = _mm_set1_epi8((char)first);
    const __m128i fold = _mm_set1_epi8(first >= 'a' && first <= 'z' ? 0x20 : 0);
    for (; i <= last && i + 16 <= len; i += 16) {
        __m128i v = _mm_loadu_si128((const __m128i *)(line + i));
        unsigned m = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v, fold), want));
        if (last - i < 15)
            m &= (2u << (last - i)) - 1;
        for (; m; m &= m - 1) {
            int at = i + __builtin_ctz(m);
            if (list_same_folded(line + at + 1, text + 1, tlen - 1))
                return at;
        }
    }
#endif
    for (; i <= last; ++i)
        if (list_same_folded(line + i, text, tlen))
            return i;
    return -1;
}

int list_name_hit(const char *line, int len, const char *text, int tlen)
{
    if (len < BOARD_MIN_LEN)
        return 0;
    return list_first_hit(line, len, text, tlen, NAME_LAST_COL) >= 0;
}

int list_phone_hit(const char *line, int len, const char *text, int tlen)
{
    return list_first_hit(line, len, text, tlen, PHONE_LAST_COL) >= PHONE_FIRST_COL;
}

int list_state_hit(const char *line, int len, const char *text, int tlen)
{
    if (len > HEADER_MAX_LEN || tlen <= 0 || tlen > len)
        return 0;
    return list_same_folded(line, text, tlen);
}

int list_is_separator(const char *line, int len)
{
    return len > 0 && (line[0] == '-' || line[0] == '=');
}
