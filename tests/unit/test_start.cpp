// Session start around the search: the local session, the critical errors,
// the custom drop file's session, EXITINFO.BBS beside the drop file, the
// forced speed with the drop file's own kept for the write-back, and the
// hand-off with the configuration reader.
#include "test_start_fixture.h"

#include <fcntl.h>
#include <sys/socket.h>

#include "platform/line/line.h"
#include "session/dropfile/start.h"

using namespace startfix;

// Drives session start, and with a remote caller the exit path too, against small texts written
// into a temporary directory, then checks od_control, standard error and the drop file. A test
// puts down its files, presets od_control and calls run_start, which gives -1 for a finished start
// and otherwise the exit code thrown by the process-end hook. The session state is global, so
// inputs go in after SetUp has zeroed the record and before run_start, and a test that wants a
// second session calls TearDown and SetUp itself. StartRemote adds a caller on a socket pair for
// sessions that open the line.
class Start : public session_test
{
};

TEST_F(Start, LocalModeReadsNoDropFile)
{
    // A remote caller with 25 minutes at 2400: the zero speed, the 60 minutes and the sysop's name
    // below can then only come from local mode.
    put(at("DOOR.SYS"), doorsys5("Caller", 25, "1", "2400"));
    use_config("LocalMode\nSysopName Pat Sysop\n");
    ASSERT_EQ(run_start(), -1);
    EXPECT_EQ(od_control.od_info_type, OD_INFO_LOCAL);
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
    // Five lines above and fifteen here make 20, the number the message must report.
    for (int i = 6; i <= 20; i++)
        long_doorsys += "x\r\n";
    // On a log (a file here) the critical error comes first as it stands,
    // then what the sysop is to fix.
    struct {
        const char *name;
        // A std::string and not a C string, because the CHAIN.TXT row holds a zero byte: its
        // length of 11 is given so that "garbage" after that byte is kept.
        std::string text;
        const char *why;
    } cases[] = {
        {nullptr, "",
         "Ostrel: no drop file for node 1: looked for DORINFO1.DEF, CHAIN.TXT, SFDOORS.DAT, "
         "DOOR.SYS, CALLINFO.BBS, DOOR32.SYS (any case) in, in order: "},
        {"DOOR.SYS", long_doorsys, "(DOOR.SYS) is cut short: it ends after line 20, before a line"},
        {"DORINFO1.DEF", "BBS\r\nSam\r\n", "(DORINFOx.DEF) is cut short: it ends after line 2,"},
        {"CHAIN.TXT", std::string("\x01\x02\xff\x00garbage", 11),
         "(CHAIN.TXT) is cut short: it ends after line 1,"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "none");
        // gtest has already run SetUp once and will run TearDown after the loop, so each round
        // closes the previous session before opening its own. SetUp makes a new directory, which
        // keeps one row's drop file from being found by the next; at() must therefore be called
        // after it.
        TearDown();
        SetUp();
        if (c.name)
            put(at(c.name), c.text);
        std::string err;
        EXPECT_EQ(run_start_stderr(&err), 0);
        const std::string critical =
            "Critical Error [Ostrel]: Unable to read door information (drop) file.\n\n";
        EXPECT_EQ(err.substr(0, critical.size()), critical);
        // The search begins past the critical text, so the reason has to follow it. Only a
        // fragment is compared, since the first row's full message goes on with directories that
        // differ from run to run.
        EXPECT_NE(err.find(c.why, critical.size()), std::string::npos) << err;
        EXPECT_FALSE(inited);
        EXPECT_FALSE(line_is_open());
        if (c.name) {
            EXPECT_EQ(slurp(at(c.name)), c.text);  // nothing written back
        }
    }
}

