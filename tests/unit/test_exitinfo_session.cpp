// EXITINFO.BBS in a whole session: read by session start beside the drop
// file, its values over the drop file's, and written back by the exit path in
// place of the text drop file, with the minutes then left.
#include "test_start_fixture.h"

using namespace startfix;

namespace
{

// A record of len bytes with the caller's name at 241 and the minutes left
// at 435, both where the common record has them.
std::string record(size_t len, const char *name, int minutes)
{
    std::string b(len, '\0');
    b[241] = (char)strlen(name);
    memcpy(&b[242], name, strlen(name));
    b[435] = (char)minutes;
    return b;
}

int get16(const std::string &b, size_t off)
{
    return (uint8_t)b.at(off) | (uint8_t)b.at(off + 1) << 8;
}

class ExitinfoSession : public session_test
{
};

TEST_F(ExitinfoSession, CommonRecordKeepsTheDropFilesMinutesAndTakesTheLeftOnes)
{
    test_clock::install();
    put(at("DORINFO1.DEF"), dorinfo("Caller", 20));
    std::string rec = record(476, "Edward Northcott", 99);
    put(at("EXITINFO.BBS"), rec);
    ASSERT_EQ(run_start(), -1);
    EXPECT_EQ(od_control.od_info_type, OD_INFO_EXITINFO);
    EXPECT_STREQ(od_control.user_name, "Edward Northcott");
    EXPECT_EQ(od_control.user_timelimit, 20);  // the record's 99 is not read
    od_control.user_timelimit = 13;
    EXPECT_EQ(run_exit(10, 0), 10);
    std::string back = slurp(at("EXITINFO.BBS"));
    ASSERT_EQ(back.size(), 476u);
    EXPECT_EQ(get16(back, 435), 13);
    EXPECT_EQ(get16(back, 387), 7);  // minutes used: 20 - 13, none spent
    EXPECT_EQ(slurp(at("DORINFO1.DEF")), dorinfo("Caller", 20));
}

TEST_F(ExitinfoSession, CurrentDirectoryTooLongToRecordIsPassedOver)
{
    // "BBSDir" names the drop file itself, so EXITINFO.BBS would be the
    // current directory's; that directory's name does not fit, so the record
    // there is neither read nor written, and the drop file still is.
    test_clock::install();
    ASSERT_EQ(mkdir(at("bbs").c_str(), 0755), 0);
    put(at("bbs/DOOR.SYS"), doorsys5("Caller", 30));
    std::string deep = at(std::string(60, 'd'));
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    deep += "/" + std::string(60, 'e');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    std::string rec = record(1000, "Edward Northcott", 45);
    put(deep + "/EXITINFO.BBS", rec);
    ASSERT_EQ(chdir(deep.c_str()), 0);
    strcpy(od_control.info_path, at("bbs/DOOR.SYS").c_str());
    ASSERT_EQ(run_start(), -1);
    EXPECT_FALSE(od_control.od_extended_info);
    EXPECT_STREQ(od_control.user_name, "Caller");
    od_control.user_timelimit = 12;
    EXPECT_EQ(run_exit(10, 0), 10);
    EXPECT_EQ(slurp(deep + "/EXITINFO.BBS"), rec);
    EXPECT_EQ(slurp(at("bbs/DOOR.SYS")), doorsys5("Caller", 12, "-1"));
}

TEST_F(ExitinfoSession, RecordBesideDoorSysIsWrittenBackInsteadOfIt)
{
    struct {
        size_t len;
        od_info_code code;
        size_t time_at;  // where the minutes left lie in this layout
        int minutes;     // the session's minutes after start
    } cases[] = {
        {1000, OD_INFO_EXITINFO_MENU, 435, 30},  // the common record: DOOR.SYS's 30 minutes stand
        {1493, OD_INFO_EXITINFO_EXT, 435, 30},
        {2363, OD_INFO_EXITINFO_LARGE, 1293, 45},  // the large record's own minutes are read
    };
    for (auto &c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.len));
        TearDown();
        SetUp();
        test_clock::install();
        put(at("DOOR.SYS"), doorsys5("Caller", 30));
        std::string rec = record(c.len, "Edward Northcott", 45);
        rec[c.time_at] = 45;
        for (size_t i = 644; i < c.len && c.code == OD_INFO_EXITINFO_MENU; i++)
            rec[i] = (char)(i | 1);  // beyond the record: kept
        put(at("EXITINFO.BBS"), rec);
        ASSERT_EQ(run_start(), -1);
        EXPECT_EQ(od_control.od_info_type, c.code);
        EXPECT_TRUE(od_control.od_extended_info);
        EXPECT_STREQ(od_control.user_name, "Edward Northcott");
        EXPECT_EQ(od_control.user_timelimit, c.minutes);
        od_control.user_timelimit = 12;
        EXPECT_EQ(run_exit(10, 0), 10);
        EXPECT_EQ(slurp(at("DOOR.SYS")), doorsys5("Caller", 30));
        std::string back = slurp(at("EXITINFO.BBS"));
        ASSERT_EQ(back.size(), c.len);
        EXPECT_EQ(get16(back, c.time_at), 12);
        if (c.code == OD_INFO_EXITINFO_MENU) {
            EXPECT_EQ(back.substr(644), rec.substr(644)) << "bytes beyond the record";
        }
    }
}

}  // namespace
