// Session start around the search: the local session, the critical errors,
// the custom drop file's session, EXITINFO.BBS beside the drop file, the
// forced speed with the drop file's own kept for the write-back, and the
// hand-off with the configuration reader.
#include "test_start_fixture.h"

#include <fcntl.h>
#include <sys/socket.h>

#include "platform/line.h"

using namespace startfix;

class Start : public session_test {
protected:
    // Runs session start with standard error caught; returns the exit code as
    // run_start does and leaves what was written in err.
    int run_start_stderr(std::string *err)
    {
        std::string path = at("stderr.txt");
        int saved = dup(2);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
        int code = run_start();
        fflush(stderr);
        dup2(saved, 2);
        close(saved);
        *err = slurp(path);
        return code;
    }
};

TEST_F(Start, LocalModeReadsNoDropFile)
{
    put(at("DOOR.SYS"), doorsys5("Caller", 25, "1", "2400"));
    use_config("LocalMode\nSysopName Pat Sysop\n");
    ASSERT_EQ(run_start(), -1);
    EXPECT_EQ(od_control.od_info_type, 100);
    EXPECT_EQ(od_control.baud, 0u);
    EXPECT_EQ(od_control.user_timelimit, 60);
    EXPECT_EQ(od_control.user_ansi, 1);
    EXPECT_STREQ(od_control.user_name, "Pat Sysop");
    EXPECT_STREQ(od_control.user_location, "Unknown Location");
    EXPECT_STREQ(ipath, "");
    EXPECT_FALSE(line_is_open());
}

TEST_F(Start, LocalSessionLocationFromSystemName)
{
    use_config("LocalMode\nSystemName The Board\n");
    ASSERT_EQ(run_start(), -1);
    EXPECT_STREQ(od_control.user_location, "The Board");
    EXPECT_STREQ(od_control.user_name, "Sysop");
}

TEST_F(Start, CriticalErrorWhenNoDropFileCanBeRead)
{
    std::string long_doorsys = "COM1:\r\n2400\r\n8\r\n1\r\n2400\r\n";
    for (int i = 6; i <= 20; i++)
        long_doorsys += "x\r\n";
    struct { const char *name; std::string text; } cases[] = {
        { nullptr, "" },                       // nothing anywhere
        { "DOOR.SYS", long_doorsys },          // ends after line 20
        { "DORINFO1.DEF", "BBS\r\nSam\r\n" },  // ends after line 2
        { "CHAIN.TXT", std::string("\x01\x02\xff\x00garbage", 11) },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "none");
        TearDown();
        SetUp();
        if (c.name)
            put(at(c.name), c.text);
        std::string err;
        EXPECT_EQ(run_start_stderr(&err), 0);
        EXPECT_EQ(err, "Critical Error [Ostrel]: Unable to read door information (drop) file.\n\n");
        EXPECT_FALSE(inited);
        EXPECT_FALSE(line_is_open());
        if (c.name) {
            EXPECT_EQ(slurp(at(c.name)), c.text);  // nothing written back
        }
    }
}

TEST_F(Start, ExitinfoBesideTheDropFileOnly)
{
    mkdir(at("bbs").c_str(), 0755);
    put(at("bbs/DOOR.SYS"), doorsys5("Caller"));
    put(at("EXITINFO.BBS"), std::string(476, '\0'));  // in the current directory: not beside it
    strcpy(od_control.info_path, at("bbs").c_str());
    ASSERT_EQ(run_start(), -1);
    EXPECT_EQ(od_control.od_info_type, 7);
    EXPECT_FALSE(od_control.od_extended_info);

    TearDown();
    SetUp();
    mkdir(at("bbs").c_str(), 0755);
    put(at("bbs/DOOR.SYS"), doorsys5("Caller"));
    put(at("bbs/exitinfo.bbs"), std::string(476, '\0'));
    strcpy(od_control.info_path, at("bbs").c_str());
    ASSERT_EQ(run_start(), -1);
    EXPECT_EQ(od_control.od_info_type, 1);
    EXPECT_TRUE(od_control.od_extended_info);
}

TEST_F(Start, CustomDropFileSessionSearchesNoFurther)
{
    put(at("DOOR.SYS"), doorsys5("Standard"));
    put(at("MYBBS.TXT"), "JANE CALLER\n0\n");
    use_config("CustomFileName MYBBS.TXT\nCustomFileLine UserName\nCustomFileLine ComPort\n");
    ASSERT_EQ(run_start(), -1);
    EXPECT_EQ(od_control.od_info_type, 9);
    EXPECT_STREQ(od_control.user_name, "Jane Caller");
    EXPECT_EQ(od_control.user_timelimit, 30);  // no time lines: 30 minutes
    EXPECT_EQ(od_control.baud, 0u);            // COM port 0: local
    EXPECT_EQ(od_control.user_ansi, 1);        // the custom file's presets stay
    EXPECT_EQ(slurp(at("DOOR.SYS")), doorsys5("Standard"));
}

