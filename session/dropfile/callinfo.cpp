// CALLINFO.BBS (OD_INFO_CALLINFO): thirty-one lines with the caller's name,
// town, security, minutes, terminal, password, phone, screen length, port and
// speed, as a table with a row per line. It is read only; nothing is written
// back. The walker is dropfile_common.cpp's.
#include "session/dropfile/formats.h"
#include "session/od_control.h"

// Line 6: the terminal; a line beginning with M (MONO) has no ANSI, any other has.
static void callinfo_take_ansi(df_in *in)
{
    od_control.user_ansi = in->text[0] == 'M' ? 0 : 1;
}

// Line 29 is "COM2" or a bare COM number ("1"); no port is a local session,
// which line 31's speed then follows.
static constexpr df_line callinfo_lines[] = {
    DF_NAME(1, od_control.user_name, 35, DF_R),
    DF_UNUSED(2),
    DF_NAME(3, od_control.user_location, 25, DF_R),
    DF_NUM(4, od_control.user_security, 16, DF_R),
    DF_MINUTES(5, od_control.user_timelimit, DF_R),
    DF_SPECIAL(6, callinfo_take_ansi, nullptr, DF_R),
    DF_NAME(7, od_control.user_password, 15, DF_R),
    DF_UNUSED(8),
    DF_UNUSED(9),
    DF_UNUSED(10),
    DF_UNUSED(11),
    DF_UNUSED(12),
    DF_UNUSED(13),
    DF_UNUSED(14),
    DF_UNUSED(15),
    DF_UNUSED(16),
    DF_NAME(17, od_control.user_homephone, 12, DF_R),
    DF_UNUSED(18),
    DF_UNUSED(19),
    DF_UNUSED(20),
    DF_UNUSED(21),
    DF_UNUSED(22),
    DF_NUM(23, od_control.user_screen_length, 16, DF_R),
    DF_UNUSED(24),
    DF_UNUSED(25),
    DF_UNUSED(26),
    DF_UNUSED(27),
    DF_UNUSED(28),
    DF_SPECIAL(29, df_take_com_port, nullptr, DF_R),
    DF_UNUSED(30),
    DF_SPECIAL(31, df_take_speed, nullptr, DF_R),
};
static_assert(df_table_sound(callinfo_lines), "CALLINFO.BBS's rows");
static const df_format callinfo_format = DF_FORMAT(callinfo_lines, 31);

int read_callinfo(text_file *tf)
{
    int got = df_read_file(tf, &callinfo_format, OD_INFO_CALLINFO, 0);
    return got >= callinfo_format.required ? 0 : -1;
}
