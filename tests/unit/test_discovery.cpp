// Finding the node's drop file: the candidate names, the directories in their
// order, the newest file at DOS resolution, info_path as a file or a
// directory, names in any case, paths that do not fit, and the node number.
#include "test_start_fixture.h"

#include "session/dropfile/discovery.h"
#include "session/dropfile/start.h"

#include <vector>

using namespace startfix;

TEST(Makepath, JoinsWithOneSeparator)
{
    struct {
        const char *dir, *name, *want;
    } cases[] = {
        {"", "DOOR.SYS", "DOOR.SYS"},
        {"/bbs/node1", "DOOR.SYS", "/bbs/node1/DOOR.SYS"},
        {"/bbs/node1/", "DOOR.SYS", "/bbs/node1/DOOR.SYS"},
        {"C:\\BBS\\", "DOOR.SYS", "C:\\BBS\\DOOR.SYS"},
        {".\\", "CHAIN.TXT", ".\\CHAIN.TXT"},
    };
    for (auto &c : cases)
        EXPECT_STREQ(makepath(c.dir, c.name), c.want) << c.dir;
    // A join that does not fit the buffer gives nothing rather than a cut path.
    std::string longdir(OD_PATH_SIZE - 5, 'd');
    EXPECT_STREQ(makepath(longdir.c_str(), "DOOR.SYS"), "");
}

TEST(Strmatchtail, IgnoresCase)
{
    EXPECT_EQ(_strmatchtail("/bbs/NODE1door.sys", "DOOR.SYS"), 1);
    EXPECT_EQ(_strmatchtail("DOOR.SYS", "DOOR.SYS"), 1);
    EXPECT_EQ(_strmatchtail("OOR.SYS", "DOOR.SYS"), 0);
    EXPECT_EQ(_strmatchtail("DOOR.SYS.BAK", "DOOR.SYS"), 0);
}

class Discovery : public session_test
{
};

TEST_F(Discovery, AccessmodeByKindAndMode)
{
    put(at("door.sys"), "x");
    mkdir(at("sub").c_str(), 0755);
    EXPECT_EQ(_accessmode(at("DOOR.SYS").c_str(), 0), 0);
    EXPECT_EQ(_accessmode(at("DOOR.SYS").c_str(), 4), 0);
    EXPECT_EQ(_accessmode(at("DOOR.SYS").c_str(), 2), 0);
    EXPECT_EQ(_accessmode(at("sub").c_str(), 0), 0);   // a directory exists...
    EXPECT_EQ(_accessmode(at("sub").c_str(), 4), -1);  // ...and opens in no mode
    EXPECT_EQ(_accessmode(at("none").c_str(), 0), -1);
    EXPECT_EQ(_accessmode("C:\\", 0), 0);
    EXPECT_EQ(_accessmode("\\", 4), -1);
    EXPECT_EQ(_accessmode("", 0), -1);
    // Appending must not create the file.
    EXPECT_EQ(_accessmode(at("new").c_str(), 2), -1);
    EXPECT_EQ(slurp(at("new")), "<missing>");
}

TEST_F(Discovery, NodeOwnDorinfoHidesDorinfo1)
{
    mkdir(at("bbs").c_str(), 0755);
    strcpy(od_control.info_path, (dir + "/bbs").c_str());
    put(at("bbs/DORINFOC.DEF"), dorinfo("Twelve"));
    put(at("bbs/DORINFO1.DEF"), dorinfo("One"));
    stamp(at("bbs/DORINFOC.DEF"), 9, 0);
    stamp(at("bbs/DORINFO1.DEF"), 10, 0);  // newer, but hidden
    od_control.od_node = 12;
    ASSERT_EQ(run_start(), -1);
    EXPECT_EQ(std::string(od_control.user_name), "Twelve");
    EXPECT_STREQ(ipath, at("bbs/DORINFOC.DEF").c_str());
    EXPECT_STREQ(exitpath, at("bbs").c_str());
}

