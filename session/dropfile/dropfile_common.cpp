// What the text drop-file formats share: reading a line with its limit (the
// rest of a longer line is dropped, never read as the next line), the kept
// lines (storestr, and the heap for lines longer than its buffers and for the
// lines after the last one a format reads), the conversions, toname, and the
// building of a write-back in memory. The formats themselves are in
// dorinfo.cpp, chain.cpp, sfdoors.cpp, doorsys.cpp and callinfo.cpp.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "session/dropfile/exitinfo.h"
#include "session/dropfile/formats.h"
#include "session/od_control.h"
#include "session/session.h"

#define DF_STORE_SIZE 81   // bytes of one storestr buffer

static char *df_long[DF_KEPT_SLOTS];   // kept lines too long for storestr
static struct {
    char **v;
    int n, cap;
} df_lists[DF_LISTS];
static int df_lost;                    // a line read could not be kept: no write-back
static int df_crlf = 1;                // the file read ended its lines with CR LF (or none was read)

static int df_is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Frees the kept lines held on the heap.
static void df_forget_lines(void)
{
    for (char *&p : df_long) {
        free(p);
        p = nullptr;
    }
    for (auto &l : df_lists) {
        for (int i = 0; i < l.n; i++)
            free(l.v[i]);
        free(l.v);
        l.v = nullptr;
        l.n = l.cap = 0;
    }
    df_lost = 0;
}

void dropfile_forget(void)
{
    df_forget_lines();
    exitinfo_forget();
}

int df_slot_of(const uint8_t *kept, size_t count, int line)
{
    for (size_t i = 0; i < count; i++)
        if (kept[i] == line)
            return (int)i;
    return -1;
}

void df_begin(void)
{
    df_forget_lines();
    for (char *p : storestr)
        if (p)
            p[0] = '\0';
    df_crlf = 1;
}

void df_end(text_file *tf)
{
    // A file whose lines all ended with a line feed alone gets them back so;
    // CR LF otherwise, as DOS writes a text file.
    df_crlf = tf->saw_crlf || !tf->saw_lf;
    text_close(tf);
}

int df_read(text_file *tf, char *buf, int limit)
{
    memset(buf, 0, (size_t)limit + 1);
    if (!text_gets(buf, limit + 1, tf)) {
        buf[0] = '\0';
        return 0;
    }
    // The buffer was cleared first, so a line feed found anywhere is the one
    // that ended this piece, even when a NUL byte stands before it.
    int eol = memchr(buf, '\n', (size_t)limit) != nullptr;
    if (!eol) {
        char rest[DF_LINE_MAX + 2];
        for (;;) {
            memset(rest, 0, sizeof rest);
            if (!text_gets(rest, (int)sizeof rest, tf))
                break;
            if (memchr(rest, '\n', sizeof rest - 1)) {
                eol = 1;
                break;
            }
        }
    }
    buf[strcspn(buf, "\n")] = '\0';
    return eol ? 1 : 2;
}

void df_keep_text(int slot, const char *text)
{
    if (slot < 0 || slot >= DF_KEPT_SLOTS)
        return;
    free(df_long[slot]);
    df_long[slot] = nullptr;
    size_t n = strlen(text);
    if (storestr[slot] && n < DF_STORE_SIZE - 1) {
        memcpy(storestr[slot], text, n + 1);
        return;
    }
    if (storestr[slot])
        storestr[slot][0] = '\0';
    df_long[slot] = strdup(text);
    if (!df_long[slot])
        df_lost = 1;
}

void df_as_kept(char *buf, int r)
{
    if (r == 1 || buf[0] == '\0')
        strcat(buf, "\n");
}

int df_keep(text_file *tf, int slot)
{
    char buf[DF_LINE_MAX + 2];
    int r = df_read(tf, buf, DF_LINE_MAX);
    if (r == 0)
        return 0;
    df_as_kept(buf, r);
    df_keep_text(slot, buf);
    return 1;
}

const char *df_kept(int slot)
{
    if (slot < 0 || slot >= DF_KEPT_SLOTS)
        return "";
    if (df_long[slot])
        return df_long[slot];
    return storestr[slot] ? storestr[slot] : "";
}

void df_list_add(int list, const char *text)
{
    if (list < 0 || list >= DF_LISTS)
        return;
    auto &l = df_lists[list];
    if (l.n >= DF_LIST_MAX) {
        df_lost = 1;
        return;
    }
    if (l.n == l.cap) {
        int cap = l.cap ? 2 * l.cap : 16;
        if (cap > DF_LIST_MAX)
            cap = DF_LIST_MAX;
        char **v = (char **)realloc(l.v, (size_t)cap * sizeof *v);
        if (!v) {
            df_lost = 1;
            return;
        }
        l.v = v;
        l.cap = cap;
    }
    char *copy = strdup(text);
    if (copy)
        l.v[l.n++] = copy;
    else
        df_lost = 1;
}

int df_list_count(int list)
{
    return list >= 0 && list < DF_LISTS ? df_lists[list].n : 0;
}

const char *df_list_line(int list, int i)
{
    if (i < 0 || i >= df_list_count(list))
        return "";
    return df_lists[list].v[i];
}

void df_keep_rest(text_file *tf, int list)
{
    char buf[DF_LINE_MAX + 2];
    for (;;) {
        int r = df_read(tf, buf, DF_LINE_MAX);
        if (r == 0)
            break;
        df_as_kept(buf, r);
        df_list_add(list, buf);
        if (df_lost)
            break;      // nothing more is written back; no need to read on
    }
}

