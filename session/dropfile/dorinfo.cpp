// DORINFOx.DEF (format code 0): twelve lines, the BBS and sysop names, the
// port and speed, the caller's name, town, terminal, security and minutes.
// It is read only; nothing is written back.
#include <cstdio>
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

int read_dorinfo(text_file *tf)
{
    char line[DF_LINE_MAX + 2];
    df_begin();
    od_control.od_info_type = 0;
    for (int n = 1; n <= 12; n++) {
        if (!df_read(tf, line, DF_LINE_MAX)) {
            df_end(tf);
            return -1;
        }
        switch (n) {
        case 1:
            df_first(od_control.system_name, sizeof od_control.system_name, line, 39);
            break;
        case 2:
            df_first(od_control.sysop_name, sizeof od_control.sysop_name, line, 19);
            toname(od_control.sysop_name);
            break;
        case 3:
            dorinfo_append_name(od_control.sysop_name, sizeof od_control.sysop_name, line, 19);
            break;
        case 4:
            od_control.port = df_com_port(line);
            break;
        case 5:
            od_control.baud = od_control.port == -1 ? 0 : df_number(line);
            break;
        case 7:
            df_first(od_control.user_name, sizeof od_control.user_name, line, 17);
            toname(od_control.user_name);
            break;
        case 8:
            dorinfo_append_name(od_control.user_name, sizeof od_control.user_name, line, 17);
            break;
        case 9:
            df_first(od_control.user_location, sizeof od_control.user_location, line, 25);
            toname(od_control.user_location);
            break;
        case 10:
            od_control.user_ansi = line[0] == '0' ? 0 : 1;
            break;
        case 11:
            od_control.user_security = (uint16_t)df_number(line);
            break;
        case 12:
            od_control.user_timelimit = df_minutes(line, 1);
            break;
        default:   // line 6 is not used
            break;
        }
    }
    df_end(tf);
    return 0;
}
