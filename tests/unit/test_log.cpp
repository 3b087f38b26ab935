// The sysop's log: the lines of a session (the caller's entry, the searches
// with their hits, the end with its reason, errorlevel and minutes), a caller's
// text kept to one line and given as UTF-8, a relative LogFileName that
// DoorDir does not move, lines of several processes appended whole, and a
// log that cannot be written or is not asked for.
#include "test_start_fixture.h"

#include <dirent.h>
#include <sys/wait.h>

#include <csignal>
#include <functional>
#include <set>
#include <regex>
#include <sstream>

#include "session/dropfile/exitpath.h"
#include "session/dropfile/start.h"
#include "session/log.h"
#include "session/supervise/kernel.h"

using namespace startfix;

namespace
{

// Every test here compares whole log lines, time stamp included, so the fixture pins the clock and
// the time zone. It also clears the command line's node, because a node left by another test would
// outrank the one from the configuration.
class Log : public session_test
{
protected:
    void SetUp() override
    {
        session_test::SetUp();
        setenv("TZ", "UTC", 1);
        // The C library reads TZ again here. Without this call, local times could keep the zone
        // the process began with.
        tzset();
        test_clock::install();  // 2024-03-01 10:16:40 UTC
        option_node = -1;
    }
    void TearDown() override
    {
        session_test::TearDown();
        unsetenv("TZ");
        tzset();
    }
};

// The log's lines, without their line feeds.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    // The line feed ends a line and opens no new one, so "a\nb\n" gives two entries and an empty
    // text gives none.
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// The names in a directory, "." and ".." left out, sorted.
std::set<std::string> names_in(const std::string &dir)
{
    std::set<std::string> out;
    // A directory that cannot be opened gives the empty set too, so a caller that expects no names
    // must know the directory exists.
    DIR *d = opendir(dir.c_str());
    if (!d)
        return out;
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            out.insert(e->d_name);
    closedir(d);
    return out;
}

}  // namespace

TEST_F(Log, ASessionsLinesFromTheEntryToTheEnd)
{
    struct {
        const char *what;
        std::function<int()> end;
        int status;
        const char *last;
    } cases[] = {
        {"a quit",
         [this] {
             log_end_reason("quit");
             return run_exit(10, 0);
         },
         10, "ended, quit, errorlevel 10, 12 minutes used"},
        {"inactivity",
         [this] {
             // This case gives no reason text: the word "inactivity" in the last line has to come
             // from the exit reason itself.
             _exitreason = END_INACTIVITY;
             return run_exit(4, 0);
         },
         4, "ended, inactivity, errorlevel 4, 12 minutes used"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The framework has already run SetUp once, so each case first closes the session before
        // it and then starts afresh, with the clock back at 10:16:40. The framework's own TearDown
        // closes the last case.
        TearDown();
        SetUp();
        put(at("DOOR.SYS"), doorsys5("Jane Doe", 30));
        use_config("LogFileName OSTREL.LOG\nNode 2\nInactivityTimeout 30000\n");
        ASSERT_EQ(run_start(), -1);
        log_search_begin("name", "river");
        log_search_hits = 3;
        log_search_end(0);
        // 12 minutes 30 seconds take the clock from 10:16:40 to 10:29:10. The end line still says
        // 12 minutes, as the half minute is dropped.
        test_clock::ms += 12 * 60000 + 30000;
        // A caller's control characters stay on the line; CP437 is UTF-8.
        log_search_begin("state", "z\x81rich\r\n\x1b[2J");
        // One hit checks the singular, "1 hit". CR, LF and ESC each become one "?", which gives
        // the three before "[2J".
        log_search_hits = 1;
        log_search_end(1);
        log_search_begin("phone", "316");  // the session ends during its scan
        log_search_hits = 2;
        // The phone search was never ended, so ending the session must write its line, with "so
        // far", before the line of the end.
        EXPECT_EQ(c.end(), c.status);
        std::vector<std::string> want = {
            "2024-03-01 10:16:40 node 2: Jane Doe entered",
            "2024-03-01 10:16:40 node 2: name search \"river\": 3 hits",
            "2024-03-01 10:29:10 node 2: state search \"z\u00fcrich???[2J\": 1 hit, stopped",
            "2024-03-01 10:29:10 node 2: phone search \"316\": 2 hits so far",
            std::string("2024-03-01 10:29:10 node 2: ") + c.last,
        };
        EXPECT_EQ(lines_of(slurp(at("OSTREL.LOG"))), want);
        struct stat st;
        ASSERT_EQ(stat(at("OSTREL.LOG").c_str(), &st), 0);
        // 0137 covers the owner's execute bit, the group's write and execute bits and all bits for
        // others. 0640 and a tighter 0600 both give 0, while 0644 would leave 04.
        EXPECT_EQ(st.st_mode & 0137, 0u) << "made 0640 at most: the sysop and the group read it";
    }
}

TEST_F(Log, ARelativeLogStaysWhereTheDoorStartedAndAFileOfAnyCaseIsTheLog)
{
    ASSERT_EQ(mkdir(at("door").c_str(), 0700), 0);
    // The configuration says OSTREL.LOG, but this lower-case file is already there. Its one line
    // must be kept, with the new ones added after it.
    put(at("ostrel.log"), "2024-02-29 23:59:59 node 1: Earlier Caller entered\n");
    put(at("DOOR.SYS"), doorsys5("Jane Doe", 30));
    use_config("LogFileName OSTREL.LOG\nDoorDir " + at("door") + "\n");
    ASSERT_EQ(run_start(), -1);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // This shows that the process did move. Otherwise the checks below would prove nothing about a
    // relative name.
    EXPECT_EQ(std::string(cwd), at("door"));
    log_event("after DoorDir");
    std::vector<std::string> lines = lines_of(slurp(at("ostrel.log")));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "2024-03-01 10:16:40 node 1: Jane Doe entered");
    EXPECT_EQ(lines[2], "2024-03-01 10:16:40 node 1: after DoorDir");
    EXPECT_EQ(names_in(at("door")), std::set<std::string>{});
}

