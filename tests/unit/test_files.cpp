// Files: DOS names in either case, DOS stamps, text-mode reads and the
// write-back by rename, on real files in a temporary directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/files.h"
#include "test_file_io.h"

namespace {

// A fresh directory, removed when the test program ends.
std::string make_dir()
{
    static std::string root;
    if (root.empty()) {
        char tmpl[] = "/tmp/ostrel-files-XXXXXX";
        char *r = mkdtemp(tmpl);
        if (!r)
            return "";
        root = r;
        atexit([] { (void)!system(("chmod -R u+rwx " + root + " && rm -rf " + root).c_str()); });
    }
    static int n;
    std::string d = root + "/" + std::to_string(++n);
    EXPECT_EQ(mkdir(d.c_str(), 0755), 0);
    return d;
}

// Sets a file's modification time to a local date and time.
void set_time(const std::string &path, int year, int mon, int day, int h, int m, int s)
{
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = day;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    struct timeval tv[2] = { { t, 0 }, { t, 0 } };
    ASSERT_EQ(utimes(path.c_str(), tv), 0);
}

std::string found(const std::string &path)
{
    char out[512];
    return files_find(path.c_str(), out, sizeof out) ? out : "<none>";
}

}  // namespace

TEST(FilesNativePath, DriveDroppedAndBackslashesTurned)
{
    struct { const char *in, *out; } cases[] = {
        { "C:\\BBS\\NODE1\\DOOR.SYS", "/BBS/NODE1/DOOR.SYS" },
        { "c:door.sys", "door.sys" },
        { "nodes\\1/DOOR.SYS", "nodes/1/DOOR.SYS" },
        { "1:DOOR.SYS", "1:DOOR.SYS" },
        { "", "" },
    };
    for (auto &c : cases) {
        char buf[64];
        strcpy(buf, c.in);
        files_native_path(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

TEST(FilesFind, ExactNameThenAnyCaseNewestWins)
{
    std::string d = make_dir();
    put(d + "/door.sys", "a");
    put(d + "/Door.Sys", "b");
    set_time(d + "/door.sys", 2024, 3, 1, 10, 0, 0);
    set_time(d + "/Door.Sys", 2024, 3, 1, 10, 5, 0);

    EXPECT_EQ(found(d + "/DOOR.SYS"), d + "/Door.Sys");
    EXPECT_EQ(found(d + "/door.sys"), d + "/door.sys");  // the exact name first, though older
    // DOS spelling: backslashes and a drive.
    EXPECT_EQ(found("C:" + d + "\\DOOR.SYS"), d + "/Door.Sys");
    EXPECT_EQ(found(d + "/CHAIN.TXT"), "<none>");
    EXPECT_EQ(found(d + "/missing/DOOR.SYS"), "<none>");
    EXPECT_EQ(found(d + "/"), "<none>");
}

TEST(FilesFind, CaseVariantsComparedAtDosResolution)
{
    // One second apart is the same time to DOS: the name that sorts first is
    // taken, though the other was written a second later; two seconds apart
    // the newer is.
    struct { int upper_sec, lower_sec; const char *want; } cases[] = {
        { 0, 1, "DOOR.SYS" },
        { 1, 0, "DOOR.SYS" },
        { 0, 2, "door.sys" },
        { 2, 0, "DOOR.SYS" },
    };
    for (auto &c : cases) {
        std::string d = make_dir();
        put(d + "/DOOR.SYS", "upper");
        put(d + "/door.sys", "lower");
        set_time(d + "/DOOR.SYS", 2024, 3, 1, 10, 0, c.upper_sec);
        set_time(d + "/door.sys", 2024, 3, 1, 10, 0, c.lower_sec);
        EXPECT_EQ(found(d + "/Door.Sys"), d + "/" + c.want) << c.upper_sec << " " << c.lower_sec;
    }
}

TEST(FilesFind, OnlyRegularFilesCount)
{
    std::string d = make_dir();
    ASSERT_EQ(mkdir((d + "/REGLIST.TXT").c_str(), 0755), 0);
    EXPECT_EQ(found(d + "/REGLIST.TXT"), "<none>");
    put(d + "/reglist.txt", "x");
    EXPECT_EQ(found(d + "/REGLIST.TXT"), d + "/reglist.txt");
}

TEST(FilesFind, ResultThatDoesNotFitIsNotFound)
{
    std::string d = make_dir();
    put(d + "/DOOR.SYS", "x");
    std::string want = d + "/DOOR.SYS";
    char out[256];
    memset(out, 'Z', sizeof out);
    EXPECT_EQ(files_find(want.c_str(), out, want.size()), 0);  // no room for the NUL
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[want.size()], 'Z');                         // nothing written past the buffer
    EXPECT_EQ(files_find(want.c_str(), out, want.size() + 1), 1);
    std::string huge(2000, 'a');
    EXPECT_EQ(files_find(huge.c_str(), out, sizeof out), 0);
}

TEST(FilesDosStamp, LocalTimeAtTwoSeconds)
{
    std::string d = make_dir();
    put(d + "/A", "");
    put(d + "/B", "");
    set_time(d + "/A", 2024, 3, 1, 10, 0, 0);
    set_time(d + "/B", 2024, 3, 1, 10, 0, 1);
    uint32_t a = files_dos_stamp((d + "/A").c_str());
    EXPECT_EQ(a, files_dos_stamp((d + "/B").c_str()));  // one second apart: the same to DOS
    EXPECT_EQ(a >> 16, (uint32_t)((44 << 9) | (3 << 5) | 1));
    EXPECT_EQ(a & 0xFFFF, (uint32_t)(10 << 11));
    set_time(d + "/B", 2024, 3, 1, 10, 0, 2);
    EXPECT_GT(files_dos_stamp((d + "/B").c_str()), a);
    set_time(d + "/B", 1975, 1, 1, 0, 0, 0);  // before DOS dates began: the first one
    EXPECT_EQ(files_dos_stamp((d + "/B").c_str()), (uint32_t)((1 << 5) | 1) << 16);
    EXPECT_EQ(files_dos_stamp((d + "/none").c_str()), 0u);
}

TEST(TextGets, DosTextMode)
{
    std::string d = make_dir();
    put(d + "/T", std::string("one\r\ntwo\nthree\r\r\nfour\x1A" "after\n", 27));
    text_file tf;
    ASSERT_EQ(text_open(&tf, (d + "/t").c_str()), 0);  // found ignoring case
    char buf[64];
    const char *want[] = { "one\n", "two\n", "three\n", "four" };
    for (const char *w : want) {
        ASSERT_NE(text_gets(buf, sizeof buf, &tf), nullptr);
        EXPECT_STREQ(buf, w);
    }
    EXPECT_EQ(text_gets(buf, sizeof buf, &tf), nullptr);  // Ctrl-Z ended the file
    EXPECT_TRUE(tf.ended);
    EXPECT_TRUE(tf.saw_crlf);
    EXPECT_TRUE(tf.saw_lf);
    text_close(&tf);
    EXPECT_EQ(text_open(&tf, (d + "/none").c_str()), -1);
}

TEST(TextGets, LongLineInPiecesAndLineEndKinds)
{
    FILE *fp = tmpfile();
    fputs("abcdefgh\r\nxy\r\n", fp);
    rewind(fp);
    text_file tf;
    text_attach(&tf, fp);
    char buf[5];
    std::string pieces;
    while (text_gets(buf, sizeof buf, &tf))
        pieces += std::string("[") + buf + "]";
    // The CR before the line feed falls between two pieces and is still seen.
    EXPECT_EQ(pieces, "[abcd][efgh][\n][xy\n]");
    EXPECT_TRUE(tf.saw_crlf);
    EXPECT_FALSE(tf.saw_lf);
    text_close(&tf);
    EXPECT_EQ(text_gets(buf, sizeof buf, &tf), nullptr);  // closed: nothing, no crash
}

TEST(FilesReplace, NewContentSameFileModeAndRealName)
{
    std::string d = make_dir();
    put(d + "/door.sys", "old\n");
    ASSERT_EQ(chmod((d + "/door.sys").c_str(), 0640), 0);
    ASSERT_EQ(files_replace((d + "/DOOR.SYS").c_str(), "new\r\n", 5), 0);
    EXPECT_EQ(slurp(d + "/door.sys"), "new\r\n");
    EXPECT_EQ(slurp(d + "/DOOR.SYS"), "<missing>");  // the BBS's own name is kept
    struct stat st;
    ASSERT_EQ(stat((d + "/door.sys").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // A file that did not exist is created.
    ASSERT_EQ(files_replace((d + "/CHAIN.TXT").c_str(), "x", 1), 0);
    EXPECT_EQ(slurp(d + "/CHAIN.TXT"), "x");
    // No temporary file is left behind.
    EXPECT_EQ(system(("test $(ls -A " + d + " | wc -l) -eq 2").c_str()), 0);
}

// Runs files_replace in a child limited by limit (a file-size cap, or a user
// without write rights) and returns its result; the old file must stay whole.
static int replace_in_child(const std::string &path, const std::string &data, bool full, bool as_nobody)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (full) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl = { 4, 4 };
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        if (as_nobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(99);
        _exit(files_replace(path.c_str(), data.data(), data.size()) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FilesReplace, ReadOnlyFileStaysAsItIs)
{
    // Refused for any user, root too, as DOS refuses a read-only file.
    std::string d = make_dir();
    put(d + "/DOOR.SYS", "the BBS's file\n");
    ASSERT_EQ(chmod((d + "/DOOR.SYS").c_str(), 0444), 0);
    EXPECT_EQ(files_replace((d + "/door.sys").c_str(), "new\n", 4), -1);
    EXPECT_EQ(slurp(d + "/DOOR.SYS"), "the BBS's file\n");
    EXPECT_EQ(system(("test $(ls -A " + d + " | wc -l) -eq 1").c_str()), 0);
}

TEST(FilesReplace, FullOrReadOnlyDirectoryLeavesOldFileWhole)
{
    std::string d = make_dir();
    put(d + "/DOOR.SYS", "the BBS's file\n");
    ASSERT_EQ(chmod((d + "/DOOR.SYS").c_str(), 0666), 0);

    EXPECT_EQ(replace_in_child(d + "/DOOR.SYS", std::string(100, 'x'), true, false), 1);
    EXPECT_EQ(slurp(d + "/DOOR.SYS"), "the BBS's file\n");

    ASSERT_EQ(chmod(d.c_str(), 0555), 0);
    EXPECT_EQ(replace_in_child(d + "/DOOR.SYS", "new\n", false, true), 1);
    EXPECT_EQ(slurp(d + "/DOOR.SYS"), "the BBS's file\n");
    chmod(d.c_str(), 0755);
    EXPECT_EQ(system(("test $(ls -A " + d + " | wc -l) -eq 1").c_str()), 0);
}
