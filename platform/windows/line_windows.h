// What the Windows backends of the line share among themselves (and nothing
// above platform/windows/ includes): the serial line's room to write, for the
// handle output waits on (line_room_handle, in line_socket.cpp), and the test
// of whether a host's handle takes overlapped I/O.
#pragma once

#include "platform/os/os.h"

// What the serial line's output waits on for room: its pending write's
// event (or the timer that paces a port without overlapped I/O).
os_handle line_serial_room_fd(void);

// 1 when the handle h (a HANDLE or a SOCKET) was opened for overlapped I/O
// (line_serial.cpp);
// 0 when its I/O is synchronous whatever is asked (FILE_SYNCHRONOUS_IO_* in
// its mode: an overlapped call on it would block), or that cannot be told.
int line_handle_overlapped(intptr_t h);