TEST_F(Log, LinesOfSeveralProcessesAtOnceStayWhole)
{
    put(at("DOOR.SYS"), doorsys5("Jane Doe", 30));
    use_config("LogFileName " + at("shared.log") + "\n");
    // The session starts before the forks, so its single entry line comes first and the children
    // add nothing but their own events.
    ASSERT_EQ(run_start(), -1);
    const int procs = 4, each = 1500;
    std::vector<pid_t> kids;
    for (int p = 0; p < procs; p++) {
        pid_t k = fork();
        ASSERT_GE(k, 0);
        if (k == 0) {
            // Each child has its own node, 10 to 13, which the line's prefix then shows beside the
            // node and letter in the text.
            od_control.od_node = (uint16_t)(10 + p);
            for (int i = 0; i < each; i++)
                log_event("line %d of node %d %s", i, 10 + p, std::string(150, 'a' + p).c_str());
            // _exit keeps the child out of the rest of the test and flushes no stdio buffers, so a
            // line counts only if log_event had already written it out.
            _exit(0);
        }
        kids.push_back(k);
    }
    for (pid_t k : kids) {
        // The -1 stays if waitpid fails, so that shows as a failure as well.
        int status = -1;
        waitpid(k, &status, 0);
        EXPECT_EQ(status, 0);
    }
    std::vector<std::string> lines = lines_of(slurp(at("shared.log")));
    // One entry line and 4 times 1500 events make 6001. A lost or split line changes the count.
    ASSERT_EQ(lines.size(), 1u + procs * each);
    // The letter is captured once and repeated 149 times, which is the full 150. A line cut short
    // or mixed with another process's letters does not match.
    static const std::regex whole(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node (\d+): line (\d+) of node (\d+) ([a-d])\4{149}$)");
    std::vector<int> next(procs, 0);
    for (size_t i = 1; i < lines.size(); i++) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, whole)) << "line " << i << ": " << lines[i];
        int p = std::stoi(m[1]) - 10;
        ASSERT_EQ(std::stoi(m[3]) - 10, p);
        ASSERT_EQ(m[4].str()[0], 'a' + p);
        // Processes may interleave freely, but within one process the numbers must run 0, 1, 2
        // with no gap or repeat, so each has its own counter.
        EXPECT_EQ(std::stoi(m[2]), next[p]++) << "each process's lines in its order";
    }
}

TEST_F(Log, ALogThatCannotBeWrittenIsSaidOnceAndNoneIsWrittenUnlessAskedFor)
{
    // A path under a plain file can be written by nobody, root included.
    put(at("plain"), "x");
    put(at("DOOR.SYS"), doorsys5("Jane Doe", 30));
    use_config("LogFileName " + at("plain") + "/ostrel.log\n");
    std::string err;
    // -1 means that the session started: a log that cannot be opened does not stop the caller.
    ASSERT_EQ(run_start_stderr(&err), -1);
    EXPECT_EQ(err,
              "Ostrel: cannot write the log " + at("plain") +
                  "/ostrel.log (Not a directory); the session goes on without it.\n");
    log_event("no one reads this");
    EXPECT_EQ(run_exit(10, 0), 10);

    // DisableLogging stands once after LogFileName and once before it, as the order must not
    // matter. The empty configuration names no log at all.
    for (const char *cfg :
         {"", "LogFileName ostrel.log\nDisableLogging\n", "DisableLogging\nLogFileName x.log\n"}) {
        SCOPED_TRACE(cfg);
        TearDown();
        SetUp();
        put(at("DOOR.SYS"), doorsys5("Jane Doe", 30));
        use_config(cfg);
        ASSERT_EQ(run_start(), -1);
        log_event("nothing");
        EXPECT_EQ(run_exit(10, 0), 10);
        // Comparing the whole directory catches a log under any name or case, not just the
        // configured one.
        EXPECT_EQ(names_in(dir), (std::set<std::string>{"DOOR.SYS", "OSTREL.CFG"}));
    }
}
