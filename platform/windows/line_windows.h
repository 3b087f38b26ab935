// What the Windows backends of the line share among themselves (and nothing
// above platform/windows/ includes): the serial line's room to write, for the
// handle output waits on (line_room_handle, in line_socket.cpp).
#pragma once

#include "platform/os/os.h"

// What the serial line's output waits on for room: its pending write's
// event (or the timer that paces a port without overlapped I/O).
os_handle line_serial_room_fd(void);
