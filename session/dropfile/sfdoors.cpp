// SFDOORS.DAT (format code 4): thirty-two lines and an optional
// thirty-third, read into od_control and written back with the caller's
// changed values; kept lines and any lines after line 33 go back as read.
// Line 15 gives the login time in seconds since midnight.
#include <cstdio>
#include <cstring>

#include "session/dropfile/formats.h"
#include "session/od_control.h"

#define SFDOORS_REQUIRED 32
#define SFDOORS_LINES 33

static const uint8_t sfdoors_kept[] = {4, 8, 9, 14, 15, 16, 18, 19, 20, 25, 26, 27, 33};
static int sfdoors_has_33;   // the file had line 33

// "HH:MM" from seconds since midnight; a number outside the day leaves
// user_logintime as it was.
static void sfdoors_logintime(const char *s)
{
    int32_t secs = (int32_t)df_number(s);
    if (secs < 0 || secs >= 24 * 60 * 60)
        return;
    snprintf(od_control.user_logintime, sizeof od_control.user_logintime, "%02d:%02d",
             (int)(secs / 3600), (int)(secs / 60 % 60));
}

static void sfdoors_take(int line, char *s)
{
    switch (line) {
    case 1:
        od_control.user_num = (uint16_t)df_number(s);
        break;
    case 2:
        df_first(od_control.user_name, sizeof od_control.user_name, s, 35);
        toname(od_control.user_name);
        break;
    case 3:
        df_first(od_control.user_password, sizeof od_control.user_password, s, 15);
        toname(od_control.user_password);
        break;
    case 5:
        od_control.baud = df_number(s);
        break;
    case 6:
        od_control.port = (int8_t)(uint8_t)(df_number(s) - 1);
        break;
    case 7:
        od_control.user_timelimit = df_minutes(s, 1);
        break;
    case 10:
        od_control.user_ansi = df_flag_t(s);
        break;
    case 11:
        od_control.user_security = (uint16_t)df_number(s);
        break;
    case 12:
        od_control.user_uploads = df_number(s);
        break;
    case 13:
        od_control.user_downloads = df_number(s);
        break;
    case 17:
        od_control.sysop_next = df_flag_t(s);
        break;
    case 21:
        od_control.user_error_free = df_flag_t(s);
        break;
    case 22:
        od_control.user_msg_area = (uint16_t)df_number(s);
        break;
    case 23:
        od_control.user_file_area = (uint16_t)df_number(s);
        break;
    case 24:
        od_control.od_node = (uint16_t)df_number(s);
        break;
    case 28:
        od_control.user_todayk = df_number(s);
        break;
    case 29:
        od_control.user_upk = df_number(s);
        break;
    case 30:
        od_control.user_downk = df_number(s);
        break;
    case 31:
        df_first(od_control.user_homephone, sizeof od_control.user_homephone, s, 12);
        toname(od_control.user_homephone);
        break;
    case 32:
        df_first(od_control.user_location, sizeof od_control.user_location, s, 25);
        toname(od_control.user_location);
        break;
    }
}

int read_sfdoors(text_file *tf)
{
    char line[DF_LINE_MAX + 2];
    df_begin();
    od_control.od_info_type = 4;
    sfdoors_has_33 = 0;
    for (int n = 1; n <= SFDOORS_LINES; n++) {
        int slot = df_slot_of(sfdoors_kept, sizeof sfdoors_kept, n);
        int ok = slot >= 0 ? df_keep(tf, slot) : df_read(tf, line, DF_LINE_MAX);
        if (!ok) {
            df_end(tf);
            return n > SFDOORS_REQUIRED ? 0 : -1;
        }
        if (n == 15)
            sfdoors_logintime(df_kept(slot));
        if (slot < 0)
            sfdoors_take(n, line);
    }
    sfdoors_has_33 = 1;
    df_keep_rest(tf, DF_LIST_TAIL);
    df_end(tf);
    return 0;
}

void sfdoors_build(df_out *o)
{
    int last = sfdoors_has_33 ? SFDOORS_LINES : SFDOORS_REQUIRED;
    for (int n = 1; n <= last; n++) {
        int slot = df_slot_of(sfdoors_kept, sizeof sfdoors_kept, n);
        if (slot >= 0) {
            df_put(o, df_kept(slot));
            continue;
        }
        switch (n) {
        case 1:
            df_printf(o, "%u\n", od_control.user_num);
            break;
        case 2:
            df_put_field(o, od_control.user_name);
            break;
        case 3:
            df_put_field(o, od_control.user_password);
            break;
        case 5:
            df_printf(o, "%lu\n", (unsigned long)od_control.baud);
            break;
        case 6:
            df_printf(o, "%d\n", (int16_t)(od_control.port + 1));
            break;
        case 7:
            df_printf(o, "%d\n", od_control.user_timelimit);
            break;
        case 10:
            df_put(o, od_control.user_ansi ? "TRUE\n" : "FALSE\n");
            break;
        case 11:
            df_printf(o, "%u\n", od_control.user_security);
            break;
        case 12:
            df_printf(o, "%lu\n", (unsigned long)od_control.user_uploads);
            break;
        case 13:
            df_printf(o, "%lu\n", (unsigned long)od_control.user_downloads);
            break;
        case 17:
            df_put(o, od_control.sysop_next ? "TRUE\n" : "FALSE\n");
            break;
        case 21:
            df_put(o, od_control.user_error_free ? "TRUE\n" : "FALSE\n");
            break;
        case 22:
            df_printf(o, "%u\n", od_control.user_msg_area);
            break;
        case 23:
            df_printf(o, "%u\n", od_control.user_file_area);
            break;
        case 24:
            df_printf(o, "%u\n", od_control.od_node);
            break;
        case 28:
            df_printf(o, "%lu\n", (unsigned long)od_control.user_todayk);
            break;
        case 29:
            df_printf(o, "%lu\n", (unsigned long)od_control.user_upk);
            break;
        case 30:
            df_printf(o, "%lu\n", (unsigned long)od_control.user_downk);
            break;
        case 31:
            df_put_field(o, od_control.user_homephone);
            break;
        case 32:
            df_put_field(o, od_control.user_location);
            break;
        }
    }
    if (sfdoors_has_33)
        df_put_list(o, DF_LIST_TAIL);
}

int write_sfdoors(const char *path)
{
    df_out o;
    df_out_begin(&o);
    sfdoors_build(&o);
    return df_out_finish(&o, path);
}
