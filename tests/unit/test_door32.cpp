// DOOR32.SYS: the files today's BBSs write, read into the session and written
// back with line 9 alone changed; the lenient reading of each line; files too
// short to be one; and whole sessions started from one, with the caller on a
// terminal, EXITINFO.BBS beside it and the critical error of a short file.
#include "test_dropfile_helpers.h"
#include "test_pty.h"
#include "test_start_fixture.h"

#include <fcntl.h>

#include "platform/line/line.h"
#include "session/dropfile/start.h"

using namespace startfix;

namespace
{

struct Door32 : ::testing::Test {
    void SetUp() override
    {
        df_test_reset();
        start_node_given = 0;
    }
    void TearDown() override
    {
        dropfile_forget();
        start_node_given = 0;
    }
};

// file with line n's text (its line end kept) replaced by text.
std::string with_line(const std::string &file, int n, const std::string &text)
{
    auto v = df_test_lines(file);
    std::string &l = v.at((size_t)n - 1);
    size_t end = l.size();
    while (end > 0 && (l[end - 1] == '\n' || l[end - 1] == '\r'))
        end--;
    l = text + l.substr(end);
    return df_test_join(v);
}

struct HostFile {
    const char *host;
    std::string bytes;
    int32_t handle;
    uint32_t baud;
    uint16_t user_num;
    const char *name, *alias;
    uint16_t security;
    int16_t minutes;
    od_flag ansi, avatar, rip;
    uint16_t node;
    const char *line9_after;  // line 9 written back once the session took 5 minutes
    const char *line9_held;   // line 9 written back with the time unchanged; null: as read
};

const HostFile host_files[] = {
    {"ENiGMA 1/2: telnet, no handle, the fixed 546 minutes, CR LF",
     "2\r\n-1\r\n115200\r\nNightfall BBS\r\n42\r\nMaria Gonzales\r\nnightowl\r\n30\r\n546\r\n1\r\n3\r\n", -1,
     115200, 42, "Maria Gonzales", "nightowl", 30, 546, 1, 0, 0, 3, "541", nullptr},
    {"WWIV on Linux: type 0 for a caller, a socket, seconds, LF alone",
     "0\n7\n38400\nWWIV 5.7\n12\nDavid Park\nDPark\n100\n5430\n1\n4\n", 7, 38400, 12, "David Park", "DPark",
     100, 90, 1, 0, 0, 4, "5130", nullptr},
    {"a Windows BBS: a blank line after line 11",
     "2\r\n1234\r\n115200\r\nHarbour Light 2.1\r\n1\r\nAda Lovelace\r\nAda\r\n500\r\n586\r\n1\r\n2\r\n\r\n",
     1234, 115200, 1, "Ada Lovelace", "Ada", 500, 586, 1, 0, 0, 2, "581", nullptr},
    {"a byte-order mark, speed 0, no alias, 65535 minutes, AVATAR",
     "\xEF\xBB\xBF"
     "2\n5\n0\nSmall Board 1.0\n7\n  Joan Baker  \n\n20\n65535\n2\n1\n",
     5, 38400, 7, "Joan Baker", "Joan Baker", 20, 32767, 0, 1, 0, 1, "32762", "32767"},
    {"line ends mixed, trailing blanks, nine lines (ANSI)",
     "1 \r\n0\n2400 \r\nSomeBBS\n3\r\nKim Lee\t\nkl\r\n10\n61 \r\n", 0, 2400, 3, "Kim Lee", "kl", 10, 61, 1,
     0, 0, 9, "56", nullptr},
};

TEST_F(Door32, HostsFilesGiveTheSessionAndComeBackWithLine9Alone)
{
    for (const HostFile &h : host_files) {
        SCOPED_TRACE(h.host);
        df_test_reset();
        od_control.od_node = 9;  // what session start set before the read
        ASSERT_EQ(df_test_read(read_door32, h.bytes), 0);
        EXPECT_EQ(od_control.od_info_type, OD_INFO_DOOR32);
        EXPECT_EQ(od_control.od_line_handle, h.handle);
        EXPECT_EQ(od_control.baud, h.baud);
        EXPECT_EQ(od_control.user_num, h.user_num);
        EXPECT_STREQ(od_control.user_name, h.name);
        EXPECT_STREQ(od_control.user_handle, h.alias);
        EXPECT_EQ(od_control.user_security, h.security);
        EXPECT_EQ(od_control.user_timelimit, h.minutes);
        EXPECT_EQ(od_control.user_ansi, h.ansi);
        EXPECT_EQ(od_control.user_avatar, h.avatar);
        EXPECT_EQ(od_control.user_rip, h.rip);
        EXPECT_EQ(od_control.od_node, h.node);

        // Nothing changed: the BBS gets its own bytes back, its time held
        // to what the session could hold.
        EXPECT_EQ(df_test_build(), h.line9_held ? with_line(h.bytes, 9, h.line9_held) : h.bytes);
        od_control.user_timelimit = (int16_t)(h.minutes - 5);
        EXPECT_EQ(df_test_build(), with_line(h.bytes, 9, h.line9_after));
    }
}

// Nine lines of a plain DOOR32.SYS, LF ends; the cases change one line.
const std::string base = "2\n0\n19200\nTest BBS 1.0\n5\nReal Name\nAlias\n50\n45\n1\n6\n";

struct LineCase {
    int line;
    const char *text;
    long (*field)();
    long want;
};

long baud()
{
    return (long)od_control.baud;
}
long type()
{
    return od_control.od_line_type;
}
long handle()
{
    return od_control.od_line_handle;
}
long minutes()
{
    return od_control.user_timelimit;
}
long node()
{
    return od_control.od_node;
}
// The emulation flags as one number: ANSI 1, AVATAR 2, RIP 4.
long emulation()
{
    return (od_control.user_ansi ? 1 : 0) | (od_control.user_avatar ? 2 : 0) | (od_control.user_rip ? 4 : 0);
}

const LineCase line_cases[] = {
    {1, "0", type, 0},
    {1, " 2 ", type, 2},
    {1, "telnet", type, -1},
    {1, "", type, -1},
    {1, "258", type, -1},
    {2, "-1", handle, -1},
    {2, "socket", handle, 0},
    {2, " 12 ", handle, 12},
    {3, "0", baud, 38400},
    {3, "", baud, 38400},
    {3, "-300", baud, 38400},
    {3, " 57600 ", baud, 57600},
    {3, "99999999999", baud, 4294967295L},
    {9, "0", minutes, 1},
    {9, "-20", minutes, 1},
    {9, "40000", minutes, 32767},
    {9, "", minutes, 1},
    {9, "  90  ", minutes, 90},
    {10, "0", emulation, 0},
    {10, "1", emulation, 1},
    {10, "2", emulation, 2},
    {10, "3", emulation, 1 | 4},
    {10, "4", emulation, 1},
    {10, "9", emulation, 1},
    {10, "G", emulation, 1},
    {10, "", emulation, 1},
    {11, "", node, 1},
    {11, "x", node, 1},
    {11, "70000", node, 1},
    {11, " 12", node, 12},
};

TEST_F(Door32, EachLineReadLeniently)
{
    for (const LineCase &c : line_cases) {
        SCOPED_TRACE("line " + std::to_string(c.line) + " \"" + c.text + "\"");
        df_test_reset();
        od_control.od_node = 1;
        ASSERT_EQ(df_test_read(read_door32, with_line(base, c.line, c.text)), 0);
        EXPECT_EQ(c.field(), c.want);
    }
}

TEST_F(Door32, Line4NamingWwivGivesSecondsBothWays)
{
    struct {
        const char *software, *time;
        int16_t minutes;
        const char *back;  // line 9 after two minutes taken off
    } cases[] = {
        {"WWIV 5.7", "3600", 60, "3480"},
        {"WWIV 5.9.0", "59", 1, "0"},                // less than a minute left: one, and none back
        {"  WWIV 5.9.0", "125", 2, "5"},             // the part minute the door never counted is kept
        {"WWIV 4", "9999999999", 32767, "1965900"},  // held to 32767 minutes in seconds
        {"Not WWIV", "3600", 3600, "3598"},          // minutes: it must begin the line
        {"WWIV Retro Hub", "546", 546, "544"},       // a board's own name (ENiGMA½): minutes
        {"WWIV", "546", 546, "544"},                 // the name without a version: minutes
        {"wwiv 5.9.0", "546", 546, "544"},           // WWIV writes its name in capitals
        {"WWIV5.9", "546", 546, "544"},              // no space before the version
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.software) + " / " + c.time);
        df_test_reset();
        std::string file = with_line(with_line(base, 4, c.software), 9, c.time);
        ASSERT_EQ(df_test_read(read_door32, file), 0);
        EXPECT_EQ(od_control.user_timelimit, c.minutes);
        od_control.user_timelimit = (int16_t)(c.minutes - 2);
        EXPECT_EQ(df_test_build(), with_line(file, 9, c.back));
    }
}