TEST_F(Discovery, DorinfoNamesByNode)
{
    struct {
        int node;
        const char *file;
        const char *task;
    } cases[] = {
        {12, "DORINFO1.DEF", nullptr},  // no DORINFOC.DEF: DORINFO1.DEF is read
        {0, "DORINFO1.DEF", nullptr},   // a preset 0 becomes node 1
        {35, "DORINFOZ.DEF", nullptr}, {40, "DORINFO1.DEF", nullptr},  // above 35 the node's own name is DORINFO1.DEF
        {0, "DORINFO0.DEF", "0"},  // node 0 from TASK has a name of its own
        {9, "DORINFO9.DEF", nullptr},  {10, "DORINFOA.DEF", nullptr}, {36, "DORINFO1.DEF", nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.node);
        TearDown();
        SetUp();
        put(at(c.file), dorinfo("Found"));
        // A newer DORINFO1.DEF beside it, which the node's own file hides.
        if (strcmp(c.file, "DORINFO1.DEF") != 0) {
            put(at("DORINFO1.DEF"), dorinfo("One"));
            stamp(at(c.file), 9, 0);
            stamp(at("DORINFO1.DEF"), 10, 0);
        }
        if (c.task)
            setenv("TASK", c.task, 1);
        od_control.od_node = (uint16_t)c.node;
        ASSERT_EQ(run_start(), -1);
        EXPECT_EQ(std::string(od_control.user_name), "Found");
        EXPECT_STREQ(ipath, at(c.file).c_str());
    }
}

// BBSs that number their DORINFO files by a scheme of their own (DORINFO0.DEF
// for node 10, DORINFOA.DEF for node 11): a directory's lone DORINFO?.DEF is
// the node's when neither its own nor DORINFO1.DEF is there.
TEST_F(Discovery, LoneDorinfoOfAnotherNumberingIsTaken)
{
    struct {
        int node;
        std::vector<const char *> files;  // the first is the one wanted, nullptr none
        const char *want;
    } cases[] = {
        {10, {"DORINFO0.DEF"}, "DORINFO0.DEF"},
        {11, {"DORINFOA.DEF"}, "DORINFOA.DEF"},
        {12, {"dorinfob.def"}, "dorinfob.def"},                          // either case
        {11, {"DORINFOA.DEF", "dorinfoa.def"}, "DORINFOA.DEF"},          // one DOS name twice: one file
        {11, {"DORINFOA.DEF", "DORINFO0.DEF"}, nullptr},                 // two: neither is taken
        {10, {"DORINFOA.DEF", "DORINFO0.DEF"}, "DORINFOA.DEF"},          // the node's own still wins
        {11, {"DORINFO1.DEF", "DORINFOA.DEF"}, "DORINFO1.DEF"},          // DORINFO1.DEF still wins
        {11, {"DORINFOA.DEF", "DORINFO0.DEF", "DOOR.SYS"}, "DOOR.SYS"},  // others are still found
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.node) + " " + c.files[0] + " of " + std::to_string(c.files.size()));
        TearDown();
        SetUp();
        for (size_t i = 0; i < c.files.size(); i++) {
            bool wanted = c.want && strcmp(c.files[i], c.want) == 0;
            if (strcmp(c.files[i], "DOOR.SYS") == 0)
                put(at(c.files[i]), doorsys5(wanted ? "Found" : "Other"));
            else
                put(at(c.files[i]), dorinfo(wanted ? "Found" : "Other"));
            // The one wanted is the oldest, so that it is not found for being newest.
            stamp(at(c.files[i]), 10, wanted ? 0 : 5);
        }
        od_control.od_node = (uint16_t)c.node;
        if (!c.want) {
            // Nothing found: the critical error as it stands, then on this
            // log (a pipe) the names looked for.
            std::string err;
            EXPECT_EQ(run_start_stderr(&err), 0);
            const std::string critical =
                "Critical Error [Ostrel]: Unable to read door information (drop) file.\n\n";
            EXPECT_EQ(err.substr(0, critical.size()), critical);
            EXPECT_NE(err.find("no drop file for node " + std::to_string(c.node)), std::string::npos) << err;
            continue;
        }
        ASSERT_EQ(run_start(), -1);
        EXPECT_EQ(std::string(od_control.user_name), "Found");
        EXPECT_STREQ(ipath, at(c.want).c_str());
    }
}

