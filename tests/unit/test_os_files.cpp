// What each OS folder gives the door of files and locks, under one test for
// both systems (the Linux build, and the Windows build under wine): a
// write-back that replaces a file another program holds open once it lets
// go, and on Windows leaves the old file whole when it never does, a
// read-only one untouched and a dead door's temporary files removed; memory
// read as a text file and the log's append; the shared read lock beside
// other readers and against a writer's lock; the node's lock against another
// door's. Another program's open and lock are
// the system's own calls, here only.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/test_dead_pid.h"
#endif

#include "platform/os/files.h"
#include "platform/os/node_lock.h"
#include "platform/os/shell.h"
#include "platform/os/signals.h"

namespace fs = std::filesystem;

namespace
{

// Another program's open of a file: on Windows without leave to delete or
// rename it (as most programs open), with an exclusive lock when asked.
struct other_open {
#ifdef _WIN32
    HANDLE h = INVALID_HANDLE_VALUE;
#else
    int fd = -1;
#endif
    // Opens path; with lock, locks it exclusively without waiting. Returns
    // whether it got what it asked for.
    bool open(const std::string &path, bool lock)
    {
#ifdef _WIN32
        h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        OVERLAPPED at = {};
        return !lock || LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
#else
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        return fd >= 0 && (!lock || flock(fd, LOCK_EX | LOCK_NB) == 0);
#endif
    }
    void close()
    {
#ifdef _WIN32
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
#else
        if (fd >= 0)
            ::close(fd);
        fd = -1;
#endif
    }
    ~other_open()
    {
        close();
    }
};

class OsFiles : public ::testing::Test
{
protected:
    fs::path dir;
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
            ("ostrel-os-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        ASSERT_TRUE(fs::create_directory(dir));
    }
    void TearDown() override
    {
        node_lock_release();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string at(const char *name) { return (dir / name).string(); }
    static std::string read(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void write(const std::string &path, const std::string &text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }
    // The names in the directory but the one given.
    std::string others(const char *keep)
    {
        std::string left;
        for (const fs::directory_entry &e : fs::directory_iterator(dir))
            if (e.path().filename() != keep)
                left += e.path().filename().string() + " ";
        return left;
    }
};

TEST_F(OsFiles, WriteBackReplacesAFileHeldOpenOnceItIsLetGo)
{
    std::string path = at("DOOR32.SYS");
    write(path, "old\r\n");
    other_open bbs;
    ASSERT_TRUE(bbs.open(path, false));
    std::thread let_go([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        bbs.close();
    });
    const std::string fresh = "2\r\n5\r\nnew line 9\r\n";
    int rc = files_replace(path.c_str(), fresh.data(), fresh.size());
    let_go.join();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(read(path), fresh);
    EXPECT_EQ(others("DOOR32.SYS"), "") << "no temporary file is left";
}

#ifdef _WIN32
// On Linux a rename replaces a file however it is held open; on Windows one
// held open throughout keeps its old bytes, and the new ones go.
TEST_F(OsFiles, WriteBackHeldOpenThroughoutLeavesTheOldFileWhole)
{
    std::string path = at("DOOR32.SYS");
    write(path, "old\r\n");
    other_open bbs;
    ASSERT_TRUE(bbs.open(path, false));
    const std::string fresh = "new\r\n";
    EXPECT_EQ(files_replace(path.c_str(), fresh.data(), fresh.size()), -1);
    bbs.close();
    EXPECT_EQ(read(path), "old\r\n");
    EXPECT_EQ(others("DOOR32.SYS"), "") << "no temporary file is left";
}
#endif

TEST_F(OsFiles, ReadOnlyFileStaysAndADeadDoorsTemporariesGo)
{
    std::string path = at("DORINFO1.DEF");
    write(path, "old\r\n");
#ifdef _WIN32
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    long dead = 999999996;  // no process has it
    long alive = (long)GetCurrentProcessId();
#else
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    long dead = (long)test_dead_pid();
    long alive = (long)getpid();
#endif
    EXPECT_EQ(files_replace(path.c_str(), "new\r\n", 5), -1);
    EXPECT_EQ(read(path), "old\r\n");
    EXPECT_EQ(others("DORINFO1.DEF"), "");
    std::string gone = ".DORINFO1.DEF." + std::to_string(dead) + ".0.tmp";
    std::string kept = ".dorinfo1.def." + std::to_string(alive) + ".3.tmp";
    write(at(gone.c_str()), "x");
    write(at(kept.c_str()), "x");
    write(at(".OTHER.DEF.1.0.tmp"), "x");
    files_remove_stale(path.c_str());
    EXPECT_FALSE(fs::exists(dir / gone));
    EXPECT_TRUE(fs::exists(dir / kept)) << "its door still runs";
    EXPECT_TRUE(fs::exists(dir / ".OTHER.DEF.1.0.tmp")) << "another file's";
#ifdef _WIN32
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
}

TEST_F(OsFiles, MemoryReadAsTextAndLinesAppendedWhole)
{
    const char bytes[] = "line one\r\nline two\x1ahidden";
    text_file tf;
    ASSERT_EQ(text_open_memory(&tf, bytes, sizeof bytes - 1), 0);
    char buf[64];
    ASSERT_NE(text_gets(buf, sizeof buf, &tf), nullptr);
    EXPECT_STREQ(buf, "line one\n");
    ASSERT_NE(text_gets(buf, sizeof buf, &tf), nullptr);
    EXPECT_STREQ(buf, "line two");
    EXPECT_EQ(text_gets(buf, sizeof buf, &tf), nullptr);
    EXPECT_TRUE(tf.saw_crlf);
    text_close(&tf);

    std::string log = at("OSTREL.LOG");
    EXPECT_EQ(files_append(log.c_str(), "first\r\n", 7), 0);
    EXPECT_EQ(files_append(log.c_str(), "second\r\n", 8), 0);
    EXPECT_EQ(read(log), "first\r\nsecond\r\n");
    EXPECT_NE(files_append(at("none/OSTREL.LOG").c_str(), "x", 1), 0) << "no such directory";
    // Found again by its name in any case, with its stamp.
    char found[1024];
    ASSERT_EQ(files_find(at("ostrel.log").c_str(), found, sizeof found), 1);
    EXPECT_NE(files_dos_stamp(found), 0u);
    EXPECT_EQ(files_kind(found), FILES_KIND_REGULAR);
    EXPECT_EQ(files_kind(dir.string().c_str()), FILES_KIND_DIR);
}

TEST_F(OsFiles, SharedReadLockBesideReadersAndNotAgainstAWriter)
{
    std::string path = at("REGLIST.TXT");
    write(path, "a board\r\n");
    int first = files_open_shared(path.c_str());
    int second = files_open_shared(path.c_str());
    EXPECT_GE(first, 0);
    EXPECT_GE(second, 0) << "readers share the file";
    other_open writer;
    EXPECT_FALSE(writer.open(path, true)) << "a writer's lock waits for the readers";
    writer.close();
    if (first >= 0)
        files_close(first);
    if (second >= 0)
        files_close(second);
    char buf[16];
    ASSERT_TRUE(writer.open(path, true)) << "the readers let go when closed";
    EXPECT_EQ(files_open_shared(path.c_str()), -1) << "a writer holds it: at once, for the retries";
    writer.close();
    int again = files_open_shared(path.c_str());
    ASSERT_GE(again, 0);
    EXPECT_EQ(files_read(again, buf, sizeof buf), 9);
    files_close(again);
    EXPECT_EQ(files_open_shared(dir.string().c_str()), -1) << "a directory is no list";
}

TEST_F(OsFiles, NodeLockAgainstAnotherDoor)
{
    std::string d = dir.string();
    char path[1024];
    ASSERT_EQ(node_lock_path(path, sizeof path, d.c_str(), 1), 0);
    other_open door;
    ASSERT_TRUE(door.open(path, true));
    EXPECT_EQ(node_lock_take(d.c_str(), 1), 0) << "another door holds node 1";
    EXPECT_EQ(node_lock_claim(d.c_str(), 3), 2u);
    EXPECT_EQ(node_lock_held(), 2u);
    door.close();
    ASSERT_EQ(node_lock_path(path, sizeof path, d.c_str(), 2), 0);
    EXPECT_FALSE(door.open(path, true)) << "node 2 is this door's";
    door.close();
    node_lock_release();
    EXPECT_TRUE(door.open(path, true)) << "let go";
    door.close();
    EXPECT_EQ(node_lock_claim(d.c_str(), 3), 1u) << "the lowest free node again";
    EXPECT_TRUE(fs::exists(dir / "node1.lock")) << "the lock files stay";
}

// The shell reads the terminal's input and writes its output where it is
// given, and its exit status comes back once it ends (wine's cmd.exe ends
// with 0 whatever "exit" is given, so Windows types a plain one). The
// terminal here is a pipe with the sysop's lines in it and a file for what
// the shell shows. A shell that cannot be run is told apart.
TEST_F(OsFiles, ShellOnTheTerminalGivenAndWaitedFor)
{
    std::string shown = at("shown.txt");
#ifdef _WIN32
    const char typed[] = "echo hello from the shell\r\nexit\r\n";
    const int want = 0, cannot = -1;  // not started at all
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, FALSE};
    HANDLE rd, wr;
    ASSERT_TRUE(CreatePipe(&rd, &wr, &sa, 0));
    DWORD wrote;
    ASSERT_TRUE(WriteFile(wr, typed, sizeof typed - 1, &wrote, nullptr));
    CloseHandle(wr);
    HANDLE out = CreateFileA(shown.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    int status = shell_run(shell_program(), (os_handle)rd, (os_handle)out, 0);
    EXPECT_EQ(shell_run("no-such-shell.exe", (os_handle)rd, (os_handle)out, 0), cannot);
    CloseHandle(rd);
    CloseHandle(out);
#else
    const char typed[] = "echo hello from the shell\nexit 7\n";
    const int want = 7, cannot = 127;  // started, and its exec failed
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(::write(p[1], typed, sizeof typed - 1), (ssize_t)(sizeof typed - 1));
    ::close(p[1]);
    int out = ::open(shown.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    int status = shell_run("/bin/sh", p[0], out, 0);
    EXPECT_EQ(shell_run("/no/such/shell", p[0], out, 0), cannot);
    ::close(p[0]);
    ::close(out);
#endif
    EXPECT_EQ(status, want);
    EXPECT_NE(read(shown).find("hello from the shell"), std::string::npos) << read(shown);
}

#ifdef _WIN32
// Ctrl-C on the door's console: recorded, the event the one wait waits on
// set until it is taken, and one that comes while the door holds its events
// kept aside until they are let go. Needs a console (wine on a terminal).
TEST(OsSignals, CtrlCRecordedWokenOnHeldAndTaken)
{
    signals_install();
    ASSERT_NE(signals_fd(), OS_NO_HANDLE);
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
        GTEST_SKIP() << "no console to send Ctrl-C on";
    HANDLE wake = (HANDLE)signals_fd();
    ASSERT_EQ(WaitForSingleObject(wake, 2000), WAIT_OBJECT_0);
    EXPECT_TRUE(signals_pending());
    int sig = signals_take();
    EXPECT_TRUE(signals_is_ending(sig));
    EXPECT_STREQ(signals_name(sig), "Ctrl-C");
    EXPECT_FALSE(signals_is_hangup(sig));
    EXPECT_EQ(WaitForSingleObject(wake, 0), (DWORD)WAIT_TIMEOUT) << "taken: the wait sleeps again";

    signals_hold_for_wait();
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    Sleep(300);
    EXPECT_FALSE(signals_pending()) << "held aside";
    EXPECT_EQ(WaitForSingleObject(wake, 0), (DWORD)WAIT_TIMEOUT);
    signals_let_go();
    EXPECT_TRUE(signals_pending());
    EXPECT_EQ(signals_take(), sig);
    EXPECT_EQ(signals_take(), 0);
}
#endif

}  // namespace
