// DOOR.SYS in its two forms, told apart by the first line: the long form
// (OD_INFO_DOORSYS_PART, or _FULL once line 52 is read), which begins with a
// COM line, and the five-line form (OD_INFO_DOORSYS_SHORT). Each form is a table with a row per line,
// read into od_control and written back with the caller's changed values by
// dropfile_common.cpp's walker; kept lines, the lines skipped before line 24
// and any lines after the last one read go back as they were read. The lines
// with rules of their own are here.
#include <cstdio>
#include <cstring>

#include "session/dropfile/formats.h"
#include "session/od_control.h"

static uint8_t doorsys_lock;   // how line 5 gave the speed: 0 a number, 1 "N", 2 "Y"
static int doorsys_colon = 1;  // line 1 had its colon ("COM1:"), so the write-back has one

// 1 when the first line says the file has the long form: "COM" in capitals
// and a colon as the fifth character, or a digit after "COM" ("COM1").
static int doorsys_is_long(const char *s)
{
    if (strncmp(s, "COM", 3) != 0)
        return 0;
    return (s[3] && s[4] == ':') || (s[3] >= '0' && s[3] <= '9');
}

// Long form, line 1: the port, and whether the line had its colon.
static void doorsys_take_com(df_in *in)
{
    od_control.port = df_com_port(in->text);
    doorsys_colon = strchr(in->text, ':') != nullptr;
}

// "COM0" for a local session, else the port's COM number.
static void doorsys_put_com(df_out *o, int slot)
{
    if (od_control.baud == 0)
        df_printf(o, "COM0%s\n", doorsys_colon ? ":" : "");
    else
        df_printf(o, "COM%d%s\n", od_control.port + 1, doorsys_colon ? ":" : "");
}

// Line 5: the speed as a number, or "N" (the speed of line 2) or "Y" (19200),
// written back the way it was given.
static void doorsys_take_speed(df_in *in)
{
    char up[DF_LINE_MAX + 2];
    df_first(up, sizeof up, in->text, DF_LINE_MAX);
    df_upper(up);
    if (strchr(up, 'N')) {
        doorsys_lock = 1;
        od_control.baud = df_number(df_kept(df_slot(in->format, 2)));
    } else if (strchr(up, 'Y')) {
        doorsys_lock = 2;
        od_control.baud = 19200;
    } else {
        od_control.baud = df_number(up);
    }
    if (od_control.port == -1)
        od_control.baud = 0;
}

static void doorsys_put_speed(df_out *o, int slot)
{
    if (doorsys_lock == 1)
        df_put(o, "N\n");
    else if (doorsys_lock == 2)
        df_put(o, "Y\n");
    else
        df_printf(o, "%lu\n", (unsigned long)od_control.baud);
}

// Line 18, written only: time left in seconds, at 32 bits (600 minutes are 36000).
static void doorsys_put_seconds(df_out *o, int slot)
{
    df_printf(o, "%ld\n", (long)od_control.user_timelimit * 60L);
}

// Line 20: "RIP" gives RIP and ANSI, a line beginning with G ANSI alone.
static void doorsys_take_graphics(df_in *in)
{
    char up[DF_LINE_MAX + 2];
    df_first(up, sizeof up, in->text, DF_LINE_MAX);
    df_upper(up);
    if (strcmp(up, "RIP") == 0) {
        od_control.user_rip = 1;
        od_control.user_ansi = 1;
    } else {
        od_control.user_rip = 0;
        od_control.user_ansi = up[0] == 'G' ? 1 : 0;
    }
}

static void doorsys_put_graphics(df_out *o, int slot)
{
    df_put(o, od_control.user_rip ? "RIP\n" : od_control.user_ansi ? "GR\n" : "NG\n");
}

// Line 23, the conference line: kept with 78 characters at most, the rest of
// a longer line skipped.
static void doorsys_take_conference(df_in *in)
{
    in->text[strnlen(in->text, 78)] = '\0';
    df_as_kept(in->text, in->r);
    df_keep_text(in->slot, in->text);
}