TEST_F(Discovery, NewestWinsAtTwoSecondsLowerIndexOnTies)
{
    struct {
        const char *a_name;
        std::string a_text;
        int a_sec;
        const char *b_name;
        std::string b_text;
        int b_min, b_sec;
        const char *want;
    } cases[] = {
        // DOOR.SYS at 10:00, CHAIN.TXT at 10:05: the newer is read.
        {"DOOR.SYS", doorsys5("Doorsys"), 0, "CHAIN.TXT", chain("Chain"), 5, 0, "Chain"},
        // The same stamps: the lower index wins.
        {"DOOR.SYS", doorsys5("Doorsys"), 0, "CALLINFO.BBS", callinfo("Callinfo"), 0, 0, "Doorsys"},
        {"DOOR.SYS", doorsys5("Doorsys"), 0, "CHAIN.TXT", chain("Chain"), 0, 0, "Chain"},
        // One second apart is the same time to DOS.
        {"SFDOORS.DAT", sfdoors("Sfdoors"), 0, "DOOR.SYS", doorsys5("Doorsys"), 0, 1, "Sfdoors"},
        // Two seconds apart is not.
        {"SFDOORS.DAT", sfdoors("Sfdoors"), 0, "DOOR.SYS", doorsys5("Doorsys"), 0, 2, "Doorsys"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.a_name) + " / " + c.b_name);
        TearDown();
        SetUp();
        put(at(c.a_name), c.a_text);
        put(at(c.b_name), c.b_text);
        stamp(at(c.a_name), 10, 0, c.a_sec);
        stamp(at(c.b_name), 10, c.b_min, c.b_sec);
        ASSERT_EQ(run_start(), -1);
        EXPECT_EQ(std::string(od_control.user_name), c.want);
    }
}

TEST_F(Discovery, FirstDirectoryWithAHitWins)
{
    mkdir(at("bbs").c_str(), 0755);
    put(at("bbs/DOOR.SYS"), doorsys5("Bbsdir"));
    put(at("CHAIN.TXT"), chain("Current"));
    stamp(at("bbs/DOOR.SYS"), 9, 0);
    stamp(at("CHAIN.TXT"), 11, 0);
    strcpy(od_control.info_path, (dir + "/bbs").c_str());
    ASSERT_EQ(run_start(), -1);
    EXPECT_EQ(std::string(od_control.user_name), "Bbsdir");
}

TEST_F(Discovery, EnvironmentDirectoriesInOrder)
{
    for (const char *d : {"ra", "quick", "pcb", "bbs"})
        mkdir(at(d).c_str(), 0755);
    put(at("pcb/DOOR.SYS"), doorsys5("Pcb"));
    put(at("bbs/DOOR.SYS"), doorsys5("Bbs"));
    setenv("RA", at("missing").c_str(), 1);   // names nothing: passed over
    setenv("QUICK", at("quick").c_str(), 1);  // empty directory
    setenv("PCB", at("pcb").c_str(), 1);
    setenv("BBS", at("bbs").c_str(), 1);
    ASSERT_EQ(run_start(), -1);
    EXPECT_EQ(std::string(od_control.user_name), "Pcb");
    EXPECT_STREQ(exitpath, at("pcb").c_str());
}

