// The board list scan as a search runs it, for bench/scan.sh: a remote ANSI
// session on standard input and output with the real supervision pass, the
// list opened shared by file_open and scanned by search_scan, every hit going
// through display_results and od_printf to the caller's line; or the whole
// list as display_all shows it. Also writes the generated list the script
// times it on.
//
// Started by bench_door (BENCH_CALLER in the environment), standard input is
// the caller's side, which answers the page prompt and the key wait; started
// otherwise, the caller's side sends nothing and the scan answers its first
// page prompt with Nonstop itself. The whole list may go to a socket the BBS
// hands on (--socket FD, telnet unless --raw) and as UTF-8 (--charset=utf8).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "door/ostrel.h"
#include "platform/kit/input.h"
#include "platform/line/line.h"
#include "session/config/config.h"
#include "session/session.h"
#include "session/supervise/kernel.h"

// Writes lines board lines: a name in columns 1-39 that holds "BBS" and a
// number in column 40, CR LF after each.
static int bench_generate(const char *path, long lines)
{
    static const char *words[] = {"Prairie", "Wind",     "House",    "Byte",    "Tower", "River",
                                  "Valley",  "Online",   "Exchange", "Station", "Node",  "Hub",
                                  "Corner",  "Crossing", "Data",     "Post",    "Relay", "Signal"};
    FILE *f = fopen(path, "wb");
    if (!f)
        return 1;
    unsigned seed = 1;
    for (long i = 0; i < lines; ++i) {
        seed = seed * 1103515245u + 12345u;
        const char *a = words[(seed >> 8) % 18], *b = words[(seed >> 16) % 18];
        char name[64];
        snprintf(name, sizeof name, "%s %s %06ld BBS", a, b, i % 1000000);
        fprintf(f, "%-39s%03u-555-%04ld  14400\r\n", name, 200 + (seed >> 4) % 800, i % 10000);
    }
    return fclose(f) != 0;
}

// A remote session on standard input and output, as session start leaves one.
// Unless the driver is the caller, the caller's side is a pipe that stays
// open and sends nothing, so the line keeps its carrier.
static int bench_session(bool driven)
{
    int quiet[2];
    if (!driven && (pipe(quiet) != 0 || dup2(quiet[0], 0) < 0))
        return 1;
    od_control.baud = 38400;
    od_control.user_ansi = 1;
    od_control.user_timelimit = 600;
    od_control.od_cur_attrib = -1;
    od_control.od_colour_delimiter = '`';
    od_control.od_colour_char = '@';
    od_control.od_user_keyboard_on = TRUE;  // the caller's keys are taken
    inited = 1;
    config_fill_tables();
    // The set given, as a sysop may: the caller's side asks nothing of the
    // terminal, and the scan's time is the scan's alone.
    line_option_charset = LINE_CHARSET_CP437;
    if (_com_ini() != LINE_OK)
        return 1;
    input_init(0);
    kernel_apply_cap();
    kernel_start_timers();
    return 0;
}

static double bench_now_ms(void)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

int main(int argc, char *argv[])
{
    if (argc == 4 && strcmp(argv[1], "gen") == 0)
        return bench_generate(argv[3], atol(argv[2]));
    bool scan = argc == 4 && (strcmp(argv[1], "scan") == 0 || strcmp(argv[1], "nonstop") == 0);
    bool list = argc >= 3 && strcmp(argv[1], "list") == 0;
    // The line's options after list DIR, as the door's command line gives them.
    for (int i = 3; list && i < argc; i++) {
        if (strcmp(argv[i], "--socket") == 0 && i + 1 < argc)
            line_option_socket = atoi(argv[++i]);
        else if (strcmp(argv[i], "--raw") == 0)
            line_option_telnet = LINE_TELNET_OFF;
        else if (strcmp(argv[i], "--charset=utf8") == 0)
            line_option_charset = LINE_CHARSET_UTF8;
        else
            list = false;
    }
    if (!scan && !list) {
        fprintf(stderr,
                "usage: bench_scan gen LINES FILE | scan|nonstop TEXT FILE |"
                " list DIR [--socket FD] [--raw] [--charset=utf8]\n");
        return 2;
    }
    bool driven = getenv("BENCH_CALLER") != nullptr;
    if (bench_session(driven) != 0) {
        fprintf(stderr, "bench_scan: no line on standard output\n");
        return 1;
    }
    if (scan && !driven)
        add_to_buffer('N', 0);  // the answer to the first page prompt
    double start = bench_now_ms();
    od_flag matches = FALSE;
    if (list) {
        // The whole list of DIR/REGLIST.TXT, as the menu's fourth item.
        if (chdir(argv[2]) != 0)
            return 1;
        display_all();
        matches = TRUE;
    } else {
        display_results("");
        list_file *lf = file_open(argv[3], "r");
        search_scan(lf, SEARCH_NAME, argv[2], &matches);
        file_close(lf);
    }
    line_flush();
    double took = bench_now_ms() - start;
    fprintf(stderr, "%s %.1f ms, %s\n", argv[1], took, matches ? "hits" : "no hits");
    _com_close();
    return 0;
}
