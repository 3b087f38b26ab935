// The line over a WinSock socket: the one the BBS hands the door (DOOR32.SYS
// line 2 or -s HANDLE), or a connection the door makes back to its host. The
// host's socket is shared with the host, which goes on with the caller
// afterwards, so nothing here touches it: the door works on a duplicate of
// its own (WSADuplicateSocketW to this process, WSASocketW from that
// protocol information, overlapped and not inherited by what the door
// starts), only ever with overlapped I/O, which changes nothing the host
// sees (FIONBIO or WSAEventSelect would stay set on the connection and break
// the host's next blocking recv). The wait for input is a zero-byte
// overlapped WSARecv whose event the one wait waits on; bytes are read once
// it completes, by an overlapped WSARecv that completes at once. Writes go
// from a buffer of the door's own by overlapped WSASend, and the room to
// write more is that send's completion. A hang-up shuts the connection down
// for both, as on Linux; a close lets go of the duplicate only. A host's
// socket made without overlapped I/O (WSASocket without the flag) would
// block in those calls, so it is looked at by select() with no wait every
// SOCKET_LOOK_MS instead, a timer waking the one wait for it, and read and
// written only when select() says it may be. Telnet over the socket is
// line_socket_telnet.cpp's, which this file gives the raw bytes, as on
// Linux; the buffering and the character set are line.cpp's.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/line/line.h"
#include "platform/line/line_socket_telnet.h"
#include "platform/os/signals.h"
#include "platform/windows/line_windows.h"

#define SOCKET_CONNECT_RETRY_MS 100  // the pause after a refused try
#define SOCKET_SEND_BUF 65536        // the door's own buffer a send goes out of
#define SOCKET_RECV_BUF 4096         // what one read takes from the connection
#define SOCKET_CLOSE_SEND_MS 500     // a close waits so long for a send under way
#define SOCKET_LOOK_MS 20            // a socket without overlapped I/O is looked at this often
#define SOCKET_SYNC_PIECE 4096       // and written this much at a time

int line_connect_limit_ms = 10000;

// The receive under way: none, the zero-byte wait for input, or one that
// takes bytes. Its event is manual-reset and stays signalled once it
// completes, until the next is started.
enum { OP_NONE = 0, OP_ZERO = 1, OP_DATA = 2 };

static SOCKET sock = INVALID_SOCKET;  // the door's duplicate, or its own connection
static int sock_gone;                 // shut down or failed: no more reads or writes

static WSAOVERLAPPED rd_ov, wr_ov;
static WSAEVENT rd_ev = WSA_INVALID_EVENT, wr_ev = WSA_INVALID_EVENT;
static int rd_op;  // OP_ZERO (the wait for input) or OP_DATA under way, or OP_NONE
static uint8_t rd_buf[SOCKET_RECV_BUF];
static size_t rd_off, rd_len;  // bytes a read took that the door has not yet
static int wr_busy;            // a send is under way
static uint8_t wr_buf[SOCKET_SEND_BUF];
static size_t wr_off, wr_len;  // the send's bytes and how many have gone
// A socket without overlapped I/O: the periodic timer the wait wakes by to
// look at it, and the one-shot timer output waits on after a refused write.
static int sock_sync;
static HANDLE look, pace;

// The reason of a handle the line cannot take as a socket.
static void socket_fd_error(int fd)
{
    char text[400];
    snprintf(text, sizeof text, "Descriptor %d is not a socket.", fd);
    line_socket_set_error(text);
}

// WinSock started, once for the process; it is never stopped (the process's
// end does that), so that a line opened again finds it.
static int socket_startup(void)
{
    static int started;
    if (!started) {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
            return 0;
        started = 1;
    }
    return 1;
}

