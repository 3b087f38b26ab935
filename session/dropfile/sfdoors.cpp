// SFDOORS.DAT (OD_INFO_SFDOORS): thirty-two lines and an optional
// thirty-third, as a table with a row per line, read into od_control and
// written back with the caller's changed values; kept lines and any lines
// after line 33 go back as read. Line 15 gives the login time in seconds since
// midnight. The walker is dropfile_common.cpp's.
#include <cstdio>
#include <cstring>

#include "session/dropfile/formats.h"
#include "session/od_control.h"

static int sfdoors_has_33;  // the file had line 33

// Line 15, kept as read: also "HH:MM" from its seconds since midnight; a
// number outside the day leaves user_logintime as it was.
static void sfdoors_take_login(df_in *in)
{
    df_as_kept(in->text, in->r);
    df_keep_text(in->slot, in->text);
    int32_t secs = (int32_t)df_number(in->text);
    if (secs < 0 || secs >= 24 * 60 * 60)
        return;
    snprintf(od_control.user_logintime, sizeof od_control.user_logintime, "%02d:%02d", (int)(secs / 3600),
             (int)(secs / 60 % 60));
}

static constexpr df_line sfdoors_lines[] = {
    DF_NUM(1, od_control.user_num, 16, DF_RW),
    DF_NAME(2, od_control.user_name, 35, DF_RW),
    DF_NAME(3, od_control.user_password, 15, DF_RW),
    DF_KEPT(4),
    DF_NUM(5, od_control.baud, 32, DF_RW),
    DF_SPECIAL(6, df_take_port_number, df_put_port_number, DF_RW),
    DF_MINUTES(7, od_control.user_timelimit, DF_RW),
    DF_KEPT(8),
    DF_KEPT(9),
    DF_FLAG(10, od_control.user_ansi, DF_RW),
    DF_NUM(11, od_control.user_security, 16, DF_RW),
    DF_NUM(12, od_control.user_uploads, 32, DF_RW),
    DF_NUM(13, od_control.user_downloads, 32, DF_RW),
    DF_KEPT(14),
    DF_SPECIAL_KEPT(15, sfdoors_take_login, nullptr),
    DF_KEPT(16),
    DF_FLAG(17, od_control.sysop_next, DF_RW),
    DF_KEPT(18),
    DF_KEPT(19),
    DF_KEPT(20),
    DF_FLAG(21, od_control.user_error_free, DF_RW),
    DF_NUM(22, od_control.user_msg_area, 16, DF_RW),
    DF_NUM(23, od_control.user_file_area, 16, DF_RW),
    DF_NUM(24, od_control.od_node, 16, DF_RW),
    DF_KEPT(25),
    DF_KEPT(26),
    DF_KEPT(27),
    DF_NUM(28, od_control.user_todayk, 32, DF_RW),
    DF_NUM(29, od_control.user_upk, 32, DF_RW),
    DF_NUM(30, od_control.user_downk, 32, DF_RW),
    DF_NAME(31, od_control.user_homephone, 12, DF_RW),
    DF_NAME(32, od_control.user_location, 25, DF_RW),
    DF_KEPT(33),
};
static_assert(df_table_sound(sfdoors_lines), "SFDOORS.DAT's rows");
static const df_format sfdoors_format = DF_FORMAT(sfdoors_lines, 32);

int read_sfdoors(text_file *tf)
{
    int got = df_read_file(tf, &sfdoors_format, OD_INFO_SFDOORS, 1);
    sfdoors_has_33 = got == sfdoors_format.count;
    return got >= sfdoors_format.required ? 0 : -1;
}

void sfdoors_build(df_out *o)
{
    df_write_lines(o, &sfdoors_format, sfdoors_has_33);
}

int write_sfdoors(const char *path)
{
    df_out o;
    df_out_begin(&o);
    sfdoors_build(&o);
    return df_out_finish(&o, path);
}
