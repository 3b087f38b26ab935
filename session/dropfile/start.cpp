// Session start after the configuration: the node number, the defaults set
// before the drop file, the local session, the search for the drop file and
// its reading (the readers are in formats.cpp and exitinfo.cpp), and
// finish_init: platform defaults, the time cap, the line, the local screen,
// the status line and the registration of the end-of-process guard.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/input.h"
#include "platform/line.h"
#include "platform/os.h"
#include "platform/screen.h"
#include "session/session.h"

od_flag _is_callback;
od_flag _called_from_config;
int32_t door_start;
char ipath[120];
char exitpath[120];
char *storestr[25];
uint32_t _file_bps;
od_flag _preset = 1;

void session_start(void)
{
    door_start = os_now();
    od_control.od_info_type = 100;
    od_control.baud = 0;
    od_control.user_ansi = 1;
    od_control.user_timelimit = 60;
    input_init(od_control.od_in_buf_size);
    finish_init();
}

void finish_init(void)
{
    if (od_control.sysop_name[0] == '\0')
        strcpy(od_control.sysop_name, "Sysop");
    _file_bps = od_control.baud;
    _com_ini();
    phys_init();
    console_open();
    if (_preset) {
        atexit(_preexit);
        _preset = 0;
    }
}
