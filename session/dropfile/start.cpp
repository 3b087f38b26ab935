// Session start after the configuration: the node number, the defaults set
// before the drop file, the local session, the drop file that discovery finds
// (discovery.cpp) read through its format's reader, EXITINFO.BBS beside it,
// and finish_init: platform defaults, the time cap, the line, the local
// screen, the status line and the guard.
#include "session/dropfile/start.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console/console.h"
#include "platform/console/console_server.h"
#include "platform/os/files.h"
#include "platform/kit/input.h"
#include "platform/line/line.h"
#include "platform/os/node_lock.h"
#include "platform/os/os.h"
#include "platform/kit/output.h"
#include "platform/term/emulator.h"
#include "platform/term/screen.h"
#include "platform/os/signals.h"
#include "platform/console/statusline.h"
#include "platform/line/sysop_note.h"
#include "session/config/config.h"
#include "session/dropfile/discovery.h"
#include "session/dropfile/exitinfo.h"
#include "session/dropfile/exitpath.h"
#include "session/dropfile/formats.h"
#include "session/log.h"
#include "session/session.h"
#include "session/supervise/kernel.h"

int32_t door_start;
char ipath[OD_PATH_SIZE];
char exitpath[OD_PATH_SIZE];
static od_flag start_no_exitinfo;  // the drop file's directory is too long for exitpath
char *storestr[25];
uint32_t _file_bps;
od_flag _preset = 1;
od_flag start_done;
int32_t option_node = -1;
od_flag start_node_given;

