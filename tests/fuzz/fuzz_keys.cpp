// Feeds bytes to the key decoder as the console does: a key at a time from
// the front, with and without the Escape timer run out. Each call gets a heap
// copy of exactly the bytes it is given, so a read past them is caught. At
// each step the answers must agree with each other:
// - the length is -1, 0 or within the bytes, and a run-out timer never
//   leaves a partial;
// - the timer only settles a partial: a decided answer is the same with it;
// - a key of r bytes is a partial on any fewer of its bytes, the same key or
//   a partial on its r bytes alone (Escape is known to be alone only by the
//   byte after it), and the same key on more;
// - a partial is the true start of a key: what can follow it ("A" after
//   Escape, up to three continuation bytes after UTF-8) makes a key that
//   takes every byte given;
// - a byte that starts nothing (-1) was no key on fewer bytes either.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/term/keys.h"

// The longest run a key can take: a control sequence is dropped at 32 bytes.
#define KEY_MAX 32

static void check(bool ok, const char *what, size_t at)
{
    if (!ok) {
        fprintf(stderr, "key decoder at byte %zu: %s\n", at, what);
        abort();
    }
}

struct answer {
    int used;
    uint16_t key;
    bool operator==(const answer &o) const { return used == o.used && key == o.key; }
};

// keys_decode on a heap copy of n bytes of src.
static answer decode(const uint8_t *src, size_t n, int timed_out)
{
    uint8_t *copy = (uint8_t *)malloc(n ? n : 1);
    if (n)
        memcpy(copy, src, n);
    answer a = {0, 0xFFFF};
    a.used = keys_decode(copy, n, timed_out, &a.key);
    free(copy);
    return a;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    size_t pos = 0;
    while (pos < size) {
        const uint8_t *at = data + pos;
        size_t n = size - pos;
        answer waiting = decode(at, n, 0);
        answer timed = decode(at, n, 1);
        check(waiting.used >= -1 && waiting.used <= (int)n, "length outside the bytes", pos);
        check(timed.used >= -1 && timed.used <= (int)n, "length outside the bytes (timed out)", pos);
        check(timed.used != 0, "a partial once the timer ran out", pos);
        if (waiting.used != 0)
            check(waiting == timed, "the timer changed a decided answer", pos);

        size_t near = n < KEY_MAX + 2 ? n : KEY_MAX + 2;
        if (waiting.used > 0) {
            size_t r = (size_t)waiting.used;
            for (size_t m = 1; m < r; m++)
                check(decode(at, m, 0).used == 0, "a key's first bytes are not a partial", pos);
            answer own = decode(at, r, 0);
            check(own.used == 0 || own == waiting, "a key's own bytes gave another key", pos);
            for (size_t m = r + 1; m <= near; m++)
                check(decode(at, m, 0) == waiting, "bytes after a key changed it", pos);
        } else if (waiting.used == 0) {
            check(n <= KEY_MAX, "a partial longer than any key", pos);
            for (size_t m = 1; m < n; m++)
                check(decode(at, m, 0).used == 0, "a partial's first bytes are not a partial", pos);
            // One byte more completes it; UTF-8 may take up to three.
            uint8_t grown[KEY_MAX + 3];
            memcpy(grown, at, n);
            answer done = {0, 0};
            for (size_t k = 1; k <= 3 && done.used == 0; k++) {
                grown[n + k - 1] = at[0] == 0x1B ? 'A' : 0x80;
                done = decode(grown, n + k, 0);
                if (at[0] == 0x1B)
                    break;
            }
            check(done.used > (int)n, "a partial that no byte more completes", pos);
        } else {
            for (size_t m = 1; m < near; m++) {
                int u = decode(at, m, 0).used;
                check(u == 0 || u == -1, "a byte that starts nothing was a key on fewer bytes", pos);
            }
        }
        // On as the console goes on: a byte that starts nothing is taken
        // as it is.
        pos += timed.used > 0 ? (size_t)timed.used : 1;
    }
    return 0;
}