TEST_F(Start, CriticalErrorWhenTheSerialPortCannotBeOpened)
{
    struct {
        const char *line;
        const char *cfg;
        const char *text;
    } cases[] = {
        {"serial", "SerialPort 90\n", "Serial port address unknown."},  // no /dev/ttyS90
        {"NOTATTY", "", "No UART at specified port address."},          // a plain file
        {"missing/tty", "", "No UART at specified port address."},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        TearDown();
        SetUp();
        put(at("DOOR.SYS"), doorsys5("Caller", 30, "1", "2400"));
        put(at("NOTATTY"), "");
        // Only the word "serial" starts with an s and is passed as it stands; the other rows
        // become paths in this round's directory, so "missing/tty" names a file in a directory
        // that was never made.
        std::string line = c.line[0] == 's' ? std::string(c.line) : at(c.line);
        // Must come after SetUp, which unsets OSTREL_LINE.
        setenv("OSTREL_LINE", line.c_str(), 1);
        use_config(c.cfg);
        std::string err;
        EXPECT_EQ(run_start_stderr(&err), 0);
        // The whole output is compared here, so a serial port error may add no further advice
        // after its text, unlike the drop-file error.
        EXPECT_EQ(err, std::string("Critical Error [Ostrel]: ") + c.text + "\n\n");
        EXPECT_FALSE(inited);
        EXPECT_FALSE(line_is_open());
        EXPECT_EQ(slurp(at("DOOR.SYS")), doorsys5("Caller", 30, "1", "2400"));  // nothing written back
        // The environment belongs to the process and TearDown does not restore it, so the variable
        // is removed before another test can see it.
        unsetenv("OSTREL_LINE");
    }
}

TEST_F(Start, ExitinfoBesideTheDropFileOnly)
{
    mkdir(at("bbs").c_str(), 0755);
    put(at("bbs/DOOR.SYS"), doorsys5("Caller"));
    put(at("EXITINFO.BBS"), std::string(476, '\0'));  // in the current directory: not beside it
    strcpy(od_control.info_path, at("bbs").c_str());
    ASSERT_EQ(run_start(), -1);
    EXPECT_EQ(od_control.od_info_type, OD_INFO_DOORSYS_SHORT);
    EXPECT_FALSE(od_control.od_extended_info);

    // The second session needs its own bbs directory because SetUp moves to a new one. Its
    // EXITINFO.BBS is in small letters, which also shows that the name is matched without regard
    // to case.
    TearDown();
    SetUp();
    mkdir(at("bbs").c_str(), 0755);
    put(at("bbs/DOOR.SYS"), doorsys5("Caller"));
    put(at("bbs/exitinfo.bbs"), std::string(476, '\0'));
    strcpy(od_control.info_path, at("bbs").c_str());
    ASSERT_EQ(run_start(), -1);
    EXPECT_EQ(od_control.od_info_type, OD_INFO_EXITINFO);
    EXPECT_TRUE(od_control.od_extended_info);
}

TEST_F(Start, CustomDropFileSessionSearchesNoFurther)
{
    // A readable standard drop file lies ready, so a search that went on past the custom file
    // would show up as the caller "Standard".
    put(at("DOOR.SYS"), doorsys5("Standard"));
    put(at("MYBBS.TXT"), "JANE CALLER\n0\n");
    use_config("CustomFileName MYBBS.TXT\nCustomFileLine UserName\nCustomFileLine ComPort\n");
    ASSERT_EQ(run_start(), -1);
    EXPECT_EQ(od_control.od_info_type, OD_INFO_CUSTOM);
    EXPECT_STREQ(od_control.user_name, "Jane Caller");
    EXPECT_EQ(od_control.user_timelimit, 30);  // no time lines: 30 minutes
    EXPECT_EQ(od_control.baud, 0u);            // COM port 0: local
    EXPECT_EQ(od_control.user_ansi, 1);        // the custom file's presets stay
    // Read while the session is still open: it shows that start leaves the file alone, before
    // TearDown runs the exit path.
    EXPECT_EQ(slurp(at("DOOR.SYS")), doorsys5("Standard"));
}

