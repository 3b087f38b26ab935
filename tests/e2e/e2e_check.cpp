// End to end: the sysop's side of a setup that is wrong. Each mistake's lines
// on standard error when that is a log (the critical error first as it
// stands, then what to fix), and none of it where standard error is the
// caller's line (a socket, the BBS's terminal): there a bad option is one
// line. Then `ostrel --check` on a good setup and a broken one, and that it
// leaves every file as it found it.
#include "e2e_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace
{

struct run_result {
    std::string out, err;
    int status = -1;
};

// Runs the door (after prefix, a program that runs it) in dir with args:
// standard output and standard error on pipes of their own, standard input
// a pipe held open, as a BBS's caller who types nothing.
run_result run_door(const std::string &dir, const std::vector<std::string> &args,
                    const std::vector<std::string> &prefix = {})
{
    // A run that cannot start returns this as it stands, with both texts empty. ADD_FAILURE does
    // not leave the function, so the returns below are needed, and the caller's own checks then
    // fail on the empty text too.
    run_result r;
    const char *bin = getenv("OSTREL_BIN");
    if (!bin) {
        ADD_FAILURE() << "OSTREL_BIN is not set: run the end-to-end tests through ctest";
        return r;
    }
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
        ADD_FAILURE() << "pipe";
        return r;
    }
    pid_t pid = fork();
    // From here to execvp the child is a copy of the test program. It leaves through _exit so that
    // the buffers and exit handlers copied from the parent do not run a second time.
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The originals must go once they are copied to 0, 1 and 2, or the door would inherit them
        // across exec. The "-s 7 not open" case depends on it: with 0 to 2 taken and nothing else
        // open, the three pipes get 3 to 8, and 7 would be err[0].
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        // The door looks for OSTREL.CFG and the drop file in its current directory, so this comes
        // before exec. A relative OSTREL_BIN with a slash in it would be resolved from dir, not
        // from where the tests were started.
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        // words owns the strings and argv only points into them. The vector has to be complete
        // before the first pointer is taken, since a later push_back could move the strings and
        // leave argv dangling.
        std::vector<std::string> words = prefix;
        words.push_back(bin);
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        // execvp searches PATH, which a prefix such as setpriv needs; a name with a slash is used
        // as it is. It returns only on failure, and the child then ends with 127, as a shell does
        // for a command it cannot find.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The parent gives up the child's ends. While it still held out[1] or err[1], a read on the
    // other end would never see the end of the output, even after the door had exited.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    r.status = e2e_collect(pid, out[0], err[0], 15, &r.out, &r.err);
    // Closed only after the door's output has been collected. Closed earlier, standard input would
    // be at its end, and the door would meet a caller who is gone instead of a silent one.
    close(in[1]);
    return r;
}

// A DOOR32.SYS of a telnet caller on socket 5, as a BBS writes it.
const char door32[] = "2\r\n5\r\n38400\r\nMystic 1.12\r\n1\r\nJohn Caller\r\njc\r\n100\r\n30\r\n1\r\n1\r\n";

// The blank line that ends the message belongs to the text, so a case that has this as its first
// also requires the explanation to start after that blank line.
const char *const unreadable = "Critical Error [Ostrel]: Unable to read door information (drop) file.\n\n";

// Goes in front of the door's own command in run_door. Changing to another uid and gid takes root,
// which is why the test tries it out before it relies on it.
std::vector<std::string> other_user = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

