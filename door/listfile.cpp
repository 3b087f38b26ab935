// The board list file as the searches read it: DOS text read through one large
// buffer (carriage returns dropped, a line feed ends a line, Ctrl-Z ends the
// file, at most 83 characters a read) and the three line tests, which fold
// 'A' to 'Z' to lower case as they compare. A scan looks at most lines where
// they lie in the buffer and copies only the ones it shows; and whether the
// list is there at all (list_exists). Nothing here prints or waits; the shared
// open and its retries are in search.cpp, which also gives the call made
// before each read (the supervision pass).
#include "door/ostrel.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

#include "platform/files.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#define LIST_LINE_MAX (LIST_LINE_SIZE - 1)
#define CTRL_Z 0x1A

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
}

// Marks where the buffer's line feeds and CRs stand, one bit a byte, so that
// a scan finds each line's end without looking at its bytes again.
static void list_mark_ends(list_file *lf)
{
    size_t words = (lf->len + 63) / 64;
    memset(lf->buf + lf->len, 0, words * 64 - lf->len);  // the padding reads as no end
    for (size_t w = 0; w < words; ++w) {
        const unsigned char *p = lf->buf + w * 64;
        uint64_t lfm = 0, crm = 0;
#if defined(__SSE2__)
        const __m128i lf_v = _mm_set1_epi8('\n'), cr_v = _mm_set1_epi8('\r');
        for (int b = 0; b < 4; ++b) {
            __m128i v = _mm_loadu_si128((const __m128i *)(p + 16 * b));
            lfm |= (uint64_t)(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf_v)) << (16 * b);
            crm |= (uint64_t)(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr_v)) << (16 * b);
        }
#else
        for (int i = 0; i < 64; ++i) {
            lfm |= (uint64_t)(p[i] == '\n') << i;
            crm |= (uint64_t)(p[i] == '\r') << i;
        }
#endif
        lf->lf_bits[w] = lfm;
        lf->cr_bits[w] = crm;
    }
}

// Refills the buffer; returns 0 when no byte is left (end of file or an error).
static int list_fill(list_file *lf)
{
    lf->pos = 0;
    lf->len = 0;
    if (lf->fd < 0)
        return 0;
    if (lf->before_read)
        lf->before_read();
    for (;;) {
        ssize_t got = read(lf->fd, lf->buf, LIST_BUF_SIZE);
        if (got > 0) {
            lf->len = (size_t)got;
            const void *z = memchr(lf->buf, CTRL_Z, lf->len);
            lf->z_at = z ? (size_t)((const unsigned char *)z - lf->buf) : lf->len;
            list_mark_ends(lf);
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
        if (lf->z_at < lf->pos + seg) {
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
static size_t list_next_mark(const uint64_t *bits, size_t from, size_t limit)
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
        // Look no further than a Ctrl-Z, the buffer's end, or 83 characters
        // and a dropped CR.
        size_t limit = lf->z_at;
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

void list_close(list_file *lf)
{
    if (lf->fd >= 0)
        close(lf->fd);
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

int list_exists(const char *name)
{
    char path[4096];
    if (files_find(name, path, sizeof path))
        return 1;
    // A directory or another kind of entry by that name still exists: the
    // open then fails and says so, rather than calling the list missing.
    if (strchr(name, '/') || strchr(name, '\\'))
        return access(name, F_OK) == 0;
    DIR *dir = opendir(".");
    if (!dir)
        return 0;
    int found = 0;
    while (!found) {
        struct dirent *de = readdir(dir);
        if (!de)
            break;
        found = list_same_word(de->d_name, name);
    }
    closedir(dir);
    return found;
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
