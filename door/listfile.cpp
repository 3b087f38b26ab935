// The board list file as the searches read it: DOS text read through one large
// buffer (carriage returns dropped, a line feed ends a line, Ctrl-Z ends the
// file, at most 83 characters a read) and the three line tests on a lower-case
// copy. Nothing here prints or waits, so tests drive it on plain buffers; the
// shared open and its retries are in search.cpp.
#include "door/ostrel.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#define LIST_LINE_MAX (LIST_LINE_SIZE - 1)
#define CTRL_Z 0x1A

// Columns (0-based) where a hit may begin: names 0-38, phone numbers 39-57.
#define NAME_LAST_COL 38
#define PHONE_FIRST_COL 39
#define PHONE_LAST_COL 57
#define BOARD_MIN_LEN 41           // a board line is longer than 40 with its line feed
#define HEADER_MAX_LEN 39          // a header is shorter than 40 with its line feed

void list_attach(list_file *lf, int fd)
{
    lf->fd = fd;
    lf->ended = 0;
    lf->pos = 0;
    lf->len = 0;
}

// Refills the buffer; returns 0 when no byte is left (end of file or an error).
static int list_fill(list_file *lf)
{
    lf->pos = 0;
    lf->len = 0;
    if (lf->fd < 0)
        return 0;
    for (;;) {
        ssize_t got = read(lf->fd, lf->buf, sizeof lf->buf);
        if (got > 0) {
            lf->len = (size_t)got;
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
        size_t avail = lf->len - lf->pos;
        size_t seg = (size_t)(LIST_LINE_MAX - n);
        if (seg > avail)
            seg = avail;
        // The piece ends after a line feed, or before a Ctrl-Z.
        int at_eol = 0;
        const void *nl = memchr(p, '\n', seg);
        if (nl) {
            seg = (size_t)((const unsigned char *)nl - p) + 1;
            at_eol = 1;
        }
        const void *z = memchr(p, CTRL_Z, seg);
        if (z) {
            seg = (size_t)((const unsigned char *)z - p);
            at_eol = 0;
            lf->ended = 1;
        }
        if (!memchr(p, '\r', seg)) {
            memcpy(line + n, p, seg);
            n += (int)seg;
        } else {
            for (size_t i = 0; i < seg; ++i)
                if (p[i] != '\r')
                    line[n++] = (char)p[i];
        }
        lf->pos += seg;
        if (at_eol)
            break;
    }
    line[n] = '\0';
    return n > 0 ? n : -1;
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
    // Branch-free so that the compiler can vectorise it.
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = (unsigned char)src[i];
        dst[i] = (char)(c + (((unsigned)(c - 'A') < 26u) << 5));
    }
}

// Index of the first occurrence of text in hay[0, hlen), -1 when none.
static int list_find(const char *hay, int hlen, const char *text, int tlen)
{
    const char *p = hay;
    const char *end = hay + hlen - tlen + 1;      // last start + 1
    while (p < end) {
        const char *c = (const char *)memchr(p, text[0], (size_t)(end - p));
        if (!c)
            return -1;
        if (memcmp(c + 1, text + 1, (size_t)(tlen - 1)) == 0)
            return (int)(c - hay);
        p = c + 1;
    }
    return -1;
}

// Index of the first occurrence of text in the lower-case copy of the line's
// first bytes, looking only at starts up to last_col; -1 when none starts there.
static int list_first_hit(const char *line, int len, const char *text, int tlen, int last_col)
{
    if (tlen <= 0 || tlen > len)
        return -1;
    int window = last_col + tlen;
    if (window > len)
        window = len;
    char low[LIST_LINE_SIZE];
    if (window > LIST_LINE_MAX)
        window = LIST_LINE_MAX;
    list_lower(low, line, (size_t)window);
    return list_find(low, window, text, tlen);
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
    char low[LIST_LINE_SIZE];
    list_lower(low, line, (size_t)tlen);
    return memcmp(low, text, (size_t)tlen) == 0;
}

int list_is_separator(const char *line, int len)
{
    return len > 0 && (line[0] == '-' || line[0] == '=');
}
