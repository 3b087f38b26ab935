// The exit path: time accounting against a test clock, the write-back by
// format code, the return to the start directory, the exit path running once
// whatever arrives while it runs, the end-of-process guard and the signals
// that write back and then end the process by themselves.
#include "test_start_fixture.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <termios.h>

#include "platform/line/line.h"
#include "platform/term/screen.h"
#include "platform/os/signals.h"
#include "session/config/config.h"
#include "session/dropfile/exitpath.h"
#include "session/dropfile/start.h"
#include "session/supervise/kernel.h"
#include "test_pty.h"

using namespace startfix;

class Exit : public session_test
{
protected:
    // Moves the test clock on by minutes, one supervision pass a minute.
    void pass_minutes(int minutes)
    {
        for (int i = 0; i < minutes; i++) {
            test_clock::ms += 60000;
            od_kernel();
        }
    }
};

TEST_F(Exit, CappedTimeGivenBackLessTheMinutesSpent)
{
    test_clock::install();
    put(at("DOOR.SYS"), doorsys5("Caller", 30));
    use_config("MaximumDoorTime 20\nInactivityTimeout 30000\n");  // an idle caller stays
    ASSERT_EQ(run_start(), -1);
    EXPECT_EQ(od_control.user_timelimit, 20);
    pass_minutes(5);
    EXPECT_EQ(od_control.user_timelimit, 15);
    EXPECT_EQ(run_exit(10, 0), 10);
    EXPECT_EQ(od_control.user_timelimit, 25);
    EXPECT_EQ(od_control.user_time_used, 0);
    EXPECT_EQ(line_of(slurp(at("DOOR.SYS")), 4), "25");
}

TEST_F(Exit, TimeUsedStaysWithinItsRange)
{
    test_clock::install();
    struct {
        int used, start, left, spent_min, want;
    } cases[] = {
        {7, 30, 25, 5, 7},         // every minute counted: unchanged
        {7, 30, 24, 5, 8},         // the sysop took one
        {2, 10, 15, 0, 0},         // the sysop gave 5: not 65533
        {65534, 10, 5, 0, 65535},  // took 5 from a full count: not 3
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.want);
        TearDown();
        SetUp();
        test_clock::install();
        put(at("DOOR.SYS"), doorsys5("Caller", c.start));
        ASSERT_EQ(run_start(), -1);
        test_clock::ms += c.spent_min * 60000 + 30000;
        od_control.user_time_used = (uint16_t)c.used;
        od_control.user_timelimit = (int16_t)c.left;
        EXPECT_EQ(run_exit(10, 0), 10);
        EXPECT_EQ(od_control.user_time_used, c.want);
    }
}

TEST_F(Exit, NoTimeLeftEndsAtTheFirstPass)
{
    for (int minutes : {0, -5}) {
        SCOPED_TRACE(minutes);
        TearDown();
        SetUp();
        put(at("DOOR.SYS"), doorsys5("Caller", minutes));
        use_config("MaximumDoorTime 30\n");
        ASSERT_EQ(run_start(), -1);
        EXPECT_EQ(od_control.user_timelimit, minutes);  // the cap gives no minutes
        int code = -1;
        try {
            od_kernel();
        } catch (const ended &e) {
            code = e.code;
        }
        EXPECT_EQ(code, 3);
        EXPECT_EQ(_exitreason, 3);
    }
}

TEST_F(Exit, WriteBackByFormatCode)
{
    struct {
        const char *name;
        std::string text;
        bool written;
    } cases[] = {
        {"DOOR.SYS", doorsys5("Caller", 30), true},      {"CHAIN.TXT", chain("Caller", 30), true},
        {"SFDOORS.DAT", sfdoors("Caller", 30), true},    {"DORINFO1.DEF", dorinfo("Caller", 30), false},
        {"CALLINFO.BBS", callinfo("Caller", 30), false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        put(at(c.name), c.text);
        ASSERT_EQ(run_start(), -1);
        od_control.user_timelimit = 12;
        EXPECT_EQ(run_exit(10, 0), 10);
        std::string back = slurp(at(c.name));
        if (c.written)
            EXPECT_NE(back, c.text);
        else
            EXPECT_EQ(back, c.text);
        EXPECT_FALSE(inited);
    }
}

TEST_F(Exit, LocalModeWritesNothingBack)
{
    put(at("DOOR.SYS"), doorsys5("Caller", 30));
    use_config("LocalMode\n");
    ASSERT_EQ(run_start(), -1);
    EXPECT_EQ(run_exit(10, 1), 10);
    EXPECT_EQ(slurp(at("DOOR.SYS")), doorsys5("Caller", 30));
}

TEST_F(Exit, WriteBackReachesTheStartDirectoryAfterDoorDir)
{
    put(at("DOOR.SYS"), doorsys5("Caller", 30));
    mkdir(at("doors").c_str(), 0755);
    use_config("DoorDir " + dir + "/doors\n");
    ASSERT_EQ(run_start(), -1);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), at("doors"));
    // Even when the way back has gone, the write-back goes to the BBS's file.
    free(_final_dir);
    _final_dir = strdup("/no/such/directory");
    od_control.user_timelimit = 17;
    EXPECT_EQ(run_exit(10, 0), 10);
    EXPECT_EQ(line_of(slurp(at("DOOR.SYS")), 4), "17");
    EXPECT_EQ(slurp(at("doors/DOOR.SYS")), "<missing>");
    EXPECT_EQ(_final_dir, nullptr);
}

