// The socket line's telnet, the same on every system (line_socket_telnet.h):
// this file frames and unframes through telnet.cpp and writes its queue by
// the OS folder's raw send; the socket, its wait and its end are the OS
// folder's line_socket.cpp. The reason of a line that could not be had and
// connect-back's address split are here too: they are text alone.
#include "platform/line/line_socket_telnet.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/line/line.h"
#include "platform/line/telnet.h"

// The door's output a telnet line escapes at a time, the line's output
// buffer: as few writes as a raw line makes, and at most twice as much queued,
// within the 128 KiB the queue keeps between writes.
#define SOCKET_TELNET_PIECE 65536

static int sock_kind;    // LINE_SOCKET_*
static telnet_line *tn;  // null on a raw line

int line_socket_backlog(void)
{
    if (!tn)
        return 0;
    size_t len;
    const uint8_t *q = telnet_line_out(tn, &len);
    while (len > 0) {
        int w = line_socket_send_raw(q, len);
        if (w <= 0)
            return w < 0 ? -1 : 1;
        telnet_line_out_done(tn, (size_t)w);
        q = telnet_line_out(tn, &len);
    }
    return 0;
}

int line_socket_telnet_open(int kind, int telnet)
{
    sock_kind = kind;
    tn = nullptr;
    if (telnet != LINE_SOCKET_RAW) {
        tn = telnet_line_new(telnet == LINE_SOCKET_OFFER);
        if (!tn)
            return LINE_NO_MEMORY;
        line_socket_backlog();  // the offer, if any, goes out at once
    }
    return LINE_OK;
}

int line_socket_telnet_on(void)
{
    return tn != nullptr;
}

int line_socket_kind(void)
{
    return sock_kind;
}

const char *line_socket_termtype(void)
{
    return tn && telnet_line_type_known(tn) ? telnet_line_termtype(tn) : nullptr;
}

int line_socket_telnet_write(const void *buf, size_t n)
{
    // The queue is written first; while any of it waits for room the line
    // takes nothing more, and the flush waits for the caller to read.
    int b = line_socket_backlog();
    if (b != 0)
        return b < 0 ? -1 : 0;
    // A piece that would end between CR and LF ends before the CR, so the
    // CR LF goes as one.
    const uint8_t *p = (const uint8_t *)buf;
    size_t take = n < SOCKET_TELNET_PIECE ? n : SOCKET_TELNET_PIECE;
    if (take < n && p[take - 1] == '\r')
        take--;
    telnet_line_send(tn, p, take);
    return line_socket_backlog() < 0 ? -1 : (int)take;
}

// A telnet line reads into a buffer of its own: what the caller sent with its
// commands, then the door's data out of it into buf. The answers go out here,
// so they go while the door only reads.
int line_socket_read_through(void *buf, size_t n)
{
    static uint8_t in[4096];
    void *to = tn ? in : buf;
    if (tn && n > sizeof in)
        n = sizeof in;
    int r = line_socket_recv_raw(to, n);
    if (r <= 0 || !tn)
        return r;
    size_t got = telnet_line_recv(tn, in, (size_t)r, (uint8_t *)buf);
    if (line_socket_backlog() < 0)
        return -1;
    return (int)got;
}

void line_socket_telnet_close(int gone)
{
    if (!tn)
        return;
    if (!gone)
        line_socket_backlog();
    telnet_line_free(tn);
    tn = nullptr;
}

static char error_text[400];  // the reason of the last LINE_NO_CONNECT or LINE_NO_SOCKET

const char *line_socket_error(void)
{
    return error_text;
}

void line_socket_set_error(const char *text)
{
    snprintf(error_text, sizeof error_text, "%s", text);
}

// Connect-back's address read the same way on every system.
int line_connect_split(const char *addr, char *host, size_t hsize, const char **port)
{
    const char *colon = strrchr(addr, ':');
    if (!colon || colon == addr || colon[1] == '\0')
        return 0;
    const char *h = addr;
    size_t hl = (size_t)(colon - addr);
    if (h[0] == '[') {
        if (hl < 2 || h[hl - 1] != ']')
            return 0;
        h++;
        hl -= 2;
    } else if (memchr(h, ':', hl)) {
        return 0;  // a bare IPv6 address needs its brackets
    }
    if (hl == 0 || hl >= hsize)
        return 0;
    memcpy(host, h, hl);
    host[hl] = '\0';
    *port = colon + 1;
    return 1;
}
