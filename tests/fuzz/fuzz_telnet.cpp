// Drives the telnet state as a hostile caller might: the first byte chooses
// the mode (the server's offer or answers only) and how the rest is cut into
// reads; between reads the door sends some of the bytes and the line writes
// out part of the queue or none. Each read gets a heap buffer exactly as long
// as its input, so a write past it is caught. The data is never longer than
// the read, the queue stays within the answer cap and what the door sent
// (escaped, at most twice its size), and what the caller told stays sane.
// Beside it, the same bytes read whole (in place) and one at a time must give
// the same data, answers and state: a cut between reads changes nothing
// (unless the caller says it compresses, which drops the rest of a read).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/line/telnet.h"

#define ANSWER_CAP (64 * 1024)  // the queue's cap for answers, as telnet.cpp has it
#define OFFER_SIZE 18

static void check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "telnet: %s\n", what);
        abort();
    }
}

// What a line made of the caller's bytes: the data, the queue, what it told.
struct heard {
    std::vector<uint8_t> data, out;
    std::string type;
    int known, cols, rows;
    bool operator==(const heard &) const = default;
};

static heard hear(telnet_line *t, std::vector<uint8_t> data)
{
    size_t len = 0;
    const uint8_t *q = telnet_line_out(t, &len);
    heard h{std::move(data),         std::vector<uint8_t>(q, q + len),
            telnet_line_termtype(t), telnet_line_type_known(t),
            telnet_line_cols(t),     telnet_line_rows(t)};
    telnet_line_free(t);
    return h;
}

// The caller's bytes read whole and byte by byte.
static void check_cuts(int offer, const uint8_t *in, size_t n)
{
    static const uint8_t compress[] = {0xFF, 0xFA, 86};
    if (std::search(in, in + n, compress, compress + sizeof compress) != in + n)
        return;
    telnet_line *whole = telnet_line_new(offer), *each = telnet_line_new(offer);
    check(whole && each, "no line");
    std::vector<uint8_t> buf(in, in + n), data;
    buf.resize(telnet_line_recv(whole, buf.data(), n, buf.data()));
    for (size_t i = 0; i < n; i++) {
        uint8_t *b = (uint8_t *)malloc(1), got = 0;
        *b = in[i];
        if (telnet_line_recv(each, b, 1, &got))
            data.push_back(got);
        free(b);
    }
    check(hear(whole, buf) == hear(each, data), "a cut between reads changed what was read");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    uint8_t mode = data[0];
    telnet_line *t = telnet_line_new(mode & 1);
    check(t != nullptr, "no line");
    size_t door = OFFER_SIZE;  // bytes the door side queued since the queue was empty
    size_t pos = 1;
    unsigned step = mode >> 1;
    while (pos < size) {
        // Read sizes from 1 to 64, chosen by the byte at the cut.
        size_t n = 1 + (data[pos] ^ step) % 64;
        if (n > size - pos)
            n = size - pos;
        step = step * 31 + 7;
        uint8_t *in = (uint8_t *)malloc(n);
        uint8_t *out = (uint8_t *)malloc(n);
        memcpy(in, data + pos, n);
        size_t got = telnet_line_recv(t, in, n, out);
        check(got <= n, "more data than bytes read");
        free(in);
        free(out);

        if (step & 8) {  // the door answers with some of the same bytes
            size_t m = n < 16 ? n : 16;
            telnet_line_send(t, data + pos, m);
            door += 2 * m;
        }
        size_t len = 0;
        const uint8_t *q = telnet_line_out(t, &len);
        check(len <= ANSWER_CAP + door, "queue past the cap");
        check(len == 0 || q != nullptr, "queue with no bytes");
        if (len && (step & 3) == 0) {  // written in part
            volatile uint8_t first = q[0], last = q[len - 1];
            (void)first, (void)last;
            telnet_line_out_done(t, len / 2 + 1);
        } else if ((step & 3) == 1) {  // written whole
            telnet_line_out_done(t, len);
        }
        telnet_line_out(t, &len);
        if (len == 0)
            door = 0;
        pos += n;
    }
    const char *type = telnet_line_termtype(t);
    size_t tl = strlen(type);
    check(tl <= 40, "terminal type too long");
    for (size_t i = 0; i < tl; i++)
        check(type[i] > 0x20 && type[i] < 0x7F && !(type[i] >= 'A' && type[i] <= 'Z'),
              "terminal type not plain");
    check(tl == 0 || telnet_line_type_known(t), "a type that is not known");
    int cols = telnet_line_cols(t), rows = telnet_line_rows(t);
    check(cols >= 0 && cols <= 65535 && rows >= 0 && rows <= 65535, "window size out of range");
    telnet_line_free(t);
    check_cuts(mode & 1, data + 1, size - 1);
    return 0;
}
