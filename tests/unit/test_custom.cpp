// The custom drop file: the preset fields, the line types, the time lines
// adding up at 32 bits, names, the order of "LocalMode" and "CustomFileName",
// where the file is looked for, and lines that are long or missing.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "session/config/config.h"
#include "session/config/custom.h"
#include "session/session.h"

namespace
{

// Each test writes a drop file and a configuration, and run() reads them together: a
// CustomFileName line opens the file, and each CustomFileLine after it takes the next line as the
// type it names. The results land in the global od_control, which is why fresh() has to come
// between two runs in one test.
class Custom : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/ostrel-custom-XXXXXX";
        char real[PATH_MAX];
        dir = realpath(mkdtemp(tmpl), real);
        char cwd[PATH_MAX];
        old = getcwd(cwd, sizeof cwd);
        // The tests name the drop file without a path, so it is found through the current
        // directory.
        ASSERT_EQ(chdir(dir.c_str()), 0);
        // BBS names a directory that is searched for the file, as the last test shows; a value
        // from the user's shell, or one left by a test, must not lead the search elsewhere.
        for (const char *env : {"RA", "QUICK", "PCB", "BBS"})
            unsetenv(env);
        fresh();
    }
    void TearDown() override
    {
        config_reset();
        inited = 0;
        // Goes back first, so that the program is not left in a directory that is then deleted.
        EXPECT_EQ(chdir(old.c_str()), 0);
        EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
    }
    // Puts the configuration and od_control back to a known start. The zeroed fields also serve as
    // expected values: a port of 0 or an empty name means that no line set it.
    void fresh()
    {
        config_reset();
        memset(&od_control, 0, sizeof od_control);
        config_fill_tables();
        config_upper_tables();
        inited = 1;
    }
    void write(const std::string &name, const std::string &text)
    {
        // Binary, so that the CR, NUL and missing line ends in the tests reach the file unchanged.
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
    }
    // Reads cfg as the configuration file, with the custom drop file
    // custom.dat holding file.
    void run(const std::string &file, const std::string &cfg)
    {
        // The file has to exist before the configuration is read, because it is opened and read
        // while the configuration lines are handled. Nothing is reset here; that is left to the
        // caller.
        write("custom.dat", file);
        config_read_buffer(cfg.data(), cfg.size());
        custom_close();
    }
    std::string dir, old;
};

TEST_F(Custom, PresetFieldsBeforeAnyLine)
{
    od_control.baud = 2400;
    // The drop file is empty, so what follows is set by the CustomFileName line alone. The name is
    // in capitals and still finds custom.dat.
    run("", "CustomFileName CUSTOM.DAT\n");
    EXPECT_EQ(od_control.od_info_type, OD_INFO_CUSTOM);
    EXPECT_EQ(od_control.user_attribute, 6);
    EXPECT_EQ(od_control.user_screen_length, 23);
    EXPECT_EQ(od_control.user_ansi, 1);
    EXPECT_EQ(od_control.user_rip, 0);
    EXPECT_EQ(od_control.user_avatar, 0);
    EXPECT_EQ(od_control.od_page_pausing, 1);
    EXPECT_EQ(od_control.od_page_len, 15);
    EXPECT_EQ(od_control.user_timelimit, 0);
    EXPECT_STREQ(od_control.user_name, "Unknown User");
    EXPECT_STREQ(od_control.user_location, "Unknown Location");
    EXPECT_EQ(od_control.user_security, 1);
    EXPECT_EQ(od_control.baud, 2400u);  // without a ModemBPS line the speed stays
}