TEST_F(Discovery, InfoPathNamingTheFile)
{
    mkdir(at("elsewhere").c_str(), 0755);
    mkdir(at("node").c_str(), 0755);
    put(at("elsewhere/NODE1DOOR.SYS"), doorsys5("Direct"));
    put(at("node/DOOR.SYS"), doorsys5("Current"));
    ASSERT_EQ(chdir(at("node").c_str()), 0);
    strcpy(od_control.info_path, (dir + "/elsewhere/node1door.sys").c_str());
    ASSERT_EQ(run_start(), -1);
    EXPECT_EQ(std::string(od_control.user_name), "Direct");
    EXPECT_STREQ(ipath, at("elsewhere/NODE1DOOR.SYS").c_str());  // the real name
    // EXITINFO.BBS belongs to the current directory then, held absolute.
    EXPECT_STREQ(exitpath, at("node").c_str());
}

TEST_F(Discovery, InfoPathFileFittingNoFormatIsSearchedPast)
{
    put(at("notes.txt"), "x\n");
    put(at("DOOR.SYS"), doorsys5("Current"));
    strcpy(od_control.info_path, (dir + "/notes.txt").c_str());
    ASSERT_EQ(run_start(), -1);
    EXPECT_EQ(std::string(od_control.user_name), "Current");
}

TEST_F(Discovery, TrailingSeparatorsAndDosSpelling)
{
    mkdir(at("node1").c_str(), 0755);
    put(at("node1/DOOR.SYS"), doorsys5("Node"));
    for (std::string p : {dir + "/node1/", "C:" + dir + "/node1\\"}) {
        SCOPED_TRACE(p);
        memset(ipath, 0, sizeof ipath);
        strcpy(od_control.info_path, p.c_str());
        const char *names[] = {"DOOR.SYS"};
        char found[OD_PATH_SIZE];
        char where[OD_PATH_SIZE];
        ASSERT_EQ(search_for_infofile(names, 1, found, where), 0);
        EXPECT_STREQ(found, at("node1/DOOR.SYS").c_str());  // no doubled separator
        EXPECT_STREQ(where, at("node1").c_str());
    }
}

TEST_F(Discovery, LowerCaseNamesAndAbsolutePaths)
{
    put(at("door.sys"), doorsys5("Lower"));
    ASSERT_EQ(run_start(), -1);
    EXPECT_EQ(std::string(od_control.user_name), "Lower");
    // Found through the current directory, yet held absolute by its real name.
    EXPECT_STREQ(ipath, at("door.sys").c_str());
    EXPECT_STREQ(exitpath, dir.c_str());
}

TEST_F(Discovery, DirectoriesAndPathsThatDoNotFitArePassedOver)
{
    // A directory named like a drop file, and a drop file too deep for ipath.
    mkdir(at("DOOR.SYS").c_str(), 0755);
    std::string deep = dir;
    while (deep.size() < OD_PATH_SIZE - 8)
        deep += "/deeper";
    ASSERT_EQ(system(("mkdir -p " + deep).c_str()), 0);
    put(deep + "/CHAIN.TXT", chain("Deep"));
    mkdir(at("ok").c_str(), 0755);
    put(at("ok/CALLINFO.BBS"), callinfo("Fits"));
    setenv("RA", deep.c_str(), 1);
    setenv("QUICK", at("ok").c_str(), 1);
    ASSERT_EQ(run_start(), -1);
    EXPECT_EQ(std::string(od_control.user_name), "Fits");
    EXPECT_STREQ(ipath, at("ok/CALLINFO.BBS").c_str());
}

