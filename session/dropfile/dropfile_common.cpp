// What the text drop-file formats share: reading a line with its limit (the
// rest of a longer line is dropped, never read as the next line), the kept
// lines (storestr, and the heap for lines longer than its buffers and for the
// lines after the last one a format reads), the conversions, toname, the
// walker that reads and writes a format by its table of lines, the special
// rules several formats share, and the building of a write-back in memory.
// The formats' tables are in dorinfo.cpp, chain.cpp, sfdoors.cpp, doorsys.cpp,
// callinfo.cpp and door32.cpp.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "session/dropfile/exitinfo.h"
#include "session/dropfile/formats.h"
#include "session/dropfile/start.h"
#include "session/od_control.h"

#define DF_STORE_SIZE 81  // bytes of one storestr buffer

static char *df_long[DF_KEPT_SLOTS];  // kept lines too long for storestr
static struct {
    char **v;
    int n, cap;
} df_lists[DF_LISTS];
static int df_lost;      // a line read could not be kept: no write-back
static int df_crlf = 1;  // the file read ended its lines with CR LF (or none was read)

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
    door32_forget();
    exitinfo_forget();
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
            break;  // nothing more is written back; no need to read on
    }
}

// Moves *s past leading blanks and a sign; 1 when the sign was a minus.
static int df_sign(const char **s)
{
    const char *p = *s;
    while (*p == ' ' || *p == '\t')
        p++;
    int neg = 0;
    if (*p == '+' || *p == '-')
        neg = *p++ == '-';
    *s = p;
    return neg;
}

uint32_t df_number(const char *s)
{
    int neg = df_sign(&s);
    uint32_t v = 0;
    for (; df_is_digit(*s); s++)
        v = v * 10u + (uint32_t)(*s - '0');
    return neg ? 0u - v : v;
}