TEST_F(Start, LocalModeAfterCustomFileNameStillLocal)
{
    put(at("MYBBS.TXT"), "JANE CALLER\n");
    use_config("CustomFileName MYBBS.TXT\nCustomFileLine UserName\nLocalMode\n");
    ASSERT_EQ(run_start(), -1);
    EXPECT_EQ(od_control.od_info_type, OD_INFO_LOCAL);
    // 60 is the local session's limit; a custom file without time lines would have given 30.
    EXPECT_EQ(od_control.user_timelimit, 60);
}

TEST_F(Start, DefaultsFillWhatTheDropFileLeft)
{
    put(at("DORINFO1.DEF"), dorinfo("Caller"));
    // SetUp zeroed the record, so zero means "not set". This colour is nonzero and survives, while
    // od_chat_colour2 is still zero and receives 0x0F.
    od_control.od_chat_colour1 = 0x1E;  // a value the program set stays
    ASSERT_EQ(run_start(), -1);
    EXPECT_STREQ(od_control.sysop_name, "Sam Sysop");  // the drop file's
    EXPECT_EQ(od_control.user_screen_length, 23);      // not in DORINFO: the default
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
    EXPECT_STREQ(od_control.sysop_name, "Sysop");  // the five-line form has none
}

TEST_F(Start, EveryDefaultOfTheFinish)
{
    put(at("DORINFO1.DEF"), dorinfo("Caller"));
    // These four start out opposite to what is expected, because start must overwrite them
    // whatever they hold. Without the presets, the zeroed record would already satisfy the checks
    // for 0 and for the empty reason.
    od_control.user_wantchat = 1;
    od_control.sysop_next = 1;
    od_control.od_user_keyboard_on = 0;
    strcpy(od_control.user_reasonforchat, "left over");
    ASSERT_EQ(run_start(), -1);
    // The rows copy the fields when the table is built, so it has to stand after run_start.
    struct {
        const char *field;
        int got, want;
    } cases[] = {
        {"od_chat_colour1", od_control.od_chat_colour1, 0x0C},
        {"od_chat_colour2", od_control.od_chat_colour2, 0x0F},
        {"od_list_title_col", od_control.od_list_title_col, 0x0F},
        {"od_list_name_col", od_control.od_list_name_col, 0x0E},
        {"od_list_size_col", od_control.od_list_size_col, 0x0D},
        {"od_list_comment_col", od_control.od_list_comment_col, 0x03},
        {"od_list_offline_col", od_control.od_list_offline_col, 0x0C},
        {"od_continue_col", od_control.od_continue_col, 0x0F},
        {"od_menu_title_col", od_control.od_menu_title_col, 0x74},
        {"od_menu_border_col", od_control.od_menu_border_col, 0x70},
        {"od_menu_text_col", od_control.od_menu_text_col, 0x70},
        {"od_menu_key_col", od_control.od_menu_key_col, 0x7F},
        {"od_menu_highlight_col", od_control.od_menu_highlight_col, 0x07},
        {"od_menu_highkey_col", od_control.od_menu_highkey_col, 0x0F},
        {"od_colour_char", od_control.od_colour_char, 0x40},
        {"od_colour_delimiter", od_control.od_colour_delimiter, 0x60},
        {"od_okaytopage", od_control.od_okaytopage, 2},
        {"od_pagestartmin", od_control.od_pagestartmin, 1440},
        {"od_pageendmin", od_control.od_pageendmin, 1440},
        {"od_inactivity", od_control.od_inactivity, 200},
        {"od_inactive_warning", od_control.od_inactive_warning, 10},
        {"od_cur_attrib", od_control.od_cur_attrib, -1},
        {"od_clear_on_exit", od_control.od_clear_on_exit, 1},
        {"od_no_ra_codes", od_control.od_no_ra_codes, 1},
        {"od_status_on", od_control.od_status_on, 1},
        {"od_page_len", od_control.od_page_len, 15},
        {"od_page_pausing", od_control.od_page_pausing, 1},
        {"user_wantchat", od_control.user_wantchat, 0},
        {"sysop_next", od_control.sysop_next, 0},
        {"od_user_keyboard_on", od_control.od_user_keyboard_on, 1},
        {"od_list_stop", od_control.od_list_stop, 1},
        {"od_list_pause", od_control.od_list_pause, 1},
        {"od_node", od_control.od_node, 1},
        {"od_info_type", od_control.od_info_type, OD_INFO_DORINFO},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.got, c.want) << c.field;
    EXPECT_STREQ(od_control.user_reasonforchat, "");
    const uint8_t box[6] = {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9};
    EXPECT_EQ(memcmp(od_control.od_box_chars, box, 6), 0);
    EXPECT_STREQ(od_control.od_inactivity_warning,
                 "\n\rWARNING: Inactivity timeout in 5 seconds, press a key now to remain online.\n\r\n\r");
    EXPECT_STREQ(od_control.od_inactivity_timeout,
                 "\n\rMaximum user inactivity time has elapsed, please call again.\n\r\n\r");
    // The stored text is a format: its %d is still unfilled at this point.
    EXPECT_STREQ(od_control.od_time_warning,
                 "\n\rWARNING: You only have %d minute(s) remaining for this session.\n\r\n\r");
    EXPECT_STREQ(od_control.od_no_time, "\n\rSorry, you have used up your time for this session.\n\r\n\r");
}