// Line 24, kept: the first line after line 23 with no comma. Lines with one
// are passed over here (read on, to the end of the file if need be) and
// written back where they stood.
static void doorsys_take_past_commas(df_in *in)
{
    while (in->r && strchr(in->text, ',')) {
        df_as_kept(in->text, in->r);
        df_list_add(DF_LIST_MIDDLE, in->text);
        in->r = df_read(in->tf, in->text, DF_LINE_MAX);
    }
    if (!in->r)
        return;
    df_as_kept(in->text, in->r);
    df_keep_text(in->slot, in->text);
}

static void doorsys_put_past_commas(df_out *o, int slot)
{
    df_put_list(o, DF_LIST_MIDDLE);
    df_put(o, df_kept(slot));
}

// Line 38: error correction, Y or y; written back Y or N.
static void doorsys_take_error_free(df_in *in)
{
    od_control.user_error_free = in->text[0] == 'Y' || in->text[0] == 'y';
}

static void doorsys_put_error_free(df_out *o, int slot)
{
    df_put(o, od_control.user_error_free ? "Y\n" : "N\n");
}

// Lines 32 and 35 count only once line 36 is read (doorsys_read_long).
static constexpr df_line doorsys_long_lines[] = {
    DF_SPECIAL(1, doorsys_take_com, doorsys_put_com, DF_RW),
    DF_KEPT(2),
    DF_KEPT(3),
    DF_NUM(4, od_control.od_node, 16, DF_RW),
    DF_SPECIAL(5, doorsys_take_speed, doorsys_put_speed, DF_RW),
    DF_KEPT(6),
    DF_KEPT(7),
    DF_KEPT(8),
    DF_KEPT(9),
    DF_CAPS(10, od_control.user_name, 35, DF_RW),
    DF_TEXT(11, od_control.user_location, 25, DF_RW),
    DF_NAME(12, od_control.user_homephone, 12, DF_RW),
    DF_NAME(13, od_control.user_dataphone, 12, DF_RW),
    DF_TEXT(14, od_control.user_password, 15, DF_RW),
    DF_NUM(15, od_control.user_security, 16, DF_RW),
    DF_NUM(16, od_control.user_numcalls, 32, DF_RW),
    DF_NAME(17, od_control.user_lastdate, 8, DF_RW),
    DF_SPECIAL(18, nullptr, doorsys_put_seconds, DF_W),
    DF_MINUTES(19, od_control.user_timelimit, DF_RW),
    DF_SPECIAL(20, doorsys_take_graphics, doorsys_put_graphics, DF_RW),
    DF_SNUM(21, od_control.user_screen_length, 16, DF_RW),
    DF_KEPT(22),
    DF_SPECIAL_KEPT(23, doorsys_take_conference, nullptr),
    DF_SPECIAL_KEPT(24, doorsys_take_past_commas, doorsys_put_past_commas),
    DF_NAME(25, od_control.user_subdate, 8, DF_RW),
    DF_NUM(26, od_control.user_num, 16, DF_RW),
    DF_KEPT(27),
    DF_NUM(28, od_control.user_uploads, 32, DF_RW),
    DF_NUM(29, od_control.user_downloads, 32, DF_RW),
    DF_NUM(30, od_control.user_todayk, 32, DF_RW),
    DF_KEPT(31),
    DF_TEXT(32, od_control.user_birthday, 8, DF_RW),
    DF_KEPT(33),
    DF_KEPT(34),
    DF_NAME(35, od_control.sysop_name, 39, DF_RW),
    DF_CAPS(36, od_control.user_handle, 35, DF_RW),
    DF_TEXT(37, od_control.event_starttime, 5, DF_RW),
    DF_SPECIAL(38, doorsys_take_error_free, doorsys_put_error_free, DF_RW),
    DF_KEPT(39),
    DF_KEPT(40),
    DF_KEPT(41),
    DF_KEPT(42),
    DF_KEPT(43),
    DF_TEXT(44, od_control.user_logintime, 5, DF_RW),
    DF_TEXT(45, od_control.user_lasttime, 5, DF_RW),
    DF_KEPT(46),
    DF_KEPT(47),
    DF_NUM(48, od_control.user_upk, 32, DF_RW),
    DF_NUM(49, od_control.user_downk, 32, DF_RW),
    DF_TEXT(50, od_control.user_comment, 79, DF_RW),
    DF_KEPT(51),
    DF_NUM(52, od_control.user_messages, 16, DF_RW),
};
static_assert(df_table_sound(doorsys_long_lines), "DOOR.SYS's rows");
static const df_format doorsys_long = DF_FORMAT(doorsys_long_lines, 31);

