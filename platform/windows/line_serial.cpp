// The line over a COM port (a modem): the HANDLE DOOR32.SYS line 2 names
// when line 1 says serial (the host's open port, inherited), or COM n, or a
// device named by OSTREL_LINE, opened here. The port's DCB and COMMTIMEOUTS
// (and its event mask) are read before anything changes and put back at
// close. Reads never wait: the timeouts make a read return at once with what
// the driver holds. On a port opened for overlapped I/O, the wait for input
// is an overlapped WaitCommEvent (a character, a change of carrier) and a
// write goes from the door's own buffer with its completion as the room to
// write; a host's port opened without overlapped I/O would block in those,
// so it is looked at every SERIAL_PACE_MS by a timer instead, and written a
// pace's worth of bytes at a time. Carrier is the modem's RLSD (DCD), DTR
// the modem's DTR by EscapeCommFunction. A close lets go of a port the door
// opened and leaves the host's handle open. The buffering is line.cpp's.
//
// Checked under wine on a pseudo-terminal as COMn (tests/unit/windows), which
// has no modem lines: DCD, DTR and RTS/CTS on a real port are checked by
// reading only, against the Win32 documentation.
#include <windows.h>
#include <winternl.h>

#include <cstdio>
#include <cstring>

#include "platform/line/line.h"
#include "platform/os/os.h"
#include "platform/os/signals.h"
#include "platform/windows/line_windows.h"
#include "session/od_control.h"

#define SERIAL_BUF 4096     // the door's own buffer a write goes out of
#define SERIAL_PACE_MS 20   // a port without overlapped I/O: looked at and written this often
#define SERIAL_DRAIN_MS 20  // the drain's sleeps
// Ticks the close gives the last text to go out, as on Linux.
#define SERIAL_CLOSE_DRAIN_TICKS 36

static HANDLE ser = INVALID_HANDLE_VALUE;
static int ser_own;         // the door opened the port (and closes it)
static int ser_overlapped;  // the port takes overlapped I/O
static int ser_modem;       // the port reports its modem lines
static int ser_gone;        // failed, or DTR dropped on a port without modem lines
static uint32_t ser_baud;
static DCB ser_dcb;
static COMMTIMEOUTS ser_timeouts;
static DWORD ser_mask;
static int ser_saved;

static OVERLAPPED rd_ov, wr_ov, ev_ov;
static HANDLE rd_ev, wr_ev, ev_ev;
// A port without overlapped I/O: the periodic timer it is looked at by, and
// the one-shot timer a write sets for when the port takes the next.
static HANDLE look, pace;
static int ev_busy, wr_busy;
static int ser_dtr_on = 1;  // DTR as the session left it
static DWORD ev_seen;
static uint8_t wr_buf[SERIAL_BUF];
static DWORD wr_off, wr_len;

int line_handle_overlapped(intptr_t h)
{
    typedef NTSTATUS(NTAPI * query_fn)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    query_fn query = ntdll ? (query_fn)(void *)GetProcAddress(ntdll, "NtQueryInformationFile") : nullptr;
    IO_STATUS_BLOCK io;
    ULONG mode = 0;
    if (!query || query((HANDLE)h, &io, &mode, sizeof mode, FileModeInformation) < 0)
        return 0;               // unknown: taken as synchronous, which never blocks here
    return (mode & 0x30) == 0;  // neither FILE_SYNCHRONOUS_IO_ALERT nor _NONALERT
}

// The port named: the one DOOR32.SYS hands on, "COMn" (as \\.\COMn, which
// COM10 and above need), a device path, or COM port+1.
static HANDLE serial_open_port(const char *dev, int port, int *code)
{
    char name[64];
    if (dev && *dev && strcmp(dev, "serial") != 0) {
        if (_strnicmp(dev, "COM", 3) == 0)
            snprintf(name, sizeof name, "\\\\.\\%s", dev);
        else
            snprintf(name, sizeof name, "%s", dev);
    } else {
        if (port < 0 || port > 255) {
            *code = LINE_NO_PORT;
            return INVALID_HANDLE_VALUE;
        }
        snprintf(name, sizeof name, "\\\\.\\COM%d", port + 1);
    }
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        *code = GetLastError() == ERROR_FILE_NOT_FOUND ? LINE_NO_PORT : LINE_NO_UART;
    return h;
}

