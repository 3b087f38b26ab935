// EXITINFO.BBS: file lengths against format code, bytes read and bytes
// written back; files read short of their record; field offsets of each
// layout against records built byte by byte, and the fields' cover of each
// layout's map; length bytes larger than their fields; the write-back over a
// copy of the old file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "session/dropfile/exitinfo.h"
#include "session/dropfile/formats.h"
#include "session/od_control.h"

namespace
{

typedef std::vector<uint8_t> bytes;

void put16(bytes &b, size_t off, uint16_t v)
{
    b.at(off) = (uint8_t)v;
    b.at(off + 1) = (uint8_t)(v >> 8);
}

void put32(bytes &b, size_t off, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b.at(off + (size_t)i) = (uint8_t)(v >> (8 * i));
}

void putstr(bytes &b, size_t off, const char *s)
{
    size_t n = strlen(s);
    b.at(off) = (uint8_t)n;
    memcpy(&b.at(off + 1), s, n);
}

uint16_t get16(const bytes &b, size_t off)
{
    return (uint16_t)(b.at(off) | b.at(off + 1) << 8);
}

std::string getstr(const bytes &b, size_t off)
{
    return std::string((const char *)&b.at(off + 1), b.at(off));
}

struct Exitinfo : ::testing::Test {
    std::string dir;

    void SetUp() override
    {
        exitinfo_forget();
        memset(&od_control, 0, sizeof od_control);
        char tmpl[] = "/tmp/ostrel-exitinfo-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        exitinfo_forget();
        unlink(path().c_str());
        unlink((dir + "/exitinfo.bbs").c_str());
        rmdir(dir.c_str());
    }
    std::string path() const { return dir + "/EXITINFO.BBS"; }
    void save(const bytes &b, const std::string &p)
    {
        FILE *fp = fopen(p.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        fwrite(b.data(), 1, b.size(), fp);
        fclose(fp);
    }
    bytes load(const std::string &p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string s = ss.str();
        return bytes(s.begin(), s.end());
    }
    // Reads a record from bytes as if they were the whole file.
    void read(const bytes &b) { exitinfo_read_bytes(b.data(), b.size(), b.size()); }
    // The write-back over old.
    bytes build(const bytes &old)
    {
        uint8_t *out;
        size_t len;
        if (exitinfo_build(old.data(), old.size(), &out, &len) != 0)
            return bytes();
        bytes b(out, out + len);
        free(out);
        return b;
    }
};

TEST_F(Exitinfo, LengthsFormatCodesAndBytesWritten)
{
    struct {
        size_t len;
        od_info_code code;  // OD_INFO_CHAIN: the drop file's code stays
        int ra;
        size_t written;  // length of the file after the write-back (0: not written)
        size_t time_at;  // where the minutes left go
    } cases[] = {
        {451, OD_INFO_CHAIN, 0, 0, 0},
        {452, OD_INFO_EXITINFO, 0, 476, 435},
        {476, OD_INFO_EXITINFO, 0, 476, 435},
        {477, OD_INFO_EXITINFO_MENU, 0, 644, 435},
        {1000, OD_INFO_EXITINFO_MENU, 0, 1000, 435},
        {1492, OD_INFO_EXITINFO_MENU, 0, 1492, 435},
        {1493, OD_INFO_EXITINFO_EXT, 1, 1493, 435},
        {2362, OD_INFO_EXITINFO_EXT, 1, 2362, 435},
        {2363, OD_INFO_EXITINFO_LARGE, 1, 2363, 1293},
        {3000, OD_INFO_EXITINFO_LARGE, 1, 3000, 1293},
    };
    for (auto &c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.len));
        memset(&od_control, 0, sizeof od_control);
        od_control.od_info_type = OD_INFO_CHAIN;
        od_control.user_attribute = 6;
        od_control.user_timelimit = 20;
        bytes old(c.len, 0);
        for (size_t i = 42; i < 170 && i < c.len; i++)  // not used by any layout
            old[i] = 0xA5;
        // Beyond the record of this length (644 bytes for a menu-stack
        // record, 476 + 1017 for one with the extension): kept as it was.
        size_t rec_end = c.code == OD_INFO_EXITINFO_LARGE ? 2363
            : c.code == OD_INFO_EXITINFO_EXT              ? 1493
            : c.code == OD_INFO_EXITINFO_MENU             ? 644
                                                          : 476;
        for (size_t i = rec_end; i < c.len; i++)
            old[i] = (uint8_t)(i | 1);
        save(old, path());