// Copies src into dst of size bytes, cutting it to fit.
static void start_copy(char *dst, size_t size, const char *src)
{
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// Writes a critical error of session start to the local console (standard
// error, since standard output may be the caller) and ends the process with
// errorlevel 0. Nothing is written back: the guard finds no finished start.
// explain, when given, adds after it what the sysop is to fix, where standard
// error is a log.
[[noreturn]] static void start_critical(const char *what, void (*explain)(void) = nullptr)
{
    fprintf(stderr, "Critical Error [Ostrel]: %s\n\n", what);
    fflush(stderr);
    if (explain && sysop_stderr_is_log())
        explain();
    start_done = 0;
    inited = 0;
    os_end_process(0);
}

// A signal cut the line's opening short (the BBS ends the door while it
// connects back): the session ends as it does for a signal that comes as the
// door starts, with no line to hang up. The write-back first; then SIGTERM,
// SIGINT or SIGQUIT ends the door by that signal, and SIGHUP is the caller
// gone, errorlevel 1.
[[noreturn]] static void start_end_by_signal(void)
{
    kernel_start_timers();
    phys_init();
    start_done = 1;
    int sig = signals_take_ending();
    if (sig != 0)
        session_end_by_signal(sig);
    signals_take();
    const end_row &gone = end_rows[END_CARRIER_LOST];
    od_exit(gone.errorlevel, gone.hangup);
    os_end_process(gone.errorlevel);  // od_exit returns only when the exit path already runs
}

// The node number from TASK: leading blanks, an optional sign, digits; the
// low 16 bits of the value (no digits give 0).
static uint16_t start_task_number(const char *text)
{
    while (*text == ' ' || *text == '\t')
        text++;
    int negative = 0;
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    uint32_t value = 0;
    while (*text >= '0' && *text <= '9')
        value = value * 10u + (uint32_t)(*text++ - '0');
    if (negative)
        value = 0u - value;
    return (uint16_t)value;
}

// The console directory, which holds the node locks, made as the console
// socket's is; 0, or -1 with *why (a whole sentence's end) when it cannot
// hold them.
static int start_lock_dir(char *dir, size_t size, char *why, size_t why_size)
{
    if (console_dir_path(dir, size) != 0) {
        snprintf(why, why_size, "the console directory's path is too long");
        return -1;
    }
    console_dir_state st = console_dir_check(dir, 1);
    if (st != CONSOLE_DIR_OK) {
        snprintf(why, why_size, "the console directory %s %s", dir, console_dir_problem(st));
        return -1;
    }
    return 0;
}

// -n auto or Node auto: the lowest node no running door holds, held for the
// session. No such node is a critical error, as a missing drop file is: a
// caller served as another's node would share its console and drop files.
static uint16_t start_auto_node(void)
{
    char dir[512], why[700], what[800];
    if (start_lock_dir(dir, sizeof dir, why, sizeof why) != 0) {
        snprintf(what, sizeof what, "Unable to choose a node: %s.", why);
        start_critical(what);
    }
    unsigned node = node_lock_claim(dir, NODE_AUTO_MAX);
    if (node == 0) {
        snprintf(what, sizeof what, "Unable to choose a node: nodes 1 to %d are all in use.", NODE_AUTO_MAX);
        start_critical(what);
    }
    return (uint16_t)node;
}

// Once the drop file is read, the node the session runs as (the one that
// names its console socket) holds its lock: the one chosen stays held, a
// node given or named by the drop file is taken unless a running door holds
// it, so that an automatic choice passes it over. A door given a node goes
// on without the lock as before; a local session given one takes none.
static void start_hold_node(void)
{
    unsigned node = console_node_option ? console_node_option : od_control.od_node;
    if (node == node_lock_held())
        return;
    node_lock_release();
    char dir[512], why[700];
    if (od_control.baud == 0 || node == 0 || start_lock_dir(dir, sizeof dir, why, sizeof why) != 0)
        return;
    node_lock_take(dir, node);
}

// A line of an explanation, as a note.
static void start_note_line(const char *line)
{
    sysop_note("%s.", line);
}

static void start_explain_none(void)
{
    discovery_explain_none(start_note_line);
}

static uint8_t start_index;  // the drop file's candidate index, for start_explain_unread

static void start_explain_unread(void)
{
    discovery_explain_unread(ipath, start_index, start_note_line);
}

int start_read_drop_file(uint8_t index)
{
    text_file tf;
    if (text_open(&tf, ipath) != 0)
        return -1;
    int rc;
    switch (index) {
    case DROP_OWN_DORINFO:
    case DROP_DORINFO1:
        rc = read_dorinfo(&tf);
        break;
    case DROP_CHAIN:
        rc = read_chain(&tf);
        break;
    case DROP_SFDOORS:
        rc = read_sfdoors(&tf);
        break;
    case DROP_DOORSYS:
        rc = read_doorsys(&tf);
        break;
    case DROP_CALLINFO:
        rc = read_callinfo(&tf);
        break;
    case DROP_DOOR32:
        rc = read_door32(&tf);
        break;
    default:
        rc = -1;
        break;
    }
    text_close(&tf);
    return rc;
}

// The local session: no drop file, no line, the sysop at the keyboard.
static void start_local_session(void)
{
    od_control.od_info_type = OD_INFO_LOCAL;
    od_control.baud = 0;
    od_control.user_ansi = 1;
    od_control.user_timelimit = 60;
    if (system_name_set)
        start_copy(od_control.user_location, sizeof od_control.user_location, forced_system_name);
    else if (od_control.system_name[0] != '\0')
        start_copy(od_control.user_location, sizeof od_control.user_location, od_control.system_name);
    else
        strcpy(od_control.user_location, "Unknown Location");
}

void session_start(void)
{
    start_done = 0;
    exitpath_reset();
    ipath[0] = '\0';
    exitpath[0] = '\0';
    start_no_exitinfo = 0;
    door_start = os_now();

    for (char *&kept : storestr) {
        free(kept);
        kept = (char *)calloc(1, 81);
        if (!kept)
            start_critical("Not enough memory.");
    }

    const char *task = getenv("TASK");
    start_node_given = option_node != -1 || task != nullptr;
    if (option_node == OPTION_NODE_AUTO) {
        od_control.od_node = start_auto_node();
        console_node_option = od_control.od_node;  // as -n N names the console socket
    } else if (option_node != -1)
        od_control.od_node = (uint16_t)option_node;
    else if (task)
        od_control.od_node = start_task_number(task);
    else if (_node_number != -1)
        od_control.od_node = (uint16_t)_node_number;
    else if (config_node_auto)
        od_control.od_node = start_auto_node();
    else if (od_control.od_node == 0)
        od_control.od_node = 1;

    static const uint8_t box[6] = {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9};
    memcpy(od_control.od_box_chars, box, sizeof box);

    if (od_control.od_info_type != OD_INFO_CUSTOM) {
        od_control.user_ansi = 0;
        od_control.user_avatar = 0;
        od_control.user_rip = 0;
        od_control.user_attribute = 6;
        od_control.user_screen_length = 23;
        od_control.od_page_pausing = 1;
        od_control.od_page_len = 15;
    } else {
        if (od_control.user_timelimit == 0)
            od_control.user_timelimit = 30;
        if (od_control.port == -1)
            od_control.baud = 0;
    }

    input_init(od_control.od_in_buf_size);

    od_control.user_wantchat = 0;
    od_control.od_user_keyboard_on = 1;
    od_control.sysop_next = 0;
    od_control.od_list_stop = 1;
    od_control.od_list_pause = 1;
    od_control.user_reasonforchat[0] = '\0';

    if (od_control.od_force_local) {
        start_local_session();
    } else if (od_control.od_info_type != OD_INFO_CUSTOM) {
        uint8_t index = discovery_find_drop_file(ipath, exitpath, &start_no_exitinfo);
        start_index = index;
        if (index == DROP_NONE)
            start_critical("Unable to read door information (drop) file.", start_explain_none);
        if (start_read_drop_file(index) != 0)
            start_critical("Unable to read door information (drop) file.", start_explain_unread);
        // What write-backs of doors killed mid-way left beside the files.
        files_remove_stale(ipath);
        if (start_no_exitinfo) {
            od_control.od_extended_info = 0;
            od_control.od_ra_info = 0;
        } else {
            files_remove_stale(makepath(exitpath, "EXITINFO.BBS"));
            read_exitinfo_file(exitpath);
        }
    }
    start_hold_node();
    finish_init();
}

// Puts a colour field's default in when it holds 0.
static void start_colour(int8_t *field, int value)
{
    if (*field == 0)
        *field = (int8_t)value;
}

void finish_init(void)
{
    start_colour(&od_control.od_chat_colour1, 0x0C);
    start_colour(&od_control.od_chat_colour2, 0x0F);
    start_colour(&od_control.od_list_title_col, 0x0F);
    start_colour(&od_control.od_list_name_col, 0x0E);
    start_colour(&od_control.od_list_size_col, 0x0D);
    start_colour(&od_control.od_list_comment_col, 0x03);
    start_colour(&od_control.od_list_offline_col, 0x0C);
    start_colour(&od_control.od_continue_col, 0x0F);
    start_colour(&od_control.od_menu_title_col, 0x74);
    start_colour(&od_control.od_menu_border_col, 0x70);
    start_colour(&od_control.od_menu_text_col, 0x70);
    start_colour(&od_control.od_menu_key_col, 0x7F);
    start_colour(&od_control.od_menu_highlight_col, 0x07);
    start_colour(&od_control.od_menu_highkey_col, 0x0F);
    od_control.od_colour_char = 0x40;
    od_control.od_colour_delimiter = 0x60;
    od_control.od_okaytopage = 2;
    od_control.od_pagestartmin = 1440;
    od_control.od_pageendmin = 1440;
    od_control.od_inactivity = 200;
    od_control.od_inactive_warning = 10;
    od_control.od_cur_attrib = -1;
    od_control.od_clear_on_exit = 1;
    od_control.od_no_ra_codes = 1;

    od_control.od_hanging_up = "Terminating Call";
    od_control.od_inactivity_warning =
        "\n\rWARNING: Inactivity timeout in 5 seconds, press a key now to remain online.\n\r\n\r";
    od_control.od_inactivity_timeout =
        "\n\rMaximum user inactivity time has elapsed, please call again.\n\r\n\r";
    od_control.od_time_warning =
        "\n\rWARNING: You only have %d minute(s) remaining for this session.\n\r\n\r";
    od_control.od_no_time = "\n\rSorry, you have used up your time for this session.\n\r\n\r";

    kernel_apply_cap();

    if (od_control.sysop_name[0] == '\0')
        strcpy(od_control.sysop_name, "Sysop");
    if (od_control.od_force_local && od_control.user_name[0] == '\0')
        start_copy(od_control.user_name, sizeof od_control.user_name,
                   sysop_name_set ? forced_sysop_name : od_control.sysop_name);

    _file_bps = od_control.baud;
    if (_forced_bps != 1 && od_control.baud != 0)
        od_control.baud = _forced_bps;
    if (_forced_port != 0xFF)
        od_control.port = (int8_t)_forced_port;
    // From here on the line and the console change the terminal: a signal is
    // recorded rather than ending the process with the terminal left raw.
    signals_install();
    int line_rc = _com_ini();
    if (line_rc != LINE_OK && signals_pending())
        start_end_by_signal();
    if (line_rc != LINE_OK)
        start_critical(line_error_text(line_rc));

    kernel_start_timers();

    od_control.od_status_on = 1;
    phys_init();
    phys_window(1, 1, 80, 23);
    console_open();

    pdef_standard(20);
    od_set_statusline(0);

    if (_preset) {
        atexit(_preexit);
        _preset = 0;
    }
    // The session is whole from here: an ending signal that came during
    // session start (held from the first instruction of main until the
    // handlers were in) takes the exit path as it does at the menu, the
    // write-back first, then the end by the signal. A hang-up waits for the
    // first pass, which finds no carrier.
    log_session_begin();
    start_done = 1;
    int sig = signals_take_ending();
    if (sig != 0)
        session_end_by_signal(sig);

    if (od_control.user_rip)
        od_clr_scr();
}