// A duplicate of s for this process, overlapped and not inherited by a
// program the door starts; INVALID_SOCKET when s is no socket.
static SOCKET socket_duplicate(SOCKET s)
{
    WSAPROTOCOL_INFOW info;
    if (WSADuplicateSocketW(s, GetCurrentProcessId(), &info) != 0)
        return INVALID_SOCKET;
    return WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0,
                      WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

int line_is_socket(int fd)
{
    if (fd <= 0 || !socket_startup())
        return 0;
    // A handle is a socket when WinSock makes a duplicate of it: the test the
    // line's open makes too. The duplicate goes at once; the handle stays.
    SOCKET d = socket_duplicate((SOCKET)(uintptr_t)fd);
    if (d == INVALID_SOCKET)
        return 0;
    closesocket(d);
    return 1;
}

// --- reads

// Posts an overlapped receive of len bytes into buf on the read event, as op.
static int socket_post_recv(char *buf, ULONG len, int op)
{
    WSABUF b = {len, buf};
    DWORD got = 0, flags = 0;
    WSAResetEvent(rd_ev);
    rd_ov = WSAOVERLAPPED{};
    rd_ov.hEvent = rd_ev;
    if (WSARecv(sock, &b, 1, &got, &flags, &rd_ov, nullptr) != 0 && WSAGetLastError() != WSA_IO_PENDING)
        return -1;
    rd_op = op;
    return 0;
}

// Arms the wait for input: a zero-byte receive, which completes when bytes
// arrive, the caller closes, or the connection fails, and takes nothing.
static int socket_arm_wait(void)
{
    static char none;
    return socket_post_recv(&none, 0, OP_ZERO);
}

// A receive of up to n bytes into rd_buf; with input there (the wait's
// receive has completed) it completes at once.
static int socket_start_read(size_t n)
{
    return socket_post_recv((char *)rd_buf, (ULONG)(n < sizeof rd_buf ? n : sizeof rd_buf), OP_DATA);
}

// Hands over bytes a read took; when none are left the wait for input is
// armed again (it completes at once if more are there), else its event is
// left signalled, so the one wait wakes for them.
static int socket_give(void *buf, size_t n)
{
    size_t k = rd_len - rd_off < n ? rd_len - rd_off : n;
    memcpy(buf, rd_buf + rd_off, k);
    rd_off += k;
    if (rd_off >= rd_len) {
        rd_off = rd_len = 0;
        if (socket_arm_wait() != 0)
            sock_gone = 1;  // the next read tells
    } else {
        WSASetEvent(rd_ev);
    }
    return (int)k;
}

// Whether select() with no wait finds the socket readable (or writable):
// 1, 0 not, -1 failed. It changes nothing on the socket.
static int socket_ready(int for_write)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(sock, &set);
    timeval none = {0, 0};
    int r = select(0, for_write ? nullptr : &set, for_write ? &set : nullptr, nullptr, &none);
    return r < 0 ? -1 : r > 0;
}

// A socket without overlapped I/O: read only once select() says a read
// will not wait (bytes, or the end of the stream).
static int socket_recv_sync(void *buf, size_t n)
{
    int ready = socket_ready(0);
    if (ready <= 0)
        return ready;
    int r = recv(sock, (char *)buf, (int)(n < SOCKET_RECV_BUF ? n : SOCKET_RECV_BUF), 0);
    return r > 0 ? r : -1;  // 0: the caller closed the connection
}

// Written a piece at a time while select() finds room; when it finds none,
// the room to write is the pace's next tick.
static int socket_send_sync(const void *buf, size_t n)
{
    int ready = socket_ready(1);
    if (ready < 0)
        return -1;
    if (ready == 0 || n == 0) {
        LARGE_INTEGER due;
        due.QuadPart = -(LONGLONG)SOCKET_LOOK_MS * 10000;
        if (ready == 0)
            SetWaitableTimer(pace, &due, 0, nullptr, nullptr, FALSE);
        return 0;
    }
    int w = send(sock, (const char *)buf, (int)(n < SOCKET_SYNC_PIECE ? n : SOCKET_SYNC_PIECE), 0);
    return w >= 0 ? w : -1;
}

// Bytes from the connection without waiting: the count, 0 none yet, -1 the
// caller closed or the connection failed.
static int socket_recv(void *buf, size_t n)
{
    if (sock_gone || n == 0)
        return sock_gone ? -1 : 0;
    if (sock_sync)
        return socket_recv_sync(buf, n);
    if (rd_len > rd_off)
        return socket_give(buf, n);
    for (;;) {
        if (rd_op == OP_NONE && socket_arm_wait() != 0)
            return -1;
        DWORD got = 0, flags = 0;
        if (!WSAGetOverlappedResult(sock, &rd_ov, &got, FALSE, &flags))
            return WSAGetLastError() == WSA_IO_INCOMPLETE ? 0 : -1;
        if (rd_op == OP_ZERO) {
            // Bytes are there, or the end of the stream: a read tells which.
            rd_op = OP_NONE;
            if (socket_start_read(n) != 0)
                return -1;
            continue;
        }
        rd_op = OP_NONE;
        if (got == 0)
            return -1;  // the caller closed the connection
        rd_off = 0;
        rd_len = got;
        return socket_give(buf, n);
    }
}

// --- writes

