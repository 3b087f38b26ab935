// The line over standard input and output has no Windows twin: a Windows
// host hands its caller on as a socket (DOOR32.SYS line 2, -s HANDLE) or a
// COM port, and a local session opens no line. Where it is chosen all the
// same (no socket named and OSTREL_LINE unset or "stdio"), the open says so
// as its critical error, and the backend is one that has no caller.
#include "platform/line/line.h"

int line_stdio_open(void)
{
    line_socket_set_error(
        "The line over standard input and output is not available on Windows: "
        "DOOR32.SYS line 2 (or -s HANDLE) names the caller's socket, or --connect HOST:PORT.");
    return LINE_NO_SOCKET;
}

static int stdio_write(const void *buf, size_t n)
{
    return -1;
}

static int stdio_read(void *buf, size_t n)
{
    return -1;
}

static os_handle stdio_poll_fd(void)
{
    return OS_NO_HANDLE;
}

static int stdio_carrier(void)
{
    return 0;
}

static void stdio_dtr(int on)
{
}

static void stdio_drain(uint32_t max_ticks)
{
}

static void stdio_close(void)
{
}

const line_backend line_stdio = {
    "stdio", stdio_write, stdio_read, stdio_poll_fd, stdio_carrier, stdio_dtr, stdio_drain, stdio_close,
};
