// The console's frames: one table of the types (who sends each, the bounds of
// its payload), the parser that checks a frame against it and against what
// its payload must hold, a stream reader over the parser, and the builders
// and readers of each type's payload. Nothing here touches a descriptor.
#include "platform/console/console_proto.h"

#include <cstring>

#include "platform/term/screen.h"

// Cursor row and column, then 25 rows of 160 bytes: 4002 in all, which stays under
// CPROTO_PAYLOAD_MAX.
#define SNAPSHOT_LEN (2 + CPROTO_ROWS * 2 * CPROTO_COLS)

struct cproto_row {
    uint8_t type;
    uint8_t door, client;  // who may send it
    // Both bounds are inclusive. The minimum also covers the fixed bytes that the payload check
    // and the readers index without looking at the length again.
    uint16_t min, max;     // payload bounds
};

// clang-format off
static const cproto_row cproto_table[] = {
    {CP_HELLO,      1, 1, CPROTO_MAGIC_LEN + 2, 64},
    {CP_INFO,       1, 0, 9, 9 + CPROTO_NAME_MAX},
    {CP_SNAPSHOT,   1, 0, SNAPSHOT_LEN, SNAPSHOT_LEN},
    {CP_ROWS,       1, 0, 2, 2 + CPROTO_ROWS * CPROTO_ROW_BYTES},
    {CP_KEYS,       0, 1, 1, CPROTO_KEYS_MAX},
    {CP_SHELL,      1, 0, 0, 0},
    {CP_SHELL_DONE, 0, 1, 4, 4},
    {CP_BUSY,       1, 0, 8, 8},
    {CP_BYE,        1, 1, 0, CPROTO_TEXT_MAX},
};
// clang-format on

static const cproto_row *cproto_row_of(uint8_t type)
{
    for (const cproto_row &r : cproto_table)
        if (r.type == type)
            return &r;
    return nullptr;
}

uint16_t cproto_get16(const uint8_t *p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}