        read_exitinfo_file(dir.c_str());
        EXPECT_EQ(od_control.od_info_type, c.code);
        EXPECT_EQ(od_control.od_extended_info, c.written ? 1 : 0);
        EXPECT_EQ(od_control.od_ra_info, c.ra);
        // Page pausing follows bit 2 of the attribute byte: read as 0 from
        // these files, left at the preset 6 when nothing was read.
        EXPECT_EQ(od_control.od_page_pausing, c.written ? 0 : 1);

        od_control.user_timelimit = 33;
        int rc = write_exitinfo_file(dir.c_str());
        bytes now = load(path());
        if (!c.written) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(now, old);
            continue;
        }
        EXPECT_EQ(rc, 0);
        ASSERT_EQ(now.size(), c.written);
        bytes want = old;
        want.resize(c.written, 0);
        put16(want, c.time_at, 33);
        EXPECT_EQ(now, want);
    }
}

// A file that cannot be read whole: nothing is written back and the format
// code stays; the common fields already taken from a record with the
// extension stay; page pausing still follows the attribute byte.
TEST_F(Exitinfo, FileReadShortOfItsRecord)
{
    struct {
        size_t len, got;
        bool common_taken;  // the common record came in before the read fell short
    } cases[] = {
        {452, 451, false},  {476, 300, false}, {1000, 643, false},  {1000, 476, false},  {1493, 475, false},
        {1493, 1492, true}, {2362, 800, true}, {2363, 2362, false}, {3000, 2000, false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.len) + ", read " + std::to_string(c.got));
        exitinfo_forget();
        memset(&od_control, 0, sizeof od_control);
        od_control.od_info_type = OD_INFO_DOORSYS_SHORT;
        od_control.od_extended_info = 1;
        od_control.user_attribute = 6;
        strcpy(od_control.user_name, "From Door Sys");
        bytes b(c.len, 0);
        putstr(b, 241, "From Exitinfo");
        b[360] = 8;  // ANSI on, page pausing off
        exitinfo_read_bytes(b.data(), c.got, c.len);
        EXPECT_EQ(od_control.od_info_type, OD_INFO_DOORSYS_SHORT);
        EXPECT_EQ(od_control.od_extended_info, 0);
        EXPECT_EQ(od_control.od_ra_info, 0);
        EXPECT_STREQ(od_control.user_name, c.common_taken ? "From Exitinfo" : "From Door Sys");
        EXPECT_EQ(od_control.user_ansi, c.common_taken ? 1 : 0);
        EXPECT_EQ(od_control.od_page_pausing, c.common_taken ? 0 : 1);
        EXPECT_TRUE(build(b).empty());
    }
}

TEST_F(Exitinfo, CommonRecordAndLogonBlock)
{
    bytes b(476, 0);
    put16(b, 0, 38400);
    put32(b, 2, 123456);
    putstr(b, 6, "Last Caller");
    put16(b, 179 + 2 * 23, 0xFFFE);  // the last hour of the busy log
    putstr(b, 241, "Edward Northcott");
    putstr(b, 332, "902-555-0187");
    b[360] = 8 | 4;        // ANSI and page pausing
    put16(b, 375, 40000);  // call count: 16 bits into 32
    b[392] = 2;            // AVATAR
    b[393] = 7;            // group: one byte into 16 bits
    put16(b, 435, 99);     // minutes left: not read
    put16(b, 451, 0x0102);
    putstr(b, 459, "LOGONPW");
    b[475] = 1;

    od_control.user_timelimit = 20;
    read(b);
    EXPECT_EQ(od_control.od_info_type, OD_INFO_EXITINFO);
    EXPECT_EQ(od_control.baud, 38400u);
    EXPECT_EQ(od_control.system_calls, 123456);
    EXPECT_STREQ(od_control.system_last_caller, "Last Caller");
    EXPECT_EQ(od_control.timelog_busyperhour[23], -2);
    EXPECT_STREQ(od_control.user_name, "Edward Northcott");
    EXPECT_STREQ(od_control.user_homephone, "902-555-0187");
    EXPECT_EQ(od_control.user_numcalls, 40000u);
    EXPECT_EQ(od_control.user_group, 7);
    EXPECT_EQ(od_control.user_ansi, 1);
    EXPECT_EQ(od_control.user_avatar, 1);
    EXPECT_EQ(od_control.od_page_pausing, 1);
    EXPECT_EQ(od_control.user_timelimit, 20);
    EXPECT_EQ(od_control.user_downlimit, 0x0102);
    EXPECT_STREQ(od_control.user_logonpassword, "LOGONPW");
    EXPECT_EQ(od_control.user_wantchat, 1);

    // Written back: 32-bit fields as their low 16 bits, texts cut to their field.
    od_control.user_numcalls = 70000;
    strcpy(od_control.user_homephone, "902-555-0187 x1");
    od_control.user_timelimit = 15;
    od_control.baud = 2400;  // the speed is not written into this record
    bytes w = build(b);
    ASSERT_EQ(w.size(), 476u);
    EXPECT_EQ(get16(w, 375), (uint16_t)70000);
    EXPECT_EQ(getstr(w, 332), "902-555-0187");
    EXPECT_EQ(get16(w, 435), 15);
    EXPECT_EQ(get16(w, 0), 38400);
}