static void serial_free(void)
{
    HANDLE *events[] = {&rd_ev, &wr_ev, &ev_ev, &look, &pace};
    for (HANDLE *e : events) {
        if (*e)
            CloseHandle(*e);
        *e = nullptr;
    }
    if (ser != INVALID_HANDLE_VALUE && ser_own)
        CloseHandle(ser);
    ser = INVALID_HANDLE_VALUE;
    ser_saved = 0;
}

// The wait for input on an overlapped port: a character or a change of
// carrier completes it; one already there signals its event at once.
static void serial_arm_wait(void)
{
    if (!ser_overlapped || ev_busy || ser_gone)
        return;
    ResetEvent(ev_ev);
    ev_ov = OVERLAPPED{};
    ev_ov.hEvent = ev_ev;
    DWORD errors;
    COMSTAT st;
    if (ClearCommError(ser, &errors, &st) && st.cbInQue > 0) {
        SetEvent(ev_ev);
        return;
    }
    if (WaitCommEvent(ser, &ev_seen, &ev_ov) || GetLastError() == ERROR_IO_PENDING)
        ev_busy = 1;
    else
        SetEvent(ev_ev);  // the read that follows tells what went wrong
}

int line_serial_handed_on(void)
{
    return od_control.od_line_type == 1 && od_control.od_line_handle > 0;
}

int line_serial_open(const char *dev, int port, uint32_t baud)
{
    int code = LINE_NO_UART;
    ser_own = 1;
    if ((!dev || !*dev || strcmp(dev, "serial") == 0) && line_serial_handed_on()) {
        ser = (HANDLE)(intptr_t)od_control.od_line_handle;  // the host's port, inherited
        ser_own = 0;
    } else {
        ser = serial_open_port(dev, port, &code);
        if (ser == INVALID_HANDLE_VALUE)
            return code;
    }
    ser_dcb = DCB{};
    ser_dcb.DCBlength = sizeof ser_dcb;
    if (!GetCommState(ser, &ser_dcb) || !GetCommTimeouts(ser, &ser_timeouts) ||
        !GetCommMask(ser, &ser_mask)) {
        serial_free();
        return LINE_NO_UART;  // no COM port behind the handle
    }
    ser_saved = 1;
    ser_overlapped = ser_own || line_handle_overlapped((intptr_t)ser);
    // Raw 8N1 with hardware flow control and DTR up; the host's port keeps
    // the speed the host set it to (its DTE rate), one the door opened gets
    // the session's.
    DCB d = ser_dcb;
    if (ser_own && baud > 0)
        d.BaudRate = baud;
    d.fBinary = TRUE;
    d.fParity = FALSE;
    d.ByteSize = 8;
    d.Parity = NOPARITY;
    d.StopBits = ONESTOPBIT;
    d.fOutxCtsFlow = TRUE;
    d.fOutxDsrFlow = FALSE;
    d.fDtrControl = DTR_CONTROL_ENABLE;
    d.fDsrSensitivity = FALSE;
    d.fRtsControl = RTS_CONTROL_HANDSHAKE;
    d.fOutX = d.fInX = FALSE;
    d.fErrorChar = d.fNull = FALSE;
    d.fAbortOnError = FALSE;
    // A read returns at once with what is there; a write is bounded, so that a
    // modem that holds CTS down cannot hold the door (its bytes are counted
    // as written when they went).
    COMMTIMEOUTS t = {MAXDWORD, 0, 0, 0, 1000};
    rd_ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    wr_ev = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    ev_ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ser_overlapped) {
        // The look: auto-reset, so each wait on it takes one tick. The pace:
        // manual-reset, due at once, so the first write goes.
        look = CreateWaitableTimerW(nullptr, FALSE, nullptr);
        pace = CreateWaitableTimerW(nullptr, TRUE, nullptr);
        LARGE_INTEGER due, now = {};
        due.QuadPart = -(LONGLONG)SERIAL_PACE_MS * 10000;
        if (look && !SetWaitableTimer(look, &due, SERIAL_PACE_MS, nullptr, nullptr, FALSE)) {
            CloseHandle(look);
            look = nullptr;
        }
        if (pace && !SetWaitableTimer(pace, &now, 0, nullptr, nullptr, FALSE)) {
            CloseHandle(pace);
            pace = nullptr;
        }
    }
    if (!rd_ev || !wr_ev || !ev_ev || (!ser_overlapped && (!look || !pace))) {
        serial_free();
        return LINE_NO_MEMORY;
    }
    if (!SetCommState(ser, &d) || !SetCommTimeouts(ser, &t) ||
        !SetCommMask(ser, EV_RXCHAR | EV_RLSD | EV_ERR)) {
        SetCommState(ser, &ser_dcb);
        SetCommTimeouts(ser, &ser_timeouts);
        serial_free();
        return LINE_NO_UART;
    }
    DWORD lines;
    ser_modem = GetCommModemStatus(ser, &lines) != 0;
    ser_baud = d.BaudRate;
    ser_gone = 0;
    ser_dtr_on = 1;
    ev_busy = wr_busy = 0;
    wr_off = wr_len = 0;
    serial_arm_wait();
    return LINE_OK;
}