TEST(Check, EachMistakeIsExplainedOnALogAfterItsOwnMessage)
{
    // Each case sets up two directories, runs the door once and checks standard error alone. The
    // expected texts say NODE and DOOR for the two directories, whose real names differ from run
    // to run.
    struct {
        const char *what;
        std::string cfg;                     // OSTREL.CFG in the door's directory
        const char *drop, *drop_text;        // a file in the node's directory, nullptr none
        std::vector<std::string> args;       // "NODE" is the node's directory
        // Compared with the very start of standard error. It is empty where other lines come
        // before the critical error: the unknown keyword case has "\nCritical Error" at the end of
        // its fragment to require that the configuration's line comes first.
        const char *first;                   // the message that comes first as it stands, "" none
        std::vector<std::string> fragments;  // on standard error after it
        // Set where the expected answer is "permission denied": root passes file modes, so a run
        // as root would not get that answer.
        bool as_other_user = false;
    } cases[] = {
        {"no drop file",
         "",
         nullptr,
         nullptr,
         {"-d", "NODE"},
         unreadable,
         {"Ostrel: no drop file for node 1: looked for DORINFO1.DEF, CHAIN.TXT, SFDOORS.DAT, DOOR.SYS, "
          "CALLINFO.BBS, DOOR32.SYS (any case) in, in order: NODE (-d), DOOR (the current directory)."}},
        {"unreadable drop file",
         "",
         "DOOR32.SYS",
         door32,
         {"-d", "NODE"},
         unreadable,
         {"Ostrel: NODE/DOOR32.SYS is there but cannot be read (permission denied)."},
         true},
        {"cut-short drop file",
         "",
         "door32.sys",
         "2\r\n5\r\n38400\r\n",
         {"-d", "NODE"},
         unreadable,
         {"Ostrel: NODE/door32.sys (DOOR32.SYS) is cut short: it ends after line 3, before a line its format "
          "needs."}},
        {"REGLIST.TXT missing",
         "",
         "DOOR32.SYS",
         door32,
         {"-d", "NODE"},
         "",
         {"Ostrel: REGLIST.TXT is not in DOOR, the door's directory; DoorDir in the configuration names the "
          "directory that holds it."}},
        {"configuration missing",
         "",
         "DOOR32.SYS",
         door32,
         {"-c", "NODE/OSTREL.CFG", "-d", "NODE"},
         "",
         {"Ostrel: the configuration file NODE/OSTREL.CFG is not there (any case); every keyword keeps its "
          "default."}},
        {"unknown keyword",
         "Node 1\r\nDorDir /srv/doors/ostrel\r\n",
         nullptr,
         nullptr,
         {"-d", "NODE"},
         "",
         {"Ostrel: OSTREL.CFG line 2: unknown keyword DorDir (did you mean DoorDir?); the line is passed "
          "over.\n"
          "Critical Error"}},
        {"unreadable value",
         "MaximumDoorTime thirty\r\n",
         "DOOR32.SYS",
         door32,
         {"-d", "NODE"},
         "",
         {"Ostrel: OSTREL.CFG line 1: MaximumDoorTime \"thirty\" holds no number; the time is not capped."}},
        {"--console abc",
         "",
         nullptr,
         nullptr,
         {"--console", "abc"},
         "Critical Error [Ostrel]: Bad node number \"abc\" for --console: not a number (1 to 65535).\n\n",
         {"Usage: ostrel"}},
        {"--console into a directory this user may not enter",
         "ConsoleDir /root/ostrel-console\r\n",
         nullptr,
         nullptr,
         {"--console", "1"},
         "",
         {"ostrel: the console directory /root/ostrel-console: permission denied.\n"},
         true},
        {"-s 7 not open",
         "",
         "DOOR32.SYS",
         door32,
         {"-d", "NODE", "-s", "7"},
         "Critical Error [Ostrel]: Descriptor 7 is not open.\n\n",
         {}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // New directories for every case, so that no configuration or drop file of an earlier case
        // is found by a later one.
        std::string door = e2e_tempdir(), node = e2e_tempdir();
        if (!c.cfg.empty())
            e2e_write(door + "/OSTREL.CFG", c.cfg);
        if (c.drop)
            e2e_write(node + "/" + c.drop, c.drop_text);
        std::vector<std::string> prefix;
        if (c.as_other_user) {
            int status = -1;
            // A trial run of true through the same setpriv words. Without it, a machine that
            // cannot change the user would show up as a confusing mismatch in the door's messages;
            // this way the case fails with the reason and the loop goes on to the next.
            e2e_run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "true"}, &status);
            if (status != 0) {
                ADD_FAILURE() << "setpriv cannot run a program as uid 65534 here";
                continue;
            }
            // The other user must be able to enter both directories, so that the permission error
            // comes from the drop file's mode 0 below and not from the way to it.
            chmod(door.c_str(), 0755);
            chmod(node.c_str(), 0755);
            if (c.drop)
                chmod((node + "/" + c.drop).c_str(), 0);
            prefix = other_user;
        }
        std::vector<std::string> args;
        // rfind with position 0 matches only at the start, so it is a prefix test.
        // "NODE/OSTREL.CFG" becomes the node's path followed by "/OSTREL.CFG", and "-d" is passed
        // as it is.
        for (const std::string &a : c.args)
            args.push_back(a.rfind("NODE", 0) == 0 ? node + a.substr(4) : a);
        run_result r = run_door(door, args, prefix);
        std::string err = r.err;
        // Turns the real paths back into the names the table uses. The search starts over after
        // each replacement and still ends, because the short name put in cannot contain the path
        // being looked for.
        for (auto [from, to] : {std::pair{node, std::string("NODE")}, std::pair{door, std::string("DOOR")}})
            for (size_t at; (at = err.find(from)) != std::string::npos;)
                err.replace(at, from.size(), to);
        std::string first = c.first;
        if (!first.empty()) {
            // substr stops at the end of a text that is too short, so an empty or cut-off standard
            // error is an ordinary mismatch here.
            EXPECT_EQ(err.substr(0, first.size()), first) << err;
        }
        // The search begins behind the first message, so a fragment that stands before it does not
        // count. Every fragment is looked for from that same place; their order among themselves
        // is not checked. A start beyond the end of the text simply finds nothing.
        for (const std::string &f : c.fragments)
            EXPECT_NE(err.find(f, first.size()), std::string::npos) << "want: " << f << "\ngot:\n" << err;
    }
}

