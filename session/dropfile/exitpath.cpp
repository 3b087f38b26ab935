// The exit path: time accounting, the before-exit hook, the "Terminating Call"
// box, the return to the start directory, the write-backs by format code, the
// hang-up, the local screen put back, the line closed and the end of the
// process. It runs once per session whatever arrives while it runs; the
// end-of-process guard (_preexit) and SIGTERM, SIGINT and SIGQUIT come here.
// The ends of a session, the table the supervision ends it by, are here too.
#include "session/dropfile/exitpath.h"

#include <cstdlib>
#include <cstring>

#include "platform/console/console.h"
#include "platform/os/files.h"
#include "platform/line/line.h"
#include "platform/os/os.h"
#include "platform/term/screen.h"
#include "platform/os/signals.h"
#include "session/config/config.h"
#include "session/dropfile/exitinfo.h"
#include "session/dropfile/formats.h"
#include "session/dropfile/start.h"
#include "session/log.h"
#include "session/session.h"
#include "session/supervise/kernel.h"

constexpr end_row end_rows[END_REASON_COUNT] = {
    // END_NONE is the guard's and an ending signal's run: its errorlevel ends
    // no process (the process goes on ending as it was, or by the signal).
    {END_NONE, nullptr, 0, 0, "process end"},
    {END_CARRIER_LOST, nullptr, 0, 1, "carrier lost"},
    {END_SYSOP_HANGUP, nullptr, 1, 2, "sysop hang-up"},
    {END_TIME_USED, &od_control_t::od_no_time, 0, 3, "time used up"},
    {END_INACTIVITY, &od_control_t::od_inactivity_timeout, 1, 4, "inactivity"},
    {END_DROP_TO_BBS, nullptr, 0, 5, "sent back to the BBS"},
};

// 1 when every row stands at the index of its reason.
static constexpr bool exit_rows_in_order(void)
{
    for (int i = 0; i < END_REASON_COUNT; i++)
        if (end_rows[i].reason != i)
            return false;
    return true;
}
static_assert(exit_rows_in_order(), "end_rows by end_reason");

od_flag _preorexit;
static od_flag exit_running;  // the exit path is under way
static int exit_signal;       // the ending signal the exit path runs for, 0 none

void exitpath_reset(void)
{
    exit_running = 0;
    _preorexit = 0;
    exit_signal = 0;
}

// The sysop's log's line for this end: the supervision's reason, the
// signal's name, or the door's own (which the door names itself). The
// guard's run gives the BBS an errorlevel of someone else's, so none is named.
static void exit_log(int16_t errorlevel)
{
    int32_t spent = os_now() - door_start;
    if (exit_signal != 0) {
        const char *name = signals_name(exit_signal) ? signals_name(exit_signal) : "a signal";
        log_session_end(name, -1, spent);
        return;
    }
    if (_exitreason > END_NONE && _exitreason < END_REASON_COUNT) {
        log_session_end(end_rows[_exitreason].logged, errorlevel, spent);
        return;
    }
    log_session_end(end_rows[END_NONE].logged, _preorexit ? -1 : errorlevel, spent);
}

// Settles the caller's time: the cap's deduction back, then the minutes taken
// off during the session less the whole minutes spent, into user_time_used,
// which stays within 0 and 65535 whatever the sysop gave or took.
static void exit_settle_time(void)
{
    int32_t limit = (int32_t)od_control.user_timelimit + od_control.od_maxtime_deduction;
    if (limit > INT16_MAX)
        limit = INT16_MAX;
    if (limit < INT16_MIN)
        limit = INT16_MIN;
    od_control.user_timelimit = (int16_t)limit;

    int64_t spent = (int64_t)os_now() - door_start;
    int64_t elapsed = spent > 0 ? spent / 60 : 0;
    int64_t used = (int64_t)od_control.user_time_used + start_remaining - od_control.user_timelimit - elapsed;
    if (used < 0)
        used = 0;
    if (used > 65535)
        used = 65535;
    od_control.user_time_used = (uint16_t)used;
}

// Draws the hang-up box with od_hanging_up centred on rows 10 to 14; returns
// its handle, or null when none was drawn.
static void *exit_hangup_box(void)
{
    const char *text = od_control.od_hanging_up;
    size_t len = strlen(text);
    if (len + 4 > 80)
        return nullptr;
    int w = (int)len + 4;
    int left = 40 - w / 2;
    void *win = phys_createwin(left, 10, left + w - 1, 14, 0x19, nullptr);
    if (win) {
        // The text in the box's own colour, whatever the door last used.
        uint8_t was = phys_screen.attr;
        phys_gotoxy(left + 2, 12);
        phys_setattrib(0x19);
        phys_cputs(text);
        phys_setattrib(was);
        restore_cursor();
        console_refresh();
    }
    return win;
}

