// CHAIN.TXT (format code 3): thirty lines from the user number to the
// password, read into od_control and written back with the caller's changed
// values; the lines the door has no field for, and any lines after line 30,
// go back as they were read.
#include <cstdio>
#include <cstring>

#include "session/dropfile/formats.h"
#include "session/od_control.h"

#define CHAIN_LINES 30

static const uint8_t chain_kept[] = {5, 7, 17, 18, 19, 22, 24, 25, 26, 27, 28, 29, 30};
static int16_t is_sysop;   // line 12, held only to be written back
static int16_t is_cosys;   // line 13, likewise

// The most characters a line gives: the fields read straight into their
// buffers have their own limits.
static int chain_limit(int line)
{
    switch (line) {
    case 2:
    case 3:
        return 34;
    case 4:
        return 11;
    case 23:
        return 14;
    default:
        return DF_LINE_MAX;
    }
}

static void chain_take(int line, char *s)
{
    switch (line) {
    case 1:
        od_control.user_num = (uint16_t)df_number(s);
        break;
    case 2:
        df_first(od_control.user_handle, sizeof od_control.user_handle, s, 34);
        toname(od_control.user_handle);
        break;
    case 3:
        df_first(od_control.user_name, sizeof od_control.user_name, s, 34);
        toname(od_control.user_name);
        break;
    case 4:
        df_first(od_control.user_callsign, sizeof od_control.user_callsign, s, 11);
        toname(od_control.user_callsign);
        break;
    case 6:
        od_control.user_sex = (int8_t)s[0];
        break;
    case 8:
        df_first(od_control.user_lastdate, sizeof od_control.user_lastdate, s, 8);
        break;
    case 9:
        od_control.user_screenwidth = (uint8_t)df_number(s);
        break;
    case 10:
        od_control.user_screen_length = (uint16_t)df_number(s);
        break;
    case 11:
        od_control.user_security = (uint16_t)df_number(s);
        break;
    case 12:
        is_sysop = (int16_t)(uint16_t)df_number(s);
        break;
    case 13:
        is_cosys = (int16_t)(uint16_t)df_number(s);
        break;
    case 14:
        od_control.user_ansi = (int8_t)(uint8_t)df_number(s);
        break;
    case 16:
        // Seconds, at 32 bits: 36000 are 600 minutes.
        od_control.user_timelimit = df_minutes(s, 60);
        break;
    case 20:
        od_control.baud = df_number(s);   // "KB", a local session, gives 0
        break;
    case 21:
        od_control.port = (int8_t)(uint8_t)(df_number(s) - 1);
        break;
    case 23:
        df_first(od_control.user_password, sizeof od_control.user_password, s, 14);
        toname(od_control.user_password);
        break;
    default:   // line 15 is not used
        break;
    }
}

int read_chain(text_file *tf)
{
    char line[DF_LINE_MAX + 2];
    df_begin();
    od_control.od_info_type = 3;
    is_sysop = is_cosys = 0;
    for (int n = 1; n <= CHAIN_LINES; n++) {
        int slot = df_slot_of(chain_kept, sizeof chain_kept, n);
        int ok = slot >= 0 ? df_keep(tf, slot) : df_read(tf, line, chain_limit(n));
        if (!ok) {
            df_end(tf);
            return -1;
        }
        if (slot < 0)
            chain_take(n, line);
    }
    df_keep_rest(tf, DF_LIST_TAIL);
    df_end(tf);
    return 0;
}

void chain_build(df_out *o)
{
    for (int n = 1; n <= CHAIN_LINES; n++) {
        int slot = df_slot_of(chain_kept, sizeof chain_kept, n);
        if (slot >= 0) {
            df_put(o, df_kept(slot));
            continue;
        }
        switch (n) {
        case 1:
            df_printf(o, "%d\n", (int16_t)od_control.user_num);
            break;
        case 2:
            df_put_field(o, od_control.user_handle);
            break;
        case 3:
            df_put_field(o, od_control.user_name);
            break;
        case 4:
            df_put_field(o, od_control.user_callsign);
            break;
        case 6:
            // An empty line 6 stays one empty line; a line end or a Ctrl-Z
            // (from an EXITINFO.BBS record) is never written as the sex.
            if (od_control.user_sex && od_control.user_sex != '\n' && od_control.user_sex != '\r' &&
                od_control.user_sex != DF_CTRL_Z)
                df_printf(o, "%c\n", od_control.user_sex);
            else
                df_put(o, "\n");
            break;
        case 8:
            df_put_field(o, od_control.user_lastdate);
            break;
        case 9:
            df_printf(o, "%d\n", od_control.user_screenwidth);
            break;
        case 10:
            df_printf(o, "%d\n", (int16_t)od_control.user_screen_length);
            break;
        case 11:
            df_printf(o, "%d\n", (int16_t)od_control.user_security);
            break;
        case 12:
            df_printf(o, "%d\n", is_sysop);
            break;
        case 13:
            df_printf(o, "%d\n", is_cosys);
            break;
        case 14:
            df_printf(o, "%d\n", od_control.user_ansi);
            break;
        case 15:
            df_put(o, od_control.baud == 0 ? "0\n" : "1\n");
            break;
        case 16:
            df_printf(o, "    %ld.00\n", (long)od_control.user_timelimit * 60L);
            break;
        case 20:
            if (od_control.baud == 0)
                df_put(o, "KB\n");
            else
                df_printf(o, "%lu\n", (unsigned long)od_control.baud);
            break;
        case 21:
            df_printf(o, "%d\n", (int16_t)(od_control.port + 1));
            break;
        case 23:
            df_put_field(o, od_control.user_password);
            break;
        }
    }
    df_put_list(o, DF_LIST_TAIL);
}

int write_chain(const char *path)
{
    df_out o;
    df_out_begin(&o);
    chain_build(&o);
    return df_out_finish(&o, path);
}