TEST_F(Discovery, NodeNumberFromTaskThenNodeThenPreset)
{
    struct {
        const char *task;
        const char *cfg;
        int preset;
        int want;
    } cases[] = {
        {"3", "Node 5\n", 0, 3}, {nullptr, "Node 5\n", 7, 5}, {nullptr, "", 7, 7},
        {"  12x", "", 0, 12},    {"abc", "", 4, 0},           {"65539", "", 0, 3},  // low 16 bits
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.want);
        TearDown();
        SetUp();
        put(at("DOOR.SYS"), doorsys5("Caller"));
        if (c.task)
            setenv("TASK", c.task, 1);
        use_config(c.cfg);
        od_control.od_node = (uint16_t)c.preset;
        ASSERT_EQ(run_start(), -1);
        EXPECT_EQ(od_control.od_node, c.want);
    }
}

TEST_F(Discovery, Door32SysWinsTiesAndOnlyTies)
{
    // Some BBSs write every drop file at once: DOOR32.SYS, which alone names
    // the caller's connection, wins a tie against each of the others, in
    // either order of the names; a newer file still wins over it.
    struct {
        const char *other;
        int other_sec;  // the other file's seconds past 10:00; DOOR32.SYS is at 10:00:00
        uint8_t want;
    } cases[] = {
        {"DORINFO1.DEF", 0, DROP_DOOR32}, {"CHAIN.TXT", 0, DROP_DOOR32},    {"SFDOORS.DAT", 1, DROP_DOOR32},
        {"door.sys", 0, DROP_DOOR32},     {"CALLINFO.BBS", 0, DROP_DOOR32}, {"DOOR.SYS", 2, DROP_DOORSYS},
        {"CHAIN.TXT", 4, DROP_CHAIN},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.other) + " +" + std::to_string(c.other_sec));
        TearDown();
        SetUp();
        put(at("door32.sys"), "x\n");
        put(at(c.other), "x\n");
        stamp(at("door32.sys"), 10, 0, 0);
        stamp(at(c.other), 10, 0, c.other_sec);
        char found[OD_PATH_SIZE] = "", where[OD_PATH_SIZE] = "";
        od_flag no_dir = 0;
        od_control.od_node = 1;
        EXPECT_EQ(discovery_find_drop_file(found, where, &no_dir), c.want);
        EXPECT_STREQ(found, at(c.want == DROP_DOOR32 ? "door32.sys" : c.other).c_str());
    }
    // All six at one time: DOOR32.SYS; the node's own DORINFO file still
    // hides DORINFO1.DEF, and the other ties stay by the lower index.
    TearDown();
    SetUp();
    const char *all[] = {"DORINFO2.DEF", "DORINFO1.DEF", "CHAIN.TXT",
                         "SFDOORS.DAT",  "DOOR.SYS",     "CALLINFO.BBS"};
    for (const char *n : all) {
        put(at(n), "x\n");
        stamp(at(n), 10, 0, 0);
    }
    od_control.od_node = 2;
    char found[OD_PATH_SIZE] = "", where[OD_PATH_SIZE] = "";
    od_flag no_dir = 0;
    EXPECT_EQ(discovery_find_drop_file(found, where, &no_dir), DROP_OWN_DORINFO);
    put(at("DOOR32.SYS"), "x\n");
    stamp(at("DOOR32.SYS"), 10, 0, 0);
    EXPECT_EQ(discovery_find_drop_file(found, where, &no_dir), DROP_DOOR32);
}

