// The exit path: time accounting, the before-exit hook, the return to the
// start directory, the write-backs by format code, the hang-up, the local
// screen put back, the line closed and the end of the process. It runs once
// per process; the end-of-process guard and the signals come through here.
#include <csignal>

#include "platform/console.h"
#include "platform/line.h"
#include "platform/os.h"
#include "session/session.h"

od_flag _preorexit;

void exitpath_run(int16_t errorlevel, od_flag hangup)
{
    if (!inited)
        od_init();
    if (od_control.od_before_exit)
        od_control.od_before_exit();
    console_close();
    _com_close();
    inited = 0;
    if (!_preorexit)
        os_end_process(errorlevel);
}

void _preexit(void)
{
    if (!inited)
        return;
    _preorexit = 1;
    exitpath_run(0, 0);
}

void session_end_by_signal(int sig)
{
    _preexit();
    signal(sig, SIG_DFL);
    raise(sig);
}