uint32_t df_number(const char *s)
{
    while (*s == ' ' || *s == '\t')
        s++;
    int neg = 0;
    if (*s == '+' || *s == '-')
        neg = *s++ == '-';
    uint32_t v = 0;
    for (; df_is_digit(*s); s++)
        v = v * 10u + (uint32_t)(*s - '0');
    return neg ? 0u - v : v;
}

int16_t df_minutes(const char *s, int per)
{
    while (*s == ' ' || *s == '\t')
        s++;
    int neg = 0;
    if (*s == '+' || *s == '-')
        neg = *s++ == '-';
    int64_t v = 0;
    for (; df_is_digit(*s); s++)
        if (v < INT64_C(1000000000000))   // far past any limit: more digits change nothing
            v = v * 10 + (*s - '0');
    v /= per;
    if (neg)
        v = -v;
    if (v > INT16_MAX)
        return INT16_MAX;
    if (v < INT16_MIN)
        return INT16_MIN;
    return (int16_t)v;
}

int8_t df_com_port(const char *s)
{
    const char *p;
    while (*s == ' ' || *s == '\t')
        s++;
    if (df_is_digit(s[0]) || s[0] == '+' || s[0] == '-')
        p = s;
    else if (s[0] && s[1] && s[2] && df_is_digit(s[3]))
        p = s + 3;
    else
        return -1;
    uint32_t v = df_number(p);
    if (v < 1 || v > 128)
        return -1;
    return (int8_t)(v - 1);
}

int8_t df_flag_t(const char *s)
{
    return s[0] == 'T' || s[0] == 't';
}

void df_first(char *dst, size_t dst_size, const char *src, size_t n)
{
    if (dst_size == 0)
        return;
    size_t len = strlen(src);
    if (len > n)
        len = n;
    if (len > dst_size - 1)
        len = dst_size - 1;
    memmove(dst, src, len);
    dst[len] = '\0';
}

void df_upper(char *s)
{
    for (; *s; s++)
        if (*s >= 'a' && *s <= 'z')
            *s = (char)(*s - 'a' + 'A');
}

void toname(char *name)
{
    if (!name)
        return;
    for (char *p = name; *p; p++)
        if (*p >= 'A' && *p <= 'Z')
            *p = (char)(*p - 'A' + 'a');
    if (name[0] >= 'a' && name[0] <= 'z')
        name[0] = (char)(name[0] - 'a' + 'A');
    size_t len = strlen(name);
    if (len > 0 && name[len - 1] == '\n')
        name[len - 1] = '\0';
    for (char *p = name; *p; p++)
        if (p[0] == ' ' && p[1] >= 'a' && p[1] <= 'z')
            p[1] = (char)(p[1] - 'a' + 'A');
}

void df_out_begin(df_out *o)
{
    o->data = nullptr;
    o->len = o->cap = 0;
    o->failed = df_lost;
    o->crlf = df_crlf;
}

// Appends n bytes of s, each "\n" as the file's line end.
static void df_append(df_out *o, const char *s, size_t n)
{
    if (o->failed)
        return;
    size_t need = o->len + 2 * n + 1;
    if (need > o->cap) {
        size_t cap = o->cap ? o->cap : 4096;
        while (cap < need)
            cap *= 2;
        char *p = (char *)realloc(o->data, cap);
        if (!p) {
            o->failed = 1;
            return;
        }
        o->data = p;
        o->cap = cap;
    }
    for (size_t i = 0; i < n; i++) {
        if (s[i] == '\n' && o->crlf)
            o->data[o->len++] = '\r';
        o->data[o->len++] = s[i];
    }
}

void df_printf(df_out *o, const char *fmt, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (n < 0) {
        o->failed = 1;
        return;
    }
    if ((size_t)n >= sizeof text)
        n = (int)sizeof text - 1;
    df_append(o, text, (size_t)n);
}

void df_put(df_out *o, const char *text)
{
    df_append(o, text, strlen(text));
}

void df_put_field(df_out *o, const char *text)
{
    char line[DF_LINE_MAX + 2];
    size_t n = strlen(text);
    if (n > DF_LINE_MAX)
        n = DF_LINE_MAX;
    for (size_t i = 0; i < n; i++)
        line[i] = text[i] == '\n' || text[i] == '\r' || text[i] == DF_CTRL_Z ? ' ' : text[i];
    line[n] = '\n';
    df_append(o, line, n + 1);
}

void df_put_list(df_out *o, int list)
{
    for (int i = 0; i < df_list_count(list); i++)
        df_put(o, df_list_line(list, i));
}

int df_out_finish(df_out *o, const char *path)
{
    int rc = -1;
    if (!o->failed && path && path[0])
        rc = files_replace(path, o->data ? o->data : "", o->len);
    free(o->data);
    o->data = nullptr;
    o->len = o->cap = 0;
    return rc;
}

int df_out_take(df_out *o, char **out, size_t *len)
{
    *out = nullptr;
    *len = 0;
    if (o->failed) {
        free(o->data);
        o->data = nullptr;
        return -1;
    }
    if (!o->data) {
        o->data = (char *)malloc(1);
        if (!o->data)
            return -1;
    }
    *out = o->data;
    *len = o->len;
    o->data = nullptr;
    o->len = o->cap = 0;
    return 0;
}

int dropfile_build(char **out, size_t *len)
{
    df_out o;
    df_out_begin(&o);
    switch (od_control.od_info_type) {
    case 3:
        chain_build(&o);
        break;
    case 4:
        sfdoors_build(&o);
        break;
    default:
        if (doorsys_build(&o) != 0) {
            df_out_finish(&o, nullptr);
            *out = nullptr;
            *len = 0;
            return -1;
        }
        break;
    }
    return df_out_take(&o, out, len);
}
