// Feeds bytes to the console's frame reader as either side reads them, in
// pieces whose sizes the input's first byte chooses. At each step:
// - the parser takes -1, 0 or a length within the bytes, the reader agrees;
// - a frame it takes is a prefix of nothing else: every shorter run of its
//   bytes is a partial (0), so a frame split anywhere waits for its end;
// - a frame's readers stay within it (each is run), and the frames that
//   have a builder come out of it byte for byte the same;
// - garbage stays garbage: the reader gives -1 again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/console/console_proto.h"
#include "platform/term/screen.h"

static void check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "console frames: %s\n", what);
        abort();
    }
}

// Runs the frame's readers and, where a builder makes the same frame, compares.
static void frame_check(const cproto_frame &f, const uint8_t *whole, size_t n)
{
    static uint8_t out[CPROTO_HEADER + CPROTO_PAYLOAD_MAX];
    size_t rebuilt = 0;
    switch (f.type) {
    case CP_HELLO:
        (void)cproto_hello_want(&f);
        (void)cproto_hello_version(&f);
        break;
    case CP_INFO: {
        cproto_info_data d;
        cproto_info_read(&f, &d);
        if (strlen(d.name) == f.payload[8])  // a name without a NUL in it
            rebuilt = cproto_info(out, d.node, d.time_left, d.idle_s, d.name);
        break;
    }
    case CP_SNAPSHOT:
    case CP_ROWS: {
        static screen s;
        screen_init(&s);
        cproto_screen_apply(&f, &s);
        check(s.row < SCREEN_ROWS && s.col < SCREEN_COLS, "a cursor off the screen");
        if (f.type == CP_SNAPSHOT)
            rebuilt = cproto_snapshot(out, &s);
        break;
    }
    case CP_KEYS:
        rebuilt = cproto_keys(out, f.payload, f.len);
        break;
    case CP_SHELL:
        rebuilt = cproto_empty(out, CP_SHELL);
        break;
    case CP_SHELL_DONE:
        rebuilt = cproto_shell_done(out, cproto_shell_status(&f));
        break;
    case CP_BUSY: {
        uint32_t uid, pid;
        cproto_busy_read(&f, &uid, &pid);
        rebuilt = cproto_busy(out, uid, pid);
        break;
    }
    case CP_BYE: {
        char text[CPROTO_TEXT_MAX + 1];
        cproto_bye_text(&f, text, sizeof text);
        check(strlen(text) == f.len, "a reason of another length");
        break;
    }
    default:
        check(false, "a frame of no known type");
    }
    if (rebuilt)
        check(rebuilt == n && memcmp(out, whole, n) == 0, "a frame built again differs");
}

// Every shorter run of a frame's bytes is a partial.
static void prefix_check(const uint8_t *p, size_t n, int from)
{
    cproto_frame f;
    for (size_t m = 0; m < n; m += (m < 8 || n - m < 8) ? 1 : 97) {
        std::vector<uint8_t> copy(p, p + m);
        check(cproto_parse(copy.data(), m, from, &f) == 0, "a frame's first bytes are not a partial");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    size_t step = 1 + data[0] % 64;
    int from = data[0] & 0x80 ? CPROTO_FROM_DOOR : CPROTO_FROM_CLIENT;
    data++;
    size--;
    static cproto_reader rd;
    cproto_reader_init(&rd, from);
    size_t at = 0;
    int garbage = 0;
    while (at < size && !garbage) {
        size_t room;
        uint8_t *to = cproto_reader_room(&rd, &room);
        size_t n = step < room ? step : room;
        if (n > size - at)
            n = size - at;
        check(n > 0 || room == 0, "no room in an empty reader");
        if (n == 0)
            break;
        memcpy(to, data + at, n);
        cproto_reader_added(&rd, n);
        at += n;
        for (;;) {
            // The parser on a copy of exactly the reader's bytes.
            std::vector<uint8_t> copy(rd.buf + rd.used, rd.buf + rd.len);
            cproto_frame pf;
            int p = cproto_parse(copy.data(), copy.size(), from, &pf);
            check(p >= -1 && p <= (int)copy.size(), "a length outside the bytes");
            cproto_frame f;
            int r = cproto_reader_take(&rd, &f);
            check(r == (p > 0 ? 1 : p), "the reader and the parser disagree");
            if (r < 0) {
                check(cproto_reader_take(&rd, &f) == -1, "garbage that went away");
                garbage = 1;
                break;
            }
            if (r == 0)
                break;
            check(f.len + CPROTO_HEADER == (size_t)p, "a frame of another length");
            frame_check(f, copy.data(), (size_t)p);
            prefix_check(copy.data(), (size_t)p, from);
        }
    }
    return 0;
}
