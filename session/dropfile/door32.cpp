// DOOR32.SYS (OD_INFO_DOOR32): eleven lines, read leniently as today's BBSs
// write them (CR LF, LF or both, a UTF-8 byte-order mark, blanks around the
// values, blank lines after the last), by a table with a row per line. The
// file is held as read, byte for byte, from session start to the write-back,
// which puts the time left on line 9 in the unit it came in and leaves every
// other byte, line ends included, as the BBS wrote it. Whether line 2 names an
// open socket, and whether it is the caller's line, is the line's to find out
// (platform/); this file stores it and line 1's connection type.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "session/dropfile/formats.h"
#include "session/dropfile/start.h"
#include "session/od_control.h"

#define DOOR32_REQUIRED 9              // a file with fewer lines is no drop file
#define DOOR32_MAX_BYTES (256 * 1024)  // held for the write-back; a longer file is not written back
#define DOOR32_MAX_MINUTES 32767       // what the record's minutes hold
#define DOOR32_DEFAULT_BPS 38400       // for a speed of 0 or none: never a local session
#define DOOR32_MAX_SECONDS (DOOR32_MAX_MINUTES * INT64_C(60))

static char *door32_file;            // the file as read
static size_t door32_len;            // its length
static int door32_lost;              // not held whole (too long, or memory ran out): no write-back
static int door32_lines_read;        // lines read, at most the table's
static int door32_seconds;           // line 4 is WWIV's with its version: line 9 gives seconds
static int16_t door32_minutes;       // the minutes line 9 gave
static int64_t door32_seconds_read;  // for seconds, what line 9 gave, within 0 and DOOR32_MAX_SECONDS

// Where each line's text stands in door32_file, from its first byte to its
// line end (the line feed and the carriage returns before it), and the text
// as read (trimmed).
static struct {
    size_t start, end;
    char text[DF_LINE_MAX + 2];
} door32_span[12];

// A number as the line gives it: blanks, a sign, digits (more digits than
// any limit here change nothing); 0 without digits.
static int64_t door32_count(const char *s)
{
    while (*s == ' ' || *s == '\t')
        s++;
    int neg = 0;
    if (*s == '+' || *s == '-')
        neg = *s++ == '-';
    int64_t v = 0;
    for (; *s >= '0' && *s <= '9'; s++)
        if (v < INT64_C(1000000000000))
            v = v * 10 + (*s - '0');
    return neg ? -v : v;
}

// 1 when the line begins (after blanks and a plus) with a digit.
static int door32_has_digit(const char *s)
{
    while (*s == ' ' || *s == '\t')
        s++;
    if (*s == '+')
        s++;
    return *s >= '0' && *s <= '9';
}

// Line 1: the connection type (0 local, 1 serial, 2 telnet), -1 without a
// number. Only the line reads it, to tell whether line 2's socket is the
// caller's line; the session is never made local by it.
static void door32_take_type(df_in *in)
{
    int64_t type = door32_has_digit(in->text) ? door32_count(in->text) : -1;
    od_control.od_line_type = type >= 0 && type <= INT8_MAX ? (int8_t)type : -1;
}

// Line 3: the speed; 0, none or a negative one give 38400.
static void door32_take_speed(df_in *in)
{
    int64_t bps = door32_count(in->text);
    if (bps > UINT32_MAX)
        bps = UINT32_MAX;
    od_control.baud = bps > 0 ? (uint32_t)bps : DOOR32_DEFAULT_BPS;
}

// Line 4: the BBS software and its version. WWIV writes its name, a space
// and its version ("WWIV 5.9.0") and gives line 9 in seconds; other BBSs may
// write the board's own name there, which may begin with WWIV too ("WWIV
// Retro Hub"), and give minutes.
static void door32_take_software(df_in *in)
{
    const char *t = in->text;
    door32_seconds = strncmp(t, "WWIV ", 5) == 0 && t[5] >= '0' && t[5] <= '9';
}

