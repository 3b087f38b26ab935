// The door's output escaped in runs against the same bytes escaped one by
// one: the first byte chooses binary or not and how the rest is cut into
// sends; every send's queue must be that piece with each 0xFF doubled and,
// outside binary, each CR that its piece does not show to be CR LF followed
// by a NUL. Each piece is a heap buffer exactly as long as itself, so a read
// past it is caught.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/line/telnet.h"

static void check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "telnet send: %s\n", what);
        abort();
    }
}

// Takes the whole queue.
static std::vector<uint8_t> take_out(telnet_line *t)
{
    size_t len = 0;
    const uint8_t *q = telnet_line_out(t, &len);
    std::vector<uint8_t> out(q, q + len);
    telnet_line_out_done(t, len);
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    uint8_t mode = data[0];
    bool binary = mode & 1;
    telnet_line *t = telnet_line_new(0);
    check(t != nullptr, "no line");
    if (binary) {  // the caller takes binary from the door
        static const uint8_t do_binary[] = {0xFF, 0xFD, 0x00};
        uint8_t in[sizeof do_binary], got[sizeof do_binary];
        memcpy(in, do_binary, sizeof in);
        telnet_line_recv(t, in, sizeof in, got);
        take_out(t);
    }
    unsigned step = mode >> 1;
    std::vector<uint8_t> want;
    size_t pos = 1;
    while (pos < size) {
        // Pieces of 1 to 256 bytes, or the rest when the step says so.
        size_t n = step % 5 == 0 ? size - pos : 1 + (data[pos] ^ step) % 256;
        if (n > size - pos)
            n = size - pos;
        step = step * 31 + 7;
        for (size_t i = pos; i < pos + n; i++) {
            want.push_back(data[i]);
            if (data[i] == 0xFF)
                want.push_back(0xFF);
            else if (data[i] == '\r' && !binary && (i + 1 == pos + n || data[i + 1] != '\n'))
                want.push_back(0);
        }
        uint8_t *piece = (uint8_t *)malloc(n);
        memcpy(piece, data + pos, n);
        telnet_line_send(t, piece, n);
        free(piece);
        if (step & 4) {  // the line writes the queue out now and then
            check(take_out(t) == want, "escaped bytes differ");
            want.clear();
        }
        pos += n;
    }
    check(take_out(t) == want, "escaped bytes differ");
    telnet_line_free(t);
    return 0;
}