TEST_F(Exit, RunsOnceWhateverArrivesWhileItRuns)
{
    put(at("DOOR.SYS"), doorsys5("Caller", 30));
    use_config("MaximumDoorTime 20\n");
    ASSERT_EQ(run_start(), -1);
    static int hook_calls;
    hook_calls = 0;
    od_control.od_before_exit = [] {
        hook_calls++;
        od_exit(2, 1);                   // the carrier drops, the sysop hangs up...
        _preexit();                      // ...the guard...
        session_end_by_signal(SIGTERM);  // ...and a signal: none of them acts
    };
    EXPECT_EQ(run_exit(10, 0), 10);
    EXPECT_EQ(hook_calls, 1);
    EXPECT_EQ(od_control.user_timelimit, 30);  // the deduction given back once
    EXPECT_EQ(line_of(slurp(at("DOOR.SYS")), 4), "30");
}

TEST_F(Exit, GuardWritesBackWithoutEndingTheProcess)
{
    put(at("DOOR.SYS"), doorsys5("Caller", 30));
    ASSERT_EQ(run_start(), -1);
    od_control.user_timelimit = 9;
    _preexit();  // returns: the process goes on ending
    EXPECT_FALSE(inited);
    EXPECT_EQ(line_of(slurp(at("DOOR.SYS")), 4), "9");
    put(at("DOOR.SYS"), "changed\n");
    _preexit();  // nothing open any more
    EXPECT_EQ(slurp(at("DOOR.SYS")), "changed\n");
}

// A modem line whose carrier stays up however long DTR is low; it notes when
// DTR moves and what the local screen showed when it went low.
namespace modem
{
int64_t dtr_low_at, dtr_high_at;
int carrier_calls;
bool raise_in_wait;
screen shown;
int write(const void *, size_t n)
{
    return (int)n;
}
int read(void *, size_t)
{
    return 0;
}
os_handle poll_fd(void)
{
    return -1;
}
int carrier(void)
{
    if (raise_in_wait && carrier_calls == 0)
        raise(SIGTERM);  // the BBS gives up on the door while it hangs up
    // A wait whose clock never moves would call forever: give up after many.
    return ++carrier_calls < 5000;
}
void dtr(int on)
{
    if (on) {
        dtr_high_at = test_clock::ms;
    } else {
        dtr_low_at = test_clock::ms;
        shown = phys_screen;
    }
}
void drain(uint32_t)
{
}
void close(void)
{
}
const line_backend line = {"modem", write, read, poll_fd, carrier, dtr, drain, close};
}  // namespace modem

TEST_F(Exit, HangUpShowsTheBoxAndHoldsDtrLowFiveToSixSeconds)
{
    // A signal recorded before the hang-up, one arriving during it, or none:
    // the wait sleeps its steps all the same and never spins.
    for (int signal_at : {0, 1, 2}) {
        SCOPED_TRACE(signal_at);
        TearDown();
        SetUp();
        test_clock::install();
        put(at("DOOR.SYS"), doorsys5("Caller", 30));
        ASSERT_EQ(run_start(), -1);
        line_attach(&modem::line);
        _file_bps = 2400;
        od_control.baud = 2400;
        modem::carrier_calls = 0;
        modem::raise_in_wait = signal_at == 2;
        modem::dtr_low_at = modem::dtr_high_at = -1;
        if (signal_at == 1)
            raise(SIGTERM);
        phys_setattrib(0x0E);  // the door's last colour
        EXPECT_EQ(run_exit(2, 1), 2);
        int64_t low = modem::dtr_high_at - modem::dtr_low_at;
        EXPECT_GT(low, 5000);
        EXPECT_LE(low, 6100);
        EXPECT_LT(modem::carrier_calls, 100);
        // "Terminating Call" in its box, columns 30 to 49 and rows 10 to 14,
        // bright blue on blue, the text from column 32.
        const screen &s = modem::shown;
        EXPECT_EQ(s.cells[9][29].ch, 0xDA);
        EXPECT_EQ(s.cells[13][48].ch, 0xD9);
        EXPECT_NE(s.cells[9][28].attr, 0x19);
        std::string text;
        for (int c = 31; c < 47; c++) {
            text += (char)s.cells[11][c].ch;
            EXPECT_EQ(s.cells[11][c].attr, 0x19) << c;
        }
        EXPECT_EQ(text, "Terminating Call");
        while (signals_take() != 0) {
        }
    }
}

