// DOOR.SYS in its two forms, told apart by the first line: the long form
// (format code 6, or 10 once line 52 is read), which begins with a COM line,
// and the five-line form (code 7). Both are read into od_control and written
// back with the caller's changed values; kept lines, the lines skipped before
// line 24 and any lines after the last one read go back as they were read.
#include <cstdio>
#include <cstring>

#include "session/dropfile/formats.h"
#include "session/od_control.h"

#define DOORSYS_REQUIRED 31
#define DOORSYS_LINES 52

static const uint8_t doorsys_kept[] = {2,  3,  6,  7,  8,  9,  22, 23, 24, 27, 31,
                                       33, 34, 39, 40, 41, 42, 43, 46, 47, 51};
static uint8_t doorsys_lock;     // how line 5 gave the speed: 0 a number, 1 "N", 2 "Y"
static int doorsys_colon = 1;    // line 1 had its colon ("COM1:"), so the write-back has one

// 1 when the first line says the file has the long form: "COM" in capitals
// and a colon as the fifth character, or a digit after "COM" ("COM1").
static int doorsys_is_long(const char *s)
{
    if (strncmp(s, "COM", 3) != 0)
        return 0;
    return (s[3] && s[4] == ':') || (s[3] >= '0' && s[3] <= '9');
}

// Line 5: the speed as a number, or "N" (the speed of line 2) or "Y" (19200).
static void doorsys_speed(const char *s)
{
    char up[DF_LINE_MAX + 2];
    df_first(up, sizeof up, s, DF_LINE_MAX);
    df_upper(up);
    if (strchr(up, 'N')) {
        doorsys_lock = 1;
        od_control.baud = df_number(df_kept(df_slot_of(doorsys_kept, sizeof doorsys_kept, 2)));
    } else if (strchr(up, 'Y')) {
        doorsys_lock = 2;
        od_control.baud = 19200;
    } else {
        od_control.baud = df_number(up);
    }
    if (od_control.port == -1)
        od_control.baud = 0;
}

// Line 20: "RIP" gives RIP and ANSI, a line beginning with G ANSI alone.
static void doorsys_graphics(const char *s)
{
    char up[DF_LINE_MAX + 2];
    df_first(up, sizeof up, s, DF_LINE_MAX);
    df_upper(up);
    if (strcmp(up, "RIP") == 0) {
        od_control.user_rip = 1;
        od_control.user_ansi = 1;
    } else {
        od_control.user_rip = 0;
        od_control.user_ansi = up[0] == 'G' ? 1 : 0;
    }
}

#define DOORSYS_NAME(field, s, n)                                  \
    do {                                                           \
        df_first(od_control.field, sizeof od_control.field, s, n); \
        toname(od_control.field);                                  \
    } while (0)
#define DOORSYS_TEXT(field, s, n) df_first(od_control.field, sizeof od_control.field, s, n)

// Takes a field line of the long form (lines 32 and 35 wait for line 36).
static void doorsys_take(int line, const char *s, char *birthday, char *sysop)
{
    switch (line) {
    case 4:
        od_control.od_node = (uint16_t)df_number(s);
        break;
    case 5:
        doorsys_speed(s);
        break;
    case 10:
        DOORSYS_NAME(user_name, s, 35);
        break;
    case 11:
        DOORSYS_TEXT(user_location, s, 25);
        break;
    case 12:
        DOORSYS_NAME(user_homephone, s, 12);
        break;
    case 13:
        DOORSYS_NAME(user_dataphone, s, 12);
        break;
    case 14:
        DOORSYS_TEXT(user_password, s, 15);
        break;
    case 15:
        od_control.user_security = (uint16_t)df_number(s);
        break;
    case 16:
        od_control.user_numcalls = df_number(s);
        break;
    case 17:
        DOORSYS_NAME(user_lastdate, s, 8);
        break;
    case 19:
        od_control.user_timelimit = df_minutes(s, 1);
        break;
    case 20:
        doorsys_graphics(s);
        break;
    case 21:
        od_control.user_screen_length = (uint16_t)df_number(s);
        break;
    case 25:
        DOORSYS_NAME(user_subdate, s, 8);
        break;
    case 26:
        od_control.user_num = (uint16_t)df_number(s);
        break;
    case 28:
        od_control.user_uploads = df_number(s);
        break;
    case 29:
        od_control.user_downloads = df_number(s);
        break;
    case 30:
        od_control.user_todayk = df_number(s);
        break;
    case 32:
        df_first(birthday, sizeof od_control.user_birthday, s, 8);
        break;
    case 35:
        df_first(sysop, sizeof od_control.sysop_name, s, 39);
        toname(sysop);
        break;
    case 36:
        DOORSYS_NAME(user_handle, s, 35);
        strcpy(od_control.user_birthday, birthday);
        strcpy(od_control.sysop_name, sysop);
        break;
    case 37:
        DOORSYS_TEXT(event_starttime, s, 5);
        break;
    case 38:
        od_control.user_error_free = s[0] == 'Y' || s[0] == 'y';
        break;
    case 44:
        DOORSYS_TEXT(user_logintime, s, 5);
        break;
    case 45:
        DOORSYS_TEXT(user_lasttime, s, 5);
        break;
    case 48:
        od_control.user_upk = df_number(s);
        break;
    case 49:
        od_control.user_downk = df_number(s);
        break;
    case 50:
        DOORSYS_TEXT(user_comment, s, 79);
        break;
    case 52:
        od_control.user_messages = (uint16_t)df_number(s);
        break;
    default:   // line 18 is not used
        break;
    }
}

