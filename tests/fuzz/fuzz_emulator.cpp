// Feeds arbitrary bytes to a fresh emulator and checks that the screen model
// stays drawable: the cursor inside the window, the parser's counters in
// range, and no cell outside the window touched. The first byte picks the
// window; the rest is fed in two pieces split where the second byte says.
// The same bytes written as plain text (screen_write, which takes runs of
// glyphs a row at a time) must leave the screen as screen_put byte by byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/term/emulator.h"
#include "platform/term/screen.h"

static screen scr, plain_fast, plain_slow;
static emulator emu;

static void check(void)
{
    if (scr.row < scr.top || scr.row > scr.bottom || scr.col < scr.left || scr.col > scr.right)
        abort();
    if (emu.nparams < 0 || emu.nparams > EMU_MAX_PARAMS + 1 || emu.avt_have < 0 ||
        emu.avt_have > (int)sizeof emu.avt)
        abort();
    for (int r = 0; r < SCREEN_ROWS; r++)
        for (int c = 0; c < SCREEN_COLS; c++) {
            bool inside = r >= scr.top && r <= scr.bottom && c >= scr.left && c <= scr.right;
            if (!inside && (scr.cells[r][c].ch != 'S' || scr.cells[r][c].attr != 0x5A))
                abort();
        }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    screen_init(&scr);
    emu_init(&emu, &scr);
    // clang-format off
    switch (data[0] % 4) {
    case 0: break;                                     // the session's window, rows 1-23
    case 1: screen_set_window(&scr, 1, 1, 80, 25); break;
    case 2: screen_set_window(&scr, 11, 6, 20, 8); break;
    case 3: screen_set_window(&scr, 80, 25, 80, 25); break;
    }
    // clang-format on
    for (int r = 0; r < SCREEN_ROWS; r++)
        for (int c = 0; c < SCREEN_COLS; c++)
            if (r < scr.top || r > scr.bottom || c < scr.left || c > scr.right)
                scr.cells[r][c] = screen_cell{'S', 0x5A};

    const uint8_t *bytes = data + 2;
    size_t n = size - 2;
    size_t split = n ? data[1] % (n + 1) : 0;
    emu_feed(&emu, bytes, split);
    check();
    emu_feed(&emu, bytes + split, n - split);
    check();

    screen_init(&plain_fast);
    screen_set_window(&plain_fast, scr.left + 1, scr.top + 1, scr.right + 1, scr.bottom + 1);
    plain_fast.wrap = data[0] & 4 ? 0 : 1;
    plain_slow = plain_fast;
    screen_write(&plain_fast, (const char *)bytes, (int)split);
    screen_write(&plain_fast, (const char *)bytes + split, (int)(n - split));
    for (size_t i = 0; i < n; i++)
        screen_put(&plain_slow, bytes[i]);
    if (!screen_same_cells(&plain_fast, &plain_slow) || plain_fast.row != plain_slow.row ||
        plain_fast.col != plain_slow.col || plain_fast.wrap_pending != plain_slow.wrap_pending)
        abort();
    return 0;
}