uint32_t cproto_get32(const uint8_t *p)
{
    // Each byte is widened before its shift, as a byte of 0x80 or more shifted by 24 would not fit
    // a signed int.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void put16(uint8_t *p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

static void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

// Whether a whole payload holds what its type says; 1 good.
static int cproto_payload_ok(uint8_t type, const uint8_t *p, uint16_t len, int from)
{
    switch (type) {
    case CP_HELLO: {
        // Version 0 is refused here, but any other version passes, so comparing it with
        // CPROTO_VERSION is left to whoever reads the frame.
        if (memcmp(p, CPROTO_MAGIC, CPROTO_MAGIC_LEN) != 0 || p[CPROTO_MAGIC_LEN] == 0)
            return 0;
        uint8_t want = p[CPROTO_MAGIC_LEN + 1];
        return from == CPROTO_FROM_DOOR ? want == 0 : want == CP_WANT_ATTACH || want == CP_WANT_INFO;
    }
    case CP_INFO:
        // The name must fill the rest exactly: a 5-byte name needs a length of 14. With the
        // table's maximum this holds p[8] to 35, which cproto_info_read relies on.
        return 9 + p[8] == len;
    case CP_SNAPSHOT:
        return p[0] < CPROTO_ROWS && p[1] < CPROTO_COLS;
    case CP_ROWS: {
        // A length of 2 passes with no rows at all: that is a frame in which only the cursor
        // moved.
        if (p[0] >= CPROTO_ROWS || p[1] >= CPROTO_COLS || (len - 2) % CPROTO_ROW_BYTES != 0)
            return 0;
        // Starts below row 0 so that row 0 may come first.
        int last = -1;
        for (size_t at = 2; at < len; at += CPROTO_ROW_BYTES) {
            if (p[at] >= CPROTO_ROWS || p[at] <= last)
                return 0;  // each row once, in order
            last = p[at];
        }
        return 1;
    }
    default:
        return 1;
    }
}

int cproto_parse(const uint8_t *buf, size_t n, int from, cproto_frame *f)
{
    // The type is judged from the first byte alone, so a wrong one is refused before the rest of
    // the header has come.
    if (n < 1)
        return 0;
    const cproto_row *row = cproto_row_of(buf[0]);
    if (!row || !(from == CPROTO_FROM_DOOR ? row->door : row->client))
        return -1;
    if (n < CPROTO_HEADER)
        return 0;
    uint16_t len = cproto_get16(buf + 1);
    // Checked before waiting for the payload: a length above the maximum might never fit the
    // reader's buffer, and the stream would wait forever.
    if (len < row->min || len > row->max)
        return -1;
    if (n < (size_t)CPROTO_HEADER + len)
        return 0;
    if (!cproto_payload_ok(row->type, buf + CPROTO_HEADER, len, from))
        return -1;
    f->type = row->type;
    f->len = len;
    // Nothing is copied, so the frame is good only while the caller leaves buf in place.
    f->payload = buf + CPROTO_HEADER;
    return CPROTO_HEADER + len;
}

void cproto_reader_init(cproto_reader *r, int from)
{
    r->len = 0;
    r->used = 0;
    r->from = from;
}

// Drops the frame last taken from the front.
static void cproto_reader_drop(cproto_reader *r)
{
    if (r->used == 0)
        return;
    // The bytes behind the frame, perhaps the start of the next one, move to the front; the ranges
    // may overlap, hence memmove.
    memmove(r->buf, r->buf + r->used, r->len - r->used);
    r->len -= r->used;
    r->used = 0;
}

uint8_t *cproto_reader_room(cproto_reader *r, size_t *room)
{
    // Dropping first gives back the taken frame's space, but it also moves the bytes that frame's
    // payload points at.
    cproto_reader_drop(r);
    *room = sizeof r->buf - r->len;
    return r->buf + r->len;
}

void cproto_reader_added(cproto_reader *r, size_t n)
{
    if (n > sizeof r->buf - r->len)
        n = sizeof r->buf - r->len;
    r->len += n;
}

int cproto_reader_take(cproto_reader *r, cproto_frame *f)
{
    cproto_reader_drop(r);
    int used = cproto_parse(r->buf, r->len, r->from, f);
    // The frame is only marked here and not removed, so its payload stays readable after the
    // return. On 0 or -1 nothing is marked, and garbage stays in front to be refused again by the
    // next take.
    if (used > 0)
        r->used = (size_t)used;
    return used > 0 ? 1 : used;
}

// Writes the header of a frame of len payload bytes; returns where the payload goes.
static uint8_t *cproto_head(uint8_t *out, uint8_t type, uint16_t len)
{
    out[0] = type;
    put16(out + 1, len);
    return out + CPROTO_HEADER;
}

size_t cproto_hello(uint8_t *out, uint8_t want)
{
    uint8_t *p = cproto_head(out, CP_HELLO, CPROTO_MAGIC_LEN + 2);
    memcpy(p, CPROTO_MAGIC, CPROTO_MAGIC_LEN);
    p[CPROTO_MAGIC_LEN] = CPROTO_VERSION;
    p[CPROTO_MAGIC_LEN + 1] = want;
    return CPROTO_HEADER + CPROTO_MAGIC_LEN + 2;
}

size_t cproto_info(uint8_t *out, uint16_t node, int16_t time_left, uint32_t idle_s, const char *name)
{
    // A longer name is cut to 35 bytes; its length goes ahead of it and no terminator is sent.
    size_t n = name ? strnlen(name, CPROTO_NAME_MAX) : 0;
    uint8_t *p = cproto_head(out, CP_INFO, (uint16_t)(9 + n));
    put16(p, node);
    // A negative time keeps its bit pattern, -1 going out as 0xFFFF, and the cast in
    // cproto_info_read brings it back.
    put16(p + 2, (uint16_t)time_left);
    put32(p + 4, idle_s);
    p[8] = (uint8_t)n;
    memcpy(p + 9, name, n);
    return CPROTO_HEADER + 9 + n;
}

// A row's 80 cells as character and attribute pairs.
static void cproto_row_cells(uint8_t *p, const screen *s, int r)
{
    const screen_cell *cells = s->cells[r];
    for (int c = 0; c < CPROTO_COLS; c++) {
        p[2 * c] = cells[c].ch;
        p[2 * c + 1] = cells[c].attr;
    }
}

size_t cproto_snapshot(uint8_t *out, const screen *s)
{
    uint8_t *p = cproto_head(out, CP_SNAPSHOT, SNAPSHOT_LEN);
    p[0] = (uint8_t)s->row;
    p[1] = (uint8_t)s->col;
    for (int r = 0; r < CPROTO_ROWS; r++)
        cproto_row_cells(p + 2 + r * 2 * CPROTO_COLS, s, r);
    return CPROTO_HEADER + SNAPSHOT_LEN;
}

size_t cproto_rows(uint8_t *out, const screen *s, uint8_t last[CPROTO_ROWS][2 * CPROTO_COLS], int *last_row,
                   int *last_col)
{
    uint8_t *p = out + CPROTO_HEADER;
    size_t len = 2;
    for (int r = 0; r < CPROTO_ROWS; r++) {
        // Each row is built straight at the next free place. An unchanged one does not advance
        // len, so the next row overwrites it; out therefore needs room for all 25 rows even when
        // few changed.
        uint8_t *row = p + len;
        cproto_row_cells(row + 1, s, r);
        if (memcmp(row + 1, last[r], 2 * CPROTO_COLS) == 0)
            continue;
        row[0] = (uint8_t)r;
        // The copy is updated as the frame is built, so a frame that is returned but not sent
        // leaves last ahead of what the other side shows.
        memcpy(last[r], row + 1, 2 * CPROTO_COLS);
        len += CPROTO_ROW_BYTES;
    }
    // With no changed row, a moved cursor alone still makes a 2-byte payload.
    if (len == 2 && s->row == *last_row && s->col == *last_col)
        return 0;
    *last_row = s->row;
    *last_col = s->col;
    p[0] = (uint8_t)s->row;
    p[1] = (uint8_t)s->col;
    // The header comes last because the length is known only after all rows were compared.
    cproto_head(out, CP_ROWS, (uint16_t)len);
    return CPROTO_HEADER + len;
}

size_t cproto_keys(uint8_t *out, const uint8_t *bytes, size_t n)
{
    // Bytes past the limit are left out, and the returned length shows how many went in. With n 0
    // the frame would fall under the type's minimum and be refused by the parser.
    if (n > CPROTO_KEYS_MAX)
        n = CPROTO_KEYS_MAX;
    memcpy(cproto_head(out, CP_KEYS, (uint16_t)n), bytes, n);
    return CPROTO_HEADER + n;
}

size_t cproto_empty(uint8_t *out, uint8_t type)
{
    // Only types whose minimum in the table is 0 pass the parser in this form.
    cproto_head(out, type, 0);
    return CPROTO_HEADER;
}

size_t cproto_shell_done(uint8_t *out, int32_t status)
{
    put32(cproto_head(out, CP_SHELL_DONE, 4), (uint32_t)status);
    return CPROTO_HEADER + 4;
}

size_t cproto_busy(uint8_t *out, uint32_t uid, uint32_t pid)
{
    uint8_t *p = cproto_head(out, CP_BUSY, 8);
    put32(p, uid);
    put32(p + 4, pid);
    return CPROTO_HEADER + 8;
}

size_t cproto_bye(uint8_t *out, const char *reason)
{
    size_t n = reason ? strnlen(reason, CPROTO_TEXT_MAX) : 0;
    memcpy(cproto_head(out, CP_BYE, (uint16_t)n), reason, n);
    return CPROTO_HEADER + n;
}

uint8_t cproto_hello_version(const cproto_frame *f)
{
    return f->payload[CPROTO_MAGIC_LEN];
}

uint8_t cproto_hello_want(const cproto_frame *f)
{
    return f->payload[CPROTO_MAGIC_LEN + 1];
}

void cproto_info_read(const cproto_frame *f, cproto_info_data *d)
{
    const uint8_t *p = f->payload;
    d->node = cproto_get16(p);
    d->time_left = (int16_t)cproto_get16(p + 2);
    d->idle_s = cproto_get32(p + 4);
    // At most 35 in a parsed frame, which leaves room for the terminator in d->name.
    size_t n = p[8];
    memcpy(d->name, p + 9, n);
    d->name[n] = '\0';
}

void cproto_screen_apply(const cproto_frame *f, screen *s)
{
    const uint8_t *p = f->payload;
    auto put_row = [s](int r, const uint8_t *cells) {
        for (int c = 0; c < CPROTO_COLS; c++)
            s->cells[r][c] = {cells[2 * c], cells[2 * c + 1]};
    };
    if (f->type == CP_SNAPSHOT) {
        for (int r = 0; r < CPROTO_ROWS; r++)
            put_row(r, p + 2 + r * 2 * CPROTO_COLS);
    } else {
        // Each step is a row number and its 160 bytes: a length of 324 holds two rows, at 2 and
        // 163. The parser has already checked that every number is below 25.
        for (size_t at = 2; at < f->len; at += CPROTO_ROW_BYTES)
            put_row(p[at], p + at + 1);
    }
    s->row = p[0];
    s->col = p[1];
    // Counted up even if no cell differs, as the counter is how a drawer can tell that the screen
    // was touched.
    s->changes++;
}

int32_t cproto_shell_status(const cproto_frame *f)
{
    return (int32_t)cproto_get32(f->payload);
}

void cproto_busy_read(const cproto_frame *f, uint32_t *uid, uint32_t *pid)
{
    *uid = cproto_get32(f->payload);
    *pid = cproto_get32(f->payload + 4);
}

void cproto_bye_text(const cproto_frame *f, char *out, size_t size)
{
    if (size == 0)
        return;
    // Size 0 has returned above, since size - 1 would wrap around. With size 8, a 20-byte reason
    // gives 7 characters and the terminator.
    size_t n = f->len < size - 1 ? f->len : size - 1;
    for (size_t i = 0; i < n; i++) {
        uint8_t c = f->payload[i];
        out[i] = c < 0x20 || c == 0x7F ? '?' : (char)c;
    }
    out[n] = '\0';
}