TEST_F(Door32, NamesTrimmedCutAndStandingInForEachOther)
{
    struct {
        const char *real, *alias, *want_name, *want_alias;
    } cases[] = {
        {"", "Night Owl", "Night Owl", "Night Owl"},
        {" Jean Dupont ", " ", "Jean Dupont", "Jean Dupont"},
        {"", "", "", ""},
        {"mIxEd cAsE", "lower", "mIxEd cAsE", "lower"},  // kept as written
        {"A Name Far Longer Than The Record Holds At All", "x", "A Name Far Longer Than The Record H", "x"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.real) + " / " + c.alias);
        df_test_reset();
        std::string file = with_line(with_line(base, 6, c.real), 7, c.alias);
        ASSERT_EQ(df_test_read(read_door32, file), 0);
        EXPECT_STREQ(od_control.user_name, c.want_name);
        EXPECT_STREQ(od_control.user_handle, c.want_alias);
        EXPECT_EQ(df_test_build(), file);  // the lines go back as the BBS wrote them
    }
}

TEST_F(Door32, Line11GivesTheNodeOnlyWhenNeitherCommandLineNorTaskDid)
{
    od_control.od_node = 2;
    start_node_given = 1;
    ASSERT_EQ(df_test_read(read_door32, base), 0);
    EXPECT_EQ(od_control.od_node, 2);
    df_test_reset();
    start_node_given = 0;
    ASSERT_EQ(df_test_read(read_door32, base), 0);
    EXPECT_EQ(od_control.od_node, 6);
}

