// End to end: the command line. The door started as a BBS starts it, in the
// door's own directory with the node's drop file named by -d and the node by
// -n, to the menu and back (the node's own DORINFOx.DEF read, the node on the
// sysop's status line); --help and --version on standard output and a bad
// option on standard error, each with its status.
#include "e2e_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>

namespace
{

// A node directory as the BBS leaves it: DORINFO1.DEF and the node's own
// DORINFO3.DEF, each naming a BBS of its own so that the one read shows.
std::string node3_dir()
{
    std::string node = e2e_tempdir();
    fixture_dorinfo(node, "Node One BBS");
    fixture_dorinfo(node, "Node Three BBS");
    rename((node + "/DORINFO1.DEF").c_str(), (node + "/DORINFO3.DEF").c_str());
    fixture_dorinfo(node, "Node One BBS");
    return node;
}

TEST(Options, BbsStartsTheDoorWithTheNodesDropFileAndNode)
{
    std::string node = node3_dir();
    std::string door = fixture_dir(fixture_example_list(), "");  // no LocalMode, no BBSDir
    const std::vector<std::string> lines[] = {
        {"-d", node, "-n", "3"},
        {"--dropfile=" + node + "/dorinfo3.def", "--node", "3", door + "/OSTREL.CFG"},
    };
    for (const auto &args : lines) {
        SCOPED_TRACE(args[0]);
        e2e_door d(fixture_remote(door, args));
        ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
        d.send("q");
        EXPECT_TRUE(d.wait_for("Returning you to Node Three BBS...")) << d.screen();
        EXPECT_EQ(d.wait_exit(), 10);
    }
}

// The caller's end of a serial line: a pseudo-terminal whose other side the
// door opens as its device (OSTREL_LINE), so that the harness's terminal is
// the sysop's console with its status line.
struct modem_caller {
    int master = -1;
    char path[256] = {};
    std::string got;

    modem_caller()
    {
        int slave = -1;
        EXPECT_EQ(openpty(&master, &slave, path, nullptr, nullptr), 0);
        close(slave);  // the door opens the device itself
    }
    ~modem_caller()
    {
        if (master >= 0)
            close(master);
    }
    bool wait_for(const std::string &text, int timeout_ms)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (got.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buf[4096];
                ssize_t n = read(master, buf, sizeof buf);
                if (n > 0)
                    got.append(buf, (size_t)n);
                else
                    usleep(20000);  // the device is not open yet
            }
        }
        return true;
    }
};

TEST(Options, NodeFromTheCommandLineShowsOnTheSysopsStatusLine)
{
    modem_caller line;
    std::string door = fixture_dir(fixture_example_list(), "");
    e2e_options o = fixture_local(door, {"-d", node3_dir(), "-n", "3"});
    o.env.push_back({"OSTREL_LINE", line.path});
    e2e_door d(o);
    ASSERT_TRUE(line.wait_for("Quit", 8000)) << line.got << "\n" << d.screen();
    ASSERT_TRUE(d.wait_for("Node: 3")) << d.screen();
    EXPECT_NE(d.row(24).find("Node: 3"), std::string::npos) << d.screen();
    ASSERT_EQ(write(line.master, "q", 1), 1);
    EXPECT_TRUE(line.wait_for("Returning you to Node Three BBS...", 5000)) << line.got;
    EXPECT_EQ(d.wait_exit(), 10);
}

struct run_result {
    std::string out, err;
    int status = -1;
};

// Runs the door with args, standard output and standard error each on a
// pipe of its own and standard input on /dev/null; the exit status.
run_result run_door(const std::vector<std::string> &args)
{
    run_result r;
    const char *bin = getenv("OSTREL_BIN");
    if (!bin) {
        ADD_FAILURE() << "OSTREL_BIN is not set: run the end-to-end tests through ctest";
        return r;
    }
    std::string dir = e2e_tempdir();
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        ADD_FAILURE() << "pipe";
        return r;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        std::vector<char *> argv = {const_cast<char *>(bin)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(bin, argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    r.status = e2e_collect(pid, out[0], err[0], 10, &r.out, &r.err);
    return r;
}

TEST(Options, HelpVersionAndBadOptionsWithTheirStreamsAndStatus)
{
    run_result help = run_door({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Usage: ostrel [OPTION]... [CONFIG]\n", 0), 0u) << help.out;
    for (const char *opt : {"--config", "--dropfile", "--node", "--local", "--socket", "--connect",
                            "--telnet", "--raw", "--charset", "--local-console", "--help", "--version"})
        EXPECT_NE(help.out.find(opt), std::string::npos) << opt;
    EXPECT_EQ(run_door({"-h"}).out, help.out);

    for (const char *v : {"--version", "-V"}) {
        run_result version = run_door({v});
        EXPECT_EQ(version.status, 0) << v;
        EXPECT_EQ(version.err, "") << v;
        EXPECT_TRUE(std::regex_match(version.out, std::regex("Ostrel [0-9]+\\.[0-9]+\n"))) << version.out;
    }

    // One line naming the fault in the form of the other critical errors,
    // then the usage, all on standard error; nothing on standard output.
    struct {
        std::vector<std::string> args;
        const char *line;
    } bad[] = {
        {{"--bogus"}, "Critical Error [Ostrel]: Unknown option \"--bogus\"."},
        {{"-n", "0"}, "Critical Error [Ostrel]: Bad node number \"0\" for -n: 1 to 65535 or auto."},
        {{"-l", "--socket"}, "Critical Error [Ostrel]: Option --socket needs a value."},
        {{"OSTREL.CFG", "-c", "NODE1.CFG"},
         "Critical Error [Ostrel]: Two configuration files: \"OSTREL.CFG\" and -c \"NODE1.CFG\"."},
    };
    for (const auto &b : bad) {
        run_result r = run_door(b.args);
        EXPECT_EQ(r.status, 0) << b.line;
        EXPECT_EQ(r.out, "") << b.line;
        EXPECT_EQ(r.err, std::string(b.line) + "\n\n" + help.out);
    }
}

}  // namespace