// Five-line form, line 2: "-1" for a local session, else the COM number.
static void doorsys_put_short_port(df_out *o, int slot)
{
    if (od_control.baud == 0)
        df_put(o, "-1\n");
    else
        df_printf(o, "%d\n", od_control.port + 1);
}

// Five-line form, line 5: G for ANSI, M (or anything else) for none.
static void doorsys_take_short_ansi(df_in *in)
{
    od_control.user_ansi = in->text[0] == 'G' ? 1 : 0;
}

static void doorsys_put_short_ansi(df_out *o, int slot)
{
    df_put(o, od_control.user_ansi ? "G\n" : "M\n");
}

static constexpr df_line doorsys_short_lines[] = {
    DF_NAME(1, od_control.user_name, 35, DF_RW),
    DF_SPECIAL(2, df_take_com_port, doorsys_put_short_port, DF_RW),
    DF_SPECIAL(3, df_take_speed, df_put_speed, DF_RW),
    DF_MINUTES(4, od_control.user_timelimit, DF_RW),
    DF_SPECIAL(5, doorsys_take_short_ansi, doorsys_put_short_ansi, DF_RW),
};
static_assert(df_table_sound(doorsys_short_lines), "the five-line DOOR.SYS's rows");
static const df_format doorsys_short = DF_FORMAT(doorsys_short_lines, 5);

// Reads the long form from line 2 on; returns the number of the last line
// read. The birth date (line 32) and the sysop's name (35) stand only once
// line 36 is read: a file that ends before it leaves them as they were.
static int doorsys_read_long(text_file *tf)
{
    char birthday[sizeof od_control.user_birthday];
    char sysop[sizeof od_control.sysop_name];
    memcpy(birthday, od_control.user_birthday, sizeof birthday);
    memcpy(sysop, od_control.sysop_name, sizeof sysop);
    int got = df_read_lines(tf, &doorsys_long, 2);
    if (got < 36) {
        memcpy(od_control.user_birthday, birthday, sizeof birthday);
        memcpy(od_control.sysop_name, sysop, sizeof sysop);
    }
    return got;
}

int read_doorsys(text_file *tf)
{
    df_begin();
    doorsys_lock = 0;
    doorsys_colon = 1;
    df_in in;
    in.tf = tf;
    in.r = df_read(tf, in.text, DF_LINE_MAX);
    if (!in.r) {
        df_end(tf);
        return -1;
    }
    // The first line decides the form; the rest of the file is read by its table.
    int is_long = doorsys_is_long(in.text);
    const df_format *f = is_long ? &doorsys_long : &doorsys_short;
    od_control.od_info_type = is_long ? OD_INFO_DOORSYS_PART : OD_INFO_DOORSYS_SHORT;
    df_take(f, 1, &in);
    int got = is_long ? doorsys_read_long(tf) : df_read_lines(tf, f, 2);
    if (got == f->count) {
        if (is_long)
            od_control.od_info_type = OD_INFO_DOORSYS_FULL;
        df_keep_rest(tf, DF_LIST_TAIL);
    }
    df_end(tf);
    return got >= f->required ? 0 : -1;
}

int doorsys_build(df_out *o)
{
    int code = od_control.od_info_type;
    if (code == OD_INFO_DOORSYS_SHORT)
        df_write_lines(o, &doorsys_short, 1);
    else if (code == OD_INFO_DOORSYS_PART || code == OD_INFO_DOORSYS_FULL)
        df_write_lines(o, &doorsys_long, code == OD_INFO_DOORSYS_FULL);
    else
        return -1;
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
