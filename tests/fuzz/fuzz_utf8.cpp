// Feeds typed bytes to the UTF-8 decoder whole, cut at a point the input
// chooses, and a byte at a time, each call into a heap buffer exactly as
// large as promised (n + 1), so that a write past it is caught. Every way of
// cutting must give the same CP437; what comes out is ASCII as it was typed
// and CP437 characters, which go out as UTF-8 and come back the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/charset.h"

static void check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "UTF-8 decoder: %s\n", what);
        abort();
    }
}

// One call on a heap copy of exactly n bytes.
static std::string decode(utf8_decoder *d, const uint8_t *in, size_t n)
{
    uint8_t *copy = (uint8_t *)malloc(n ? n : 1);
    uint8_t *out = (uint8_t *)malloc(n + 1);
    if (n)
        memcpy(copy, in, n);
    size_t got = utf8_to_cp437(d, copy, n, out);
    check(got <= n + 1, "more than n + 1 bytes out");
    std::string s((const char *)out, got);
    free(copy);
    free(out);
    return s;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 4096)
        return 0;
    size_t cut = ((size_t)data[0] << 8 | data[1]) % (size - 1);
    const uint8_t *text = data + 2;
    size_t n = size - 2;

    utf8_decoder whole = {};
    std::string all = decode(&whole, text, n);

    utf8_decoder two = {};
    std::string first = decode(&two, text, cut);
    std::string split = first + decode(&two, text + cut, n - cut);
    check(split == all, "cut in two gives another result");
    check(two.cp == whole.cp && two.need == whole.need && two.have == whole.have && two.min == whole.min &&
              two.skip == whole.skip,
          "cut in two leaves another state");

    utf8_decoder one = {};
    std::string bytewise;
    for (size_t i = 0; i < n; i++)
        bytewise += decode(&one, text + i, 1);
    check(bytewise == all, "byte by byte gives another result");

    size_t ascii_in = 0, ascii_out = 0;
    for (size_t i = 0; i < n; i++)
        ascii_in += text[i] < 0x80;
    for (unsigned char c : all)
        ascii_out += c < 0x80 && c != '?';
    for (size_t i = 0; i < n; i++)
        ascii_in -= text[i] == '?';
    check(ascii_out == ascii_in, "ASCII lost or made up");

    // CP437 out: as UTF-8 and back it is the same.
    uint8_t *u = (uint8_t *)malloc(3 * all.size() + 1);
    size_t un = charset_to_utf8((const uint8_t *)all.data(), all.size(), u);
    check(un <= 3 * all.size(), "UTF-8 longer than 3 bytes a byte");
    utf8_decoder back = {};
    check(decode(&back, u, un) == all, "CP437 out does not come back");
    check(back.need == 0, "whole UTF-8 left a sequence held");
    free(u);
    return 0;
}
