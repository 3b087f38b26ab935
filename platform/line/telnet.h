// The telnet protocol on the caller's socket, the door's own: commands and
// subnegotiations are taken out of what the caller sends, options are agreed
// by the table below and RFC 1143's Q method, and the door's output is
// escaped. The state is one small object per line; nothing here reads or
// writes a descriptor or calls the system: the socket line hands bytes in and
// writes out the queue, on every platform.
#pragma once

#include <cstddef>
#include <cstdint>

struct telnet_line;  // opaque

// offer: the door is the server (a connection accepted from inetd or
// systemd): telnet_line_new queues WILL ECHO, WILL SUPPRESS-GO-AHEAD, WILL
// BINARY, DO BINARY, DO NAWS, DO TERMINAL-TYPE (and asks the type with SB
// TTYPE SEND when the caller agrees). !offer: a socket inherited from a BBS
// that has already negotiated: answer what the caller asks per the option
// table, never start a negotiation (a caller's own WILL TERMINAL-TYPE, say a
// late answer to the BBS, is agreed to and the type asked). The table: the
// door will ECHO, SUPPRESS-GO-AHEAD and BINARY; the caller may SUPPRESS-GO-
// AHEAD, BINARY, NAWS and TERMINAL-TYPE, not ECHO; the rest is refused. A
// request repeated for an option already agreed gets no answer (RFC 1143).
// Returns NULL when out of memory.
telnet_line *telnet_line_new(int offer);
void telnet_line_free(telnet_line *t);

// Bytes from the caller: data for the door go to data (at most n bytes;
// commands and subnegotiations never reach it; IAC IAC is one 0xFF; CR NUL
// and CR LF are one CR, and a CR at the end of in goes to data at once while
// an LF or NUL that starts the next call is still dropped as its pair);
// answers to the caller are queued. Returns the data bytes written. data may
// be in itself: the data never runs ahead of the bytes read. A command or
// subnegotiation may be cut anywhere between reads; a subnegotiation runs to
// its IAC SE however long it is (an IAC and any byte but IAC or SE inside it
// ends it too, and is taken as that command). A caller's IAC SB COMPRESS2
// IAC SE drops the rest of that read: the door does not inflate what follows.
size_t telnet_line_recv(telnet_line *t, const uint8_t *in, size_t n, uint8_t *data);

// The door's output: queued escaped (every 0xFF doubled; a CR not followed by
// LF sent as CR NUL unless BINARY was agreed for the door's side).
void telnet_line_send(telnet_line *t, const uint8_t *data, size_t n);

// The queue of bytes to write to the caller (NULL and 0 when empty), and how
// much of it was written. Answers queued while reading the caller's bytes are
// dropped once the queue holds 64 KiB; the door's own output never is, so the
// line writes the queue out before it sends more.
const uint8_t *telnet_line_out(telnet_line *t, size_t *len);
void telnet_line_out_done(telnet_line *t, size_t n);

// What the caller told: its terminal type ("" until known, lower case,
// printable ASCII up to the first other byte, 40 characters at most; the
// latest TTYPE IS) and window size (NAWS, 0 until known);
// telnet_line_type_known() is 1 once a TTYPE IS arrived or the caller refused
// TERMINAL-TYPE.
const char *telnet_line_termtype(const telnet_line *t);
int telnet_line_type_known(const telnet_line *t);
int telnet_line_cols(const telnet_line *t);
int telnet_line_rows(const telnet_line *t);
