// Feeds typed bytes to the UTF-8 decoder whole, cut at a point the input
// chooses, and a byte at a time, each call into a heap buffer exactly as
// large as promised (n + 1), so that a write past it is caught. Every way of
// cutting must give the same CP437; what comes out is ASCII as it was typed
// and CP437 characters, which go out as UTF-8 and come back the same. The
// same bytes go through the charset probe's answer matcher the same three
// ways: the same keys and column each way, the keys the input with bytes
// taken out only, never more than promised.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/line/charset.h"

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

// The matcher on a heap copy of exactly n bytes, into exactly n +
// CHARSET_CPR_MAX; what it holds at the end given up after.
static std::string answers_out(charset_cpr *m, const uint8_t *in, size_t n, int *column)
{
    uint8_t *copy = (uint8_t *)malloc(n ? n : 1);
    uint8_t *out = (uint8_t *)malloc(n + CHARSET_CPR_MAX);
    if (n)
        memcpy(copy, in, n);
    size_t got = charset_cpr_filter(m, copy, n, out, column);
    check(got <= n + CHARSET_CPR_MAX, "the matcher wrote more than promised");
    check(m->len < CHARSET_CPR_MAX, "the matcher holds too much");
    std::string s((const char *)out, got);
    free(copy);
    free(out);
    return s;
}

static std::string answers_end(charset_cpr *m)
{
    uint8_t held[CHARSET_CPR_MAX];
    size_t n = charset_cpr_release(m, held);
    check(m->len == 0, "a release left bytes held");
    return std::string((const char *)held, n);
}

static void check_answers(const uint8_t *text, size_t n, size_t cut)
{
    charset_cpr whole = {};
    int column = 0;
    std::string all = answers_out(&whole, text, n, &column);
    all += answers_end(&whole);

    charset_cpr two = {};
    int split_column = 0;
    std::string split = answers_out(&two, text, cut, &split_column);
    split += answers_out(&two, text + cut, n - cut, &split_column);
    split += answers_end(&two);
    check(split == all && split_column == column, "the matcher cut in two gives another result");

    charset_cpr one = {};
    int byte_column = 0;
    std::string bytewise;
    for (size_t i = 0; i < n; i++)
        bytewise += answers_out(&one, text + i, 1, &byte_column);
    bytewise += answers_end(&one);
    check(bytewise == all && byte_column == column, "the matcher byte by byte gives another result");

    // The keys are the input with answers taken out: in order, none made up.
    size_t at = 0;
    for (unsigned char c : all) {
        while (at < n && text[at] != c)
            at++;
        check(at < n, "the matcher made up a key");
        at++;
    }
    check(column >= 0 && column <= 99999, "a column no answer can give");
    check((all.size() == n) == (column == 0), "an answer found but nothing taken out, or the reverse");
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

    check_answers(text, n, cut);
    return 0;
}