// Line 9: time left, in minutes or (WWIV) seconds, held to 1 to 32767 minutes.
static void door32_take_time(df_in *in)
{
    int64_t given = door32_count(in->text);
    int64_t minutes = door32_seconds ? given / 60 : given;
    if (minutes > DOOR32_MAX_MINUTES)
        minutes = DOOR32_MAX_MINUTES;
    if (minutes < 1)
        minutes = 1;
    door32_minutes = (int16_t)minutes;
    od_control.user_timelimit = door32_minutes;
    door32_seconds_read = given < 0 ? 0 : given > DOOR32_MAX_SECONDS ? DOOR32_MAX_SECONDS : given;
}

// Line 9 written back: minutes as the other formats write them, or seconds:
// those the BBS gave, less the minutes the session took (or plus those the
// sysop gave), so that a part minute the door never counted is not lost.
static void door32_put_time(df_out *o, int slot)
{
    if (!door32_seconds) {
        df_printf(o, "%d", od_control.user_timelimit);
        return;
    }
    int64_t s = door32_seconds_read + ((int64_t)od_control.user_timelimit - door32_minutes) * 60;
    if (s < 0)
        s = 0;
    if (s > DOOR32_MAX_SECONDS)
        s = DOOR32_MAX_SECONDS;
    df_printf(o, "%lld", (long long)s);
}

// Line 10: 0 plain, 1 ANSI, 2 AVATAR, 3 RIP (with ANSI, as DOOR.SYS gives
// it); 4 and anything else ANSI.
static void door32_take_emulation(df_in *in)
{
    od_control.user_ansi = 0;
    od_control.user_avatar = 0;
    od_control.user_rip = 0;
    int64_t mode = door32_has_digit(in->text) ? door32_count(in->text) : -1;
    if (mode == 0)
        return;
    if (mode == 2) {
        od_control.user_avatar = 1;
        return;
    }
    od_control.user_ansi = 1;
    if (mode == 3)
        od_control.user_rip = 1;
}

// Line 11: the node, unless the command line or TASK gave one; a line
// without a node number in 16 bits leaves the node as it was.
static void door32_take_node(df_in *in)
{
    if (start_node_given || !door32_has_digit(in->text))
        return;
    int64_t node = door32_count(in->text);
    if (node >= 0 && node <= 65535)
        od_control.od_node = (uint16_t)node;
}

static constexpr df_line door32_lines[] = {
    DF_SPECIAL(1, door32_take_type, nullptr, DF_R),
    DF_SNUM(2, od_control.od_line_handle, 32, DF_R),
    DF_SPECIAL(3, door32_take_speed, nullptr, DF_R),
    DF_SPECIAL(4, door32_take_software, nullptr, DF_R),
    DF_NUM(5, od_control.user_num, 16, DF_R),
    DF_TEXT(6, od_control.user_name, 35, DF_R),
    DF_TEXT(7, od_control.user_handle, 35, DF_R),
    DF_NUM(8, od_control.user_security, 16, DF_R),
    DF_SPECIAL(9, door32_take_time, door32_put_time, DF_RW),
    DF_SPECIAL(10, door32_take_emulation, nullptr, DF_R),
    DF_SPECIAL(11, door32_take_node, nullptr, DF_R),
};
static_assert(df_table_sound(door32_lines), "DOOR32.SYS's rows");
static_assert(sizeof door32_lines / sizeof door32_lines[0] + 1 == sizeof door32_span / sizeof door32_span[0],
              "a span for every line");
static const df_format door32_format = DF_FORMAT(door32_lines, DOOR32_REQUIRED);

void door32_forget(void)
{
    free(door32_file);
    door32_file = nullptr;
    door32_len = 0;
    door32_lost = 0;
    door32_lines_read = 0;
}

// Reads the whole file into door32_file, at most DOOR32_MAX_BYTES of it;
// marks it lost when it is longer or memory runs out.
static void door32_slurp(FILE *fp)
{
    size_t cap = 0;
    while (fp) {
        if (door32_len == cap) {
            if (cap >= DOOR32_MAX_BYTES) {
                door32_lost = fgetc(fp) != EOF;
                return;
            }
            size_t grown = cap ? 2 * cap : 1024;
            char *p = (char *)realloc(door32_file, grown);
            if (!p) {
                door32_lost = 1;
                return;
            }
            door32_file = p;
            cap = grown;
        }
        size_t n = fread(door32_file + door32_len, 1, cap - door32_len, fp);
        if (n == 0)
            return;
        door32_len += n;
    }
}