TEST_F(Exit, ExitBeforeAnySessionStartsOneFirst)
{
    EXPECT_EQ(run_exit(10, 0), 0);  // no drop file: session start's critical error
    EXPECT_FALSE(inited);
}

// Runs body in a child process; returns its wait status.
template <typename F>
static int in_child(F body)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        os_end_process_hook = nullptr;
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST_F(Exit, SignalWritesBackThenEndsTheProcessByItself)
{
    put(at("DOOR.SYS"), doorsys5("Caller", 30));
    int status = in_child([&] {
        if (run_start() != -1)
            _exit(1);
        od_control.user_timelimit = 11;
        session_end_by_signal(SIGTERM);
        _exit(2);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(line_of(slurp(at("DOOR.SYS")), 4), "11");
}

TEST_F(Exit, SignalDuringSessionStartWritesNothing)
{
    put(at("DOOR.SYS"), doorsys5("Caller", 30));
    use_config("MyOwnKeyword 1\n");
    od_control.od_config_function = [](char *, char *) { session_end_by_signal(SIGINT); };
    int status = in_child([&] { run_start(); });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(slurp(at("DOOR.SYS")), doorsys5("Caller", 30));
}

TEST_F(Exit, SignalWhileTheLineOpensEndsWithTheTerminalPutBack)
{
    // The caller's line is a terminal, which session start makes raw. A
    // SIGTERM recorded before the line and the console were set up ends the
    // process by itself once they are: nothing written back, the terminal as
    // it was.
    test_pty pty;
    ASSERT_TRUE(pty.ok());
    int slave = pty.slave;
    termios before;
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_TRUE(before.c_lflag & ICANON);
    put(at("DOOR.SYS"), doorsys5("Caller", 30, "1", "2400"));
    int status = in_child([&] {
        dup2(slave, 0);
        dup2(slave, 1);
        signals_install();
        raise(SIGTERM);
        run_start();
        _exit(2);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    termios after;
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), before.c_lflag & (ICANON | ECHO));
    EXPECT_EQ(slurp(at("DOOR.SYS")), doorsys5("Caller", 30, "1", "2400"));
}

TEST_F(Exit, EndingSignalsThroughThePassWriteBackOnceThenEndByThemselves)
{
    // A real signal, taken by the next supervision pass, with the BBS's
    // SIGHUP for the caller's hang-up just before it: the write-back runs once
    // and the process ends by the ending signal.
    for (int sig : {SIGTERM, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(sig);
        TearDown();
        SetUp();
        put(at("DOOR.SYS"), doorsys5("Caller", 30));
        std::string log = at("hook.log");
        int status = in_child([&] {
            struct rlimit none = {0, 0};
            setrlimit(RLIMIT_CORE, &none);  // SIGQUIT leaves no core file
            if (run_start() != -1)
                _exit(1);
            static std::string hook_log;
            hook_log = log;
            od_control.od_before_exit = [] {
                FILE *f = fopen(hook_log.c_str(), "a");
                fputs("x", f);
                fclose(f);
            };
            od_control.user_timelimit = 11;
            raise(SIGHUP);
            raise(sig);
            od_kernel();
            _exit(2);
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(slurp(log), "x");
        EXPECT_EQ(line_of(slurp(at("DOOR.SYS")), 4), "11");
    }
}

TEST_F(Exit, GuardAtProcessEndKeepsItsExitCodeAndWaitsForAFinishedStart)
{
    // The process ends through exit() with a session open: written back, and
    // the exit code is that of the exit() call.
    put(at("DOOR.SYS"), doorsys5("Caller", 30));
    int status = in_child([&] {
        if (run_start() != -1)
            _exit(1);
        od_control.user_timelimit = 13;
        exit(7);
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_EQ(line_of(slurp(at("DOOR.SYS")), 4), "13");

    // The same end while the configuration is still being read: the guard is
    // registered (an earlier session of the process did it, whose drop file
    // is still named) but does nothing.
    status = in_child([&] {
        put(at("DOOR.SYS"), doorsys5("Caller", 30));
        if (run_start() != -1)
            _exit(1);
        _preexit();
        put(at("DOOR.SYS"), doorsys5("Caller", 30));
        config_reset();
        use_config("MyOwnKeyword 1\n");
        od_control.od_config_function = [](char *, char *) { exit(7); };
        run_start();
        _exit(2);
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_EQ(slurp(at("DOOR.SYS")), doorsys5("Caller", 30));
}