// Looks at the send under way: 1 it still is (no room), 0 none is (room),
// -1 it failed. A send that took part of its bytes goes on with the rest.
static int socket_send_progress(void)
{
    while (wr_busy) {
        DWORD sent = 0, flags = 0;
        if (!WSAGetOverlappedResult(sock, &wr_ov, &sent, FALSE, &flags))
            return WSAGetLastError() == WSA_IO_INCOMPLETE ? 1 : -1;
        wr_busy = 0;
        if (sent == 0) {
            wr_off = wr_len = 0;
            return -1;  // a send of bytes that took none: the connection is gone
        }
        wr_off += sent;
        if (wr_off >= wr_len) {
            wr_off = wr_len = 0;
            return 0;
        }
        WSABUF b = {(ULONG)(wr_len - wr_off), (char *)wr_buf + wr_off};
        WSAResetEvent(wr_ev);
        wr_ov = WSAOVERLAPPED{};
        wr_ov.hEvent = wr_ev;
        if (WSASend(sock, &b, 1, nullptr, 0, &wr_ov, nullptr) != 0 && WSAGetLastError() != WSA_IO_PENDING)
            return -1;
        wr_busy = 1;
    }
    return 0;
}

// Bytes onto the connection without waiting: the count taken into the
// door's send buffer and sent, 0 while a send is under way, -1 the caller is
// gone.
static int socket_send(const void *buf, size_t n)
{
    if (sock_gone)
        return -1;
    if (sock_sync)
        return socket_send_sync(buf, n);
    int p = socket_send_progress();
    if (p != 0)
        return p < 0 ? -1 : 0;
    if (n == 0)
        return 0;
    size_t take = n < sizeof wr_buf ? n : sizeof wr_buf;
    memcpy(wr_buf, buf, take);
    wr_off = 0;
    wr_len = take;
    WSABUF b = {(ULONG)take, (char *)wr_buf};
    WSAResetEvent(wr_ev);
    wr_ov = WSAOVERLAPPED{};
    wr_ov.hEvent = wr_ev;
    if (WSASend(sock, &b, 1, nullptr, 0, &wr_ov, nullptr) != 0 && WSAGetLastError() != WSA_IO_PENDING)
        return -1;
    wr_busy = 1;
    return (int)take;
}

int line_socket_send_raw(const void *buf, size_t n)
{
    return socket_send(buf, n);
}

// A read that fails is the line gone: the next read, write and carrier tell.
int line_socket_recv_raw(void *buf, size_t n)
{
    int r = socket_recv(buf, n);
    if (r < 0)
        sock_gone = 1;
    return r;
}

// Ends what is under way on the door's socket: a send gets a little while to
// go out (the caller is reading, or is stalled and cancelled), the wait for
// input is cancelled, which takes nothing from the connection; each is
// waited for, as its buffer and event are the door's.
static void socket_cancel(void)
{
    if (sock == INVALID_SOCKET)
        return;
    if (wr_busy && WaitForSingleObject(wr_ev, SOCKET_CLOSE_SEND_MS) != WAIT_OBJECT_0)
        CancelIoEx((HANDLE)sock, &wr_ov);
    if (rd_op != OP_NONE)
        CancelIoEx((HANDLE)sock, &rd_ov);
    DWORD n, flags;
    if (wr_busy)
        WSAGetOverlappedResult(sock, &wr_ov, &n, TRUE, &flags);
    if (rd_op != OP_NONE)
        WSAGetOverlappedResult(sock, &rd_ov, &n, TRUE, &flags);
    wr_busy = 0;
    rd_op = OP_NONE;
    wr_off = wr_len = rd_off = rd_len = 0;
}

static void socket_events_free(void)
{
    if (rd_ev != WSA_INVALID_EVENT)
        WSACloseEvent(rd_ev);
    if (wr_ev != WSA_INVALID_EVENT)
        WSACloseEvent(wr_ev);
    rd_ev = wr_ev = WSA_INVALID_EVENT;
    if (look)
        CloseHandle(look);
    if (pace)
        CloseHandle(pace);
    look = pace = nullptr;
}

// The timers of a socket without overlapped I/O: the look, auto-reset and
// periodic, so each wait on it takes one tick; the pace, manual-reset and
// due at once, so the first write goes. 0 when they cannot be made.
static int socket_timers(void)
{
    look = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    pace = CreateWaitableTimerW(nullptr, TRUE, nullptr);
    LARGE_INTEGER due, now = {};
    due.QuadPart = -(LONGLONG)SOCKET_LOOK_MS * 10000;
    return look && pace && SetWaitableTimer(look, &due, SOCKET_LOOK_MS, nullptr, nullptr, FALSE) &&
        SetWaitableTimer(pace, &now, 0, nullptr, nullptr, FALSE);
}

