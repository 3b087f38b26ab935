// Holds the searches' scan over whole buffers against the line reader. The
// first byte picks the search (name, state or phone) and how many hits are
// shown before a Stop; the second the length of the search text, which
// follows; the next how the list reaches the reader (whole from a file, or
// in pieces of sizes drawn from it, so that buffer ends fall anywhere); the
// rest is the list. The lines shown, and where the reader is left, must be
// the same either way.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/list_scan_check.h"

using namespace list_scan_check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    kind k = (kind)(data[0] % 3);
    int stop_after = (data[0] >> 2) % 4 == 0 ? -1 : (data[0] >> 2) % 4;
    size_t tlen = 1 + data[1] % LIST_SEARCH_MAX;
    if (tlen > size - 3)
        tlen = size - 3;
    std::string text((const char *)data + 2, tlen);
    text.resize(strnlen(text.c_str(), text.size()));  // typed text ends at a NUL
    if (text.empty())
        return 0;
    unsigned seed = data[2 + tlen];
    std::string bytes((const char *)data + 3 + tlen, size - 3 - tlen);

    std::vector<size_t> pieces;
    if (seed & 1) {
        static const size_t sizes[] = {1, 2, 3, 7, 40, 41, 42, 83, 84, 85, 200, 1000};
        for (size_t at = 0; at < bytes.size();) {
            seed = seed * 1103515245u + 12345u;
            size_t n = sizes[(seed >> 16) % 12];
            pieces.push_back(n);
            at += n;
        }
    }
    std::string fast = scan(bytes, pieces, k, text, true, stop_after);
    std::string slow = scan(bytes, pieces, k, text, false, stop_after);
    if (fast != slow) {
        fprintf(stderr, "scan differs from the line reader: kind %d, text of %zu\n", (int)k, text.size());
        abort();
    }
    return 0;
}