// Looks at the write under way: 1 it still is, 0 none is, -1 it failed. One
// that sent part of its bytes (the write's time-out) goes on with the rest.
static int serial_write_progress(void)
{
    while (wr_busy) {
        DWORD sent = 0;
        if (!GetOverlappedResult(ser, &wr_ov, &sent, FALSE))
            return GetLastError() == ERROR_IO_INCOMPLETE ? 1 : -1;
        wr_busy = 0;
        wr_off += sent;
        if (wr_off >= wr_len || sent == 0) {
            wr_off = wr_len = 0;  // a stalled modem's bytes: dropped, as a full queue would
            return 0;
        }
        ResetEvent(wr_ev);
        wr_ov = OVERLAPPED{};
        wr_ov.hEvent = wr_ev;
        if (!WriteFile(ser, wr_buf + wr_off, wr_len - wr_off, nullptr, &wr_ov) &&
            GetLastError() != ERROR_IO_PENDING)
            return -1;
        wr_busy = 1;
    }
    return 0;
}

static int serial_write(const void *buf, size_t n)
{
    if (ser == INVALID_HANDLE_VALUE || ser_gone)
        return -1;
    int p = serial_write_progress();
    if (p != 0) {
        if (p < 0)
            ser_gone = 1;
        return p < 0 ? -1 : 0;
    }
    if (n == 0)
        return 0;
    size_t take = n < sizeof wr_buf ? n : sizeof wr_buf;
    if (!ser_overlapped) {
        // The write is done when it returns: a pace's worth of bytes at the
        // port's speed, and the next once the pace is due again, so that
        // the supervision runs between (the flush waits on the pace).
        if (WaitForSingleObject(pace, 0) != WAIT_OBJECT_0)
            return 0;
        size_t pace_bytes = ser_baud / 10 * SERIAL_PACE_MS / 1000;
        if (pace_bytes < 16)
            pace_bytes = 16;
        if (take > pace_bytes)
            take = pace_bytes;
        LARGE_INTEGER due;
        due.QuadPart = -(LONGLONG)SERIAL_PACE_MS * 10000;
        SetWaitableTimer(pace, &due, 0, nullptr, nullptr, FALSE);
        DWORD sent = 0;
        wr_ov = OVERLAPPED{};
        if (!WriteFile(ser, buf, (DWORD)take, &sent, &wr_ov)) {
            ser_gone = 1;
            return -1;
        }
        return (int)sent;  // fewer when the write's time-out cut it short
    }
    memcpy(wr_buf, buf, take);
    wr_off = 0;
    wr_len = (DWORD)take;
    ResetEvent(wr_ev);
    wr_ov = OVERLAPPED{};
    wr_ov.hEvent = wr_ev;
    if (!WriteFile(ser, wr_buf, wr_len, nullptr, &wr_ov) && GetLastError() != ERROR_IO_PENDING) {
        ser_gone = 1;
        return -1;
    }
    wr_busy = 1;
    return (int)take;
}