// Lets go of the door's own socket (the duplicate, or its own connection);
// the host's handle is left as it is.
static void socket_release(void)
{
    socket_cancel();
    if (sock != INVALID_SOCKET)
        closesocket(sock);
    sock = INVALID_SOCKET;
    socket_events_free();
}

int line_socket_open(int fd, int kind, int telnet)
{
    sock_gone = 0;
    rd_op = OP_NONE;
    wr_busy = 0;
    rd_off = rd_len = wr_off = wr_len = 0;
    if (!socket_startup()) {
        socket_fd_error(fd);
        return LINE_NO_SOCKET;
    }
    if (kind == LINE_SOCKET_CONNECTED) {
        sock = (SOCKET)(uintptr_t)fd;  // the door's own, from line_connect
    } else {
        // The host's handle itself is never used for I/O, changed or closed.
        sock = socket_duplicate((SOCKET)(uintptr_t)fd);
        if (sock == INVALID_SOCKET) {
            socket_fd_error(fd);
            return LINE_NO_SOCKET;
        }
    }
    rd_ev = WSACreateEvent();
    wr_ev = WSACreateEvent();
    sock_sync = !line_handle_overlapped((intptr_t)sock);
    if (rd_ev == WSA_INVALID_EVENT || wr_ev == WSA_INVALID_EVENT || (sock_sync && !socket_timers())) {
        socket_release();
        return LINE_NO_MEMORY;
    }
    WSASetEvent(wr_ev);  // room: no send is under way
    if (!sock_sync && socket_arm_wait() != 0)
        sock_gone = 1;  // the first read tells the caller is gone
    return line_socket_telnet_open(kind, telnet);
}

static int socket_write(const void *buf, size_t n)
{
    if (sock_gone)
        return -1;
    if (line_socket_telnet_on())
        return line_socket_telnet_write(buf, n);
    int w = socket_send(buf, n);
    if (w < 0)
        sock_gone = 1;
    return w;
}

static int socket_read(void *buf, size_t n)
{
    if (sock_gone)
        return -1;
    return line_socket_read_through(buf, n);
}

static os_handle socket_poll_fd(void)
{
    if (sock_gone || rd_ev == WSA_INVALID_EVENT)
        return OS_NO_HANDLE;
    return (os_handle)(sock_sync ? look : rd_ev);
}

// The room to write is the completion of the send under way (its event
// stays signalled while none is), as the room on Linux is the descriptor's.
os_handle line_room_handle(const line_backend *b)
{
    if (b == &line_serial)
        return line_serial_room_fd();
    if (b != &line_socket)
        return b->poll_fd();  // a test's own backend
    if (sock_gone || wr_ev == WSA_INVALID_EVENT)
        return OS_NO_HANDLE;
    return (os_handle)(sock_sync ? pace : wr_ev);
}

static int socket_carrier(void)
{
    return !sock_gone && sock != INVALID_SOCKET;
}

// Reads and drops what the caller sent and the door did not take, as on
// Linux: unread input makes the connection's close reset it.
static void socket_drop_input(void)
{
    uint8_t drop[512];
    for (int i = 0; i < 1024; i++)
        if (socket_recv(drop, sizeof drop) <= 0)
            break;
}

// DTR low is the hang-up: the connection is shut down for the host too.
static void socket_dtr(int on)
{
    if (on || sock_gone || sock == INVALID_SOCKET)
        return;
    line_socket_backlog();
    socket_drop_input();
    socket_cancel();
    shutdown(sock, SD_BOTH);
    sock_gone = 1;
    line_mark_lost();
}

// Nothing to wait for: what the system holds still goes out after a shutdown.
static void socket_drain(uint32_t max_ticks)
{
}

static void socket_close(void)
{
    line_socket_telnet_close(sock_gone);
    if (line_socket_kind() == LINE_SOCKET_CONNECTED && !sock_gone)
        socket_drop_input();
    socket_release();
    sock_gone = 1;
}

const line_backend line_socket = {
    "socket",       socket_write, socket_read,  socket_poll_fd,
    socket_carrier, socket_dtr,   socket_drain, socket_close,
};

// --- connect-back