TEST_F(Custom, NumbersAndFlags)
{
    // Each got reads its field after the run, widened so that -1 and 115200 fit one type. ComPort
    // counts from 1, so 2 gives 1 and COM0 gives -1, while FossilPort takes its number as it is. A
    // speed of 65536 would come out as 0 if it were cut to 16 bits.
    const struct {
        const char *line;
        const char *type;
        int64_t (*got)();
        int64_t want;
    } cases[] = {
        {"115200", "ModemBPS", [] { return (int64_t)od_control.baud; }, 115200},
        {"65536", "modembps", [] { return (int64_t)od_control.baud; }, 65536},
        {"38400", "ModemBPS", [] { return (int64_t)od_control.baud; }, 38400},
        {"Yes", "LocalMode", [] { return (int64_t)od_control.baud; }, 0},
        {"No", "LocalMode", [] { return (int64_t)od_control.baud; }, 9600},
        {"2", "ComPort", [] { return (int64_t)od_control.port; }, 1},
        {"COM0", "ComPort", [] { return (int64_t)od_control.port; }, -1},
        {"2", "FossilPort", [] { return (int64_t)od_control.port; }, 2},
        {"no", "ANSI", [] { return (int64_t)od_control.user_ansi; }, 0},
        {"Y", "AVATAR", [] { return (int64_t)od_control.user_avatar; }, 1},
        {"true", "RIP", [] { return (int64_t)od_control.user_rip; }, 1},
        {"0", "PagePausing", [] { return (int64_t)od_control.od_page_pausing; }, 0},
        {"50 lines", "ScreenLength", [] { return (int64_t)od_control.user_screen_length; }, 50},
        {"no", "ScreenClearing", [] { return (int64_t)od_control.user_attribute; }, 4},
        {"yes", "ScreenClearing", [] { return (int64_t)od_control.user_attribute; }, 6},
        {"255", "Security", [] { return (int64_t)od_control.user_security; }, 255},
        {"Node 4", "Node", [] { return (int64_t)_node_number; }, 4},
        {"2", "NoSuchType", [] { return (int64_t)od_control.port; }, 0},
        {"2", "Ignore", [] { return (int64_t)od_control.port; }, 0},
    };
    for (const auto &c : cases) {
        fresh();
        // A speed to start from: LocalMode with No has to leave it at 9600, and Yes has to make it
        // 0.
        od_control.baud = 9600;
        run(std::string(c.line) + "\r\n",
            std::string("CustomFileName custom.dat\nCustomFileLine ") + c.type + "\n");
        EXPECT_EQ(c.got(), c.want) << c.type << " " << c.line;
    }
}

TEST_F(Custom, TimeLinesAddUp)
{
    // The lines add up in minutes: 1 hour, 15 minutes and 600 seconds give 60 + 15 + 10 = 85. Part
    // minutes are dropped, so 3:59 as seconds is 239 and gives 3. Twice 600 hours is 72000
    // minutes, which is held at 32767, the most the field can take.
    const struct {
        const char *file;
        const char *types;
        int16_t minutes;
    } cases[] = {
        {"1:30\n", "HoursLeft", 60},
        {"1:30\n", "MinutesLeft", 90},
        {"45\n", "MinutesLeft", 45},
        {"5400\n", "SecondsLeft", 90},
        {"1:30:59\n", "SecondsLeft", 90},
        {"3:59\n", "SecondsLeft", 3},
        {"40000\n", "SecondsLeft", 666},
        {"1\n15\n600\n", "HoursLeft MinutesLeft SecondsLeft", 85},
        {"600\n600\n", "HoursLeft HoursLeft", 32767},
        {"99999999999\n99999999999\n", "HoursLeft MinutesLeft", 32767},
        {"none\n", "MinutesLeft", 0},
    };
    for (const auto &c : cases) {
        fresh();
        std::string cfg = "CustomFileName custom.dat\n";
        std::string types = c.types;
        // Makes one CustomFileLine of each word. The last word has no space after it, so sp
        // becomes the length and at then passes the end, which stops the loop.
        for (size_t at = 0; at < types.size();) {
            size_t sp = types.find(' ', at);
            if (sp == std::string::npos)
                sp = types.size();
            cfg += "CustomFileLine " + types.substr(at, sp - at) + "\n";
            at = sp + 1;
        }
        run(c.file, cfg);
        EXPECT_EQ(od_control.user_timelimit, c.minutes) << c.types << ": " << c.file;
    }
}

TEST_F(Custom, Names)
{
    run("JOHN SMITH\nmary-ann o'BRIEN\nthe town of somewhere far far away\n"
        "The BIG Board\nSYSOP\njones\nalias name\n",
        "CustomFileName custom.dat\n"
        "CustomFileLine UserName\n"
        "CustomFileLine UserLastName\n"
        "CustomFileLine City\n"
        "CustomFileLine SystemName\n"
        "CustomFileLine SysopFirstName\n"
        "CustomFileLine SysopLastName\n"
        "CustomFileLine Alias\n");
    // The last name is added after a space. Each word gets a capital and the rest goes to lower
    // case, but a hyphen or an apostrophe does not start a new word.
    EXPECT_STREQ(od_control.user_name, "John Smith Mary-ann O'brien");
    // Cut at 25 characters. The system name below keeps its capitals as they were written.
    EXPECT_STREQ(od_control.user_location, "The Town Of Somewhere Far");
    EXPECT_STREQ(od_control.system_name, "The BIG Board");
    EXPECT_STREQ(od_control.sysop_name, "Sysop Jones");
    EXPECT_STREQ(od_control.user_handle, "Alias Name");

    fresh();
    run("smith\n", "CustomFileName custom.dat\nCustomFileLine UserLastName\n");
    // With no UserName line the last name is joined to the preset name.
    EXPECT_STREQ(od_control.user_name, "Unknown User Smith");

    // A user name keeps 34 characters; a last name fills up to 35.
    fresh();
    run(std::string(40, 'a') + "\n" + std::string(10, 'b') + "\n",
        "CustomFileName custom.dat\nCustomFileLine UserName\nCustomFileLine UserLastName\n");
    // The 40 letters are cut to 34 and the space makes 35, so no b finds room.
    EXPECT_EQ(std::string(od_control.user_name), "A" + std::string(33, 'a') + " ");
}

