// The door's entry and main menu: the session fields it sets, the command
// line read first (a bad one ends the door at once), the missing-list
// and quit paths with their texts, waits and errorlevel, the menu keys, the
// menu drawn again on a cleared grey screen after every operation, a sysop's
// menu screen file, and DisplayImbedded's choice among a screen's versions.
#include "test_door_fixture.h"

#include <sys/stat.h>

#include "door/screens/screens.h"
#include "session/dropfile/exitpath.h"
#include "session/dropfile/start.h"

using namespace doorfix;

namespace
{

class Main : public Door
{
protected:
    int code = -1;
    std::string bbs = "Prairie Wind BBS";

    // Runs the door's main for a new caller who types keys ahead, with these
    // arguments, until it ends.
    std::string run_main(const std::string &keys, std::vector<const char *> args = {"ostrel"})
    {
        capture::reset();  // the last exit path closed the line
        strcpy(od_control.system_name, bbs.c_str());
        od_control.od_page_pausing = TRUE;
        type(keys);
        std::vector<char *> argv;
        for (const char *a : args)
            argv.push_back(const_cast<char *>(a));
        argv.push_back(nullptr);
        code = -1;
        inited = 1;  // the session has started
        exitpath_reset();
        try {
            ostrel_main((int)args.size(), argv.data());
        } catch (ended &e) {
            code = e.code;
        } catch (key_wait &) {
            code = -2;
        }
        return capture::take();
    }
};

const char name_with_codes[] = "The `bright red` Hub @A BBS";

TEST_F(Main, SetsTheSessionFieldsAndQuits)
{
    list("Kansas\r\n");
    bbs = name_with_codes;
    std::string out = run_main("q");
    EXPECT_EQ(code, 10);
    EXPECT_EQ(od_control.od_config_file, option_config);
    EXPECT_STREQ(od_control.od_config_filename, "OSTREL.CFG");
    EXPECT_EQ(od_control.od_config_function, CustomConfigFunction);
    EXPECT_STREQ(od_control.od_help_text,
                 " Alt-C=Chat \xb3 Alt-H=Hangup \xb3 Alt-J=Shell \xb3 Alt-D=Drop to BBS \xb3 F1=Clear Help");
    EXPECT_EQ(od_control.od_before_exit, BeforeExitFunction);
    EXPECT_EQ(od_control.od_page_pausing, FALSE);
    std::string tail = "\n\r\n\rThank you for using Ostrel!\n\rReturning you to "
                       "The `bright red` Hub @A BBS...\n\r";
    std::string p = plain(out);
    ASSERT_GE(p.size(), tail.size());
    EXPECT_EQ(p.substr(p.size() - tail.size()), tail);
    EXPECT_EQ(sleeps, std::vector<int64_t>{1000});

    // the first argument names the configuration file; a second is ignored
    run_main("Q", {"ostrel", "NODE2.CFG", "EXTRA"});
    EXPECT_EQ(code, 10);
    EXPECT_STREQ(od_control.od_config_filename, "NODE2.CFG");
    // -c names it too, beside the other options
    run_main("Q", {"ostrel", "-n", "3", "-c", "NODE3.CFG"});
    EXPECT_EQ(code, 10);
    EXPECT_STREQ(od_control.od_config_filename, "NODE3.CFG");
    EXPECT_EQ(option_node, 3);
    option_node = -1;

    // a bad command line ends the door with the critical errors' status
    // before the session's fields are set
    od_control.od_config_function = nullptr;
    out = run_main("Q", {"ostrel", "-n", "0"});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(od_control.od_config_function, nullptr);
    EXPECT_EQ(plain(out), "");
}

TEST_F(Main, MissingListEndsWithoutTheMenu)
{
    bbs = name_with_codes;
    std::string out = run_main("1q");
    EXPECT_EQ(code, 10);
    EXPECT_EQ(plain(out),
              "\n\r\n\rOstrel Error: REGLIST.TXT is missing!\a"
              "\n\r\n\rReturning you to The `bright red` Hub @A BBS...\n\r");
    EXPECT_EQ(sleeps, std::vector<int64_t>{2000});
}

// With no name from the drop file or SystemName (or only blanks), both ends
// name "the BBS".
TEST_F(Main, NoBbsNameIsReturningYouToTheBbs)
{
    for (const char *name : {"", "   "}) {
        SCOPED_TRACE(std::string("name \"") + name + "\"");
        bbs = name;
        unlink("REGLIST.TXT");
        std::string missing = plain(run_main("q"));
        EXPECT_EQ(code, 10);
        EXPECT_EQ(missing,
                  "\n\r\n\rOstrel Error: REGLIST.TXT is missing!\a"
                  "\n\r\n\rReturning you to the BBS...\n\r");
        list("Kansas\r\n");
        std::string quit = plain(run_main("q"));
        EXPECT_EQ(code, 10);
        const std::string tail = "\n\rReturning you to the BBS...\n\r";
        ASSERT_GE(quit.size(), tail.size());
        EXPECT_EQ(quit.substr(quit.size() - tail.size()), tail);
    }
}

// Only existence is tested at the start: a directory by that name, in any
// case, lets the menu come up (a search then cannot open it).
TEST_F(Main, ListInAnyCaseOrADirectoryCounts)
{
    for (const char *name : {"reglist.txt", "RegList.Txt"}) {
        ASSERT_EQ(mkdir(name, 0755), 0);
        std::string out = run_main("q");
        EXPECT_EQ(code, 10);
        EXPECT_NE(out.find(szOstrel_1ANS), std::string::npos) << name;
        rmdir(name);
    }
}

TEST_F(Main, MenuKeys)
{
    list("Kansas\r\n");
    // 5, r and R draw the menu again; 6, x and Enter change nothing
    std::string out = run_main("5rR6x\rq");
    EXPECT_EQ(code, 10);
    EXPECT_EQ(count(out, szOstrel_1ANS), 4u);
    EXPECT_EQ(input_waiting(), 0);

    // 1 to 4 run the four operations, each followed by the menu on a
    // cleared screen in grey on black
    when_waiting = "kq";
    out = run_main("1\r2\r3\r4");
    EXPECT_EQ(code, 10);
    std::string p = plain(out);
    size_t a = p.find("Enter text"), b = p.find("Enter state"), c = p.find("Enter phone"),
           d = p.find("Press any key");
    EXPECT_TRUE(a < b && b < c && c < d && d != std::string::npos);
    EXPECT_EQ(count(out, szOstrel_1ANS), 5u);
    for (size_t at = 0; (at = out.find(szOstrel_1ANS, at)) != std::string::npos; ++at) {
        size_t ff = out.rfind('\x0c', at);
        ASSERT_NE(ff, std::string::npos);
        EXPECT_EQ(colour_of(out, "\x0c", ff), 0x07);
    }
}

// After the sysop's chat at the menu the caller sees the menu again, on a
// cleared screen below the chat's end, and its keys still work.
TEST_F(Main, AChatAtTheMenuShowsTheMenuAgain)
{
    list("Kansas\r\n");
    when_waiting = std::string(1, SYSOP_CHAT) + SYSOP_CHAT + "q";
    std::string out = run_main("");
    EXPECT_EQ(code, 10);
    size_t end = out.find("Chat with the sysop ends.");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(count(out, szOstrel_1ANS), 2u);
    size_t again = out.find(szOstrel_1ANS, end);
    ASSERT_NE(again, std::string::npos);
    EXPECT_NE(out.find('\x0c', end), std::string::npos);
    EXPECT_LT(out.find('\x0c', end), again);
}

TEST_F(Main, SysopsMenuFileReplacesTheBuiltInOne)
{
    list("Kansas\r\n");
    write_file(dir + "/OSTREL_1.ASC", "Our own menu\r\n");
    std::string out = run_main("q");
    EXPECT_EQ(code, 10);
    EXPECT_NE(out.find("Our own menu"), std::string::npos);
    EXPECT_EQ(out.find(szOstrel_1ANS), std::string::npos);
}

class Choice : public Door
{
};

TEST_F(Choice, DisplayImbeddedPicksTheVersionThatSuits)
{
    const char *A = "ascii", *N = "ansi", *V = "avatar", *R = "rip";
    struct {
        int rip, avatar, ansi;
        const char *asc, *ans, *avt, *rp;
        const char *remote, *local;
    } cases[] = {
        {1, 1, 1, A, N, V, R, "rip", "avatar"},
        {1, 0, 0, A, N, nullptr, R, "rip", "ansi"},  // local: first given, whatever the flags
        {1, 0, 0, A, nullptr, nullptr, R, "rip", "ascii"},
        {1, 0, 1, A, N, V, nullptr, "ansi", "ansi"},  // no RIP text: as for any caller
        {0, 1, 1, A, N, V, R, "avatar", "avatar"},
        {0, 1, 1, A, N, nullptr, nullptr, "ansi", "ansi"},
        {0, 1, 0, A, N, nullptr, nullptr, "ascii", "ascii"},
        {0, 0, 1, A, N, nullptr, nullptr, "ansi", "ansi"},
        {0, 0, 0, A, N, V, R, "ascii", "ascii"},
        {0, 0, 1, nullptr, nullptr, V, nullptr, "", ""},
        {0, 0, 0, nullptr, nullptr, nullptr, nullptr, "", ""},
    };
    int i = 0;
    for (auto &c : cases) {
        capture::reset();
        od_control.user_rip = (od_flag)c.rip;
        od_control.user_avatar = (od_flag)c.avatar;
        od_control.user_ansi = (od_flag)c.ansi;
        DisplayImbedded(c.asc, c.ans, c.avt, c.rp);
        EXPECT_EQ(capture::take(), c.remote) << "case " << i;
        std::string local;
        for (int col = 0; col < 8; ++col)
            local += (char)phys_screen.cells[0][col].ch;
        local.erase(local.find_last_not_of(' ') + 1);
        EXPECT_EQ(local, c.local) << "case " << i;
        ++i;
    }
}

}  // namespace