// The text of the line from *pos to its line end (or to end) into in->text
// as the other formats' lines are read: carriage returns dropped, cut at a
// NUL byte and at DF_LINE_MAX characters; blanks around it trimmed. Records
// the line's span and moves *pos past its line end.
static void door32_line(size_t *pos, size_t end, int line, df_in *in)
{
    const char *p = door32_file + *pos;
    const char *lf = (const char *)memchr(p, '\n', end - *pos);
    size_t len = lf ? (size_t)(lf - p) : end - *pos;
    size_t text_len = len;
    while (text_len > 0 && p[text_len - 1] == '\r')
        text_len--;
    door32_span[line].start = *pos;
    door32_span[line].end = *pos + text_len;
    in->r = lf ? 1 : 2;
    size_t n = 0;
    int cut = 0;
    for (size_t i = 0; i < text_len && n < DF_LINE_MAX && !cut; i++) {
        if (p[i] == '\0')
            cut = 1;
        else if (p[i] != '\r')
            in->text[n++] = p[i];
    }
    while (n > 0 && (in->text[n - 1] == ' ' || in->text[n - 1] == '\t'))
        n--;
    in->text[n] = '\0';
    size_t lead = strspn(in->text, " \t");
    memmove(in->text, in->text + lead, n - lead + 1);
    memcpy(door32_span[line].text, in->text, n - lead + 1);
    *pos += lf ? len + 1 : len;
}

int read_door32(text_file *tf)
{
    df_begin();
    door32_forget();
    door32_seconds = 0;
    door32_minutes = 0;
    door32_seconds_read = 0;
    od_control.od_info_type = OD_INFO_DOOR32;
    door32_slurp(tf->fp);
    text_close(tf);

    // Text mode: a Ctrl-Z ends what is read; the bytes after it stay in the file.
    size_t end = door32_len;
    if (const char *z = door32_file ? (const char *)memchr(door32_file, DF_CTRL_Z, door32_len) : nullptr)
        end = (size_t)(z - door32_file);
    size_t pos = 0;
    if (end >= 3 && memcmp(door32_file, "\xEF\xBB\xBF", 3) == 0)
        pos = 3;  // the byte-order mark: not part of line 1

    df_in in;
    in.tf = tf;
    int line = 0;
    while (line < door32_format.count && pos < end) {
        line++;
        door32_line(&pos, end, line, &in);
        df_take(&door32_format, line, &in);
    }
    door32_lines_read = line;
    // A file that ends before line 10 names no emulation: ANSI, as for a
    // line 10 that names none.
    if (line < 10) {
        od_control.user_ansi = 1;
        od_control.user_avatar = 0;
        od_control.user_rip = 0;
    }

    // When one of the two names is empty the other stands in.
    if (od_control.user_name[0] == '\0')
        memcpy(od_control.user_name, od_control.user_handle, sizeof od_control.user_name);
    else if (od_control.user_handle[0] == '\0')
        memcpy(od_control.user_handle, od_control.user_name, sizeof od_control.user_handle);
    return line >= door32_format.required ? 0 : -1;
}

void door32_build(df_out *o)
{
    if (!door32_file || door32_lost || door32_lines_read < door32_format.required) {
        o->failed = 1;
        return;
    }
    // Bytes as they stand: no line end is rewritten.
    o->crlf = 0;
    size_t at = 0;
    for (int line = 1; line <= door32_lines_read; line++) {
        const df_line &l = door32_format.lines[line - 1];
        if (!(l.dir & DF_W) || !l.put)
            continue;
        df_out value;
        df_out_begin(&value);
        value.crlf = 0;
        l.put(&value, -1);
        // A line whose value reads as it did stays as the BBS wrote it.
        if (value.failed) {
            o->failed = 1;
        } else if (value.len != strlen(door32_span[line].text) ||
                   memcmp(value.data, door32_span[line].text, value.len) != 0) {
            df_put_bytes(o, door32_file + at, door32_span[line].start - at);
            df_put_bytes(o, value.data, value.len);
            at = door32_span[line].end;
        }
        df_out_finish(&value, nullptr);
    }
    df_put_bytes(o, door32_file + at, door32_len - at);
}

int write_door32(const char *path)
{
    df_out o;
    df_out_begin(&o);
    door32_build(&o);
    return df_out_finish(&o, path);
}