// Standard error that is the caller's line hears one line of a bad option,
// not the usage: on a socket (inetd's three descriptors) and on the BBS's
// terminal.
TEST(Check, ABadOptionOnTheCallersLineIsOneLine)
{
    const char *bin = getenv("OSTREL_BIN");
    ASSERT_NE(bin, nullptr);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // One end of the socket pair becomes all three standard descriptors, which makes standard
        // error a socket, and the test reads from the other end what a caller would receive.
        for (int fd = 0; fd < 3; fd++)
            dup2(sv[1], fd);
        close(sv[0]);
        close(sv[1]);
        execl(bin, bin, "--bogus", (char *)nullptr);
        _exit(127);
    }
    // The loop below ends when read returns 0, which happens once no process holds this end any
    // more. With the parent's copy open it would wait forever.
    close(sv[1]);
    std::string got;
    char buf[4096];
    // Reads to the end before waitpid. The other way round, a door that filled the socket's buffer
    // would block in its write while the test waited for its exit.
    for (ssize_t n; (n = read(sv[0], buf, sizeof buf)) > 0;)
        got.append(buf, (size_t)n);
    close(sv[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Compares the whole output, so a usage text or a second line after the message fails as well.
    EXPECT_EQ(got, "Critical Error [Ostrel]: Unknown option \"--bogus\".\n\n");
    // A bad option ends the door with status 0 here. WIFEXITED comes first because the exit status
    // means nothing for a process that a signal ended.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The same option again, now with a terminal as the caller's line.
    e2e_door d(fixture_remote(e2e_tempdir(), {"--bogus"}));
    EXPECT_EQ(d.wait_exit(), 0);
    // Looks for the text without its line ends, as a terminal may send a newline as carriage
    // return and newline. Since this is no comparison of the whole output, the absence of the
    // usage is checked separately.
    EXPECT_NE(d.raw().find("Critical Error [Ostrel]: Unknown option \"--bogus\"."), std::string::npos)
        << d.raw();
    EXPECT_EQ(d.raw().find("Usage"), std::string::npos) << d.raw();
}

// A file's bytes and modification time, to see that nothing wrote it.
struct file_state {
    std::string bytes;
    // Zero until stat succeeds, so a file that has since been removed differs from the state taken
    // while it was there.
    struct timespec mtime = {};
    bool operator==(const file_state &o) const
    {
        // The time catches a rewrite with the same bytes, and the nanoseconds one that falls
        // within the same second.
        return bytes == o.bytes && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};
file_state state_of(const std::string &path)
{
    file_state s;
    // Reading a file leaves its modification time alone, so taking the state does not itself
    // change what is compared later.
    s.bytes = e2e_read(path);
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        s.mtime = st.st_mtim;
    return s;
}

// Runs ostrel --check in dir through e2e_run; its output and status.
std::string run_check(const std::string &dir, const std::vector<std::string> &args, int *status)
{
    // env -C changes the directory before it starts the door, so files that the door looks for in
    // its current directory are looked for in dir.
    std::vector<std::string> argv = {"env", "-C", dir, getenv("OSTREL_BIN"), "--check"};
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e_run(argv, status);
}

TEST(Check, AGoodSetupPassesAndNothingIsTouched)
{
    // Only the parent of the console directory exists. The check has to report the directory as
    // not there yet and must not make it, which the end of the test confirms.
    std::string door = e2e_tempdir(), node = e2e_tempdir(), console = e2e_tempdir() + "/console";
    e2e_write(door + "/REGLIST.TXT", fixture_example_list());
    // Two files for the same screen in different letter case, so both must be found whatever their
    // case. The drop file's caller has ANSI and is therefore to get the .ANS one.
    e2e_write(door + "/OSTREL_1.ANS", "\x1b[2J menu\r\n");
    e2e_write(door + "/ostrel_1.asc", " menu\r\n");
    e2e_write(door + "/OSTREL.CFG",
              "DoorDir " + door + "\r\nConsoleDir " + console + "\r\nBBSListColor red\r\n");
    e2e_write(node + "/DOOR32.SYS", door32);
    file_state before = state_of(node + "/DOOR32.SYS");
    int status = -1;
    // Runs in the node's directory, which holds neither the configuration nor the board list: the
    // first must come from -c and the second from the DoorDir it names.
    std::string out = run_check(node, {"-c", door + "/OSTREL.CFG", "-d", node, "-n", "1"}, &status);
    EXPECT_EQ(status, 0) << out;
    // Each text may stand anywhere in the output. Those without a newline at the end leave the
    // rest of their line open, such as the number of lines in the board list.
    for (const std::string &line : std::vector<std::string>{
             "ok: configuration " + door + "/OSTREL.CFG (3 lines)\n",
             "ok: drop file " + node +
                 "/DOOR32.SYS (DOOR32.SYS): caller John Caller, 30 minutes left, ANSI, "
                 "node 1, line socket 5",
             "ok: DoorDir " + door + "\n",
             "ok: board list " + door + "/REGLIST.TXT (",
             "ok: screen OSTREL_1: OSTREL_1.ANS, ostrel_1.asc; this caller gets OSTREL_1.ANS\n",
             "ok: screen OSTREL_2: no screen file, the built-in one is shown\n",
             "ok: console directory " + console + " (not there yet: the first session makes it)\n",
         })
        EXPECT_NE(out.find(line), std::string::npos) << "want: " << line << "\ngot:\n" << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    // Cuts out the last line. Starting at size - 2 passes over the final newline: for "a\nb\n", of
    // size 4, the search from 2 finds the newline at 1, and the text from 2 on is "b\n". With a
    // single line nothing is found, and npos + 1 is 0, the whole text.
    EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1),
              "ostrel --check: 0 errors, 0 warnings: the setup would serve a caller.\n");
    EXPECT_TRUE(state_of(node + "/DOOR32.SYS") == before) << "the drop file was written";
    struct stat st;
    EXPECT_NE(stat(console.c_str(), &st), 0) << "the console directory was made";
}