TEST_F(Start, LocalModeAfterCustomFileNameStillLocal)
{
    put(at("MYBBS.TXT"), "JANE CALLER\n");
    use_config("CustomFileName MYBBS.TXT\nCustomFileLine UserName\nLocalMode\n");
    ASSERT_EQ(run_start(), -1);
    EXPECT_EQ(od_control.od_info_type, 100);
    EXPECT_EQ(od_control.user_timelimit, 60);
}

TEST_F(Start, DefaultsFillWhatTheDropFileLeft)
{
    put(at("DORINFO1.DEF"), dorinfo("Caller"));
    od_control.od_chat_colour1 = 0x1E;   // a value the program set stays
    ASSERT_EQ(run_start(), -1);
    EXPECT_STREQ(od_control.sysop_name, "Sam Sysop");   // the drop file's
    EXPECT_EQ(od_control.user_screen_length, 23);       // not in DORINFO: the default
    EXPECT_EQ(od_control.od_chat_colour1, 0x1E);
    EXPECT_EQ(od_control.od_chat_colour2, 0x0F);
    EXPECT_STREQ(od_control.od_hanging_up, "Terminating Call");
    EXPECT_EQ(od_control.od_inactivity, 200);
    EXPECT_EQ(od_control.od_box_chars[0], 0xDA);
    EXPECT_EQ(od_control.od_box_chars[5], 0xD9);

    TearDown();
    SetUp();
    put(at("DOOR.SYS"), doorsys5("Caller"));
    ASSERT_EQ(run_start(), -1);
    EXPECT_STREQ(od_control.sysop_name, "Sysop");   // the five-line form has none
}

TEST_F(Start, ConfigurationHandOffRunsStartOnceAndDefersNames)
{
    put(at("DORINFO1.DEF"), dorinfo("Caller"));
    static int hook_calls;
    hook_calls = 0;
    od_control.od_config_function = [](char *, char *) {
        hook_calls++;
        od_init();   // returns at once while the reader runs
        EXPECT_FALSE(start_done);
    };
    use_config("MyOwnKeyword 1\nSysopName Forced Name\nInactivityTimeout 90\n");
    ASSERT_EQ(run_start(), -1);
    EXPECT_EQ(hook_calls, 1);
    EXPECT_TRUE(start_done);
    EXPECT_STREQ(od_control.sysop_name, "Forced Name");  // over the drop file's
    EXPECT_EQ(od_control.od_inactivity, 90);             // over session start's 200
    int32_t started = door_start;
    od_init();                                           // a second call does nothing
    EXPECT_EQ(door_start, started);
}

// The caller on standard input and output, here one end of a socket pair.
class StartRemote : public Start {
protected:
    int peer = -1, saved_in = -1, saved_out = -1;
    void SetUp() override
    {
        Start::SetUp();
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        fflush(stdout);
        saved_in = dup(0);
        saved_out = dup(1);
        dup2(sv[0], 0);
        dup2(sv[0], 1);
        close(sv[0]);
        peer = sv[1];
    }
    void TearDown() override
    {
        Start::TearDown();
        dup2(saved_in, 0);
        dup2(saved_out, 1);
        close(saved_in);
        close(saved_out);
        close(peer);
    }
};

TEST_F(StartRemote, LockedSpeedOpensTheLineAndKeepsTheDropFilesForTheWriteBack)
{
    put(at("DOOR.SYS"), doorsys5("Caller", 30, "1", "2400"));
    use_config("LockedBPS 19200\nSerialPort 1\n");
    ASSERT_EQ(run_start(), -1);
    EXPECT_EQ(od_control.baud, 19200u);
    EXPECT_EQ(_file_bps, 2400u);
    EXPECT_EQ(od_control.port, 1);
    EXPECT_TRUE(line_is_open());
    EXPECT_EQ(run_exit(10, 0), 10);
    std::string back = slurp(at("DOOR.SYS"));
    EXPECT_EQ(line_of(back, 3), "2400");   // the drop file's speed, not the locked one
    EXPECT_EQ(line_of(back, 2), "2");      // the forced port
}

TEST_F(Start, LockedSpeedLeavesALocalSessionLocal)
{
    put(at("DOOR.SYS"), doorsys5("Caller"));
    use_config("LockedBPS 19200\n");
    ASSERT_EQ(run_start(), -1);
    EXPECT_EQ(od_control.baud, 0u);
    EXPECT_FALSE(line_is_open());
}

TEST_F(StartRemote, SysopHangUpDropsTheLineAfterTheWriteBack)
{
    put(at("DOOR.SYS"), doorsys5("Caller", 30, "1", "2400"));
    ASSERT_EQ(run_start(), -1);
    ASSERT_TRUE(line_is_open());
    od_control.user_timelimit = 21;
    EXPECT_EQ(run_exit(2, 1), 2);
    EXPECT_EQ(line_of(slurp(at("DOOR.SYS")), 4), "21");
    EXPECT_FALSE(line_is_open());
    // The caller's side sees the line close: end of file after any output.
    char buf[256];
    ssize_t n;
    while ((n = read(peer, buf, sizeof buf)) > 0) {
    }
    EXPECT_EQ(n, 0);
}