// The reason for a WinSock error in the words the Linux door uses.
static const char *socket_reason(int err)
{
    switch (err) {
    case WSAECONNREFUSED:
        return "Connection refused";
    case WSAETIMEDOUT:
        return "Connection timed out";
    case WSAEHOSTUNREACH:
        return "No route to host";
    case WSAENETUNREACH:
        return "Network is unreachable";
    case WSAEADDRNOTAVAIL:
        return "Cannot assign requested address";
    case WSAEACCES:
        return "Permission denied";
    case WSAEAFNOSUPPORT:
        return "Address family not supported by protocol";
    case WSAHOST_NOT_FOUND:
        return "Name or service not known";
    case WSATRY_AGAIN:
        return "Temporary failure in name resolution";
    case WSATYPE_NOT_FOUND:
        return "Servname not supported for ai_socktype";
    default: {
        static char text[40];
        snprintf(text, sizeof text, "WinSock error %d", err);
        return text;
    }
    }
}

// One try to connect to sa within ms milliseconds: the door's own socket,
// made non-blocking for the try alone and blocking again after it (no one
// else shares it), overlapped for the line. Returns it, or INVALID_SOCKET
// with *err the reason.
static SOCKET connect_once(const addrinfo *ai, int ms, int *err)
{
    SOCKET s = WSASocketW(ai->ai_family, ai->ai_socktype, ai->ai_protocol, nullptr, 0,
                          WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        *err = WSAGetLastError();
        return INVALID_SOCKET;
    }
    u_long on = 1, off = 0;
    ioctlsocket(s, FIONBIO, &on);
    int rc = connect(s, ai->ai_addr, (int)ai->ai_addrlen);
    *err = 0;
    if (rc != 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
        fd_set wr, ex;
        FD_ZERO(&wr);
        FD_ZERO(&ex);
        FD_SET(s, &wr);
        FD_SET(s, &ex);
        timeval tv = {ms / 1000, (ms % 1000) * 1000};
        int r = select(0, nullptr, &wr, &ex, &tv);
        if (r == 0) {
            *err = WSAETIMEDOUT;
        } else if (r < 0) {
            *err = WSAGetLastError();
        } else {
            int e = 0, el = sizeof e;
            if (getsockopt(s, SOL_SOCKET, SO_ERROR, (char *)&e, &el) != 0)
                e = WSAGetLastError();
            *err = e ? e : (FD_ISSET(s, &ex) ? WSAECONNREFUSED : 0);
        }
    } else if (rc != 0) {
        *err = WSAGetLastError();
    }
    if (*err) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    ioctlsocket(s, FIONBIO, &off);
    return s;
}

int line_connect(const char *addr, int *fd_out)
{
    *fd_out = -1;
    ULONGLONG start = GetTickCount64();
    int err = 0;
    const char *reason = nullptr;
    addrinfo *list = nullptr;
    char host[256];
    const char *port;
    if (!socket_startup()) {
        reason = "WinSock is not available";
    } else if (!line_connect_split(addr, host, sizeof host, &port)) {
        reason = "not a HOST:PORT address";
    } else {
        addrinfo hints = {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        int g = getaddrinfo(host, port, &hints, &list);
        if (g != 0) {
            err = g;  // a WinSock error (EAI_NONAME is WSAHOST_NOT_FOUND)
            list = nullptr;
        }
    }
    // The host may not be listening yet: tried again while refused, within
    // the bound of every try together.
    while (list) {
        int refused = 0;
        for (addrinfo *ai = list; ai; ai = ai->ai_next) {
            int64_t left = line_connect_limit_ms - (int64_t)(GetTickCount64() - start);
            SOCKET s = connect_once(ai, left > 0 ? (int)left : 0, &err);
            if (s != INVALID_SOCKET) {
                freeaddrinfo(list);
                *fd_out = (int)(uintptr_t)s;
                return LINE_OK;
            }
            refused |= err == WSAECONNREFUSED;
        }
        int64_t left = line_connect_limit_ms - (int64_t)(GetTickCount64() - start);
        if (!refused || signals_pending() || left <= 0)
            break;
        Sleep((DWORD)(left < SOCKET_CONNECT_RETRY_MS ? left : SOCKET_CONNECT_RETRY_MS));
    }
    if (list)
        freeaddrinfo(list);
    if (!reason)
        reason = socket_reason(err ? err : WSAETIMEDOUT);
    char text[400];
    snprintf(text, sizeof text, "Cannot connect to %.255s: %s.", addr, reason);
    line_socket_set_error(text);
    return LINE_NO_CONNECT;
}
