// The console's frames: each type built and read back, each side's frames
// refused from the other, every type's length bounds (refused on the header
// alone), payloads that do not hold what their type says, garbage, a stream
// fed a byte at a time, and a screen carried by a snapshot and its changed
// rows onto another.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/console/console_proto.h"
#include "platform/term/screen.h"

namespace
{

// A frame or a stream held by value, so that a case can copy a good frame and alter one byte of
// it, and two lists of frames can be compared with ==.
typedef std::vector<uint8_t> bytes;

// The builder returns the frame's whole size, header included, and the vector, first made as large
// as the largest frame, is cut to it. A plain function pointer is taken, so a lambda passed here
// must capture nothing.
bytes built(size_t (*build)(uint8_t *))
{
    bytes out(CPROTO_HEADER + CPROTO_PAYLOAD_MAX);
    out.resize(build(out.data()));
    return out;
}

// A frame by hand: type, the length as given, the payload.
bytes raw(uint8_t type, uint16_t len, const bytes &payload)
{
    // The length goes low byte first: 4002 (0x0FA2) becomes A2 0F. It is not checked against the
    // payload, so a test can give a header whose payload has not come.
    bytes out = {type, (uint8_t)len, (uint8_t)(len >> 8)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Gives what cproto_parse gives: the frame's whole size once it is all there, 0 while more bytes
// are needed, -1 for garbage. An empty input goes in as a null pointer with size 0.
int parse(const bytes &b, int from, cproto_frame *f = nullptr)
{
    cproto_frame dummy;
    // A heap copy of exactly these bytes, so that a read past them is caught.
    std::vector<uint8_t> copy(b);
    return cproto_parse(copy.empty() ? nullptr : copy.data(), copy.size(), from, f ? f : &dummy);
}

TEST(ConsoleProto, EachTypeReadsBackWhatWasBuilt)
{
    // One buffer and one f serve every type in turn, so each frame has to be checked before the
    // next is built over it.
    uint8_t buf[CPROTO_HEADER + CPROTO_PAYLOAD_MAX];
    cproto_frame f;

    size_t n = cproto_hello(buf, CP_WANT_INFO);
    ASSERT_EQ(cproto_parse(buf, n, CPROTO_FROM_CLIENT, &f), (int)n);
    EXPECT_EQ(f.type, CP_HELLO);
    EXPECT_EQ(cproto_hello_version(&f), CPROTO_VERSION);
    EXPECT_EQ(cproto_hello_want(&f), CP_WANT_INFO);
    n = cproto_hello(buf, 0);
    ASSERT_EQ(cproto_parse(buf, n, CPROTO_FROM_DOOR, &f), (int)n) << "the door's HELLO wants nothing";

    // Values that a wrong width or sign would spoil: 65535 fills 16 bits, -3 must keep its sign,
    // and 4000000000 is above 2^31, so read as a signed 32-bit number it would be negative. The
    // name has bytes above 0x7F, which must come back unchanged.
    n = cproto_info(buf, 65535, -3, 4000000000u, "J\x8Ar\x94me Caller");
    ASSERT_EQ(cproto_parse(buf, n, CPROTO_FROM_DOOR, &f), (int)n);
    cproto_info_data info;
    cproto_info_read(&f, &info);
    EXPECT_EQ(info.node, 65535);
    EXPECT_EQ(info.time_left, -3);
    EXPECT_EQ(info.idle_s, 4000000000u);
    EXPECT_STREQ(info.name, "J\x8Ar\x94me Caller");
    std::string long_name(60, 'x');
    n = cproto_info(buf, 1, 30, 0, long_name.c_str());
    ASSERT_EQ(cproto_parse(buf, n, CPROTO_FROM_DOOR, &f), (int)n);
    cproto_info_read(&f, &info);
    EXPECT_EQ(strlen(info.name), (size_t)CPROTO_NAME_MAX) << "a longer name is cut to the field";

    // Ten keys more than a frame takes. The values count up from 0, so a zero byte comes first and
    // the keys cannot be handled as a C string.
    uint8_t keys[CPROTO_KEYS_MAX + 10];
    for (size_t i = 0; i < sizeof keys; i++)
        keys[i] = (uint8_t)i;
    n = cproto_keys(buf, keys, sizeof keys);
    ASSERT_EQ(cproto_parse(buf, n, CPROTO_FROM_CLIENT, &f), (int)n);
    EXPECT_EQ(f.len, CPROTO_KEYS_MAX) << "more than a frame holds is cut";
    EXPECT_EQ(memcmp(f.payload, keys, f.len), 0);

    n = cproto_shell_done(buf, -1);
    ASSERT_EQ(cproto_parse(buf, n, CPROTO_FROM_CLIENT, &f), (int)n);
    EXPECT_EQ(cproto_shell_status(&f), -1);

    // 4194304 is 0x400000: cut to 16 bits it would read back as 0.
    n = cproto_busy(buf, 1000, 4194304);
    ASSERT_EQ(cproto_parse(buf, n, CPROTO_FROM_DOOR, &f), (int)n);
    uint32_t uid, pid;
    cproto_busy_read(&f, &uid, &pid);
    EXPECT_EQ(uid, 1000u);
    EXPECT_EQ(pid, 4194304u);

    // Only the ESC turns into '?'; the "[2J" after it stays as plain text, which without its ESC
    // no longer clears a screen.
    n = cproto_bye(buf, "the session\x1b[2J has ended");
    ASSERT_EQ(cproto_parse(buf, n, CPROTO_FROM_DOOR, &f), (int)n);
    ASSERT_EQ(cproto_parse(buf, n, CPROTO_FROM_CLIENT, &f), (int)n) << "either side says BYE";
    char text[64];
    cproto_bye_text(&f, text, sizeof text);
    EXPECT_STREQ(text, "the session?[2J has ended") << "a control character is not passed on";

    // A type without a payload is a header alone, so it is complete after three bytes.
    n = cproto_empty(buf, CP_SHELL);
    EXPECT_EQ(n, (size_t)CPROTO_HEADER);
    ASSERT_EQ(cproto_parse(buf, n, CPROTO_FROM_DOOR, &f), (int)n);
    EXPECT_EQ(f.type, CP_SHELL);
}

TEST(ConsoleProto, EachSidesFramesAreGarbageFromTheOther)
{
    uint8_t buf[CPROTO_HEADER + CPROTO_PAYLOAD_MAX];
    // door and client are 1 where that side may send the type.
    struct {
        uint8_t type;
        int door, client;
    } sides[] = {
        {CP_INFO, 1, 0}, {CP_SNAPSHOT, 1, 0}, {CP_ROWS, 1, 0},  {CP_SHELL, 1, 0},      {CP_BUSY, 1, 0},
        {CP_KEYS, 0, 1}, {CP_BYE, 1, 1},      {CP_HELLO, 1, 1}, {CP_SHELL_DONE, 0, 1},
    };
    for (auto &s : sides) {
        SCOPED_TRACE(s.type);
        // The first byte alone decides it: nothing more is waited for.
        buf[0] = s.type;
        // 0 asks for the rest of the header, -1 refuses. With one byte no frame can be completed,
        // so there is nothing to store and f may be null.
        EXPECT_EQ(cproto_parse(buf, 1, CPROTO_FROM_DOOR, nullptr), s.door ? 0 : -1);
        EXPECT_EQ(cproto_parse(buf, 1, CPROTO_FROM_CLIENT, nullptr), s.client ? 0 : -1);
    }
    // Types that neither side may send. 0x80 and 0xFF have the top bit set and would turn negative
    // if the type were read as a signed char.
    for (int type : {0, 10, 11, 0x80, 0xFF}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(parse({(uint8_t)type}, CPROTO_FROM_DOOR), -1);
        EXPECT_EQ(parse({(uint8_t)type}, CPROTO_FROM_CLIENT), -1);
    }
}

TEST(ConsoleProto, ALengthOutsideItsTypesBoundsIsRefusedOnTheHeader)
{
    const int door = CPROTO_FROM_DOOR, client = CPROTO_FROM_CLIENT;
    // min and max are payload lengths, both allowed, with the header not counted. A snapshot has
    // one length only: 2 bytes of cursor and 25 rows of 80 two-byte cells, 4002 in all.
    struct {
        uint8_t type;
        int from;
        uint16_t min, max;
    } bounds[] = {
        {CP_HELLO, client, CPROTO_MAGIC_LEN + 2, 64},
        {CP_INFO, door, 9, 9 + CPROTO_NAME_MAX},
        {CP_SNAPSHOT, door, 2 + 25 * 160, 2 + 25 * 160},
        {CP_ROWS, door, 2, 2 + 25 * CPROTO_ROW_BYTES},
        {CP_KEYS, client, 1, CPROTO_KEYS_MAX},
        {CP_SHELL, door, 0, 0},
        {CP_SHELL_DONE, client, 4, 4},
        {CP_BUSY, door, 8, 8},
        {CP_BYE, door, 0, CPROTO_TEXT_MAX},
    };
    for (auto &b : bounds) {
        SCOPED_TRACE(b.type);
        // With a min of 0 there is no shorter length: 0 - 1 would wrap to 0xFFFF in raw's 16-bit
        // parameter, which is tried below anyway.
        if (b.min > 0) {
            EXPECT_EQ(parse(raw(b.type, b.min - 1, {}), b.from), -1);
        }
        // No payload follows, so a parser that waited for it before judging the length would
        // return 0 here and not -1.
        EXPECT_EQ(parse(raw(b.type, b.max + 1, {}), b.from), -1);
        EXPECT_EQ(parse(raw(b.type, 0xFFFF, {}), b.from), -1);
        // In bounds: waits for the payload, two bytes of the header or one.
        if (b.max > 0) {
            EXPECT_EQ(parse(raw(b.type, b.max, {}), b.from), 0);
            // With the high byte of the length still to come, the low byte must not be judged
            // alone: a snapshot's 4002 shows 0xA2 first, which is 162 and far below its min. A
            // type whose max is 0 is left out of this block because its header is already a whole
            // frame.
            EXPECT_EQ(parse({b.type, (uint8_t)b.max}, b.from), 0);
        }
    }
}

TEST(ConsoleProto, APayloadThatDoesNotHoldWhatItsTypeSaysIsGarbage)
{
    bytes hello = built([](uint8_t *o) { return cproto_hello(o, CP_WANT_ATTACH); });
    bytes snapshot(CPROTO_HEADER + CPROTO_PAYLOAD_MAX);
    screen s;
    screen_init(&s);
    snapshot.resize(cproto_snapshot(snapshot.data(), &s));
    // A row in a ROWS frame is its number, counted from 0, and then its cells. Number 25 is
    // therefore the first one past the screen.
    bytes row0(CPROTO_ROW_BYTES, ' ');
    row0[0] = 0;
    bytes row5 = row0, row25 = row0;
    row5[0] = 5;
    row25[0] = 25;
    // Puts the cursor's row and column before the rows, in the order given. The header's length
    // always matches the payload, so a refusal comes from the contents and not from a wrong
    // length.
    auto rows = [](std::vector<bytes> list, uint8_t crow = 0, uint8_t ccol = 0) {
        bytes p = {crow, ccol};
        for (auto &r : list)
            p.insert(p.end(), r.begin(), r.end());
        return raw(CP_ROWS, (uint16_t)p.size(), p);
    };

    // good is 1 where the parser must take the whole frame and 0 where it must return -1; a 0 from
    // the parser, asking for more, passes in neither case.
    struct {
        const char *what;
        bytes frame;
        int from;
        int good;
    } cases[] = {
        {"a good hello", hello, CPROTO_FROM_CLIENT, 1},
        {"another magic",
         [&] {
             bytes b = hello;
             b[3] = 'o';
             return b;
         }(),
         CPROTO_FROM_CLIENT, 0},
        {"version 0",
         [&] {
             bytes b = hello;
             // The version is the byte right after the magic, and what the client wants follows
             // it.
             b[3 + CPROTO_MAGIC_LEN] = 0;
             return b;
         }(),
         CPROTO_FROM_CLIENT, 0},
        {"a later version is a hello",
         [&] {
             bytes b = hello;
             b[3 + CPROTO_MAGIC_LEN] = 9;
             return b;
         }(),
         CPROTO_FROM_CLIENT, 1},
        {"a client that wants nothing",
         [&] {
             bytes b = hello;
             b.back() = 0;
             return b;
         }(),
         CPROTO_FROM_CLIENT, 0},
        {"a client that wants 3",
         [&] {
             bytes b = hello;
             b.back() = 3;
             return b;
         }(),
         CPROTO_FROM_CLIENT, 0},
        {"a door that wants something", hello, CPROTO_FROM_DOOR, 0},
        {"a longer hello of a later version",
         [&] {
             bytes b = hello;
             b.insert(b.end(), 10, 'x');
             // The header is raised with the payload, from 16 to 26, still under the 64 a HELLO
             // may have. The last byte is now an 'x', so the want must be read at its fixed place
             // and not from the end.
             b[1] += 10;
             return b;
         }(),
         CPROTO_FROM_CLIENT, 1},
        {"an INFO name longer than its frame", raw(CP_INFO, 12, {1, 0, 30, 0, 0, 0, 0, 0, 4, 'a', 'b', 'c'}),
         CPROTO_FROM_DOOR, 0},
        {"an INFO name shorter than its frame", raw(CP_INFO, 12, {1, 0, 30, 0, 0, 0, 0, 0, 2, 'a', 'b', 'c'}),
         CPROTO_FROM_DOOR, 0},
        {"a good snapshot", snapshot, CPROTO_FROM_DOOR, 1},
        {"a snapshot's cursor on row 26",
         [&] {
             bytes b = snapshot;
             // Byte 3 is the first after the header, the cursor's row, and byte 4 its column. Both
             // count from 0, so 25 and 80 are the first values off the screen.
             b[3] = 25;
             return b;
         }(),
         CPROTO_FROM_DOOR, 0},
        {"a snapshot's cursor in column 81",
         [&] {
             bytes b = snapshot;
             b[4] = 80;
             return b;
         }(),
         CPROTO_FROM_DOOR, 0},
        {"rows 1 and 6", rows({row0, row5}), CPROTO_FROM_DOOR, 1},
        {"no row, the cursor moved", rows({}, 24, 79), CPROTO_FROM_DOOR, 1},
        {"row 26", rows({row25}), CPROTO_FROM_DOOR, 0},
        {"a row twice", rows({row5, row5}), CPROTO_FROM_DOOR, 0},
        {"rows out of order", rows({row5, row0}), CPROTO_FROM_DOOR, 0},
        {"a row cut short",
         [&] {
             bytes b = rows({row0});
             b.pop_back();
             // The length is lowered with the payload, so the frame is complete by its header and
             // is refused because what follows the cursor is not a whole number of rows.
             b[1]--;
             return b;
         }(),
         CPROTO_FROM_DOOR, 0},
        {"rows' cursor on row 26", rows({row0}, 25, 0), CPROTO_FROM_DOOR, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parse(c.frame, c.from), c.good ? (int)c.frame.size() : -1);
    }
}

// Frames of every kind a door sends, as one stream.
bytes door_stream()
{
    bytes out;
    uint8_t buf[CPROTO_HEADER + CPROTO_PAYLOAD_MAX];
    // The builder in the argument runs before the insert, so buf already holds the new frame, and
    // n is its size.
    auto add = [&](size_t n) { out.insert(out.end(), buf, buf + n); };
    screen s;
    screen_init(&s);
    screen_write(&s, "Hello, sysop\r\n", 14);
    add(cproto_hello(buf, 0));
    add(cproto_snapshot(buf, &s));
    add(cproto_info(buf, 3, 41, 17, "Ada"));
    add(cproto_empty(buf, CP_SHELL));
    add(cproto_busy(buf, 0, 1));
    add(cproto_bye(buf, ""));
    add(cproto_bye(buf, "the end"));
    return out;
}

TEST(ConsoleProto, AStreamReadAByteAtATimeGivesTheFramesReadWhole)
{
    bytes stream = door_stream();
    // Feeds the stream in pieces of at most step bytes and returns each frame as its type followed
    // by its payload, so that runs with different steps can be compared.
    auto frames_of = [&stream](size_t step) {
        cproto_reader rd;
        cproto_reader_init(&rd, CPROTO_FROM_DOOR);
        std::vector<bytes> got;
        for (size_t at = 0; at < stream.size();) {
            size_t room;
            uint8_t *to = cproto_reader_room(&rd, &room);
            // The room is asked for again each round and never exceeded. The loop moves on only if
            // n is above 0, so all whole frames are taken out below before more bytes go in.
            size_t n = std::min({step, room, stream.size() - at});
            memcpy(to, stream.data() + at, n);
            cproto_reader_added(&rd, n);
            at += n;
            cproto_frame f;
            int r;
            // 1 is a frame, 0 means that the next one is not all there yet, -1 is garbage. One
            // piece can complete several frames, hence a loop.
            while ((r = cproto_reader_take(&rd, &f)) == 1) {
                bytes one = {f.type};
                one.insert(one.end(), f.payload, f.payload + f.len);
                got.push_back(one);
            }
            EXPECT_EQ(r, 0) << "a good stream is never garbage";
        }
        return got;
    };
    std::vector<bytes> whole = frames_of(stream.size());
    ASSERT_EQ(whole.size(), 7u);
    // Steps of 1 and 2 cut through every 3-byte header; a step of 7 spreads the snapshot's 4005
    // bytes over more than 570 rounds.
    for (size_t step : {1, 2, 3, 7, 4096}) {
        SCOPED_TRACE(step);
        EXPECT_EQ(frames_of(step), whole);
    }
}

TEST(ConsoleProto, GarbageInAStreamStopsItThere)
{
    bytes stream = door_stream();
    // The HELLO is 3 bytes of header and 16 of payload, so the stray byte lands where the next
    // frame's type is due.
    stream.insert(stream.begin() + 19, 0x42);  // after the HELLO
    cproto_reader rd;
    cproto_reader_init(&rd, CPROTO_FROM_DOOR);
    size_t room;
    uint8_t *to = cproto_reader_room(&rd, &room);
    // The stream is handed over in one piece, so the reader must have room for all of it at once.
    ASSERT_GE(room, stream.size());
    memcpy(to, stream.data(), stream.size());
    cproto_reader_added(&rd, stream.size());
    cproto_frame f;
    EXPECT_EQ(cproto_reader_take(&rd, &f), 1);
    EXPECT_EQ(f.type, CP_HELLO);
    // The good snapshot right behind the stray byte is not searched for: the reader does not find
    // its way back into the stream.
    EXPECT_EQ(cproto_reader_take(&rd, &f), -1);
    EXPECT_EQ(cproto_reader_take(&rd, &f), -1) << "and stays garbage";
}

TEST(ConsoleProto, ASnapshotAndChangedRowsCarryTheScreen)
{
    screen door, console;
    screen_init(&door);
    screen_init(&console);
    screen_write(&door, "\x1b", 1);
    // 30 lines on 25 rows, so the window has scrolled before the snapshot is taken.
    for (int i = 0; i < 30; i++)
        screen_write(&door, "A line that scrolls the window\r\n", 32);

    uint8_t buf[CPROTO_HEADER + CPROTO_PAYLOAD_MAX];
    // last, last_row and last_col together are what the console was last sent; cproto_rows
    // compares the door's screen with them.
    uint8_t last[CPROTO_ROWS][2 * CPROTO_COLS];
    cproto_frame f;
    size_t n = cproto_snapshot(buf, &door);
    ASSERT_EQ(cproto_parse(buf, n, CPROTO_FROM_DOOR, &f), (int)n);
    // Filled from the frame itself, past its header and the two cursor bytes: row 1 starts at byte
    // 3 + 2 + 160 = 165.
    for (int r = 0; r < CPROTO_ROWS; r++)
        memcpy(last[r], buf + CPROTO_HEADER + 2 + r * 160, 160);
    int last_row = door.row, last_col = door.col;
    cproto_screen_apply(&f, &console);
    EXPECT_TRUE(screen_same_cells(&door, &console));

    // A size of 0 means that there is no frame to send.
    EXPECT_EQ(cproto_rows(buf, &door, last, &last_row, &last_col), 0u) << "nothing changed";

    // This frame is parsed but not applied to the console. Nothing is lost, since every ROWS frame
    // has the cursor in it and the next one brings it up to date.
    screen_goto(&door, 3, 10);
    n = cproto_rows(buf, &door, last, &last_row, &last_col);
    ASSERT_EQ(cproto_parse(buf, n, CPROTO_FROM_DOOR, &f), (int)n);
    EXPECT_EQ(f.len, 2) << "the cursor alone moved";

    screen_write(&door, "changed", 7);
    // Stored straight into the cells and not through screen_write, so the change can be found only
    // by comparing cells.
    door.cells[24][79] = {'!', 0x70};
    n = cproto_rows(buf, &door, last, &last_row, &last_col);
    ASSERT_EQ(cproto_parse(buf, n, CPROTO_FROM_DOOR, &f), (int)n);
    EXPECT_EQ(f.len, 2 + 2 * CPROTO_ROW_BYTES) << "two rows changed";
    cproto_screen_apply(&f, &console);
    EXPECT_TRUE(screen_same_cells(&door, &console));
    EXPECT_EQ(console.row, door.row);
    EXPECT_EQ(console.col, door.col);

    // A scroll renames the door's rows; every row then differs.
    screen_write(&door,
                 "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n", 42);
    n = cproto_rows(buf, &door, last, &last_row, &last_col);
    ASSERT_EQ(cproto_parse(buf, n, CPROTO_FROM_DOOR, &f), (int)n);
    // A ROWS frame holds differences only, so it gives the right screen only on a console that has
    // had the snapshot and the changed rows before it.
    cproto_screen_apply(&f, &console);
    EXPECT_TRUE(screen_same_cells(&door, &console));
}

}  // namespace