// Writes the text drop file back to ipath by format code; EXITINFO.BBS first
// when a record of it was read.
static void exit_write_back(void)
{
    if (od_control.od_extended_info)
        write_exitinfo_file(exitpath);
    if (ipath[0] == '\0')
        return;
    switch (od_control.od_info_type) {
    case OD_INFO_CHAIN:
        write_chain(ipath);
        break;
    case OD_INFO_SFDOORS:
        write_sfdoors(ipath);
        break;
    case OD_INFO_DOORSYS_PART:
    case OD_INFO_DOORSYS_FULL:
    case OD_INFO_DOORSYS_SHORT:
        write_doorsys(ipath);
        break;
    case OD_INFO_DOOR32:
        write_door32(ipath);
        break;
    default:
        break;
    }
}

// Lowers DTR until the modem drops the carrier, five to six seconds at most,
// after the output has drained. A signal recorded before it is taken first (a
// hang-up marks the line lost, so there is nothing to wait for; an ending
// signal has nothing left to do, the exit path already runs), and the signals
// are held off during the waits: a recorded one would cut every sleep short
// and turn the waits into a busy loop.
static void exit_hang_up(void)
{
    while (signals_take() != 0) {
    }
    signals_hold_for_wait();
    _waitdrain(192);
    _com_dtr(0);
    int32_t t = os_now();
    while (_com_carrier() && os_now() <= t + 5)
        os_sleep_ms(100);
    _com_dtr(1);
    signals_let_go();
}

void exitpath_run(int16_t errorlevel, od_flag hangup)
{
    if (exit_running)
        return;
    if (!inited)
        od_init();
    exit_running = 1;
    // The end is under way and nothing is served any more: a caller who has
    // stopped reading is not waited for, so that the write-back and the
    // errorlevel come at once.
    line_session_ending();

    exit_settle_time();
    exit_log(errorlevel);
    od_control.baud = _file_bps;
    if (od_control.od_before_exit)
        od_control.od_before_exit();

    void *box = nullptr;
    if (hangup && od_control.od_hanging_up)
        box = exit_hangup_box();

    if (_final_dir) {
        char dir[256];
        strncpy(dir, _final_dir, sizeof dir - 1);
        dir[sizeof dir - 1] = '\0';  // already a Linux path (getcwd): no DOS conversion
        if (dir[0] && files_change_dir(dir) != 0) {
            // Not reported: ipath and exitpath are absolute, so the write-back
            // still reaches the BBS's directory.
        }
        free(_final_dir);
        _final_dir = nullptr;
    }

    exit_write_back();

    dropfile_forget();
    for (char *&kept : storestr) {
        free(kept);
        kept = nullptr;
    }

    if (od_control.baud != 0 && hangup)
        exit_hang_up();
    if (box)
        phys_delwin(box);

    phys_window(1, 1, 80, 25);
    phys_setattrib(7);
    if (od_control.od_clear_on_exit)
        phys_clrscr();
    else
        phys_gotoxy(1, 1);
    console_close();

    line_flush();
    _com_close();
    inited = 0;
    start_done = 0;
    exit_running = 0;
    if (!_preorexit)
        os_end_process(errorlevel);
}

// The exit path for an end that is not the door's or the supervision's (the
// guard, an ending signal): it does not end the process itself.
static void exit_from_guard(void)
{
    const end_row &end = end_rows[END_NONE];
    _preorexit = 1;
    exitpath_run(end.errorlevel, end.hangup);
}

void _preexit(void)
{
    // Only a session whose start has finished and whose exit path has not run.
    if (!inited || !start_done || exit_running)
        return;
    exit_from_guard();
}

void session_end_by_signal(int sig)
{
    if (exit_running)
        return;
    if (inited && start_done) {
        exit_signal = sig;
        exit_from_guard();
    } else if (inited) {
        // Session start was under way: nothing is written back, but the
        // terminal and the line are put back as they were.
        line_session_ending();
        console_close();
        _com_close();
    }
    // End by the signal itself, so that the BBS sees how the door ended.
    signals_end_by(sig);
}