TEST_F(Exitinfo, ShortCommonRecordReadsZeroBeyondTheFile)
{
    bytes b(452, 0);
    b[451] = 0xFF;  // only the low byte of the last field is in the file
    read(b);
    EXPECT_EQ(od_control.od_info_type, OD_INFO_EXITINFO);
    EXPECT_EQ(od_control.user_downlimit, 0x00FF);
    EXPECT_STREQ(od_control.user_timeofcreation, "");
    EXPECT_EQ(build(b).size(), 476u);
}

TEST_F(Exitinfo, MenuStackBlock)
{
    bytes b(1000, 0);
    b[453] = 1;
    b[454] = 2;
    putstr(b, 455, "MAIN");
    putstr(b, 464, "FILES");
    putstr(b, 473, "JUNK");  // entry 2 lies beyond the pointer: not read
    putstr(b, 635, "DOORS");
    read(b);
    EXPECT_EQ(od_control.od_info_type, OD_INFO_EXITINFO_MENU);
    EXPECT_EQ(od_control.user_wantchat, 1);
    EXPECT_EQ(od_control.user_menustackpointer, 2);
    EXPECT_STREQ(od_control.user_menustack[0], "MAIN");
    EXPECT_STREQ(od_control.user_menustack[1], "FILES");
    EXPECT_STREQ(od_control.user_menustack[2], "DOORS");

    strcpy(od_control.user_menustack[1], "MSGS");
    strcpy(od_control.user_menustack[2], "GAMES");
    bytes w = build(b);
    EXPECT_EQ(getstr(w, 464), "MSGS");
    EXPECT_EQ(getstr(w, 473), "JUNK");
    EXPECT_EQ(getstr(w, 635), "GAMES");

    // A pointer past the block's 20 entries: 20 are read, the current menu
    // lands above them, the pointer goes back as it was.
    exitinfo_forget();
    memset(&od_control, 0, sizeof od_control);
    b[454] = 200;
    putstr(b, 455 + 19 * 9, "TWENTY");
    read(b);
    EXPECT_STREQ(od_control.user_menustack[19], "TWENTY");
    EXPECT_STREQ(od_control.user_menustack[20], "DOORS");
    w = build(b);
    EXPECT_EQ(w[454], 200);
    EXPECT_EQ(getstr(w, 635), "DOORS");
}

TEST_F(Exitinfo, Extension)
{
    const size_t x = 476;
    bytes b(1493, 0);
    putstr(b, 241, "Edward Northcott");
    b[475] = 1;
    put16(b, x + 0, 5);
    putstr(b, x + 2, "MAIN");
    putstr(b, x + 2 + 49 * 9, "LAST");
    b[x + 452] = 1;
    putstr(b, x + 453, "Night Owl");
    putstr(b, x + 489, "Likes the file areas");
    b[x + 579] = 0x42;
    b[x + 623] = 9;
    b[x + 706] = 1;
    putstr(b, x + 873, "TERMPROG");
    b[x + 916] = 3;
    read(b);
    EXPECT_EQ(od_control.od_info_type, OD_INFO_EXITINFO_EXT);
    EXPECT_EQ(od_control.od_ra_info, 1);
    EXPECT_STREQ(od_control.user_name, "Edward Northcott");
    EXPECT_EQ(od_control.user_wantchat, 1);
    EXPECT_EQ(od_control.user_deducted_time, 5);
    EXPECT_STREQ(od_control.user_menustack[0], "MAIN");
    EXPECT_STREQ(od_control.user_menustack[49], "LAST");
    EXPECT_EQ(od_control.user_menustackpointer, 1);
    EXPECT_STREQ(od_control.user_handle, "Night Owl");
    EXPECT_STREQ(od_control.user_comment, "Likes the file areas");
    EXPECT_EQ(od_control.user_combinedrecord[0], 0x42);
    EXPECT_EQ(od_control.user_msg_area, 9);
    EXPECT_EQ(od_control.user_error_free, 1);
    EXPECT_STREQ(od_control.user_emsi_software, "TERMPROG");
    EXPECT_EQ(od_control.user_hold_len, 3);

    strcpy(od_control.user_handle, "Day Owl");
    od_control.user_msg_area = 300;  // a byte holds its low 8 bits
    od_control.user_timelimit = 12;
    bytes w = build(b);
    ASSERT_EQ(w.size(), 1493u);
    EXPECT_EQ(getstr(w, x + 453), "Day Owl");
    EXPECT_EQ(w[x + 623], 300 & 0xFF);
    EXPECT_EQ(get16(w, 435), 12);
    EXPECT_EQ(getstr(w, x + 2 + 49 * 9), "LAST");
}