TEST_F(Discovery, Door32SysGivenAsAFileOrADirectory)
{
    // BBSDir or --dropfile names the file itself (in any case) or its
    // directory; a given file is taken even beside a newer DOOR.SYS.
    mkdir(at("temp3").c_str(), 0755);
    put(at("temp3/door32.sys"), "x\n");
    put(at("temp3/DOOR.SYS"), "x\n");
    stamp(at("temp3/door32.sys"), 10, 0);
    stamp(at("temp3/DOOR.SYS"), 10, 5);
    struct {
        const char *info_path, *dropfile;
        uint8_t want;
        const char *found;
    } cases[] = {
        {"temp3/DOOR32.SYS", "", DROP_DOOR32, "temp3/door32.sys"},
        {"", "temp3/door32.sys", DROP_DOOR32, "temp3/door32.sys"},
        {"temp3", "", DROP_DOORSYS, "temp3/DOOR.SYS"},  // the newer one of the directory
        {"", "temp3/", DROP_DOORSYS, "temp3/DOOR.SYS"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.info_path) + " / " + c.dropfile);
        memset(&od_control, 0, sizeof od_control);
        od_control.od_node = 1;
        snprintf(od_control.info_path, sizeof od_control.info_path, "%s%s", c.info_path[0] ? dir.c_str() : "",
                 c.info_path[0] ? ("/" + std::string(c.info_path)).c_str() : "");
        snprintf(option_dropfile, sizeof option_dropfile, "%s", c.dropfile[0] ? at(c.dropfile).c_str() : "");
        char found[OD_PATH_SIZE] = "", where[OD_PATH_SIZE] = "";
        od_flag no_dir = 0;
        EXPECT_EQ(discovery_find_drop_file(found, where, &no_dir), c.want);
        EXPECT_STREQ(found, at(c.found).c_str());
    }
    option_dropfile[0] = '\0';
}

// The directory is read once for every name: each name is still matched in
// any case, among entries that only look alike, with the newest of one name's
// spellings taken and an entry that is no regular file passed over.
TEST_F(Discovery, OneListingChoosesAsEachNameAlone)
{
    struct entry {
        const char *name;
        int min;  // past 10:00; -1 a directory
    };
    struct {
        int node;
        std::vector<entry> entries;
        const char *want;  // nullptr: none
    } cases[] = {
        {1, {{"door.sys", 0}, {"DOOR.SYS", 5}, {"chain.TXT", 3}}, "DOOR.SYS"},
        {1, {{"Door32.Sys", 0}, {"dorinfo1.def", 0}, {"Callinfo.Bbs", 0}}, "Door32.Sys"},
        {1, {{"DOOR.SYS.OLD", 9}, {"XCHAIN.TXT", 9}, {"sfdoors.dat", -1}, {"CHAIN.TXT", 1}}, "CHAIN.TXT"},
        {11, {{"dorinfoa.def", 2}, {"DORINFOB.DEF", -1}, {"DOOR.SYS", 1}}, "dorinfoa.def"},
        {11, {{"DORINFOA.DEF.BAK", 2}, {"DORINFOB.DE", 2}, {"sfdoors.dat", 1}}, "sfdoors.dat"},
        {1, {{"DOOR.SY", 0}, {"DOOR32.SYS.1", 0}, {"door", -1}}, nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.entries[0].name) + ", node " + std::to_string(c.node));
        TearDown();
        SetUp();
        for (const entry &e : c.entries) {
            if (e.min < 0) {
                mkdir(at(e.name).c_str(), 0755);
                continue;
            }
            put(at(e.name), "x\n");
            stamp(at(e.name), 10, e.min, 0);
        }
        char found[OD_PATH_SIZE] = "", where[OD_PATH_SIZE] = "";
        od_flag no_dir = 0;
        od_control.od_node = (uint16_t)c.node;
        uint8_t index = discovery_find_drop_file(found, where, &no_dir);
        if (!c.want) {
            EXPECT_EQ(index, DROP_NONE);
            continue;
        }
        EXPECT_NE(index, DROP_NONE);
        EXPECT_STREQ(found, at(c.want).c_str());
    }
    // A name with a directory in it (a custom drop file's) is looked up
    // through that directory, its last part in any case.
    TearDown();
    SetUp();
    mkdir(at("sub").c_str(), 0755);
    put(at("sub/mydrop.txt"), "x\n");
    const char *names[] = {"sub/MYDROP.TXT"};
    char found[OD_PATH_SIZE] = "", where[OD_PATH_SIZE] = "";
    EXPECT_EQ(search_for_infofile(names, 1, found, where), 0);
    EXPECT_STREQ(found, at("sub/mydrop.txt").c_str());
}
