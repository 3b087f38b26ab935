// The text drop-file readers: a fixture per format as a BBS writes it, a
// table of line-level cases, files that end early at every line, and lines
// far longer than their limits.
#include <gtest/gtest.h>

#include <functional>

#include "test_dropfile_helpers.h"

namespace
{

// SetUp runs once per TEST_F, not once per table row, so a test that reads several files calls
// df_test_reset() itself before the next read; otherwise a field filled by one file could satisfy
// the check on another.
struct DropfileRead : ::testing::Test {
    void SetUp() override { df_test_reset(); }
    void TearDown() override { dropfile_forget(); }
};

// toname rewrites its argument in place. A letter at the start or after a blank becomes a capital
// and the other letters become small. Any other byte takes the place of the word's first letter,
// so "1ST" gives "1st", and the letter after an apostrophe stays small. A trailing line feed
// passes through.
TEST(Toname, NameForm)
{
    // The literal with \x8e is split because a hex escape takes as many hex digits as follow it:
    // written in one piece, the A of ARIE would become part of the escape.
    struct {
        const char *in, *out;
    } cases[] = {
        {"JOHN SMITH", "John Smith"},
        {"o'neil mc donald", "O'neil Mc Donald"},
        {"john smith\n", "John Smith"},
        {"", ""},
        {" leading", " Leading"},
        {"\x8e"
         "ARIE",
         "\x8e"
         "arie"},  // CP437 letters stay as they are
        {"1ST PLACE", "1st Place"},
    };
    for (auto &c : cases) {
        // A writable copy is needed, since toname changes the text it is given and a string
        // literal must not be modified. The 64 bytes must hold the longest row and its terminating
        // zero.
        char buf[64];
        strcpy(buf, c.in);
        toname(buf);
        EXPECT_STREQ(buf, c.out) << "in: " << c.in;
    }
}

// df_number skips blanks, takes one sign, then digits up to the first other character, so "2400
// BAUD,N,8,1" gives 2400. A sign must touch its digits: "- 3" is 0. The result wraps at 32 bits:
// 4294967301 is 4294967296 + 5 and gives 5, and -1 gives 0xFFFFFFFF.
TEST(DropfileConvert, NumbersAndPorts)
{
    struct {
        const char *in;
        uint32_t number;
    } numbers[] = {
        {"42", 42}, {"  +7x", 7}, {"\t12", 12},      {"-1", 0xFFFFFFFFu},       {"abc", 0},
        {"", 0},    {"- 3", 0},   {"4294967301", 5}, {"2400 BAUD,N,8,1", 2400},
    };
    for (auto &c : numbers)
        EXPECT_EQ(df_number(c.in), c.number) << "in: " << c.in;

    // Ports count from 0, so the number in the text is lowered by one: "COM10:" gives 9. Whatever
    // yields no usable port gives -1: COM0, text without a number, a negative number, or one far
    // out of range such as COM999. The letters COM may be in either case.
    struct {
        const char *in;
        int port;
    } ports[] = {
        {"COM1", 0},
        {"COM2:", 1},
        {"COM0", -1},
        {"COM10:", 9},
        {"com3", 2},
        {"1", 0},
        {"0", -1},
        {"CO", -1},
        {"", -1},
        {"LOCAL", -1},
        {"COM999", -1},
        // A bare number is read as a number: blanks before it, a sign.
        {" 2", 1},
        {"\t1 ", 0},
        {"+3", 2},
        {"-1", -1},
        {" COM2", 1},
    };
    for (auto &c : ports)
        EXPECT_EQ(df_com_port(c.in), c.port) << "in: " << c.in;
}

TEST_F(DropfileRead, DorinfoFixture)
{
    ASSERT_EQ(df_test_read(read_dorinfo, df_test_fixture("DORINFO1.DEF")), 0);
    EXPECT_EQ(od_control.od_info_type, OD_INFO_DORINFO);
    // The board's name keeps its capitals; through toname it would have become "Starlight Express
    // Bbs". The sysop's and caller's names below are joined from two lines of the file, first name
    // and last name.
    EXPECT_STREQ(od_control.system_name, "STARLIGHT EXPRESS BBS");
    EXPECT_STREQ(od_control.sysop_name, "Marta Kowalski");
    EXPECT_EQ(od_control.port, 1);
    EXPECT_EQ(od_control.baud, 38400u);
    EXPECT_STREQ(od_control.user_name, "Edward Northcott");
    EXPECT_STREQ(od_control.user_location, "Halifax, Ns");
    EXPECT_EQ(od_control.user_ansi, 1);
    EXPECT_EQ(od_control.user_security, 100);
    EXPECT_EQ(od_control.user_timelimit, 47);
}

TEST_F(DropfileRead, ChainFixture)
{
    ASSERT_EQ(df_test_read(read_chain, df_test_fixture("CHAIN.TXT")), 0);
    EXPECT_EQ(od_control.od_info_type, OD_INFO_CHAIN);
    EXPECT_EQ(od_control.user_num, 17);
    EXPECT_STREQ(od_control.user_handle, "Night Owl");
    EXPECT_STREQ(od_control.user_name, "Edward Northcott");
    EXPECT_STREQ(od_control.user_callsign, "");
    EXPECT_EQ(od_control.user_sex, 'M');
    EXPECT_STREQ(od_control.user_lastdate, "03/14/24");
    EXPECT_EQ(od_control.user_screenwidth, 80);
    EXPECT_EQ(od_control.user_screen_length, 25);
    EXPECT_EQ(od_control.user_security, 30);
    EXPECT_EQ(od_control.user_ansi, 1);
    EXPECT_EQ(od_control.user_timelimit, 47);
    EXPECT_EQ(od_control.baud, 38400u);
    EXPECT_EQ(od_control.port, 0);
    EXPECT_STREQ(od_control.user_password, "Marta Kowalski");
}

TEST_F(DropfileRead, SfdoorsFixture)
{
    ASSERT_EQ(df_test_read(read_sfdoors, df_test_fixture("SFDOORS.DAT")), 0);
    EXPECT_EQ(od_control.od_info_type, OD_INFO_SFDOORS);
    EXPECT_EQ(od_control.user_num, 42);
    EXPECT_STREQ(od_control.user_name, "Edward Northcott");
    EXPECT_STREQ(od_control.user_password, "Seagull");
    EXPECT_EQ(od_control.baud, 38400u);
    EXPECT_EQ(od_control.port, 1);
    EXPECT_EQ(od_control.user_timelimit, 47);
    EXPECT_EQ(od_control.user_ansi, 1);
    EXPECT_EQ(od_control.user_security, 50);
    EXPECT_EQ(od_control.user_uploads, 3u);
    EXPECT_EQ(od_control.user_downloads, 15u);
    EXPECT_STREQ(od_control.user_logintime, "13:42");  // 49320 seconds after midnight
    EXPECT_EQ(od_control.sysop_next, 0);
    EXPECT_EQ(od_control.user_error_free, 1);
    EXPECT_EQ(od_control.user_msg_area, 3);
    EXPECT_EQ(od_control.user_file_area, 7);
    EXPECT_EQ(od_control.od_node, 2);
    EXPECT_EQ(od_control.user_todayk, 512u);
    EXPECT_EQ(od_control.user_upk, 120u);
    EXPECT_EQ(od_control.user_downk, 2048u);
    EXPECT_STREQ(od_control.user_homephone, "902-555-0187");
    EXPECT_STREQ(od_control.user_location, "Dartmouth");
}

TEST_F(DropfileRead, DoorsysFixture)
{
    ASSERT_EQ(df_test_read(read_doorsys, df_test_fixture("DOOR.SYS")), 0);
    EXPECT_EQ(od_control.od_info_type, OD_INFO_DOORSYS_FULL);
    EXPECT_EQ(od_control.port, 0);
    EXPECT_EQ(od_control.od_node, 2);
    EXPECT_EQ(od_control.baud, 115200u);
    EXPECT_STREQ(od_control.user_name, "Edward Northcott");
    // Location and password are taken as written here: toname would have given "Halifax, Ns" and,
    // below, "Seagull". The caller's name is converted, as the "john smith" case in the table
    // shows.
    EXPECT_STREQ(od_control.user_location, "Halifax, NS");
    EXPECT_STREQ(od_control.user_homephone, "902 555-0187");
    EXPECT_STREQ(od_control.user_dataphone, "902 555-0199");
    EXPECT_STREQ(od_control.user_password, "SEAGULL");
    EXPECT_EQ(od_control.user_security, 50);
    EXPECT_EQ(od_control.user_numcalls, 1234u);
    EXPECT_STREQ(od_control.user_lastdate, "03/14/24");
    EXPECT_EQ(od_control.user_timelimit, 47);
    EXPECT_EQ(od_control.user_ansi, 1);
    EXPECT_EQ(od_control.user_rip, 0);
    EXPECT_EQ(od_control.user_screen_length, 25);
    EXPECT_STREQ(od_control.user_subdate, "12/31/24");
    EXPECT_EQ(od_control.user_num, 42);
    EXPECT_EQ(od_control.user_uploads, 3u);
    EXPECT_EQ(od_control.user_downloads, 15u);
    EXPECT_EQ(od_control.user_todayk, 512u);
    EXPECT_STREQ(od_control.user_birthday, "05/06/80");
    EXPECT_STREQ(od_control.sysop_name, "Marta Kowalski");
    EXPECT_STREQ(od_control.user_handle, "Night Owl");
    EXPECT_STREQ(od_control.event_starttime, "02:00");
    EXPECT_EQ(od_control.user_error_free, 1);
    EXPECT_STREQ(od_control.user_logintime, "13:42");
    EXPECT_STREQ(od_control.user_lasttime, "21:10");
    EXPECT_EQ(od_control.user_upk, 120u);
    EXPECT_EQ(od_control.user_downk, 2048u);
    EXPECT_STREQ(od_control.user_comment, "Likes the file areas");
    EXPECT_EQ(od_control.user_messages, 88);
}

TEST_F(DropfileRead, FiveLineDoorsysFixture)
{
    ASSERT_EQ(df_test_read(read_doorsys, df_test_fixture("DOOR5.SYS")), 0);
    EXPECT_EQ(od_control.od_info_type, OD_INFO_DOORSYS_SHORT);
    EXPECT_STREQ(od_control.user_name, "Edward Northcott");
    EXPECT_EQ(od_control.port, 1);
    EXPECT_EQ(od_control.baud, 38400u);
    EXPECT_EQ(od_control.user_timelimit, 47);
    EXPECT_EQ(od_control.user_ansi, 1);
}

TEST_F(DropfileRead, CallinfoFixture)
{
    ASSERT_EQ(df_test_read(read_callinfo, df_test_fixture("CALLINFO.BBS")), 0);
    EXPECT_EQ(od_control.od_info_type, OD_INFO_CALLINFO);
    EXPECT_STREQ(od_control.user_name, "Edward Northcott");
    EXPECT_STREQ(od_control.user_location, "Halifax, Ns");
    EXPECT_EQ(od_control.user_security, 50);
    EXPECT_EQ(od_control.user_timelimit, 47);
    EXPECT_EQ(od_control.user_ansi, 1);
    EXPECT_STREQ(od_control.user_password, "Seagull");
    EXPECT_STREQ(od_control.user_homephone, "902-555-0187");
    EXPECT_EQ(od_control.user_screen_length, 25);
    EXPECT_EQ(od_control.port, 1);
    EXPECT_EQ(od_control.baud, 38400u);
}

// One line of a fixture changed (or a line inserted), and what the session
// then holds.
struct LineCase {
    const char *name;
    const char *fixture;
    // Named in the row rather than derived from the fixture, because read_doorsys serves both
    // DOOR.SYS and DOOR5.SYS.
    int (*reader)(text_file *);
    // Lines count from 1.
    int line;  // the line replaced, or after which one is inserted
    std::string text;
    bool insert;
    // Looks at od_control and the kept lines as the row's read left them, so it has to run before
    // the next df_test_reset().
    std::function<void()> check;
};

// Six characters more than user_handle takes. It is already in name form, so the case that uses it
// shows the cut alone. It must be defined above line_cases, which copies it while the namespace's
// objects are initialized in order.
const std::string alias40 = "Nightowl Of The Northern Coast Of Canada";  // 40 characters

// Rows are independent, as the fixture is loaded afresh for each. Two overflow rules meet here: a
// security level keeps its low 16 bits, so 65637 - 65536 gives 101, while time left is held at the
// 16-bit limits, so 65535 gives 32767 and -40000 gives -32768. Seconds are divided before they are
// held: 1966079 / 60 is 32767, and -90 / 60 is -1, rounded towards zero.
const LineCase line_cases[] = {
    {"dorinfo empty last name of the sysop", "DORINFO1.DEF", read_dorinfo, 3, "", false,
     [] { EXPECT_STREQ(od_control.sysop_name, "Marta"); }},
    {"dorinfo empty last name of the caller", "DORINFO1.DEF", read_dorinfo, 8, "", false,
     [] { EXPECT_STREQ(od_control.user_name, "Edward"); }},
    {"dorinfo COM0 is local whatever the speed", "DORINFO1.DEF", read_dorinfo, 4, "COM0", false,
     [] {
         // A port of -1 goes with a speed of 0, which is how the session marks a local caller; the
         // speed given in the file is then disregarded.
         EXPECT_EQ(od_control.port, -1);
         EXPECT_EQ(od_control.baud, 0u);
     }},
    {"dorinfo long first names are cut to 19 and 17", "DORINFO1.DEF", read_dorinfo, 2,
     "MARTA-LOUISE ANNABELLE", false,
     [] { EXPECT_STREQ(od_control.sysop_name, "Marta-louise Annabe Kowalski"); }},
    {"dorinfo blanks and sign before a number", "DORINFO1.DEF", read_dorinfo, 11, "  +120", false,
     [] { EXPECT_EQ(od_control.user_security, 120); }},
    {"dorinfo a number beyond 16 bits keeps its low bits", "DORINFO1.DEF", read_dorinfo, 11, "65637", false,
     [] { EXPECT_EQ(od_control.user_security, 101); }},
    {"dorinfo ASCII terminal", "DORINFO1.DEF", read_dorinfo, 10, "0", false,
     [] { EXPECT_EQ(od_control.user_ansi, 0); }},

    {"chain seconds 3600.00 are 60 minutes", "CHAIN.TXT", read_chain, 16, "3600.00", false,
     [] { EXPECT_EQ(od_control.user_timelimit, 60); }},
    {"chain seconds beyond 16 bits", "CHAIN.TXT", read_chain, 16, "    36000.00", false,
     [] { EXPECT_EQ(od_control.user_timelimit, 600); }},
    {"chain 40-character alias gives 34 and line 3 is still the name", "CHAIN.TXT", read_chain, 2, alias40,
     false,
     [] {
         // The cut at 34 characters falls just after the blank that follows "Of", and that blank
         // is kept.
         EXPECT_STREQ(od_control.user_handle, "Nightowl Of The Northern Coast Of ");
         EXPECT_STREQ(od_control.user_name, "Edward Northcott");
         EXPECT_EQ(od_control.user_timelimit, 47);
     }},
    {"chain long sysop name on line 23 shifts nothing", "CHAIN.TXT", read_chain, 23,
     "Marta Kowalska-Lindqvist", false,
     [] {
         EXPECT_STREQ(od_control.user_password, "Marta Kowalska");
         EXPECT_STREQ(df_kept(6), "49320\n");  // line 24, the first kept line after 23
     }},
    {"chain KB is a local session", "CHAIN.TXT", read_chain, 20, "KB", false,
     [] { EXPECT_EQ(od_control.baud, 0u); }},
    {"chain long callsign cut to 11", "CHAIN.TXT", read_chain, 4, "VE1XYZ/MOBILE/3", false,
     [] {
         // Name form is applied here too, and a slash does not start a new word, so "mobi" stays
         // small.
         EXPECT_STREQ(od_control.user_callsign, "Ve1xyz/mobi");
         EXPECT_EQ(od_control.user_sex, 'M');
     }},

    {"sfdoors ANSI true", "SFDOORS.DAT", read_sfdoors, 10, "true", false,
     [] { EXPECT_EQ(od_control.user_ansi, 1); }},
    {"sfdoors ANSI T", "SFDOORS.DAT", read_sfdoors, 10, "T", false,
     [] { EXPECT_EQ(od_control.user_ansi, 1); }},
    {"sfdoors ANSI FALSE", "SFDOORS.DAT", read_sfdoors, 10, "FALSE", false,
     [] { EXPECT_EQ(od_control.user_ansi, 0); }},
    {"sfdoors ANSI empty", "SFDOORS.DAT", read_sfdoors, 10, "", false,
     [] { EXPECT_EQ(od_control.user_ansi, 0); }},
    {"sfdoors upload count beyond 16 bits", "SFDOORS.DAT", read_sfdoors, 12, "70000", false,
     [] { EXPECT_EQ(od_control.user_uploads, 70000u); }},
    {"sfdoors kilobytes at full 32 bits", "SFDOORS.DAT", read_sfdoors, 28, "4294967295", false,
     [] { EXPECT_EQ(od_control.user_todayk, 4294967295u); }},
    {"sfdoors login at midnight", "SFDOORS.DAT", read_sfdoors, 15, "0", false,
     [] { EXPECT_STREQ(od_control.user_logintime, "00:00"); }},
    {"sfdoors login in the last minute", "SFDOORS.DAT", read_sfdoors, 15, "86399", false,
     [] { EXPECT_STREQ(od_control.user_logintime, "23:59"); }},
    {"sfdoors login seconds outside a day give no time", "SFDOORS.DAT", read_sfdoors, 15, "90000", false,
     [] { EXPECT_STREQ(od_control.user_logintime, ""); }},

    {"doorsys COM2: is the long form on COM2", "DOOR.SYS", read_doorsys, 1, "COM2:", false,
     [] {
         EXPECT_EQ(od_control.od_info_type, OD_INFO_DOORSYS_FULL);
         EXPECT_EQ(od_control.port, 1);
     }},
    {"doorsys COM1 without colon is the long form", "DOOR.SYS", read_doorsys, 1, "COM1", false,
     [] {
         EXPECT_EQ(od_control.od_info_type, OD_INFO_DOORSYS_FULL);
         EXPECT_EQ(od_control.port, 0);
         EXPECT_STREQ(od_control.user_name, "Edward Northcott");
     }},
    {"doorsys com2: in lower case is the five-line form", "DOOR.SYS", read_doorsys, 1, "com2:", false,
     [] {
         EXPECT_EQ(od_control.od_info_type, OD_INFO_DOORSYS_SHORT);
         EXPECT_STREQ(od_control.user_name, "Com2:");
     }},
    {"doorsys COM0: is local", "DOOR.SYS", read_doorsys, 1, "COM0:", false,
     [] {
         EXPECT_EQ(od_control.port, -1);
         EXPECT_EQ(od_control.baud, 0u);
     }},
    {"doorsys speed 19200", "DOOR.SYS", read_doorsys, 5, "19200", false,
     [] { EXPECT_EQ(od_control.baud, 19200u); }},
    {"doorsys speed N takes line 2", "DOOR.SYS", read_doorsys, 5, "N", false,
     [] { EXPECT_EQ(od_control.baud, 115200u); }},
    {"doorsys speed y is 19200", "DOOR.SYS", read_doorsys, 5, "y", false,
     [] { EXPECT_EQ(od_control.baud, 19200u); }},
    {"doorsys RIP", "DOOR.SYS", read_doorsys, 20, "RIP", false,
     [] {
         EXPECT_EQ(od_control.user_rip, 1);
         EXPECT_EQ(od_control.user_ansi, 1);
     }},
    {"doorsys GR", "DOOR.SYS", read_doorsys, 20, "GR", false,
     [] {
         EXPECT_EQ(od_control.user_rip, 0);
         EXPECT_EQ(od_control.user_ansi, 1);
     }},
    {"doorsys NG", "DOOR.SYS", read_doorsys, 20, "NG", false,
     [] {
         EXPECT_EQ(od_control.user_rip, 0);
         EXPECT_EQ(od_control.user_ansi, 0);
     }},
    {"doorsys 7E", "DOOR.SYS", read_doorsys, 20, "7E", false,
     [] {
         EXPECT_EQ(od_control.user_rip, 0);
         EXPECT_EQ(od_control.user_ansi, 0);
     }},
    {"doorsys john smith", "DOOR.SYS", read_doorsys, 10, "john smith", false,
     [] { EXPECT_STREQ(od_control.user_name, "John Smith"); }},
    {"doorsys call count beyond 16 bits", "DOOR.SYS", read_doorsys, 16, "40000", false,
     [] { EXPECT_EQ(od_control.user_numcalls, 40000u); }},
    {"doorsys upload kilobytes beyond 16 bits", "DOOR.SYS", read_doorsys, 48, "70000", false,
     [] { EXPECT_EQ(od_control.user_upk, 70000u); }},
    {"doorsys 120-character conference line", "DOOR.SYS", read_doorsys, 23, std::string(120, '7'), false,
     [] {
         EXPECT_STREQ(df_kept(7), (std::string(78, '7') + "\n").c_str());
         EXPECT_STREQ(df_kept(8), "7\n");
         EXPECT_STREQ(od_control.user_subdate, "12/31/24");
     }},
    {"doorsys lines with a comma before line 24 are passed over", "DOOR.SYS", read_doorsys, 23, "6,7,8", true,
     [] {
         EXPECT_STREQ(df_kept(8), "7\n");
         EXPECT_STREQ(od_control.user_subdate, "12/31/24");
         EXPECT_EQ(od_control.user_num, 42);
     }},
    {"doorsys a field line of 1000 characters shifts nothing", "DOOR.SYS", read_doorsys, 11,
     std::string(1000, 'x'), false,
     [] {
         EXPECT_STREQ(od_control.user_location, std::string(25, 'x').c_str());
         EXPECT_STREQ(od_control.user_homephone, "902 555-0187");
     }},

    {"callinfo bare COM number after a blank", "CALLINFO.BBS", read_callinfo, 29, " 2", false,
     [] {
         EXPECT_EQ(od_control.port, 1);
         EXPECT_EQ(od_control.baud, 38400u);
     }},
    {"five-line doorsys port number after a blank", "DOOR5.SYS", read_doorsys, 2, " 2", false,
     [] {
         EXPECT_EQ(od_control.port, 1);
         EXPECT_EQ(od_control.baud, 38400u);
     }},
    {"five-line doorsys port -1 is local", "DOOR5.SYS", read_doorsys, 2, "-1", false,
     [] {
         // A negative number is not lowered by one to -2: anything without a port gives exactly
         // -1.
         EXPECT_EQ(od_control.port, -1);
         EXPECT_EQ(od_control.baud, 0u);
     }},

    // Time left beyond what 16 bits hold ("unlimited" as 65535) is 32767
    // minutes, in every format, never a wrap to a negative time.
    {"dorinfo 65535 minutes", "DORINFO1.DEF", read_dorinfo, 12, "65535", false,
     [] { EXPECT_EQ(od_control.user_timelimit, 32767); }},
    {"dorinfo 32768 minutes", "DORINFO1.DEF", read_dorinfo, 12, "32768", false,
     [] { EXPECT_EQ(od_control.user_timelimit, 32767); }},
    {"dorinfo 32767 minutes stand", "DORINFO1.DEF", read_dorinfo, 12, "32767", false,
     [] { EXPECT_EQ(od_control.user_timelimit, 32767); }},
    {"chain 4000000 seconds", "CHAIN.TXT", read_chain, 16, "4000000.00", false,
     [] { EXPECT_EQ(od_control.user_timelimit, 32767); }},
    {"chain 1966079 seconds are 32767 minutes", "CHAIN.TXT", read_chain, 16, "1966079", false,
     [] { EXPECT_EQ(od_control.user_timelimit, 32767); }},
    {"chain -90 seconds", "CHAIN.TXT", read_chain, 16, "-90", false,
     [] { EXPECT_EQ(od_control.user_timelimit, -1); }},
    {"sfdoors 65535 minutes", "SFDOORS.DAT", read_sfdoors, 7, "65535", false,
     [] { EXPECT_EQ(od_control.user_timelimit, 32767); }},
    {"doorsys 65535 minutes", "DOOR.SYS", read_doorsys, 19, "65535", false,
     [] { EXPECT_EQ(od_control.user_timelimit, 32767); }},
    {"doorsys 4294967295 minutes", "DOOR.SYS", read_doorsys, 19, "4294967295", false,
     [] { EXPECT_EQ(od_control.user_timelimit, 32767); }},
    {"doorsys 99999999999999999999999 minutes", "DOOR.SYS", read_doorsys, 19, "99999999999999999999999",
     false, [] { EXPECT_EQ(od_control.user_timelimit, 32767); }},
    {"five-line doorsys 65535 minutes", "DOOR5.SYS", read_doorsys, 4, "65535", false,
     [] { EXPECT_EQ(od_control.user_timelimit, 32767); }},
    {"callinfo 65535 minutes", "CALLINFO.BBS", read_callinfo, 5, "65535", false,
     [] { EXPECT_EQ(od_control.user_timelimit, 32767); }},
    {"callinfo -40000 minutes stay negative", "CALLINFO.BBS", read_callinfo, 5, "-40000", false,
     [] { EXPECT_EQ(od_control.user_timelimit, -32768); }},

    {"callinfo MONO", "CALLINFO.BBS", read_callinfo, 6, "MONO", false,
     [] { EXPECT_EQ(od_control.user_ansi, 0); }},
    {"callinfo COLOR", "CALLINFO.BBS", read_callinfo, 6, "COLOR", false,
     [] { EXPECT_EQ(od_control.user_ansi, 1); }},
    {"callinfo bare COM number", "CALLINFO.BBS", read_callinfo, 29, "1", false,
     [] {
         EXPECT_EQ(od_control.port, 0);
         EXPECT_EQ(od_control.baud, 38400u);
     }},
    {"callinfo short port line", "CALLINFO.BBS", read_callinfo, 29, "CO", false,
     [] {
         // Too short to hold a port number, yet not an error: the read succeeds and the session is
         // local.
         EXPECT_EQ(od_control.port, -1);
         EXPECT_EQ(od_control.baud, 0u);
     }},
    {"callinfo COM0 is local", "CALLINFO.BBS", read_callinfo, 29, "COM0", false,
     [] {
         EXPECT_EQ(od_control.port, -1);
         EXPECT_EQ(od_control.baud, 0u);
     }},
};

TEST_F(DropfileRead, LineCases)
{
    for (const auto &c : line_cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous row left, so a field this reader failed to fill cannot pass on
        // an old value.
        df_test_reset();
        std::string file = df_test_fixture(c.fixture);
        file = c.insert ? df_test_insert_after(file, c.line, c.text) : df_test_set_line(file, c.line, c.text);
        // A failed read stops the whole loop, so the rows after it are not run; SCOPED_TRACE names
        // the row that failed.
        ASSERT_EQ(df_test_read(c.reader, file), 0);
        c.check();
    }
}

TEST_F(DropfileRead, FilesEndingEarly)
{
    struct {
        const char *fixture;
        int (*reader)(text_file *);
        // The fewest lines the reader accepts. For DOOR.SYS that is 31, well short of the full
        // file, which is why its code below is the partial one.
        int needed;
        od_info_code code;
    } formats[] = {
        {"DORINFO1.DEF", read_dorinfo, 12, OD_INFO_DORINFO},
        {"CHAIN.TXT", read_chain, 30, OD_INFO_CHAIN},
        {"SFDOORS.DAT", read_sfdoors, 32, OD_INFO_SFDOORS},
        {"DOOR.SYS", read_doorsys, 31, OD_INFO_DOORSYS_PART},
        {"DOOR5.SYS", read_doorsys, 5, OD_INFO_DOORSYS_SHORT},
        {"CALLINFO.BBS", read_callinfo, 31, OD_INFO_CALLINFO},
    };
    for (auto &f : formats) {
        std::string file = df_test_fixture(f.fixture);
        // Starts at 0, so an empty file is refused too.
        for (int n = 0; n < f.needed; n++) {
            df_test_reset();
            EXPECT_EQ(df_test_read(f.reader, df_test_head(file, n)), -1)
                << f.fixture << " of " << n << " lines";
        }
        df_test_reset();
        EXPECT_EQ(df_test_read(f.reader, df_test_head(file, f.needed)), 0) << f.fixture;
        EXPECT_EQ(od_control.od_info_type, f.code) << f.fixture;

        // The last required line without its line end still counts.
        std::string cut = df_test_head(file, f.needed);
        // Takes off two bytes, the CR and LF that end a fixture's line. A fixture saved with LF
        // alone would lose the last character of its text instead.
        cut.resize(cut.size() - 2);
        df_test_reset();
        EXPECT_EQ(df_test_read(f.reader, cut), 0) << f.fixture << " without its last line end";

        // A Ctrl-Z ends the file.
        df_test_reset();
        // The text after the Ctrl-Z would complete the required number of lines if that byte were
        // read as an ordinary character, so -1 shows that reading stopped there.
        EXPECT_EQ(df_test_read(f.reader, df_test_head(file, f.needed - 1) + "\x1a" + "rest\r\n"), -1);
    }
}

TEST_F(DropfileRead, DoorsysPartialTail)
{
    std::string file = df_test_fixture("DOOR.SYS");

    // 40 lines: the birth date, sysop name and alias are taken, the code stays 6.
    ASSERT_EQ(df_test_read(read_doorsys, df_test_head(file, 40)), 0);
    EXPECT_EQ(od_control.od_info_type, OD_INFO_DOORSYS_PART);
    EXPECT_STREQ(od_control.user_birthday, "05/06/80");
    EXPECT_STREQ(od_control.sysop_name, "Marta Kowalski");
    EXPECT_STREQ(od_control.user_handle, "Night Owl");

    // 35 lines: lines 32 and 35 wait for line 36, which never comes.
    df_test_reset();
    ASSERT_EQ(df_test_read(read_doorsys, df_test_head(file, 35)), 0);
    EXPECT_EQ(od_control.od_info_type, OD_INFO_DOORSYS_PART);
    // The read of 40 lines above had filled both fields; they are empty because of the reset, and
    // this read must leave them so.
    EXPECT_STREQ(od_control.user_birthday, "");
    EXPECT_STREQ(od_control.sysop_name, "");
}

// The length 5 is passed because a string built from a bare pointer would end at the NUL. The
// literal is split after \0 since "\04" would be one octal escape. The 0xFF byte checks that it is
// not mistaken for the end of the file.
TEST_F(DropfileRead, BinaryBytesKeepTheLines)
{
    // A NUL inside a kept line ends its text but not the line.
    std::string file = df_test_set_line(df_test_fixture("CHAIN.TXT"), 5,
                                        std::string("3\0"
                                                    "4\xff\x01",
                                                    5));
    ASSERT_EQ(df_test_read(read_chain, file), 0);
    EXPECT_STREQ(df_kept(0), "3\n");
    EXPECT_EQ(od_control.user_sex, 'M');
    EXPECT_STREQ(od_control.user_lastdate, "03/14/24");
}

}  // namespace
