// Holds the whole-list view's runs of lines taken at once against the line
// reader. The first byte says how the list reaches the reader (whole from a
// file, or in pieces of sizes drawn from it, so that buffer ends fall
// anywhere); the second the local screen's output window and wrap; the third
// the colour code characters; the rest is the list. The bytes shown and the
// local screen they leave must be the same either way.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/unit/list_scan_check.h"

using namespace list_scan_check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    unsigned seed = data[0];
    std::string bytes((const char *)data + 3, size - 3);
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
    static const int windows[][4] = {{1, 1, 80, 23}, {1, 1, 80, 25},  {10, 5, 50, 12}, {1, 24, 80, 24},
                                     {1, 1, 1, 1},   {80, 1, 80, 25}, {3, 3, 79, 4},   {1, 1, 40, 25}};
    const int *w = windows[data[1] % 8];
    static const unsigned char codes[][2] = {{'`', '@'}, {0, 0}, {'a', 0}, {' ', 'B'}};
    const unsigned char *avoid = codes[(data[2] >> 1) % 4];
    static screen by_line, at_once;
    screen_init(&by_line);
    screen_set_window(&by_line, w[0], w[1], w[2], w[3]);
    by_line.wrap = data[1] & 0x80 ? 0 : 1;
    at_once = by_line;
    std::string slow = listing(bytes, pieces, false, avoid[0], avoid[1], &by_line);
    std::string fast = listing(bytes, pieces, true, avoid[0], avoid[1], &at_once);
    if (fast != slow) {
        fprintf(stderr, "the listing's bytes differ from the line reader's\n");
        abort();
    }
    if (!screen_same_cells(&by_line, &at_once) || by_line.row != at_once.row || by_line.col != at_once.col ||
        by_line.wrap_pending != at_once.wrap_pending) {
        fprintf(stderr, "the local screen differs from the line reader's\n");
        abort();
    }
    return 0;
}
