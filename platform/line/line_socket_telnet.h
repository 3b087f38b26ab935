// The socket line's side that is the same on every system: telnet over the
// socket (the state made at the open, the door's output escaped a piece at a
// time behind the queue, the caller's bytes read through it, the queue
// written as the line reads and flushes), the line's kind and the caller's
// terminal type. The OS folder's line_socket.cpp gives it the raw bytes
// (line_socket_send_raw, line_socket_recv_raw) and keeps the socket itself:
// its open, the wait, the hang-up, the close and connect-back (whose
// address this file splits, and whose failure's text, line_socket_error, it
// keeps).
#pragma once

#include <cstddef>

// Given by the OS folder. Bytes onto the connection without waiting: the
// count taken, 0 no room yet, -1 the caller is gone (or the line shut down).
int line_socket_send_raw(const void *buf, size_t n);
// Bytes from the connection without waiting: the count, 0 none yet, -1 the
// caller closed or the connection failed (or the line shut down).
int line_socket_recv_raw(void *buf, size_t n);

// The kind (LINE_SOCKET_*) stored and, unless telnet is LINE_SOCKET_RAW, the
// telnet state made and its offer, if any, sent at once; LINE_OK, or
// LINE_NO_MEMORY. Called once the socket can be written.
int line_socket_telnet_open(int kind, int telnet);
// Whether the line speaks telnet.
int line_socket_telnet_on(void);
// The door's bytes onto a telnet line: the queue is written first, and while
// any of it waits for room nothing more is taken (0); else at most a piece
// is escaped, queued and written. The count taken, 0, or -1 the caller gone.
int line_socket_telnet_write(const void *buf, size_t n);
// The caller's bytes: on a raw line as line_socket_recv_raw gives them, on a
// telnet line with the commands taken out and answered at once.
int line_socket_read_through(void *buf, size_t n);
// The telnet state let go, its queue written first unless the line is gone.
void line_socket_telnet_close(int gone);

// Splits connect-back's "HOST:PORT" or "[HOST]:PORT" into host (at most
// hsize bytes with its end) and port; 0 when it is neither.
int line_connect_split(const char *addr, char *host, size_t hsize, const char **port);
