// The console's wire format: the frames a running door and `ostrel --console`
// exchange over the node's UNIX socket. A frame is a type byte, a payload
// length (16 bits, little endian) and the payload; every type has its own
// smallest and largest payload, and which side may send it. Both sides begin
// with HELLO ("OSTREL-CONSOLE", the version, what the sender wants). This file
// only builds and checks frames; the door's side is console_server.cpp, the
// sysop's door/console_client.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

struct screen;

#define CPROTO_MAGIC "OSTREL-CONSOLE"
#define CPROTO_MAGIC_LEN 14
#define CPROTO_VERSION 1
#define CPROTO_HEADER 3          // type, length low, length high
#define CPROTO_PAYLOAD_MAX 4096  // no type's payload is longer
#define CPROTO_KEYS_MAX 256      // terminal bytes in one KEYS frame
#define CPROTO_NAME_MAX 35       // the caller's name in INFO
#define CPROTO_TEXT_MAX 200      // BYE's reason
#define CPROTO_ROWS 25
#define CPROTO_COLS 80
#define CPROTO_ROW_BYTES (1 + 2 * CPROTO_COLS)  // a row's number, then char and attribute for each cell

// The frame types. "door" and "client" say who sends it.
enum cproto_type : uint8_t {
    CP_HELLO = 1,       // both: magic, version, want (CP_WANT_*; the door sends 0)
    CP_INFO = 2,        // door: node, time left, idle seconds, the caller's name
    CP_SNAPSHOT = 3,    // door: cursor row and column, then 25 rows of 80 cells
    CP_ROWS = 4,        // door: cursor row and column, then changed rows, each its number and 80 cells
    CP_KEYS = 5,        // client: bytes the sysop's terminal sent
    CP_SHELL = 6,       // door: run the sysop's shell in the client's terminal now
    CP_SHELL_DONE = 7,  // client: the shell ended; its status (32 bits)
    CP_BUSY = 8,        // door: another console holds the node: its user id and process id
    CP_BYE = 9,         // either: the end, with a reason text (may be empty)
};

enum {
    CP_WANT_ATTACH = 1,  // the console: snapshot, changes, keys
    CP_WANT_INFO = 2,    // the node's INFO, then the door closes
};

// Who reads a stream: a frame the other side may not send is garbage.
enum { CPROTO_FROM_CLIENT = 0, CPROTO_FROM_DOOR = 1 };

struct cproto_frame {
    uint8_t type;
    uint16_t len;
    const uint8_t *payload;  // into the bytes given to cproto_parse
};

// Reads one frame from the front of buf (n bytes) as sent by `from`. Returns
// the bytes it takes (> 0) and fills *f; 0 when the bytes so far begin a good
// frame (wait for more); -1 for garbage: an unknown type, a type the sender may
// not send, a length outside the type's bounds (known from the header alone,
// before the payload comes) or a payload that does not hold what its type
// says. Reads nothing past n.
int cproto_parse(const uint8_t *buf, size_t n, int from, cproto_frame *f);

// A stream's reader: bytes are added as they come, frames taken from the front.
struct cproto_reader {
    uint8_t buf[CPROTO_HEADER + CPROTO_PAYLOAD_MAX];
    size_t len;
    size_t used;  // the bytes the frame last taken occupies, dropped at the next take or add
    int from;
};
void cproto_reader_init(cproto_reader *r, int from);
// Room for more bytes at the end: where and how many; add what was put there.
uint8_t *cproto_reader_room(cproto_reader *r, size_t *room);
void cproto_reader_added(cproto_reader *r, size_t n);
// 1 a frame is taken (valid until the next take or add), 0 none complete yet,
// -1 garbage (the stream is to be dropped).
int cproto_reader_take(cproto_reader *r, cproto_frame *f);

// Builders: each writes one whole frame into out (room for it: at most
// CPROTO_HEADER + CPROTO_PAYLOAD_MAX bytes) and returns its length.
size_t cproto_hello(uint8_t *out, uint8_t want);
size_t cproto_info(uint8_t *out, uint16_t node, int16_t time_left, uint32_t idle_s, const char *name);
size_t cproto_snapshot(uint8_t *out, const screen *s);
// The rows of s that differ from last (a copy of what was sent before), which
// it then updates; 0 when no row and not the cursor differs.
size_t cproto_rows(uint8_t *out, const screen *s, uint8_t last[CPROTO_ROWS][2 * CPROTO_COLS], int *last_row,
                   int *last_col);
size_t cproto_keys(uint8_t *out, const uint8_t *bytes, size_t n);  // n at most CPROTO_KEYS_MAX
size_t cproto_empty(uint8_t *out, uint8_t type);                   // SHELL
size_t cproto_shell_done(uint8_t *out, int32_t status);
size_t cproto_busy(uint8_t *out, uint32_t uid, uint32_t pid);
size_t cproto_bye(uint8_t *out, const char *reason);

// Readers of a checked frame's payload.
uint8_t cproto_hello_want(const cproto_frame *f);
uint8_t cproto_hello_version(const cproto_frame *f);
struct cproto_info_data {
    uint16_t node;
    int16_t time_left;
    uint32_t idle_s;
    char name[CPROTO_NAME_MAX + 1];
};
void cproto_info_read(const cproto_frame *f, cproto_info_data *d);
// Puts a SNAPSHOT's or a ROWS frame's cells and cursor into s (whose rows are
// in their own order, as screen_init leaves them).
void cproto_screen_apply(const cproto_frame *f, screen *s);
int32_t cproto_shell_status(const cproto_frame *f);
void cproto_busy_read(const cproto_frame *f, uint32_t *uid, uint32_t *pid);
// BYE's reason as text into out (size bytes), control characters as '?'.
void cproto_bye_text(const cproto_frame *f, char *out, size_t size);

// Little-endian numbers in a payload.
uint32_t cproto_get32(const uint8_t *p);
uint16_t cproto_get16(const uint8_t *p);
