// The write-backs of CHAIN.TXT, SFDOORS.DAT and DOOR.SYS: round trips with
// CR LF and LF-only files in which only the lines carrying changed values
// differ, the values each line is written from, and the file replaced whole.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "test_dropfile_helpers.h"
#include "test_file_io.h"

namespace
{

struct DropfileWrite : ::testing::Test {
    void SetUp() override { df_test_reset(); }
    void TearDown() override { dropfile_forget(); }
};

struct RoundTrip {
    const char *name;
    const char *fixture;
    int (*reader)(text_file *);
    int lines;                       // the first lines of the fixture used (0 all)
    std::vector<std::string> extra;  // lines appended after them
    int after;                       // or inserted after this line (0 appended)
    od_info_code code;
    std::vector<std::pair<int, std::string>> changed;  // the lines that differ, as written
};

const RoundTrip round_trips[] = {
    {"chain with the lines after 30 a newer BBS writes",
     "CHAIN.TXT",
     read_chain,
     0,
     {},
     0,
     OD_INFO_CHAIN,
     {{16, "    1200.00"}}},
    {"sfdoors of 33 lines and two more",
     "SFDOORS.DAT",
     read_sfdoors,
     0,
     {"EXTRA ONE", "EXTRA TWO"},
     0,
     OD_INFO_SFDOORS,
     {{7, "20"}}},
    {"sfdoors of 32 lines", "SFDOORS.DAT", read_sfdoors, 32, {}, 0, OD_INFO_SFDOORS, {{7, "20"}}},
    {"doorsys of 52 lines and one more",
     "DOOR.SYS",
     read_doorsys,
     0,
     {"EXTRA"},
     0,
     OD_INFO_DOORSYS_FULL,
     {{18, "1200"}, {19, "20"}}},
    {"doorsys of 40 lines",
     "DOOR.SYS",
     read_doorsys,
     40,
     {},
     0,
     OD_INFO_DOORSYS_PART,
     {{18, "1200"}, {19, "20"}}},
    {"doorsys of 31 lines",
     "DOOR.SYS",
     read_doorsys,
     31,
     {},
     0,
     OD_INFO_DOORSYS_PART,
     {{18, "1200"}, {19, "20"}}},
    {"doorsys with comma lines before line 24",
     "DOOR.SYS",
     read_doorsys,
     0,
     {"8,9", "10,11"},
     23,
     OD_INFO_DOORSYS_FULL,
     {{18, "1200"}, {19, "20"}}},
    {"five-line doorsys and a sixth line",
     "DOOR5.SYS",
     read_doorsys,
     0,
     {"SIXTH"},
     0,
     OD_INFO_DOORSYS_SHORT,
     {{4, "20"}}},
};

TEST_F(DropfileWrite, RoundTripsChangeOnlyTheTime)
{
    for (const auto &c : round_trips) {
        for (int lf = 0; lf <= 1; lf++) {
            SCOPED_TRACE(std::string(c.name) + (lf ? ", LF only" : ", CR LF"));
            df_test_reset();
            std::string file = df_test_fixture(c.fixture);
            if (c.lines)
                file = df_test_head(file, c.lines);
            for (size_t i = 0; i < c.extra.size(); i++)
                file = c.after ? df_test_insert_after(file, c.after + (int)i, c.extra[i])
                               : file + c.extra[i] + "\r\n";
            if (lf)
                file = df_test_lf_only(file);
            std::string eol = lf ? "\n" : "\r\n";

            ASSERT_EQ(df_test_read(c.reader, file), 0);
            ASSERT_EQ(od_control.od_info_type, c.code);
            od_control.user_timelimit = 20;
            std::string out = df_test_build();

            std::vector<int> want;
            for (auto &ch : c.changed)
                want.push_back(ch.first);
            EXPECT_EQ(df_test_diff(file, out), want);
            auto lines = df_test_lines(out);
            for (auto &ch : c.changed) {
                ASSERT_LE((size_t)ch.first, lines.size());
                EXPECT_EQ(lines[(size_t)ch.first - 1], ch.second + eol);
            }
        }
    }
}

// The written line n of the current format.
std::string written_line(int n)
{
    auto lines = df_test_lines(df_test_lf_only(df_test_build()));
    return (size_t)n <= lines.size() ? lines[(size_t)n - 1] : "<missing>";
}

TEST_F(DropfileWrite, ChainValues)
{
    // 3600.00 seconds are 60 minutes; unchanged, they go back with four blanks.
    ASSERT_EQ(df_test_read(read_chain, df_test_set_line(df_test_fixture("CHAIN.TXT"), 16, "3600.00")), 0);
    EXPECT_EQ(written_line(16), "    3600.00\n");

    df_test_reset();
    ASSERT_EQ(df_test_read(read_chain, df_test_fixture("CHAIN.TXT")), 0);
    od_control.user_timelimit = 600;  // 36000 seconds, past 16 bits signed
    EXPECT_EQ(written_line(16), "    36000.00\n");
    od_control.baud = 0;
    EXPECT_EQ(written_line(15), "0\n");
    EXPECT_EQ(written_line(20), "KB\n");
    od_control.port = 1;
    EXPECT_EQ(written_line(21), "2\n");

    // An empty sex line stays one empty line.
    df_test_reset();
    ASSERT_EQ(df_test_read(read_chain, df_test_set_line(df_test_fixture("CHAIN.TXT"), 6, "")), 0);
    EXPECT_EQ(written_line(6), "\n");
    EXPECT_EQ(written_line(7), "0.00\n");

    // A 40-character alias: 34 characters back on line 2, line 3 untouched.
    df_test_reset();
    ASSERT_EQ(df_test_read(read_chain,
                           df_test_set_line(df_test_fixture("CHAIN.TXT"), 2,
                                            "Nightowl Of The Northern Coast Of Canada")),
              0);
    EXPECT_EQ(written_line(2), "Nightowl Of The Northern Coast Of \n");
    EXPECT_EQ(written_line(3), "Edward Northcott\n");
}

TEST_F(DropfileWrite, SfdoorsValues)
{
    ASSERT_EQ(df_test_read(read_sfdoors, df_test_set_line(df_test_fixture("SFDOORS.DAT"), 12, "70000")), 0);
    EXPECT_EQ(written_line(12), "70000\n");
    od_control.user_ansi = 0;
    od_control.sysop_next = 1;
    EXPECT_EQ(written_line(10), "FALSE\n");
    EXPECT_EQ(written_line(17), "TRUE\n");
    od_control.user_downk = 4000000000u;
    EXPECT_EQ(written_line(30), "4000000000\n");
}

TEST_F(DropfileWrite, DoorsysValues)
{
    std::string file = df_test_fixture("DOOR.SYS");
    struct {
        int line;
        const char *text;  // line 5 as read
        const char *back;  // line 5 as written
    } speeds[] = {{5, "19200", "19200\n"}, {5, "N", "N\n"}, {5, "Y", "Y\n"}};
    for (auto &s : speeds) {
        df_test_reset();
        ASSERT_EQ(df_test_read(read_doorsys, df_test_set_line(file, s.line, s.text)), 0);
        EXPECT_EQ(written_line(5), s.back) << s.text;
    }

    df_test_reset();
    ASSERT_EQ(df_test_read(read_doorsys, df_test_set_line(file, 10, "john smith")), 0);
    EXPECT_EQ(written_line(10), "JOHN SMITH\n");
    EXPECT_STREQ(od_control.user_name, "JOHN SMITH");  // the writer capitalises the record too
    EXPECT_STREQ(od_control.user_handle, "NIGHT OWL");

    od_control.user_rip = 1;
    EXPECT_EQ(written_line(20), "RIP\n");
    od_control.user_rip = 0;
    od_control.user_ansi = 0;
    EXPECT_EQ(written_line(20), "NG\n");
    od_control.user_timelimit = 600;
    EXPECT_EQ(written_line(18), "36000\n");
    od_control.user_numcalls = 40000;
    EXPECT_EQ(written_line(16), "40000\n");
    od_control.port = 2;
    EXPECT_EQ(written_line(1), "COM3:\n");
    od_control.baud = 0;
    EXPECT_EQ(written_line(1), "COM0:\n");

    // A first line without its colon comes back without one.
    df_test_reset();
    ASSERT_EQ(df_test_read(read_doorsys, df_test_set_line(file, 1, "COM1")), 0);
    EXPECT_EQ(written_line(1), "COM1\n");

    // The 120-character conference line comes back as its first 78.
    df_test_reset();
    ASSERT_EQ(df_test_read(read_doorsys, df_test_set_line(file, 23, std::string(120, '7'))), 0);
    EXPECT_EQ(written_line(23), std::string(78, '7') + "\n");
    EXPECT_EQ(written_line(24), "7\n");

    // A field set with a line end in it never adds a line.
    od_control.user_comment[0] = '\0';
    strcpy(od_control.user_comment, "two\nlines");
    EXPECT_EQ(written_line(50), "two lines\n");
    EXPECT_EQ(written_line(51), "0\n");

    // Kept lines longer than a kept-line buffer come back whole.
    df_test_reset();
    std::string path(200, 'p');
    ASSERT_EQ(df_test_read(read_doorsys, df_test_set_line(file, 33, path)), 0);
    EXPECT_EQ(written_line(33), path + "\n");
    EXPECT_EQ(written_line(34), "/bbs/gen/\n");

    // Past the line buffer a kept line keeps its first 254 characters.
    df_test_reset();
    ASSERT_EQ(df_test_read(read_doorsys, df_test_set_line(file, 33, std::string(1000, 'q'))), 0);
    EXPECT_EQ(written_line(33), std::string(254, 'q') + "\n");
    EXPECT_EQ(written_line(34), "/bbs/gen/\n");
    od_control.user_upk = 70000;
    EXPECT_EQ(written_line(48), "70000\n");
}

TEST_F(DropfileWrite, SixteenBitFieldsWrittenAsFormatted)
{
    // The 16-bit fields of CHAIN.TXT go back with "%d", those of SFDOORS.DAT
    // and DOOR.SYS with "%u" or "%d" as each line says; either reads back as
    // the same low 16 bits.
    struct {
        const char *fixture;
        int line;
        uint16_t *field;
        const char *back;
    } cases[] = {
        {"CHAIN.TXT", 1, &od_control.user_num, "-25536\n"},
        {"CHAIN.TXT", 10, &od_control.user_screen_length, "-25536\n"},
        {"CHAIN.TXT", 11, &od_control.user_security, "-25536\n"},
        {"SFDOORS.DAT", 1, &od_control.user_num, "40000\n"},
        {"SFDOORS.DAT", 11, &od_control.user_security, "40000\n"},
        {"SFDOORS.DAT", 24, &od_control.od_node, "40000\n"},
        {"DOOR.SYS", 4, &od_control.od_node, "40000\n"},
        {"DOOR.SYS", 21, &od_control.user_screen_length, "-25536\n"},
        {"DOOR.SYS", 26, &od_control.user_num, "40000\n"},
        {"DOOR.SYS", 52, &od_control.user_messages, "40000\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " line " + std::to_string(c.line));
        int (*reader)(text_file *) = c.fixture[0] == 'C' ? read_chain
            : c.fixture[0] == 'S'                        ? read_sfdoors
                                                         : read_doorsys;
        df_test_reset();
        ASSERT_EQ(df_test_read(reader, df_test_fixture(c.fixture)), 0);
        *c.field = 40000;
        EXPECT_EQ(written_line(c.line), c.back);
        std::string back = df_test_build();
        df_test_reset();
        ASSERT_EQ(df_test_read(reader, back), 0);
        EXPECT_EQ(*c.field, 40000);
    }

    // Minutes left below zero keep their sign.
    df_test_reset();
    ASSERT_EQ(df_test_read(read_sfdoors, df_test_fixture("SFDOORS.DAT")), 0);
    od_control.user_timelimit = -5;
    EXPECT_EQ(written_line(7), "-5\n");
}

TEST_F(DropfileWrite, PortsPastComNine)
{
    // COM10 and above are read and written whole, with the colon as read.
    struct {
        const char *line1, *back;
        int port;
    } cases[] = {{"COM10:", "COM10:\n", 9}, {"COM12", "COM12\n", 11}};
    for (auto &c : cases) {
        df_test_reset();
        ASSERT_EQ(df_test_read(read_doorsys, df_test_set_line(df_test_fixture("DOOR.SYS"), 1, c.line1)), 0);
        EXPECT_EQ(od_control.port, c.port) << c.line1;
        EXPECT_EQ(written_line(1), c.back) << c.line1;
    }
}

TEST_F(DropfileWrite, FieldsNeverBreakTheFile)
{
    // A text field that came with a line end or a Ctrl-Z in it (an
    // EXITINFO.BBS record can carry either) is written with a blank there:
    // the file keeps its lines and reads back whole.
    struct {
        const char *fixture;
        int (*reader)(text_file *);
        int line;
        char *field;
        size_t size;
    } fields[] = {
        {"CHAIN.TXT", read_chain, 3, od_control.user_name, sizeof od_control.user_name},
        {"SFDOORS.DAT", read_sfdoors, 2, od_control.user_name, sizeof od_control.user_name},
        {"DOOR.SYS", read_doorsys, 50, od_control.user_comment, sizeof od_control.user_comment},
        {"DOOR5.SYS", read_doorsys, 1, od_control.user_name, sizeof od_control.user_name},
    };
    const char *breaks[] = {"\n", "\r", "\x1a"};
    for (auto &f : fields) {
        for (const char *b : breaks) {
            SCOPED_TRACE(std::string(f.fixture) + " with byte " + std::to_string((int)(unsigned char)b[0]));
            df_test_reset();
            std::string file = df_test_fixture(f.fixture);
            ASSERT_EQ(df_test_read(f.reader, file), 0);
            snprintf(f.field, f.size, "two%sparts", b);
            EXPECT_EQ(written_line(f.line), "two parts\n");
            std::string back = df_test_build();
            EXPECT_EQ(df_test_lines(back).size(), df_test_lines(file).size());
            df_test_reset();
            EXPECT_EQ(df_test_read(f.reader, back), 0);
        }
    }

    // The one-character sex of CHAIN.TXT line 6 likewise: an empty line.
    for (char sex : {'\n', '\r', '\x1a', '\0'}) {
        df_test_reset();
        ASSERT_EQ(df_test_read(read_chain, df_test_fixture("CHAIN.TXT")), 0);
        od_control.user_sex = (int8_t)sex;
        EXPECT_EQ(written_line(6), "\n") << (int)sex;
        EXPECT_EQ(df_test_lines(df_test_build()).size(), df_test_lines(df_test_fixture("CHAIN.TXT")).size());
    }
}

TEST_F(DropfileWrite, FiveLineValues)
{
    ASSERT_EQ(df_test_read(read_doorsys, df_test_fixture("DOOR5.SYS")), 0);
    EXPECT_EQ(written_line(2), "2\n");
    od_control.baud = 0;
    od_control.user_ansi = 0;
    EXPECT_EQ(written_line(2), "-1\n");
    EXPECT_EQ(written_line(3), "0\n");
    EXPECT_EQ(written_line(5), "M\n");

    // What a local session wrote reads back as local.
    std::string back = df_test_build();
    df_test_reset();
    ASSERT_EQ(df_test_read(read_doorsys, back), 0);
    EXPECT_EQ(od_control.port, -1);
    EXPECT_EQ(od_control.baud, 0u);
}

TEST_F(DropfileWrite, LastLineOfOnlyANulIsStillALine)
{
    // The last kept line holds a NUL byte and no line end: written back as an
    // empty line, so that the file still has all of its lines.
    std::string file = df_test_head(df_test_fixture("CHAIN.TXT"), 29) + std::string("\0", 1);
    ASSERT_EQ(df_test_read(read_chain, file), 0);
    std::string out = df_test_build();
    EXPECT_EQ(df_test_lines(out).size(), 30u);
    df_test_reset();
    EXPECT_EQ(df_test_read(read_chain, out), 0);
}

TEST_F(DropfileWrite, EveryLineAfterTheLastReadComesBack)
{
    // However many lines follow, up to DF_LIST_MAX, the BBS gets them all
    // back; a file with more is left as it was rather than written back short.
    std::string head = df_test_fixture("CHAIN.TXT");
    std::string more;
    for (int i = 0; i < 2000; i++)
        more += "line " + std::to_string(i) + "\r\n";
    ASSERT_EQ(df_test_read(read_chain, head + more), 0);
    od_control.user_timelimit = 20;
    std::string out = df_test_build();
    EXPECT_EQ(df_test_diff(head + more, out), (std::vector<int>{16}));

    df_test_reset();
    for (int i = 2000; i < DF_LIST_MAX + 1; i++)
        more += "x\r\n";
    ASSERT_EQ(df_test_read(read_chain, head + more), 0);
    EXPECT_EQ(df_test_build(), "<not written>");
}

TEST_F(DropfileWrite, WritersReplaceTheFile)
{
    char dir[] = "/tmp/ostrel-dropfile-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/door.sys";
    std::string file = df_test_fixture("DOOR.SYS");
    put(path, file);
    chmod(path.c_str(), 0640);

    text_file tf;
    ASSERT_EQ(text_open(&tf, path.c_str()), 0);
    ASSERT_EQ(read_doorsys(&tf), 0);
    text_close(&tf);
    od_control.user_timelimit = 20;
    ASSERT_EQ(write_doorsys(path.c_str()), 0);

    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(df_test_diff(file, slurp(path)), (std::vector<int>{18, 19}));

    // No directory to write in: nothing is written, and it says so.
    EXPECT_EQ(write_doorsys((std::string(dir) + "/gone/DOOR.SYS").c_str()), -1);
    EXPECT_EQ(write_chain((std::string(dir) + "/gone/CHAIN.TXT").c_str()), -1);
    // A format code that is not DOOR.SYS writes no DOOR.SYS.
    od_control.od_info_type = OD_INFO_CHAIN;
    EXPECT_EQ(write_doorsys(path.c_str()), -1);

    unlink(path.c_str());
    rmdir(dir);
}

}  // namespace