TEST_F(Exitinfo, LargeRecord)
{
    bytes b(2363, 0);
    put16(b, 0, 38400);
    putstr(b, 456, "Third address line");
    putstr(b, 507, "Night Owl");
    b[675] = 8;
    b[676] = 2;
    put32(b, 697, 70000);
    b[1202] = 'F';
    put16(b, 1293, 45);
    putstr(b, 1320 + 49 * 9, "LAST");
    b[1770] = 3;
    putstr(b, 2182, "Wants to talk about the file areas");
    put16(b, 2273, 0xBEEF);
    b[2276] = 1;
    read(b);
    EXPECT_EQ(od_control.od_info_type, OD_INFO_EXITINFO_LARGE);
    EXPECT_EQ(od_control.od_ra_info, 1);
    EXPECT_EQ(od_control.baud, 38400u);
    EXPECT_STREQ(od_control.user_address[2], "Third address line");
    EXPECT_STREQ(od_control.user_handle, "Night Owl");
    EXPECT_EQ(od_control.user_ansi, 1);
    EXPECT_EQ(od_control.user_avatar, 1);
    EXPECT_EQ(od_control.user_numcalls, 70000u);
    EXPECT_EQ(od_control.user_sex, 'F');
    EXPECT_EQ(od_control.user_timelimit, 45);
    EXPECT_STREQ(od_control.user_menustack[49], "LAST");
    EXPECT_EQ(od_control.user_menustackpointer, 3);
    EXPECT_STREQ(od_control.user_reasonforchat, "Wants to talk about the file areas");
    EXPECT_EQ(od_control.user_menu_cost, 0xBEEF);
    EXPECT_EQ(od_control.user_rip, 1);

    od_control.user_numcalls = 70001;
    od_control.user_timelimit = 30;
    bytes w = build(b);
    ASSERT_EQ(w.size(), 2363u);
    EXPECT_EQ(get16(w, 697) | get16(w, 699) << 16, 70001);
    EXPECT_EQ(get16(w, 1293), 30);
    EXPECT_EQ(get16(w, 0), 38400);

    // ANSI and AVATAR off when their bits are clear.
    exitinfo_forget();
    memset(&od_control, 0, sizeof od_control);
    b[675] = 0xF7;
    b[676] = 0xFD;
    read(b);
    EXPECT_EQ(od_control.user_ansi, 0);
    EXPECT_EQ(od_control.user_avatar, 0);
}

// Every field of each layout lies where the record's map puts it, at its full
// width: a zero record is read, every byte of the session record is set, and
// the write-back then fills exactly the bytes that fields cover (texts at
// their full length). Bytes no field writes (gaps, the common record's speed)
// stay 0.
TEST_F(Exitinfo, FieldsTileEachLayout)
{
    struct range {
        size_t from, to;  // inclusive
    };
    struct {
        size_t len;
        od_info_code code;
        std::vector<range> kept;
    } cases[] = {
        {476, OD_INFO_EXITINFO, {{0, 1}, {42, 169}, {396, 398}}},
        {644, OD_INFO_EXITINFO_MENU, {{0, 1}, {42, 169}, {396, 398}}},
        {1493,
         OD_INFO_EXITINFO_EXT,
         {{0, 1}, {42, 169}, {396, 398}, {476 + 663, 476 + 705}, {476 + 917, 476 + 1016}}},
        {2363,
         OD_INFO_EXITINFO_LARGE,
         {{42, 169}, {928, 1127}, {1209, 1256}, {1771, 1970}, {2260, 2263}, {2275, 2275}, {2277, 2362}}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.len));
        exitinfo_forget();
        memset(&od_control, 0, sizeof od_control);
        bytes zero(c.len, 0);
        read(zero);
        ASSERT_EQ(od_control.od_info_type, c.code);
        memset(&od_control, 0x41, sizeof od_control);  // texts without an end: cut at the field
        od_control.od_info_type = c.code;
        od_control.od_extended_info = 1;
        bytes w = build(zero);
        memset(&od_control, 0, sizeof od_control);
        ASSERT_EQ(w.size(), c.len);
        for (size_t i = 0; i < c.len; i++) {
            bool kept = false;
            for (auto &r : c.kept)
                kept = kept || (i >= r.from && i <= r.to);
            if (kept)
                EXPECT_EQ(w[i], 0) << "offset " << i << " written";
            else
                EXPECT_NE(w[i], 0) << "offset " << i << " not written";
        }
    }
}

