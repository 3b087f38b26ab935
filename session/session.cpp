// The two calls that frame a session: od_init hands control between the word
// tables, the configuration reader and session start (dropfile/start.cpp);
// od_exit runs the exit path (dropfile/exitpath.cpp) once and ends the
// process. The steps themselves live with session start and the exit path.
#include "session/session.h"

#include "session/config/config.h"
#include "session/dropfile/exitpath.h"
#include "session/dropfile/start.h"

od_flag inited;
od_flag _is_callback;
od_flag _called_from_config;

void od_init(void)
{
    if (_is_callback)
        return;
    if (!_called_from_config) {
        if (inited)
            return;
        inited = 1;
        config_fill_tables();
        if (od_control.baud != 0)
            _forced_bps = od_control.baud;
        if (od_control.port != 0)
            _forced_port = (uint8_t)od_control.port;
        if (od_control.od_config_file) {
            // The reader calls od_init back with _called_from_config set, which
            // runs the rest of session start, then applies its deferred values.
            od_control.od_config_file();
            return;
        }
    }
    session_start();
}

void od_exit(int16_t errorlevel, od_flag hangup)
{
    exitpath_run(errorlevel, hangup);
}
