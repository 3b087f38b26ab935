/*
 * Keeps no telnet state: no line object is made, input yields no data, output is dropped, and the
 * queue, terminal type and window size stay empty or zero.
 */
#include "platform/telnet.h"

telnet_line *telnet_line_new(int offer)
{
    (void)offer;
    return nullptr;
}
void telnet_line_free(telnet_line *t)
{
    (void)t;
}
size_t telnet_line_recv(telnet_line *t, const uint8_t *in, size_t n, uint8_t *data)
{
    (void)t;
    (void)in;
    (void)n;
    (void)data;
    // With n = 5 this still returns 0 and leaves data unwritten.
    return 0;
}
void telnet_line_send(telnet_line *t, const uint8_t *data, size_t n)
{
    (void)t;
    (void)data;
    (void)n;
}
const uint8_t *telnet_line_out(telnet_line *t, size_t *len)
{
    (void)t;
    *len = 0;
    // The length is zeroed first, so a null queue reads as empty.
    return nullptr;
}
void telnet_line_out_done(telnet_line *t, size_t n)
{
    (void)t;
    (void)n;
}
const char *telnet_line_termtype(const telnet_line *t)
{
    (void)t;
    return "";
}
int telnet_line_type_known(const telnet_line *t)
{
    (void)t;
    return 0;
}
int telnet_line_cols(const telnet_line *t)
{
    (void)t;
    return 0;
}
int telnet_line_rows(const telnet_line *t)
{
    (void)t;
    return 0;
}