TEST_F(Custom, LocalModeAndCustomFileNameOrder)
{
    // With LocalMode first, the CustomFileName line has no effect, and the UserName line has no
    // file to read from.
    run("Bob\n", "LocalMode\nCustomFileName custom.dat\nCustomFileLine UserName\n");
    EXPECT_EQ(od_control.od_info_type, OD_INFO_DORINFO);
    EXPECT_STREQ(od_control.user_name, "");

    fresh();
    run("Bob\n", "CustomFileName custom.dat\nLocalMode\nCustomFileLine UserName\n");
    EXPECT_EQ(od_control.od_info_type, OD_INFO_CUSTOM);
    EXPECT_EQ(od_control.od_force_local, 1);  // session start then runs it locally
    EXPECT_STREQ(od_control.user_name, "Bob");
}

TEST_F(Custom, LinesInStepWithTheConfiguration)
{
    // A line before any file consumes nothing; a second file is not opened;
    // an unknown type skips its line; lines past the end do nothing.
    write("other.dat", "Other\n");
    run("first\nsecond\n",
        "CustomFileLine UserName\n"
        "CustomFileName custom.dat\n"
        "CustomFileName other.dat\n"
        "CustomFileLine Mystery\n"
        "CustomFileLine UserName\n"
        "CustomFileLine Alias\n"
        "CustomFileLine Alias\n");
    // Mystery used up the first line, which leaves the second for UserName. Had other.dat been
    // opened, the name would show it.
    EXPECT_STREQ(od_control.user_name, "Second");
    EXPECT_STREQ(od_control.user_handle, "");

    // A 300-character line gives its first 254; the next type reads the
    // following line. A NUL byte does not hide a line end.
    fresh();
    // The length of 6 is needed because a string built from the text alone would end at the NUL.
    run(std::string(300, 'x') + "\n" + std::string("ab\0cd\n", 6) + "Ann\n",
        "CustomFileName custom.dat\n"
        "CustomFileLine SystemName\n"
        "CustomFileLine City\n"
        "CustomFileLine UserName\n");
    // The field keeps 39 of the 254 characters. The other 46 of the line are skipped, or City
    // would have been given them.
    EXPECT_EQ(std::string(od_control.system_name), std::string(39, 'x'));
    // The text ends at the NUL, and the cd after it is dropped with the rest of the line.
    EXPECT_STREQ(od_control.user_location, "Ab");
    EXPECT_STREQ(od_control.user_name, "Ann");
}

TEST_F(Custom, WhereTheFileIsLookedFor)
{
    ASSERT_EQ(mkdir((dir + "/bbs").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/env").c_str(), 0755), 0);
    // The three files hold different names, so the user name tells which was read. Their names
    // differ in case as well, and each has to be found all the same.
    write("bbs/NODE.DAT", "From Bbsdir\n");
    write("env/node.dat", "From Env\n");
    write("node.dat", "From Current\n");
    const std::string cfg = "CustomFileName NODE.DAT\nCustomFileLine UserName\n";

    snprintf(od_control.info_path, sizeof od_control.info_path, "%s/bbs/", dir.c_str());
    run("", cfg);
    EXPECT_STREQ(od_control.user_name, "From Bbsdir");

    fresh();
    // fresh() cleared info_path, so the current directory is next.
    run("", cfg);
    EXPECT_STREQ(od_control.user_name, "From Current");

    fresh();
    // The copy in the current directory has to go before the one that BBS points to is used.
    ASSERT_EQ(unlink((dir + "/node.dat").c_str()), 0);
    setenv("BBS", (dir + "/env").c_str(), 1);
    run("", cfg);
    EXPECT_STREQ(od_control.user_name, "From Env");

    // Not found, a directory of that name, a drive letter, or a name whose
    // joined path does not fit: nothing changes.
    const std::string too_long = std::string(200, 'n') + ".DAT";
    write(too_long, "x\n");
    for (const char *name : {"MISSING.DAT", "BBS", "C:\\CUSTOM.DAT", too_long.c_str()}) {
        fresh();
        run("x\n", std::string("CustomFileName ") + name + "\nCustomFileLine UserName\n");
        // The preset fields must stay away too: a file that counted as opened would have left
        // Unknown User as the name.
        EXPECT_EQ(od_control.od_info_type, OD_INFO_DORINFO) << name;
        EXPECT_STREQ(od_control.user_name, "") << name;
    }
}

}  // namespace