TEST_F(Start, ConfigurationHandOffRunsStartOnceAndDefersNames)
{
    put(at("DORINFO1.DEF"), dorinfo("Caller"));
    // Static because a lambda that captures nothing is needed to convert to a plain function
    // pointer, and such a lambda can still reach a static. It is zeroed separately so that a
    // repeated run in the same process counts afresh.
    static int hook_calls;
    hook_calls = 0;
    od_control.od_config_function = [](char *, char *) {
        hook_calls++;
        od_init();  // returns at once while the reader runs
        EXPECT_FALSE(start_done);
    };
    use_config("MyOwnKeyword 1\nSysopName Forced Name\nInactivityTimeout 90\n");
    ASSERT_EQ(run_start(), -1);
    // Three keywords are in the file but the hook runs once, for MyOwnKeyword; those the reader
    // knows do not reach it.
    EXPECT_EQ(hook_calls, 1);
    EXPECT_TRUE(start_done);
    EXPECT_STREQ(od_control.sysop_name, "Forced Name");  // over the drop file's
    EXPECT_EQ(od_control.od_inactivity, 90);             // over session start's 200
    int32_t started = door_start;
    od_init();  // a second call does nothing
    EXPECT_EQ(door_start, started);
}

// The caller on standard input and output, here one end of a socket pair.
class StartRemote : public Start
{
protected:
    // peer is the test's end of the socket pair; the other two keep the test program's own input
    // and output until TearDown puts them back.
    int peer = -1, saved_in = -1, saved_out = -1;
    void SetUp() override
    {
        Start::SetUp();
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        // Empties the buffer while descriptor 1 is still the real output; otherwise pending test
        // output would later be flushed to the caller.
        fflush(stdout);
        saved_in = dup(0);
        saved_out = dup(1);
        dup2(sv[0], 0);
        dup2(sv[0], 1);
        // Descriptors 0 and 1 now hold this end. A third copy left open would keep peer from ever
        // seeing end of file.
        close(sv[0]);
        peer = sv[1];
    }
    void TearDown() override
    {
        // Runs first because it may end an open session through od_exit, which still needs the
        // socket on 0 and 1 and a peer that has not closed.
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
    EXPECT_EQ(line_of(back, 3), "2400");  // the drop file's speed, not the locked one
    // The drop file counts ports from 1 and keeps 0 for local, so port 1 is written as "2".
    EXPECT_EQ(line_of(back, 2), "2");     // the forced port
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
    // Throws away whatever the door sent before closing. The read blocks, so a line left open
    // would make the test wait here; 0 means end of file, and an error would leave -1 and fail the
    // check.
    while ((n = read(peer, buf, sizeof buf)) > 0) {
    }
    EXPECT_EQ(n, 0);
}
