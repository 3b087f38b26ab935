// End to end: the sysop's log. A caller's session with LogFileName set logs
// the entry, each search with its hits and the end with its reason,
// errorlevel and minutes; two nodes at once append whole lines to one log;
// a log that cannot be written changes nothing the caller sees nor the
// errorlevel; without LogFileName no file is made.
#include "e2e_fixture.h"

#include <dirent.h>

#include <regex>
#include <set>
#include <sstream>

namespace
{

const char *const name_prompt = "Enter text to search for:";
const char *const phone_prompt = "Enter phone number to search for:";
const char *const press_key = "Press any key to continue ...";

// Two boards by a river and one by a lake.
std::string river_list()
{
    return "           Registered Boards\r\n\r\n" + fixture_board("River City BBS", "316-555-0101") +
        fixture_board("Lake Shore Online", "316-555-0102") + fixture_board("The Riverside", "316-555-0103");
}

// A node's directory: the list, cfg and Jane Caller's DORINFO1.DEF.
std::string node_dir(const std::string &cfg)
{
    std::string dir = fixture_dir(river_list(), cfg);
    fixture_dorinfo(dir, "Test BBS");
    return dir;
}

// The log's lines, each with its time's shape checked and left off: what
// follows "YYYY-MM-DD HH:MM:SS ".
std::vector<std::string> events(const std::string &path)
{
    static const std::regex stamped(R"(^\d{4}-(0[1-9]|1[0-2])-[0-3]\d [0-2]\d:[0-5]\d:[0-6]\d (.*)$)");
    std::vector<std::string> out;
    std::istringstream in(e2e_read(path));
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        out.push_back(std::regex_match(line, m, stamped) ? m[2].str() : "<not stamped> " + line);
    }
    return out;
}

std::set<std::string> names_in(const std::string &dir)
{
    std::set<std::string> out;
    DIR *d = opendir(dir.c_str());
    while (dirent *e = d ? readdir(d) : nullptr)
        if (e->d_name[0] != '.')
            out.insert(e->d_name);
    if (d)
        closedir(d);
    return out;
}

// A search from the menu to its "Press any key", the screen then, and back.
std::string search(e2e_door &d, const char *key, const char *prompt, const std::string &text)
{
    d.send(key);
    EXPECT_TRUE(fixture_wait(d, prompt)) << d.screen();
    d.send(text + "\r");
    EXPECT_TRUE(fixture_wait(d, press_key)) << d.screen();
    std::string shown = d.screen();
    d.send("x");
    EXPECT_TRUE(fixture_wait_menu(d)) << d.screen();
    return shown;
}

// The caller's session: the menu, a name search with two hits, a phone
// search with none, then the end (quit, or the caller hangs up). The screens
// as the caller saw them and the errorlevel.
struct session_seen {
    std::vector<std::string> screens;
    int status = -1;
};
session_seen run_session(const std::string &dir, bool hang_up)
{
    session_seen s;
    e2e_door d(fixture_remote(dir, {"-n", "2"}));
    EXPECT_TRUE(fixture_wait_menu(d)) << d.screen();
    s.screens.push_back(d.screen());
    s.screens.push_back(search(d, "1", name_prompt, "river"));
    s.screens.push_back(search(d, "3", phone_prompt, "999"));
    if (hang_up) {
        d.hangup();
    } else {
        d.send("q");
        EXPECT_TRUE(d.wait_for("Returning you to")) << d.screen();
        s.screens.push_back(d.screen());
    }
    s.status = d.wait_exit();
    return s;
}

}  // namespace

TEST(Log, ASessionLogsTheEntryEachSearchAndTheEnd)
{
    struct {
        bool hang_up;
        int status;
        const char *end;
    } cases[] = {
        {false, 10, "node 2: ended, quit, errorlevel 10, 0 minutes used"},
        {true, 1, "node 2: ended, carrier lost, errorlevel 1, 0 minutes used"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.end);
        std::string dir = node_dir("LogFileName ostrel.log\r\n");
        session_seen s = run_session(dir, c.hang_up);
        EXPECT_EQ(s.status, c.status);
        EXPECT_EQ(events(dir + "/ostrel.log"),
                  (std::vector<std::string>{
                      "node 2: Jane Caller entered",
                      "node 2: name search \"river\": 2 hits",
                      "node 2: phone search \"999\": 0 hits",
                      c.end,
                  }));
    }
}

TEST(Log, TwoNodesAtOnceAppendWholeLinesToOneLog)
{
    std::string log = e2e_tempdir() + "/shared.log";
    std::string cfg = "LogFileName " + log + "\r\n";
    std::string dir1 = node_dir(cfg), dir2 = node_dir(cfg);
    e2e_door one(fixture_remote(dir1, {"-n", "1"}));
    e2e_door two(fixture_remote(dir2, {"-n", "2"}));
    ASSERT_TRUE(fixture_wait_menu(one)) << one.screen();
    ASSERT_TRUE(fixture_wait_menu(two)) << two.screen();
    // The two callers' searches side by side: each key to both in turn.
    const int searches = 6;
    for (int i = 0; i < searches; i++) {
        for (e2e_door *d : {&one, &two})
            d->send("1");
        for (e2e_door *d : {&one, &two})
            ASSERT_TRUE(fixture_wait(*d, name_prompt)) << d->screen();
        for (e2e_door *d : {&one, &two})
            d->send("river\r");
        for (e2e_door *d : {&one, &two})
            ASSERT_TRUE(fixture_wait(*d, press_key)) << d->screen();
        for (e2e_door *d : {&one, &two})
            d->send("x");
        for (e2e_door *d : {&one, &two})
            ASSERT_TRUE(fixture_wait_menu(*d)) << d->screen();
    }
    one.send("q");
    two.send("q");
    EXPECT_EQ(one.wait_exit(), 10);
    EXPECT_EQ(two.wait_exit(), 10);

    std::vector<std::string> got = events(log);
    ASSERT_EQ(got.size(), 2u * (searches + 2)) << e2e_read(log);
    static const std::regex whole(
        R"(^node ([12]): (Jane Caller entered|name search "river": 2 hits|ended, quit, errorlevel 10, 0 minutes used)$)");
    int per_node[3] = {0, 0, 0};
    for (const std::string &e : got) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(e, m, whole)) << e << "\n" << e2e_read(log);
        per_node[std::stoi(m[1])]++;
    }
    EXPECT_EQ(per_node[1], searches + 2);
    EXPECT_EQ(per_node[2], searches + 2);
}

TEST(Log, AnUnwritableLogChangesNothingAndNoLogFileNameMakesNoFile)
{
    std::string plain = e2e_tempdir() + "/plain";
    e2e_write(plain, "not a directory");
    std::string without = node_dir("; no log\r\n");
    std::set<std::string> before = names_in(without);
    session_seen want = run_session(without, false);
    EXPECT_EQ(want.status, 10);
    EXPECT_EQ(names_in(without), before) << "no file without LogFileName";

    for (const std::string &cfg :
         {"LogFileName " + plain + "/ostrel.log\r\n",  // under a file: never writable
          std::string("LogFileName ostrel.log\r\nDisableLogging\r\n")}) {
        SCOPED_TRACE(cfg);
        std::string dir = node_dir(cfg);
        std::set<std::string> files = names_in(dir);
        session_seen s = run_session(dir, false);
        EXPECT_EQ(s.status, want.status);
        EXPECT_EQ(s.screens, want.screens) << "the caller sees the same session";
        EXPECT_EQ(names_in(dir), files);
    }
}