TEST(Check, ABrokenSetupFailsWithEachProblemListed)
{
    std::string door = e2e_tempdir(), node = e2e_tempdir(), console = e2e_tempdir();
    // At 83 characters a time, 120 are read as 83 and 37, hence the "2 lines" in the expected
    // warning. The file itself still counts as 3 lines.
    std::string long_line(120, 'x');
    e2e_write(door + "/REGLIST.TXT", "Board One\r\n" + long_line + "\r\nBoard Three\r\n");
    e2e_write(door + "/OSTREL.CFG",
              "ConsoleDir " + console + "\r\nDorDir " + door + "\r\nInactivityTimeout 0\r\nLocalMode\r\n");
    e2e_write(node + "/DOOR.SYS", "COM1:\r\n2400\r\n");
    file_state before = state_of(node + "/DOOR.SYS");
    int status = -1;
    // No -c here: the configuration is the OSTREL.CFG of the directory the check runs in.
    std::string out = run_check(door, {"-d", node}, &status);
    EXPECT_EQ(status, 1) << out;
    for (const std::string &line : std::vector<std::string>{
             "ok: configuration " + door + "/OSTREL.CFG (4 lines)\n",
             "error: OSTREL.CFG line 2: unknown keyword DorDir (did you mean DoorDir?); the line is passed "
             "over\n",
             "error: OSTREL.CFG line 3: InactivityTimeout \"0\" is not 1 to 32767 seconds; the limit stays "
             "200 "
             "seconds\n",
             "error: LocalMode is on: every session is a local one for the sysop, without a drop file; "
             "remove "
             "the line before callers use the door\n",
             "error: " + node + "/DOOR.SYS (DOOR.SYS) is cut short: it ends after line 2",
             "warning: REGLIST.TXT line 2 is 120 characters: the door reads 83 at a time, so it shows as 2 "
             "lines\n",
             "ok: board list " + door + "/REGLIST.TXT (3 lines)\n",
             "ostrel --check: 4 errors, 1 warning: the setup would not serve a caller.\n",
         })
        EXPECT_NE(out.find(line), std::string::npos) << "want: " << line << "\ngot:\n" << out;

    // Without LocalMode the drop file is the session's: no drop file where
    // -d points is an error, and so is a board list that is not there.
    e2e_write(door + "/OSTREL.CFG", "ConsoleDir " + console + "\r\n");
    // With the new configuration the earlier mistakes are gone, so the 2 errors expected next are
    // the missing drop file and this missing list alone.
    unlink((door + "/REGLIST.TXT").c_str());
    out = run_check(door, {"-d", node + "/none"}, &status);
    EXPECT_EQ(status, 1) << out;
    for (const std::string &line : std::vector<std::string>{
             "error: no drop file for node 1: looked for DORINFO1.DEF, CHAIN.TXT, SFDOORS.DAT, DOOR.SYS, "
             "CALLINFO.BBS, DOOR32.SYS (any case) in, in order: " +
                 node + "/none (-d: not there), " + door + " (the current directory)\n",
             "error: REGLIST.TXT is not in " + door +
                 " (any case); DoorDir in the configuration names the "
                 "directory that holds it\n",
             "ostrel --check: 2 errors, 0 warnings: the setup would not serve a caller.\n",
         })
        EXPECT_NE(out.find(line), std::string::npos) << "want: " << line << "\ngot:\n" << out;
    // -l asks for a local session, which reads no drop file: its fault is
    // only a warning then.
    e2e_write(door + "/REGLIST.TXT", "Board One\r\n");
    // The board list is back and DOOR.SYS is still cut short, so one problem is left. As a warning
    // it does not change the exit status, which is 0 without errors.
    out = run_check(door, {"-l", "-d", node}, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("warning: " + node + "/DOOR.SYS (DOOR.SYS) is cut short"), std::string::npos) << out;
    EXPECT_NE(
        out.find("ostrel --check: 0 errors, 1 warning: the setup would run a local session for the sysop.\n"),
        std::string::npos)
        << out;
    // The state was taken before the first run, so this one comparison covers every run of the
    // check in this test.
    EXPECT_TRUE(state_of(node + "/DOOR.SYS") == before) << "the drop file was written";
    // ls -A also names entries that begin with a dot but not "." and "..", so an empty output
    // means an empty directory.
    EXPECT_EQ(e2e_run({"ls", "-A", console}), "") << "something was made in the console directory";
}

}  // namespace
