// CALLINFO.BBS (format code 5): thirty-one lines with the caller's name,
// town, security, minutes, terminal, password, phone, screen length, port and
// speed. It is read only; nothing is written back.
#include <cstdio>
#include <cstring>

#include "session/dropfile/formats.h"
#include "session/od_control.h"

#define CALLINFO_LINES 31

int read_callinfo(text_file *tf)
{
    char line[DF_LINE_MAX + 2];
    df_begin();
    od_control.od_info_type = 5;
    for (int n = 1; n <= CALLINFO_LINES; n++) {
        if (!df_read(tf, line, DF_LINE_MAX)) {
            df_end(tf);
            return -1;
        }
        switch (n) {
        case 1:
            df_first(od_control.user_name, sizeof od_control.user_name, line, 35);
            toname(od_control.user_name);
            break;
        case 3:
            df_first(od_control.user_location, sizeof od_control.user_location, line, 25);
            toname(od_control.user_location);
            break;
        case 4:
            od_control.user_security = (uint16_t)df_number(line);
            break;
        case 5:
            od_control.user_timelimit = df_minutes(line, 1);
            break;
        case 6:
            od_control.user_ansi = line[0] == 'M' ? 0 : 1;
            break;
        case 7:
            df_first(od_control.user_password, sizeof od_control.user_password, line, 15);
            toname(od_control.user_password);
            break;
        case 17:
            df_first(od_control.user_homephone, sizeof od_control.user_homephone, line, 12);
            toname(od_control.user_homephone);
            break;
        case 23:
            od_control.user_screen_length = (uint16_t)df_number(line);
            break;
        case 29:
            // "COM2" or a bare COM number ("1"); no port is a local session.
            od_control.port = df_com_port(line);
            break;
        case 31:
            od_control.baud = od_control.port == -1 ? 0 : df_number(line);
            break;
        default:   // lines not used
            break;
        }
    }
    df_end(tf);
    return 0;
}
