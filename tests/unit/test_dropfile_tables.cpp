// The drop-file formats' tables as a whole: with every field the session
// carries given a value of its own, each written format's write-back of its
// fixture, line by line. Each value stands on the line its row names, in its
// row's form (signed or unsigned, capitals, seconds, TRUE or FALSE), and the
// kept lines and the lines read past the required ones come back as read.
#include <gtest/gtest.h>

#include "test_dropfile_helpers.h"

namespace
{

struct DropfileTables : ::testing::Test {
    void SetUp() override { df_test_reset(); }
    void TearDown() override { dropfile_forget(); }
};

// Gives every field a written format carries a value of its own: numbers
// past 16 bits signed, texts unlike the fixtures'.
void set_every_field()
{
    od_control.user_num = 40001;
    strcpy(od_control.user_handle, "Night Owl Two");
    strcpy(od_control.user_name, "Maria Gonzales");
    strcpy(od_control.user_callsign, "VE1ABC");
    od_control.user_sex = 'F';
    strcpy(od_control.user_lastdate, "01/02/25");
    od_control.user_screenwidth = 200;
    od_control.user_screen_length = 40002;
    od_control.user_security = 40003;
    od_control.user_ansi = (od_flag)-1;
    od_control.user_timelimit = 601;
    od_control.baud = 57600;
    od_control.port = 4;
    strcpy(od_control.user_password, "Lighthouse");
    od_control.user_uploads = 70001;
    od_control.user_downloads = 70002;
    od_control.sysop_next = 1;
    od_control.user_error_free = 1;
    od_control.user_msg_area = 40004;
    od_control.user_file_area = 40005;
    od_control.od_node = 40006;
    od_control.user_todayk = 70003;
    od_control.user_upk = 70004;
    od_control.user_downk = 70005;
    strcpy(od_control.user_homephone, "902 555-0100");
    strcpy(od_control.user_dataphone, "902 555-0101");
    strcpy(od_control.user_location, "Lunenburg, NS");
    od_control.user_numcalls = 70006;
    od_control.user_rip = 0;
    strcpy(od_control.user_subdate, "03/04/26");
    strcpy(od_control.user_birthday, "05/06/81");
    strcpy(od_control.sysop_name, "Ada Sysop");
    strcpy(od_control.event_starttime, "04:30");
    strcpy(od_control.user_logintime, "21:15");
    strcpy(od_control.user_lasttime, "20:05");
    strcpy(od_control.user_comment, "Prefers the long list");
    od_control.user_messages = 40007;
}

struct WholeWriteBack {
    const char *fixture;
    int lines;  // the first lines of the fixture read (0 all)
    int (*reader)(text_file *);
    od_info_code code;
    const char *written;  // with line feeds alone
};

const WholeWriteBack whole_write_backs[] = {
    {"CHAIN.TXT", 0, read_chain, OD_INFO_CHAIN,
     R"(-25535
Night Owl Two
Maria Gonzales
VE1ABC
34
F
0.00
01/02/25
200
-25534
-25533
0
0
-1
1
    36060.00
/bbs/gfiles/
/bbs/data/
031424.log
57600
5
Starlight Express
Lighthouse
49320
300
120
3
2048
15
8N1
0
3
/bbs/
Starlight Express BBS
)"},
    {"SFDOORS.DAT", 0, read_sfdoors, OD_INFO_SFDOORS,
     R"(40001
Maria Gonzales
Lighthouse
EDWARD
57600
5
601
/sf/gfiles/
/sf/data/
TRUE
40003
70001
70002
60
49320
300
TRUE
FALSE
FALSE
TRUE
TRUE
40004
40005
40006
0
0
0
70003
70004
70005
902 555-0100
Lunenburg, NS
0
)"},
    {"SFDOORS.DAT", 32, read_sfdoors, OD_INFO_SFDOORS,
     R"(40001
Maria Gonzales
Lighthouse
EDWARD
57600
5
601
/sf/gfiles/
/sf/data/
TRUE
40003
70001
70002
60
49320
300
TRUE
FALSE
FALSE
TRUE
TRUE
40004
40005
40006
0
0
0
70003
70004
70005
902 555-0100
Lunenburg, NS
)"},
    {"DOOR.SYS", 0, read_doorsys, OD_INFO_DOORSYS_FULL,
     R"(COM5:
115200
8
40006
57600
Y
Y
Y
Y
MARIA GONZALES
Lunenburg, NS
902 555-0100
902 555-0101
Lighthouse
40003
70006
01/02/25
36060
601
GR
-25534
Y
1,2,3,4,5
7
03/04/26
40001
Z
70001
70002
70003
9999
05/06/81
/bbs/main/
/bbs/gen/
Ada Sysop
NIGHT OWL TWO
04:30
Y
N
Y
7
0
01/01/24
21:15
20:05
9999
0
70004
70005
Prefers the long list
0
40007
)"},
    {"DOOR.SYS", 40, read_doorsys, OD_INFO_DOORSYS_PART,
     R"(COM5:
115200
8
40006
57600
Y
Y
Y
Y
MARIA GONZALES
Lunenburg, NS
902 555-0100
902 555-0101
Lighthouse
40003
70006
01/02/25
36060
601
GR
-25534
Y
1,2,3,4,5
7
03/04/26
40001
Z
70001
70002
70003
9999
05/06/80
/bbs/main/
/bbs/gen/
Marta Kowalski
NIGHT OWL
02:00
Y
N
Y
)"},
    {"DOOR5.SYS", 0, read_doorsys, OD_INFO_DOORSYS_SHORT,
     R"(Maria Gonzales
5
57600
601
G
)"},
};

TEST_F(DropfileTables, EveryFieldGoesBackOnItsLine)
{
    for (const auto &c : whole_write_backs) {
        SCOPED_TRACE(std::string(c.fixture) +
                     (c.lines ? ", first " + std::to_string(c.lines) + " lines" : ""));
        df_test_reset();
        std::string file = df_test_fixture(c.fixture);
        if (c.lines)
            file = df_test_head(file, c.lines);
        ASSERT_EQ(df_test_read(c.reader, file), 0);
        ASSERT_EQ(od_control.od_info_type, c.code);
        set_every_field();
        EXPECT_EQ(df_test_lf_only(df_test_build()), c.written);
    }
}

}  // namespace