TEST_F(Exitinfo, LengthByteLargerThanItsField)
{
    bytes b(476, 0);
    b[241] = 200;  // pstr 35 with a length of 200
    memcpy(&b[242], "GARBAGE", 7);
    b[6] = 36;  // one more than the field holds
    read(b);
    EXPECT_STREQ(od_control.user_name, "");
    EXPECT_STREQ(od_control.system_last_caller, "");
    bytes w = build(b);
    EXPECT_EQ(w[241], 0);
    EXPECT_EQ(memcmp(&w[242], "GARBAGE", 7), 0);  // the field's other bytes stay
    EXPECT_EQ(w[6], 0);

    // A NUL among the characters ends the text; written back, the length
    // byte is the text's and the bytes after it stay.
    exitinfo_forget();
    memset(&od_control, 0, sizeof od_control);
    putstr(b, 277, "AB");
    b[277] = 5;
    memcpy(&b[280], "\0CD", 3);
    read(b);
    EXPECT_STREQ(od_control.user_location, "AB");
    EXPECT_EQ(od_control.user_location[3], 0) << "nothing after the NUL is copied";
    w = build(b);
    EXPECT_EQ(w[277], 2);
    EXPECT_EQ(memcmp(&w[278], "AB\0CD", 5), 0);

    // The largest length that fits is taken whole.
    exitinfo_forget();
    memset(&od_control, 0, sizeof od_control);
    b[241] = 35;
    memset(&b[242], 'n', 35);
    read(b);
    EXPECT_EQ(strlen(od_control.user_name), 35u);
}

TEST_F(Exitinfo, FileFoundInAnyCaseAndWriteBackOnlyToIt)
{
    bytes b(1000, 0);
    putstr(b, 241, "Edward Northcott");
    std::string lower = dir + "/exitinfo.bbs";
    save(b, lower);
    read_exitinfo_file((dir + "/").c_str());
    EXPECT_EQ(od_control.od_info_type, OD_INFO_EXITINFO_MENU);
    EXPECT_STREQ(od_control.user_name, "Edward Northcott");
    od_control.user_timelimit = 7;
    ASSERT_EQ(write_exitinfo_file(dir.c_str()), 0);
    EXPECT_EQ(get16(load(lower), 435), 7);
    EXPECT_NE(access(path().c_str(), F_OK), 0) << "no second file in capitals";

    // A file that is gone by the write-back is not made anew.
    read_exitinfo_file(dir.c_str());
    unlink(lower.c_str());
    EXPECT_EQ(write_exitinfo_file(dir.c_str()), -1);
    EXPECT_NE(access(lower.c_str(), F_OK), 0);

    // No file at all: the flags are cleared, page pausing is left alone.
    od_control.od_extended_info = 1;
    od_control.od_page_pausing = 1;
    read_exitinfo_file(dir.c_str());
    EXPECT_EQ(od_control.od_extended_info, 0);
    EXPECT_EQ(od_control.od_page_pausing, 1);
}

// A write-back that cannot be done leaves the old file as it was: here one
// the BBS made read-only, which is not replaced even for root.
TEST_F(Exitinfo, WriteBackThatCannotBeDoneLeavesTheFile)
{
    bytes b(476, 0);
    putstr(b, 241, "Edward Northcott");
    save(b, path());
    ASSERT_EQ(chmod(path().c_str(), 0444), 0);
    read_exitinfo_file(dir.c_str());
    ASSERT_EQ(od_control.od_info_type, OD_INFO_EXITINFO);
    od_control.user_timelimit = 9;
    EXPECT_EQ(write_exitinfo_file(dir.c_str()), -1);
    EXPECT_EQ(load(path()), b);
    ASSERT_EQ(chmod(path().c_str(), 0644), 0);
}

TEST_F(Exitinfo, CurrentDirectory)
{
    bytes b(476, 0);
    put16(b, 373, 77);
    save(b, path());
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    read_exitinfo_file("");
    EXPECT_EQ(od_control.user_security, 77);
    ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace
