// Feeds the caller's bytes to the remote key decoder a byte at a time, with a
// pause wherever the input holds the byte its first byte names. At each step:
// - a byte gives at most two keys, and a pause leaves nothing held;
// - with nothing held, a byte other than ESC is given as it is, alone;
// - a control byte other than ESC, or DEL, ends whatever was begun and is
//   itself the last key given;
// - ESC is given only for an Escape begun before (by the byte that follows
//   it or by a pause), never for a byte inside a sequence;
// - the keys given are never more than the bytes fed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/term/remote_keys.h"

static void check(bool ok, const char *what, size_t at)
{
    if (!ok) {
        fprintf(stderr, "remote keys at byte %zu: %s\n", at, what);
        abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    uint8_t pause = data[0];
    remote_keys rk;
    remote_keys_reset(&rk);
    size_t fed = 0, given = 0;
    bool lone_esc = false;  // the last byte fed was an ESC that began something
    for (size_t i = 1; i < size; i++) {
        uint8_t b = data[i];
        bool held = remote_keys_held(&rk);
        uint8_t out[2] = {0, 0};
        int n;
        if (b == pause) {
            n = remote_keys_pause(&rk, out);
            check(n == 0 || n == 1, "a pause gives one key at most", i);
            check(!remote_keys_held(&rk), "a pause leaves nothing held", i);
            check(n == 0 || (lone_esc && out[0] == 0x1B), "a pause gives only a lone Escape", i);
            lone_esc = false;
        } else {
            fed++;
            n = remote_keys_feed(&rk, b, out);
            check(n >= 0 && n <= 2, "a byte gives at most two keys", i);
            if (!held && b != 0x1B)
                check(n == 1 && out[0] == b, "a byte outside a sequence is given as it is", i);
            if ((b < 0x20 && b != 0x1B) || b == 0x7F) {
                check(n >= 1 && out[n - 1] == b, "a control byte counts", i);
                check(!remote_keys_held(&rk), "a control byte ends a sequence", i);
            }
            for (int k = 0; k < n; k++)
                if (out[k] == 0x1B)
                    check(k == 0 && lone_esc, "Escape only for one begun before", i);
            lone_esc = b == 0x1B && remote_keys_held(&rk);
        }
        given += (size_t)n;
        check(given <= fed, "no more keys than bytes", i);
    }
    return 0;
}
