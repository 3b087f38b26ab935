// CHAIN.TXT (OD_INFO_CHAIN): thirty lines from the user number to the
// password, as a table with a row per line, read into od_control and written
// back with the caller's changed values; the lines the door has no field for,
// and any lines after line 30, go back as they were read. The walker is
// dropfile_common.cpp's; the lines with rules of their own are here.
#include "session/dropfile/formats.h"
#include "session/od_control.h"

static int16_t is_sysop;  // line 12, held only to be written back
static int16_t is_cosys;  // line 13, likewise

// Line 6: the caller's sex, the line's first character.
static void chain_take_sex(df_in *in)
{
    od_control.user_sex = (int8_t)in->text[0];
}

static void chain_put_sex(df_out *o, int slot)
{
    // An empty line 6 stays one empty line; a line end or a Ctrl-Z (from an
    // EXITINFO.BBS record) is never written as the sex.
    if (od_control.user_sex && od_control.user_sex != '\n' && od_control.user_sex != '\r' &&
        od_control.user_sex != DF_CTRL_Z)
        df_printf(o, "%c\n", od_control.user_sex);
    else
        df_put(o, "\n");
}

// Line 15, written only: 0 for a local session, 1 for a caller on a line.
static void chain_put_remote(df_out *o, int slot)
{
    df_put(o, od_control.baud == 0 ? "0\n" : "1\n");
}

// Line 16: time left in seconds, at 32 bits: 36000 are 600 minutes.
static void chain_take_seconds(df_in *in)
{
    od_control.user_timelimit = df_minutes(in->text, 60);
}

static void chain_put_seconds(df_out *o, int slot)
{
    df_printf(o, "    %ld.00\n", (long)od_control.user_timelimit * 60L);
}

// Line 20: the speed; "KB", a local session, gives 0 and is written for one.
static void chain_take_speed(df_in *in)
{
    od_control.baud = df_number(in->text);
}

static void chain_put_speed(df_out *o, int slot)
{
    if (od_control.baud == 0)
        df_put(o, "KB\n");
    else
        df_printf(o, "%lu\n", (unsigned long)od_control.baud);
}

static constexpr df_line chain_lines[] = {
    DF_SNUM(1, od_control.user_num, 16, DF_RW),
    DF_NAME(2, od_control.user_handle, 34, DF_RW),
    DF_NAME(3, od_control.user_name, 34, DF_RW),
    DF_NAME(4, od_control.user_callsign, 11, DF_RW),
    DF_KEPT(5),
    DF_SPECIAL(6, chain_take_sex, chain_put_sex, DF_RW),
    DF_KEPT(7),
    DF_TEXT(8, od_control.user_lastdate, 8, DF_RW),
    DF_NUM(9, od_control.user_screenwidth, 8, DF_RW),
    DF_SNUM(10, od_control.user_screen_length, 16, DF_RW),
    DF_SNUM(11, od_control.user_security, 16, DF_RW),
    DF_SNUM(12, is_sysop, 16, DF_RW),
    DF_SNUM(13, is_cosys, 16, DF_RW),
    DF_SNUM(14, od_control.user_ansi, 8, DF_RW),
    DF_SPECIAL(15, nullptr, chain_put_remote, DF_W),
    DF_SPECIAL(16, chain_take_seconds, chain_put_seconds, DF_RW),
    DF_KEPT(17),
    DF_KEPT(18),
    DF_KEPT(19),
    DF_SPECIAL(20, chain_take_speed, chain_put_speed, DF_RW),
    DF_SPECIAL(21, df_take_port_number, df_put_port_number, DF_RW),
    DF_KEPT(22),
    DF_NAME(23, od_control.user_password, 14, DF_RW),
    DF_KEPT(24),
    DF_KEPT(25),
    DF_KEPT(26),
    DF_KEPT(27),
    DF_KEPT(28),
    DF_KEPT(29),
    DF_KEPT(30),
};
static_assert(df_table_sound(chain_lines), "CHAIN.TXT's rows");
static const df_format chain_format = DF_FORMAT(chain_lines, 30);

int read_chain(text_file *tf)
{
    is_sysop = is_cosys = 0;
    int got = df_read_file(tf, &chain_format, OD_INFO_CHAIN, 1);
    return got >= chain_format.required ? 0 : -1;
}

void chain_build(df_out *o)
{
    df_write_lines(o, &chain_format, 1);
}

int write_chain(const char *path)
{
    df_out o;
    df_out_begin(&o);
    chain_build(&o);
    return df_out_finish(&o, path);
}