// Reads lines 2 on of the long form; 0 read, -1 ended before line 31.
static int doorsys_read_long(text_file *tf)
{
    char line[DF_LINE_MAX + 2];
    char birthday[sizeof od_control.user_birthday] = "";
    char sysop[sizeof od_control.sysop_name] = "";
    for (int n = 2; n <= DOORSYS_LINES; n++) {
        int slot = df_slot_of(doorsys_kept, sizeof doorsys_kept, n);
        int r;
        if (n == 23) {
            // The conference line: 78 characters at most, the rest skipped.
            r = df_read(tf, line, 78);
            if (r) {
                df_as_kept(line, r);
                df_keep_text(slot, line);
            }
        } else if (n == 24) {
            // The first line with no comma; lines with one are passed over
            // here and written back where they stood.
            while ((r = df_keep(tf, slot)) && strchr(df_kept(slot), ',')) {
                df_list_add(DF_LIST_MIDDLE, df_kept(slot));
                df_keep_text(slot, "");
            }
        } else if (slot >= 0) {
            r = df_keep(tf, slot);
        } else {
            r = df_read(tf, line, DF_LINE_MAX);
        }
        if (!r)
            return n > DOORSYS_REQUIRED ? 0 : -1;
        if (n > DOORSYS_REQUIRED) {
            // Lines 32 on as read, for the write-back of a file that ends
            // before line 52.
            if (slot >= 0) {
                df_list_add(DF_LIST_REST, df_kept(slot));
            } else {
                char raw[DF_LINE_MAX + 2];
                strcpy(raw, line);
                df_as_kept(raw, r);
                df_list_add(DF_LIST_REST, raw);
            }
        }
        if (slot < 0)
            doorsys_take(n, line, birthday, sysop);
    }
    od_control.od_info_type = 10;
    df_keep_rest(tf, DF_LIST_TAIL);
    return 0;
}

// Reads lines 2 to 5 of the five-line form; 0 read, -1 ended early.
static int doorsys_read_short(text_file *tf)
{
    char line[DF_LINE_MAX + 2];
    for (int n = 2; n <= 5; n++) {
        if (!df_read(tf, line, DF_LINE_MAX))
            return -1;
        switch (n) {
        case 2:
            od_control.port = df_com_port(line);
            break;
        case 3:
            od_control.baud = od_control.port == -1 ? 0 : df_number(line);
            break;
        case 4:
            od_control.user_timelimit = df_minutes(line, 1);
            break;
        case 5:
            od_control.user_ansi = line[0] == 'G' ? 1 : 0;
            break;
        }
    }
    df_keep_rest(tf, DF_LIST_TAIL);
    return 0;
}

int read_doorsys(text_file *tf)
{
    char line[DF_LINE_MAX + 2];
    df_begin();
    doorsys_lock = 0;
    doorsys_colon = 1;
    if (!df_read(tf, line, DF_LINE_MAX)) {
        df_end(tf);
        return -1;
    }
    int rc;
    if (doorsys_is_long(line)) {
        od_control.od_info_type = 6;
        od_control.port = df_com_port(line);
        doorsys_colon = strchr(line, ':') != nullptr;
        rc = doorsys_read_long(tf);
    } else {
        od_control.od_info_type = 7;
        DOORSYS_NAME(user_name, line, 35);
        rc = doorsys_read_short(tf);
    }
    df_end(tf);
    return rc;
}