static int serial_read(void *buf, size_t n)
{
    if (ser == INVALID_HANDLE_VALUE || ser_gone)
        return -1;
    if (ev_busy) {
        DWORD got;
        if (!GetOverlappedResult(ser, &ev_ov, &got, FALSE)) {
            if (GetLastError() == ERROR_IO_INCOMPLETE)
                return 0;
        }
        ev_busy = 0;
    }
    // The time-outs make this return at once, on either kind of port.
    DWORD got = 0;
    ResetEvent(rd_ev);
    rd_ov = OVERLAPPED{};
    rd_ov.hEvent = rd_ev;
    DWORD ask = n < SERIAL_BUF ? (DWORD)n : SERIAL_BUF;
    if (!ReadFile(ser, buf, ask, &got, &rd_ov)) {
        if (GetLastError() != ERROR_IO_PENDING || !GetOverlappedResult(ser, &rd_ov, &got, TRUE)) {
            ser_gone = 1;
            return -1;
        }
    } else if (ser_overlapped) {
        GetOverlappedResult(ser, &rd_ov, &got, FALSE);
    }
    if (got == 0)
        serial_arm_wait();
    else if (ser_overlapped)
        SetEvent(ev_ev);  // more may be there: the next look tells
    return (int)got;
}

static os_handle serial_poll_fd(void)
{
    if (ser == INVALID_HANDLE_VALUE || ser_gone)
        return OS_NO_HANDLE;
    return (os_handle)(ser_overlapped ? ev_ev : look);
}

os_handle line_serial_room_fd(void)
{
    if (ser == INVALID_HANDLE_VALUE || ser_gone)
        return OS_NO_HANDLE;
    return (os_handle)(ser_overlapped ? wr_ev : pace);
}

static int serial_carrier(void)
{
    if (ser == INVALID_HANDLE_VALUE || ser_gone)
        return 0;
    if (!ser_modem)
        return 1;
    DWORD lines = 0;
    if (!GetCommModemStatus(ser, &lines))
        return 0;
    return (lines & MS_RLSD_ON) != 0;
}

static void serial_dtr(int on)
{
    if (ser == INVALID_HANDLE_VALUE)
        return;
    if (!ser_modem) {
        // No DTR to drop: lowering it ends the connection as a hang-up would.
        if (!on)
            ser_gone = 1;
        return;
    }
    if (EscapeCommFunction(ser, on ? SETDTR : CLRDTR))
        ser_dtr_on = on;
}

// Waits for the port's output queue to empty (ClearCommError's cbOutQue,
// which counts a write under way), max_ticks at most, in short sleeps; a
// recorded signal ends it, and the steps are counted so that the bound holds
// whatever clock is installed.
static void serial_drain(uint32_t max_ticks)
{
    if (ser == INVALID_HANDLE_VALUE || ser_gone)
        return;
    uint32_t start = os_ticks();
    int64_t steps = (int64_t)max_ticks * 10000 / 182 / SERIAL_DRAIN_MS + 1;
    for (int64_t i = 0; i < steps; i++) {
        serial_write_progress();
        DWORD errors;
        COMSTAT st;
        if (!ClearCommError(ser, &errors, &st) || (st.cbOutQue == 0 && !wr_busy))
            return;
        if (os_ticks() - start >= max_ticks || signals_pending())
            return;
        os_sleep_ms(SERIAL_DRAIN_MS);
    }
}

// The port's own settings back, once what is queued has had its while to go
// out; what a stalled modem still holds is dropped, so the close does not
// wait. DTR is left as the session left it (as on Linux, no hang-up here).
static void serial_close(void)
{
    if (ser == INVALID_HANDLE_VALUE)
        return;
    if (serial_carrier())
        serial_drain(SERIAL_CLOSE_DRAIN_TICKS);
    PurgeComm(ser, PURGE_TXABORT | PURGE_TXCLEAR);
    if (ser_overlapped) {
        SetCommMask(ser, 0);  // completes the wait for input
        CancelIoEx(ser, nullptr);
        DWORD n;
        if (ev_busy)
            GetOverlappedResult(ser, &ev_ov, &n, TRUE);
        if (wr_busy)
            GetOverlappedResult(ser, &wr_ov, &n, TRUE);
    }
    ev_busy = wr_busy = 0;
    if (ser_saved) {
        // DTR stays as the session left it: the host's own setting would
        // drop it (and the caller) where the host keeps it off while idle.
        DCB back = ser_dcb;
        if (back.fDtrControl != DTR_CONTROL_HANDSHAKE)
            back.fDtrControl = ser_dtr_on ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
        SetCommState(ser, &back);
        SetCommTimeouts(ser, &ser_timeouts);
        SetCommMask(ser, ser_mask);
    }
    serial_free();
    ser_gone = 0;
}

const line_backend line_serial = {
    "serial",       serial_write, serial_read,  serial_poll_fd,
    serial_carrier, serial_dtr,   serial_drain, serial_close,
};
