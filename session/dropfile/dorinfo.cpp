// DORINFOx.DEF (OD_INFO_DORINFO): twelve lines, the BBS and sysop names, the
// port and speed, the caller's name, town, terminal, security and minutes, as
// a table with a row per line. It is read only; nothing is written back. The
// walker is dropfile_common.cpp's.
#include <cstring>

#include "session/dropfile/formats.h"
#include "session/od_control.h"

// Appends " " and at most n characters of part, as a name, to text (size
// bytes) when part is not empty.
static void dorinfo_append_name(char *text, size_t size, const char *part, size_t n)
{
    char tmp[DF_LINE_MAX + 2];
    df_first(tmp, sizeof tmp, part, n);
    toname(tmp);
    if (!tmp[0])
        return;
    size_t len = strlen(text);
    if (len + 1 < size) {
        text[len] = ' ';
        df_first(text + len + 1, size - len - 1, tmp, n);
    }
}

// Line 3: the sysop's last name, after the first name of line 2.
static void dorinfo_take_sysop_last(df_in *in)
{
    dorinfo_append_name(od_control.sysop_name, sizeof od_control.sysop_name, in->text, 19);
}

// Line 8: the caller's last name, after the first name of line 7.
static void dorinfo_take_user_last(df_in *in)
{
    dorinfo_append_name(od_control.user_name, sizeof od_control.user_name, in->text, 17);
}

// Line 10: the terminal; a line beginning with 0 has no ANSI, any other has.
static void dorinfo_take_ansi(df_in *in)
{
    od_control.user_ansi = in->text[0] == '0' ? 0 : 1;
}

static constexpr df_line dorinfo_lines[] = {
    DF_TEXT(1, od_control.system_name, 39, DF_R),
    DF_NAME(2, od_control.sysop_name, 19, DF_R),
    DF_SPECIAL(3, dorinfo_take_sysop_last, nullptr, DF_R),
    DF_SPECIAL(4, df_take_com_port, nullptr, DF_R),
    DF_SPECIAL(5, df_take_speed, nullptr, DF_R),
    DF_UNUSED(6),
    DF_NAME(7, od_control.user_name, 17, DF_R),
    DF_SPECIAL(8, dorinfo_take_user_last, nullptr, DF_R),
    DF_NAME(9, od_control.user_location, 25, DF_R),
    DF_SPECIAL(10, dorinfo_take_ansi, nullptr, DF_R),
    DF_NUM(11, od_control.user_security, 16, DF_R),
    DF_MINUTES(12, od_control.user_timelimit, DF_R),
};
static_assert(df_table_sound(dorinfo_lines), "DORINFOx.DEF's rows");
static const df_format dorinfo_format = DF_FORMAT(dorinfo_lines, 12);

int read_dorinfo(text_file *tf)
{
    int got = df_read_file(tf, &dorinfo_format, OD_INFO_DORINFO, 0);
    return got >= dorinfo_format.required ? 0 : -1;
}
