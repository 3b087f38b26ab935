// The telnet protocol on the caller's socket, over libtelnet: commands and
// subnegotiations are taken out of what the caller sends, options are agreed
// by libtelnet's RFC 1143 table, and the door's output is escaped. The state
// is one small object per line; nothing here reads or writes a descriptor:
// the socket line hands bytes in and writes out the queue.
#pragma once

#include <cstddef>
#include <cstdint>

struct telnet_line;  // opaque

// offer: the door is the server (a connection accepted from inetd or
// systemd): telnet_line_new queues WILL ECHO, WILL SUPPRESS-GO-AHEAD, WILL
// BINARY, DO BINARY, DO NAWS, DO TERMINAL-TYPE (and asks the type with SB
// TTYPE SEND when the caller agrees). !offer: a socket inherited from a BBS
// that has already negotiated: answer what the caller asks per the option
// table, never start a negotiation. Returns NULL when out of memory.
telnet_line *telnet_line_new(int offer);
void telnet_line_free(telnet_line *t);

// Bytes from the caller: data for the door go to data (at most n bytes;
// commands and subnegotiations never reach it; IAC IAC is one 0xFF; CR NUL
// and CR LF are one CR, a CR cut at the end of in is held for the next call);
// answers to the caller are queued. Returns the data bytes written.
size_t telnet_line_recv(telnet_line *t, const uint8_t *in, size_t n, uint8_t *data);

// The door's output: queued escaped (every 0xFF doubled; a CR not followed by
// LF sent as CR NUL unless BINARY was agreed for the door's side).
void telnet_line_send(telnet_line *t, const uint8_t *data, size_t n);

// The queue of bytes to write to the caller, and how much of it was written.
const uint8_t *telnet_line_out(telnet_line *t, size_t *len);
void telnet_line_out_done(telnet_line *t, size_t n);

// What the caller told: its terminal type ("" until known, lower case) and
// window size (0 until known); telnet_line_type_known() is 1 once a TTYPE IS
// arrived or the caller refused TERMINAL-TYPE.
const char *telnet_line_termtype(const telnet_line *t);
int telnet_line_type_known(const telnet_line *t);
int telnet_line_cols(const telnet_line *t);
int telnet_line_rows(const telnet_line *t);