TEST_F(Door32, FewerThanNineLinesIsNoDropFile)
{
    const std::string eight = df_test_head(base, 8);
    struct {
        const char *what;
        std::string bytes;
        int want;
    } cases[] = {
        {"eight lines", eight, -1},
        {"eight lines and a byte-order mark", "\xEF\xBB\xBF" + eight, -1},
        {"a Ctrl-Z before line 9", eight + "\x1a" + "45\n1\n6\n", -1},
        {"nothing", "", -1},
        {"nine lines, the last without its line end", eight + "45", 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        df_test_reset();
        EXPECT_EQ(df_test_read(read_door32, c.bytes), c.want);
        if (c.want != 0) {
            EXPECT_EQ(df_test_build(), "<not written>");
        }
    }
}

TEST_F(Door32, BytesAfterTheLinesAndOddBytesInThemComeBackAsRead)
{
    // A NUL in a name, a Ctrl-Z after line 11 and whatever follows it, CRs
    // doubled before a line feed: all kept; line 9 keeps its own line end.
    static const char bytes[] = "2\r\n0\r\n0\r\nX\r\n1\r\nNul\0Name\r\nA\r\n1\r\n30\r\r\n1\n2\r\n\x1a"
                                "trailing";
    std::string file(bytes, sizeof bytes - 1);
    ASSERT_EQ(df_test_read(read_door32, file), 0);
    EXPECT_STREQ(od_control.user_name, "Nul");
    EXPECT_EQ(od_control.user_timelimit, 30);
    od_control.user_timelimit = 7;
    std::string want = file;
    want.replace(want.find("30\r\r\n"), 2, "7");
    EXPECT_EQ(df_test_build(), want);
}

TEST_F(Door32, FileTooLongToHoldIsReadButNotWrittenBack)
{
    // What the BBS wrote could not come back whole: its file is left alone.
    std::string file = base + std::string(300 * 1024, '\n');
    ASSERT_EQ(df_test_read(read_door32, file), 0);
    EXPECT_EQ(od_control.user_timelimit, 45);
    EXPECT_EQ(df_test_build(), "<not written>");
    // A file of just the bytes it can hold is.
    df_test_reset();
    file.resize(256 * 1024);
    ASSERT_EQ(df_test_read(read_door32, file), 0);
    EXPECT_EQ(df_test_build(), file);
}

// A session from a DOOR32.SYS in the current directory, the caller on a
// terminal lent as standard input and output.
class Door32Session : public session_test
{
protected:
    test_pty pty;
    test_stdio_lent *stdio = nullptr;

    void SetUp() override
    {
        session_test::SetUp();
        start_node_given = 0;
        option_node = -1;
        ASSERT_TRUE(pty.ok());
        stdio = new test_stdio_lent;
        dup2(pty.slave, 0);
        dup2(pty.slave, 1);
        fcntl(pty.master, F_SETFL, O_NONBLOCK);
    }
    void TearDown() override
    {
        session_test::TearDown();
        delete stdio;
        stdio = nullptr;
        char buf[4096];
        while (read(pty.master, buf, sizeof buf) > 0) {
        }
    }
};

const std::string wwiv_file = "0\n9\n0\nWWIV 5.7\n3\nSam Caller\nSammy\n80\n1800\n0\n2\n";

TEST_F(Door32Session, LowerCaseFileWithTypeZeroIsARemoteSessionWrittenBackAtTheEnd)
{
    test_clock::install();
    put(at("door32.sys"), wwiv_file);
    ASSERT_EQ(run_start(), -1);
    EXPECT_EQ(od_control.od_info_type, OD_INFO_DOOR32);
    EXPECT_STREQ(ipath, at("door32.sys").c_str());
    EXPECT_EQ(od_control.baud, 38400u);
    EXPECT_TRUE(line_is_open());
    EXPECT_EQ(od_control.od_node, 2);
    EXPECT_EQ(od_control.user_timelimit, 30);
    EXPECT_STREQ(od_control.user_name, "Sam Caller");
    od_control.user_timelimit = 26;
    EXPECT_EQ(run_exit(10, 0), 10);
    EXPECT_EQ(slurp(at("door32.sys")), with_line(wwiv_file, 9, "1560"));
}

TEST_F(Door32Session, ExitinfoBesideItIsWrittenBackInsteadOfIt)
{
    test_clock::install();
    put(at("DOOR32.SYS"), wwiv_file);
    std::string rec(476, '\0');
    rec[241] = 4;
    memcpy(&rec[242], "Edna", 4);
    put(at("EXITINFO.BBS"), rec);
    ASSERT_EQ(run_start(), -1);
    EXPECT_EQ(od_control.od_info_type, OD_INFO_EXITINFO);
    EXPECT_STREQ(od_control.user_name, "Edna");
    od_control.user_timelimit = 12;
    EXPECT_EQ(run_exit(10, 0), 10);
    EXPECT_EQ(slurp(at("DOOR32.SYS")), wwiv_file);
    std::string back = slurp(at("EXITINFO.BBS"));
    ASSERT_EQ(back.size(), 476u);
    EXPECT_EQ((uint8_t)back[435] | (uint8_t)back[436] << 8, 12);
}

TEST_F(Door32Session, EightLinesIsTheCriticalErrorAndNothingIsWrittenBack)
{
    const std::string eight = df_test_head(wwiv_file, 8);
    put(at("door32.sys"), eight);
    std::string err;
    EXPECT_EQ(run_start_stderr(&err), 0);
    // The critical error as it stands, then on this log (a file) why.
    const std::string critical = "Critical Error [Ostrel]: Unable to read door information (drop) file.\n\n";
    EXPECT_EQ(err.substr(0, critical.size()), critical);
    EXPECT_NE(err.find("door32.sys (DOOR32.SYS) is cut short: it ends after line 8,"), std::string::npos)
        << err;
    EXPECT_FALSE(inited);
    EXPECT_FALSE(line_is_open());
    EXPECT_EQ(slurp(at("door32.sys")), eight);
}

}  // namespace