// Writes a field line of the long form.
static void doorsys_put(df_out *o, int line)
{
    switch (line) {
    case 1:
        if (od_control.baud == 0)
            df_printf(o, "COM0%s\n", doorsys_colon ? ":" : "");
        else
            df_printf(o, "COM%d%s\n", od_control.port + 1, doorsys_colon ? ":" : "");
        break;
    case 4:
        df_printf(o, "%u\n", od_control.od_node);
        break;
    case 5:
        if (doorsys_lock == 1)
            df_put(o, "N\n");
        else if (doorsys_lock == 2)
            df_put(o, "Y\n");
        else
            df_printf(o, "%lu\n", (unsigned long)od_control.baud);
        break;
    case 10:
        df_upper(od_control.user_name);
        df_put_field(o, od_control.user_name);
        break;
    case 11:
        df_put_field(o, od_control.user_location);
        break;
    case 12:
        df_put_field(o, od_control.user_homephone);
        break;
    case 13:
        df_put_field(o, od_control.user_dataphone);
        break;
    case 14:
        df_put_field(o, od_control.user_password);
        break;
    case 15:
        df_printf(o, "%u\n", od_control.user_security);
        break;
    case 16:
        df_printf(o, "%lu\n", (unsigned long)od_control.user_numcalls);
        break;
    case 17:
        df_put_field(o, od_control.user_lastdate);
        break;
    case 18:
        // Seconds at 32 bits: 600 minutes are 36000 seconds.
        df_printf(o, "%ld\n", (long)od_control.user_timelimit * 60L);
        break;
    case 19:
        df_printf(o, "%d\n", od_control.user_timelimit);
        break;
    case 20:
        df_put(o, od_control.user_rip ? "RIP\n" : od_control.user_ansi ? "GR\n" : "NG\n");
        break;
    case 21:
        df_printf(o, "%d\n", (int16_t)od_control.user_screen_length);
        break;
    case 25:
        df_put_field(o, od_control.user_subdate);
        break;
    case 26:
        df_printf(o, "%u\n", od_control.user_num);
        break;
    case 28:
        df_printf(o, "%lu\n", (unsigned long)od_control.user_uploads);
        break;
    case 29:
        df_printf(o, "%lu\n", (unsigned long)od_control.user_downloads);
        break;
    case 30:
        df_printf(o, "%lu\n", (unsigned long)od_control.user_todayk);
        break;
    case 32:
        df_put_field(o, od_control.user_birthday);
        break;
    case 35:
        df_put_field(o, od_control.sysop_name);
        break;
    case 36:
        df_upper(od_control.user_handle);
        df_put_field(o, od_control.user_handle);
        break;
    case 37:
        df_put_field(o, od_control.event_starttime);
        break;
    case 38:
        df_put(o, od_control.user_error_free ? "Y\n" : "N\n");
        break;
    case 44:
        df_put_field(o, od_control.user_logintime);
        break;
    case 45:
        df_put_field(o, od_control.user_lasttime);
        break;
    case 48:
        df_printf(o, "%lu\n", (unsigned long)od_control.user_upk);
        break;
    case 49:
        df_printf(o, "%lu\n", (unsigned long)od_control.user_downk);
        break;
    case 50:
        df_put_field(o, od_control.user_comment);
        break;
    case 52:
        df_printf(o, "%u\n", od_control.user_messages);
        break;
    }
}

int doorsys_build(df_out *o)
{
    int code = od_control.od_info_type;
    if (code == 7) {
        df_put_field(o, od_control.user_name);
        if (od_control.baud == 0)
            df_put(o, "-1\n");
        else
            df_printf(o, "%d\n", od_control.port + 1);
        df_printf(o, "%lu\n", (unsigned long)od_control.baud);
        df_printf(o, "%d\n", od_control.user_timelimit);
        df_put(o, od_control.user_ansi ? "G\n" : "M\n");
        df_put_list(o, DF_LIST_TAIL);
        return 0;
    }
    if (code != 6 && code != 10)
        return -1;
    int last = code == 10 ? DOORSYS_LINES : DOORSYS_REQUIRED;
    for (int n = 1; n <= last; n++) {
        int slot = df_slot_of(doorsys_kept, sizeof doorsys_kept, n);
        if (slot >= 0)
            df_put(o, df_kept(slot));
        else
            doorsys_put(o, n);
        if (n == 23)
            df_put_list(o, DF_LIST_MIDDLE);
    }
    // A file that ended before line 52 gets its lines from 32 on back as they
    // were; a whole file gets what followed line 52.
    df_put_list(o, code == 10 ? DF_LIST_TAIL : DF_LIST_REST);
    return 0;
}

int write_doorsys(const char *path)
{
    df_out o;
    df_out_begin(&o);
    if (doorsys_build(&o) != 0) {
        df_out_finish(&o, nullptr);
        return -1;
    }
    return df_out_finish(&o, path);
}