int16_t df_minutes(const char *s, int per)
{
    int neg = df_sign(&s);
    int64_t v = 0;
    for (; df_is_digit(*s); s++)
        if (v < INT64_C(1000000000000))  // far past any limit: more digits change nothing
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

// The number in a row's field of n bits (8, 16 or 32), widened without its sign.
static uint32_t df_get(const df_line &l)
{
    switch (l.n) {
    case 8:
        return *(const uint8_t *)l.field;
    case 16:
        return *(const uint16_t *)l.field;
    default:
        return *(const uint32_t *)l.field;
    }
}

// The same, widened with its sign.
static int32_t df_get_signed(const df_line &l)
{
    uint32_t v = df_get(l);
    return l.n == 8 ? (int8_t)v : l.n == 16 ? (int16_t)v : (int32_t)v;
}

// Stores the low n bits of v into a row's field.
static void df_set(const df_line &l, uint32_t v)
{
    switch (l.n) {
    case 8:
        *(uint8_t *)l.field = (uint8_t)v;
        break;
    case 16:
        *(uint16_t *)l.field = (uint16_t)v;
        break;
    default:
        *(uint32_t *)l.field = v;
        break;
    }
}

int df_slot(const df_format *f, int line)
{
    if (line < 1 || line > f->count || !(f->lines[line - 1].dir & DF_SLOT))
        return -1;
    int slot = 0;
    for (int i = 0; i < line - 1; i++)
        if (f->lines[i].dir & DF_SLOT)
            slot++;
    return slot;
}

void df_take(const df_format *f, int line, df_in *in)
{
    const df_line &l = f->lines[line - 1];
    in->format = f;
    in->slot = df_slot(f, line);
    // Kept as read too, for the write-back of a file that ends before the
    // format's last line.
    if (line > f->required) {
        char raw[DF_LINE_MAX + 2];
        strcpy(raw, in->text);
        df_as_kept(raw, in->r);
        df_list_add(DF_LIST_REST, raw);
    }
    if (!(l.dir & DF_R))
        return;
    char *text = in->text;
    switch (l.kind) {
    case DFK_KEPT:
        df_as_kept(text, in->r);
        df_keep_text(in->slot, text);
        break;
    case DFK_NUM:
    case DFK_SNUM:
        df_set(l, df_number(text));
        break;
    case DFK_MINUTES:
        df_set(l, (uint16_t)df_minutes(text, 1));
        break;
    case DFK_TEXT:
        df_first((char *)l.field, l.size, text, l.n);
        break;
    case DFK_NAME:
    case DFK_CAPS:
        df_first((char *)l.field, l.size, text, l.n);
        toname((char *)l.field);
        break;
    case DFK_FLAG:
        df_set(l, (uint32_t)df_flag_t(text));
        break;
    case DFK_SPECIAL:
        if (l.take)
            l.take(in);
        break;
    default:  // DFK_UNUSED
        break;
    }
}

int df_read_lines(text_file *tf, const df_format *f, int from)
{
    df_in in;
    in.tf = tf;
    for (int n = from; n <= f->count; n++) {
        in.r = df_read(tf, in.text, DF_LINE_MAX);
        if (in.r)
            df_take(f, n, &in);
        if (!in.r)  // the file ended at this line, or while its rule read on
            return n - 1;
    }
    return f->count;
}

int df_read_file(text_file *tf, const df_format *f, od_info_code code, int keep_tail)
{
    df_begin();
    od_control.od_info_type = code;
    int got = df_read_lines(tf, f, 1);
    if (keep_tail && got == f->count)
        df_keep_rest(tf, DF_LIST_TAIL);
    df_end(tf);
    return got;
}

void df_write_lines(df_out *o, const df_format *f, int whole)
{
    int last = whole ? f->count : f->required;
    int slot = 0;
    for (int i = 0; i < last; i++) {
        const df_line &l = f->lines[i];
        int line_slot = (l.dir & DF_SLOT) ? slot++ : -1;
        if (!(l.dir & DF_W))
            continue;
        switch (l.kind) {
        case DFK_KEPT:
            df_put(o, df_kept(line_slot));
            break;
        case DFK_NUM:
            df_printf(o, "%lu\n", (unsigned long)df_get(l));
            break;
        case DFK_SNUM:
        case DFK_MINUTES:
            df_printf(o, "%ld\n", (long)df_get_signed(l));
            break;
        case DFK_TEXT:
        case DFK_NAME:
            df_put_field(o, (const char *)l.field);
            break;
        case DFK_CAPS:
            df_upper((char *)l.field);
            df_put_field(o, (const char *)l.field);
            break;
        case DFK_FLAG:
            df_put(o, df_get(l) ? "TRUE\n" : "FALSE\n");
            break;
        case DFK_SPECIAL:
            if (l.put)
                l.put(o, line_slot);
            else if (line_slot >= 0)
                df_put(o, df_kept(line_slot));
            break;
        default:  // DFK_UNUSED
            break;
        }
    }
    df_put_list(o, whole ? DF_LIST_TAIL : DF_LIST_REST);
}

void df_take_com_port(df_in *in)
{
    od_control.port = df_com_port(in->text);
}

void df_take_speed(df_in *in)
{
    od_control.baud = od_control.port == -1 ? 0 : df_number(in->text);
}

void df_put_speed(df_out *o, int slot)
{
    df_printf(o, "%lu\n", (unsigned long)od_control.baud);
}

void df_take_port_number(df_in *in)
{
    od_control.port = (int8_t)(uint8_t)(df_number(in->text) - 1);
}

void df_put_port_number(df_out *o, int slot)
{
    df_printf(o, "%d\n", (int16_t)(od_control.port + 1));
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

void df_put_bytes(df_out *o, const char *bytes, size_t n)
{
    if (n > 0)
        df_append(o, bytes, n);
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
    case OD_INFO_CHAIN:
        chain_build(&o);
        break;
    case OD_INFO_SFDOORS:
        sfdoors_build(&o);
        break;
    case OD_INFO_DOOR32:
        door32_build(&o);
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
