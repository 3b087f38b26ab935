// What the session start and exit path tests share: a clean session record
// and module state, a fresh current directory, drop-file texts that say which
// file was read (by the caller's name), time stamps, a process end that
// throws so a test can see it, and a test clock.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/os/os.h"
#include "session/config/config.h"
#include "session/od_control.h"
#include "session/session.h"
#include "test_clock_poll.h"
#include "test_file_io.h"

namespace startfix
{

// Thrown by the process-end hook: the exit code the process would end with.
struct ended {
    int code;
};

[[noreturn]] inline void throw_end(int code)
{
    throw ended{code};
}

// Sets a file's modification time to 2024-03-01 at h:m:s local time.
inline void stamp(const std::string &path, int h, int m, int s = 0)
{
    struct tm tm = {};
    tm.tm_year = 124;
    tm.tm_mon = 2;
    tm.tm_mday = 1;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    struct timeval tv[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimes(path.c_str(), tv), 0);
}

// Line i (1-based) of a text, without its line end.
inline std::string line_of(const std::string &text, int i)
{
    size_t pos = 0;
    for (int n = 1; n < i; n++) {
        pos = text.find('\n', pos);
        if (pos == std::string::npos)
            return "<none>";
        pos++;
    }
    size_t end = text.find('\n', pos);
    std::string l = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!l.empty() && l.back() == '\r')
        l.pop_back();
    return l;
}

// Drop files of each format whose caller is called name (first name only),
// local (COM0) unless a speed is given, with minutes left.
inline std::string dorinfo(const std::string &name, int minutes = 30)
{
    return "Test BBS\r\nSam\r\nSysop\r\nCOM0\r\n0 BAUD,N,8,1\r\n0\r\n" + name +
        "\r\n\r\nTown\r\n1\r\n10\r\n" + std::to_string(minutes) + "\r\n";
}

inline std::string chain(const std::string &name, int minutes = 30)
{
    std::string s = "5\r\nalias\r\n" + name +
        "\r\n\r\n21\r\nM\r\n0\r\n01/01/24\r\n80\r\n24\r\n10\r\n0\r\n0\r\n1\r\n0\r\n    " +
        std::to_string(minutes * 60) + ".00\r\n\r\n\r\n\r\nKB\r\n1\r\n\r\nPASS\r\n";
    for (int i = 24; i <= 30; i++)
        s += "\r\n";
    return s;
}

inline std::string sfdoors(const std::string &name, int minutes = 30)
{
    std::string s = "5\r\n" + name + "\r\nPASS\r\n\r\n0\r\n0\r\n" + std::to_string(minutes) + "\r\n";
    for (int i = 8; i <= 32; i++)
        s += i == 10 ? "TRUE\r\n" : "0\r\n";
    return s;
}

// The five-line DOOR.SYS: name, port digit (0: local), speed, minutes, G/M.
inline std::string doorsys5(const std::string &name, int minutes = 30, const std::string &port = "0",
                            const std::string &bps = "0")
{
    return name + "\r\n" + port + "\r\n" + bps + "\r\n" + std::to_string(minutes) + "\r\nG\r\n";
}

inline std::string callinfo(const std::string &name, int minutes = 30)
{
    std::string s;
    for (int i = 1; i <= 31; i++) {
        if (i == 1)
            s += name;
        else if (i == 5)
            s += std::to_string(minutes);
        else if (i == 29)
            s += "COM0";
        else if (i == 31)
            s += "0";
        else if (i == 6)
            s += "COLOR";
        s += "\r\n";
    }
    return s;
}

// The configuration reader's hand-off with session start: option_config
// itself runs once per process, and these tests start many sessions in one.
inline void test_reader(void)
{
    config_run_reader(od_control.od_config_filename);
}

// Puts the session record and the module state of session start, the
// configuration's forced values and the exit path back to their load values,
// and runs each test in a fresh directory with no drop-file environment.
class session_test : public ::testing::Test
{
protected:
    std::string dir;    // the current directory of the test
    std::string start;  // the directory the test program started in

    void SetUp() override
    {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        start = cwd;
        char tmpl[] = "/tmp/ostrel-start-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        for (const char *v : {"TASK", "RA", "QUICK", "PCB", "BBS", "OSTREL_LINE"})
            unsetenv(v);
        memset(&od_control, 0, sizeof od_control);
        inited = 0;
        _is_callback = 0;
        _called_from_config = 0;
        config_reset();
        os_end_process_hook = throw_end;
    }

    void TearDown() override
    {
        // A session still open is ended the ordinary way, writing back.
        if (inited) {
            try {
                od_exit(10, 0);
            } catch (const ended &) {
            }
        }
        os_set_clock(nullptr);
        os_end_process_hook = nullptr;
        EXPECT_EQ(chdir(start.c_str()), 0);
        (void)!system(("chmod -R u+rwx " + dir + " && rm -rf " + dir).c_str());
    }

    std::string at(const std::string &name) const { return dir + "/" + name; }

    // Runs session start; returns -1 when it finished, else the exit code of
    // the process end it asked for (a critical error).
    int run_start()
    {
        try {
            od_init();
        } catch (const ended &e) {
            return e.code;
        }
        return -1;
    }

    // Runs session start with standard error caught; returns the exit code as
    // run_start does and leaves what was written in err.
    int run_start_stderr(std::string *err)
    {
        std::string path = at("stderr.txt");
        int saved = dup(2);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
        int code = run_start();
        fflush(stderr);
        dup2(saved, 2);
        close(saved);
        *err = slurp(path);
        return code;
    }

    // Runs the exit path; returns the exit code it ended with, or -1 when it
    // returned.
    int run_exit(int16_t errorlevel, od_flag hangup)
    {
        try {
            od_exit(errorlevel, hangup);
        } catch (const ended &e) {
            return e.code;
        }
        return -1;
    }

    // Writes a configuration file and has session start read it.
    void use_config(const std::string &text)
    {
        put(at("OSTREL.CFG"), text);
        od_control.od_config_file = test_reader;
        od_control.od_config_filename = "OSTREL.CFG";
    }
};

// A clock that stands still until a test moves it.
struct test_clock {
    static int64_t ms;
    static int64_t mono() { return ms; }
    static time_t wall() { return (time_t)(1709287200 + ms / 1000); }
    static void sleep(int64_t d) { ms += d; }
    static void install()
    {
        static const os_clock c = {mono, wall, sleep, test_clock_poll};
        ms = 1000000;
        os_set_clock(&c);
    }
};
inline int64_t test_clock::ms;

}  // namespace startfix
