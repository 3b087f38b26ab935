// Files: DOS names in either case, DOS stamps, text-mode reads, the
// write-back by rename (unnamed or named temporary file, modes, owners,
// symbolic links) and the removal of stale temporaries, on real files in a
// temporary directory.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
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
#include <set>
#include <string>
#include <vector>

#include "platform/os/files.h"
#include "test_file_io.h"
#include "tests/test_dead_pid.h"

namespace
{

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
        chmod(r, 0755);  // the tests that drop root to nobody reach their directories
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
    struct timeval tv[2] = {{t, 0}, {t, 0}};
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
    struct {
        const char *in, *out;
    } cases[] = {
        {"C:\\BBS\\NODE1\\DOOR.SYS", "/BBS/NODE1/DOOR.SYS"},
        {"c:door.sys", "door.sys"},
        {"nodes\\1/DOOR.SYS", "nodes/1/DOOR.SYS"},
        {"1:DOOR.SYS", "1:DOOR.SYS"},
        {"", ""},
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
    struct {
        int upper_sec, lower_sec;
        const char *want;
    } cases[] = {
        {0, 1, "DOOR.SYS"},
        {1, 0, "DOOR.SYS"},
        {0, 2, "door.sys"},
        {2, 0, "DOOR.SYS"},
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
    EXPECT_EQ(out[want.size()], 'Z');  // nothing written past the buffer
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
    put(d + "/T",
        std::string("one\r\ntwo\nthree\r\r\nfour\x1A"
                    "after\n",
                    27));
    text_file tf;
    ASSERT_EQ(text_open(&tf, (d + "/t").c_str()), 0);  // found ignoring case
    char buf[64];
    const char *want[] = {"one\n", "two\n", "three\n", "four"};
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
            struct rlimit rl = {4, 4};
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

namespace
{

// The names in dir, "." and ".." left out.
std::set<std::string> names_in(const std::string &dir)
{
    std::set<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return names;
    while (struct dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.insert(e->d_name);
    closedir(d);
    return names;
}

mode_t mode_of(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : (mode_t)-1;
}

// Each write-back test runs twice: with the unnamed temporary file, and with
// the named one of a file system that has no unnamed files.
struct FilesReplaceBoth : ::testing::TestWithParam<int> {
    void SetUp() override { files_named_temporaries = GetParam(); }
    void TearDown() override { files_named_temporaries = 0; }
};

INSTANTIATE_TEST_SUITE_P(Temporary, FilesReplaceBoth, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return i.param ? "Named" : "Unnamed";
                         });

}  // namespace

TEST_P(FilesReplaceBoth, OldFilesModeOrTheUmasksForANewOne)
{
    const mode_t old_modes[] = {0600, 0640, 0604, 0664, 0666, 0750};
    for (mode_t m : old_modes) {
        std::string d = make_dir();
        put(d + "/DOOR.SYS", "old\n");
        ASSERT_EQ(chmod((d + "/DOOR.SYS").c_str(), m), 0);
        ASSERT_EQ(files_replace((d + "/DOOR.SYS").c_str(), "new\n", 4), 0) << std::oct << m;
        EXPECT_EQ(slurp(d + "/DOOR.SYS"), "new\n");
        EXPECT_EQ(mode_of(d + "/DOOR.SYS"), m) << std::oct << m;
        EXPECT_EQ(names_in(d), std::set<std::string>{"DOOR.SYS"});
    }
    struct {
        mode_t mask, want;
    } fresh[] = {{022, 0644}, {077, 0600}, {002, 0664}, {0, 0666}};
    for (auto &f : fresh) {
        std::string d = make_dir();
        mode_t was = umask(f.mask);
        int rc = files_replace((d + "/CHAIN.TXT").c_str(), "x", 1);
        umask(was);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(mode_of(d + "/CHAIN.TXT"), f.want) << std::oct << f.mask;
        EXPECT_EQ(names_in(d), std::set<std::string>{"CHAIN.TXT"});
    }
}

TEST_P(FilesReplaceBoth, TemporaryFileIsNamedOnlyOnceWholeWhereItCanBe)
{
    // What the directory shows while the file is written: the unnamed file
    // gets its name only after the last write (a kill during the writing
    // leaves nothing); the named one is written under its name.
    std::string d = make_dir();
    put(d + "/DOOR.SYS", "old\n");
    int in = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(in, 0);
    ASSERT_GE(inotify_add_watch(in, d.c_str(),
                                IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO),
              0);
    std::string data(64 * 1024, 'x');
    ASSERT_EQ(files_replace((d + "/DOOR.SYS").c_str(), data.data(), data.size()), 0);

    std::string temp;
    std::vector<uint32_t> on_temp;
    alignas(struct inotify_event) char buf[8192];
    ssize_t n = read(in, buf, sizeof buf);
    close(in);
    ASSERT_GT(n, 0);
    for (char *p = buf; p < buf + n;) {
        auto *e = (struct inotify_event *)p;
        std::string name = e->len ? e->name : "";
        if (name.rfind(".DOOR.SYS.", 0) == 0) {
            temp = name;
            on_temp.push_back(e->mask & (IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM));
        }
        p += sizeof *e + e->len;
    }
    EXPECT_EQ(temp,
              ".DOOR.SYS." + std::to_string(getpid()) + "." +
                  temp.substr(temp.rfind('.', temp.size() - 5) + 1));
    ASSERT_FALSE(on_temp.empty());
    EXPECT_EQ(on_temp.front(), (uint32_t)IN_CREATE);
    EXPECT_EQ(on_temp.back(), (uint32_t)IN_MOVED_FROM);
    bool written_under_name = false;
    for (uint32_t m : on_temp)
        written_under_name |= m == IN_MODIFY;
    EXPECT_EQ(written_under_name, GetParam() == 1);
    EXPECT_EQ(slurp(d + "/DOOR.SYS"), data);
    EXPECT_EQ(names_in(d), std::set<std::string>{"DOOR.SYS"});
}

TEST_P(FilesReplaceBoth, DirectoryWeMayWriteButNotRead)
{
    // Taken without the directory's sync, which needs it open for reading.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as nobody";
    std::string d = make_dir();
    put(d + "/DOOR.SYS", "old\n");
    ASSERT_EQ(chmod((d + "/DOOR.SYS").c_str(), 0666), 0);
    ASSERT_EQ(chmod(d.c_str(), 0733), 0);
    EXPECT_EQ(replace_in_child(d + "/DOOR.SYS", "new\n", false, true), 0);
    chmod(d.c_str(), 0755);
    EXPECT_EQ(slurp(d + "/DOOR.SYS"), "new\n");
    EXPECT_EQ(names_in(d), std::set<std::string>{"DOOR.SYS"});
}

TEST(FilesReplace, SymbolicLinkFollowedOnlyWhenOursOrTheDirectoryOwners)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "links and directories of other users need root";
    const uid_t us = geteuid(), caller = 1000, bbs = 2000;
    struct {
        const char *name;
        uid_t link_owner, dir_owner;
        bool followed;
    } cases[] = {
        {"our link", us, bbs, true},
        {"the directory owner's link", bbs, bbs, true},
        {"another user's link in a third's directory", caller, bbs, false},
        {"another user's link in our directory", caller, us, false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A node directory anyone may write to, and the file a link there
        // points at elsewhere, owned by the caller's user.
        std::string d = make_dir();
        std::string node = d + "/node", target = d + "/target/PASSWD";
        ASSERT_EQ(mkdir(node.c_str(), 0777), 0);
        ASSERT_EQ(chmod(node.c_str(), 0777), 0);
        ASSERT_EQ(chown(node.c_str(), c.dir_owner, c.dir_owner), 0);
        ASSERT_EQ(mkdir((d + "/target").c_str(), 0755), 0);
        put(target, "target\n");
        ASSERT_EQ(chown(target.c_str(), caller, caller), 0);
        ASSERT_EQ(chmod(target.c_str(), 0640), 0);
        ASSERT_EQ(symlink("../target/PASSWD", (node + "/DOOR.SYS").c_str()), 0);
        ASSERT_EQ(lchown((node + "/DOOR.SYS").c_str(), c.link_owner, c.link_owner), 0);

        testing::internal::CaptureStderr();
        int rc = files_replace((node + "/DOOR.SYS").c_str(), "new\n", 4);
        std::string said = testing::internal::GetCapturedStderr();

        struct stat ls, ts;
        ASSERT_EQ(lstat((node + "/DOOR.SYS").c_str(), &ls), 0);
        EXPECT_TRUE(S_ISLNK(ls.st_mode));
        EXPECT_EQ(ls.st_uid, c.link_owner);
        ASSERT_EQ(stat(target.c_str(), &ts), 0);
        EXPECT_EQ(ts.st_uid, caller);  // the file keeps its owner and mode either way
        EXPECT_EQ(ts.st_mode & 07777, 0640u);
        EXPECT_EQ(names_in(node), std::set<std::string>{"DOOR.SYS"});
        EXPECT_EQ(names_in(d + "/target"), std::set<std::string>{"PASSWD"});
        if (c.followed) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(slurp(target), "new\n");
            EXPECT_EQ(said, "");
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(slurp(target), "target\n");
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            EXPECT_NE(said.find(node + "/DOOR.SYS not written back"), std::string::npos) << said;
            EXPECT_NE(said.find("symbolic link"), std::string::npos) << said;
        }
    }
}

TEST(FilesReplace, EveryLinkOnTheWayIsChecked)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "links of other users need root";
    // Our link leads to another user's link in a directory of a third.
    std::string d = make_dir();
    std::string mid = d + "/shared";
    ASSERT_EQ(mkdir(mid.c_str(), 0777), 0);
    ASSERT_EQ(chown(mid.c_str(), 2000, 2000), 0);
    put(d + "/PASSWD", "target\n");
    ASSERT_EQ(symlink((d + "/PASSWD").c_str(), (mid + "/DOOR.SYS").c_str()), 0);
    ASSERT_EQ(lchown((mid + "/DOOR.SYS").c_str(), 1000, 1000), 0);
    ASSERT_EQ(symlink("shared/DOOR.SYS", (d + "/DOOR.SYS").c_str()), 0);

    testing::internal::CaptureStderr();
    EXPECT_EQ(files_replace((d + "/DOOR.SYS").c_str(), "new\n", 4), -1);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(slurp(d + "/PASSWD"), "target\n");
    EXPECT_NE(said.find(mid + "/DOOR.SYS"), std::string::npos) << said;

    // With the middle link ours the chain is followed to its end.
    ASSERT_EQ(lchown((mid + "/DOOR.SYS").c_str(), 0, 0), 0);
    EXPECT_EQ(files_replace((d + "/DOOR.SYS").c_str(), "new\n", 4), 0);
    EXPECT_EQ(slurp(d + "/PASSWD"), "new\n");
    EXPECT_EQ(names_in(mid), std::set<std::string>{"DOOR.SYS"});
}

TEST(FilesRemoveStale, OnlyOurTemporariesOfProcessesThatAreGone)
{
    std::string d = make_dir();
    const std::string gone = std::to_string(test_dead_pid()), running = std::to_string(getpid());
    struct {
        std::string name;
        bool removed;
    } files[] = {
        {".DOOR.SYS." + gone + ".0.tmp", true},
        {".door.sys." + gone + ".12.tmp", true},     // the name in another case
        {".DOOR.SYS." + running + ".0.tmp", false},  // a running process's
        {".DOOR.SYS.1.0.tmp", false},                // pid 1 always runs
        {".CHAIN.TXT." + gone + ".0.tmp", false},    // another file's
        {".DOOR.SYS." + gone + ".tmp", false},       // not the pattern
        {".DOOR.SYS." + gone + ".0.tmp.bak", false},
        {".DOOR.SYS.0.0.tmp", false},
        {".DOOR.SYS.-" + gone + ".0.tmp", false},
        {"DOOR.SYS." + gone + ".0.tmp", false},
        {".DOOR.SYS.x" + gone + ".0.tmp", false},
        {".DOOR.SYS", false},
        {"DOOR.SYS", false},
    };
    for (auto &f : files)
        put(d + "/" + f.name, "x");
    // Not regular files: a directory and a link that look like ours stay.
    ASSERT_EQ(mkdir((d + "/.DOOR.SYS." + gone + ".1.tmp").c_str(), 0755), 0);
    ASSERT_EQ(symlink("DOOR.SYS", (d + "/.DOOR.SYS." + gone + ".2.tmp").c_str()), 0);

    files_remove_stale((d + "/DOOR.SYS").c_str());

    std::set<std::string> want = {".DOOR.SYS." + gone + ".1.tmp", ".DOOR.SYS." + gone + ".2.tmp"};
    for (auto &f : files)
        if (!f.removed)
            want.insert(f.name);
    EXPECT_EQ(names_in(d), want);
    EXPECT_EQ(slurp(d + "/DOOR.SYS"), "x");
    files_remove_stale(nullptr);
    files_remove_stale("");
}

TEST(FilesRemoveStale, BesideTheFileALinkLeadsTo)
{
    std::string d = make_dir();
    const std::string gone = std::to_string(test_dead_pid());
    ASSERT_EQ(mkdir((d + "/bbs").c_str(), 0755), 0);
    put(d + "/bbs/door.sys", "x");
    put(d + "/bbs/.door.sys." + gone + ".0.tmp", "stale");
    put(d + "/bbs/.CHAIN.TXT." + gone + ".0.tmp", "not ours");
    ASSERT_EQ(symlink("bbs/door.sys", (d + "/DOOR.SYS").c_str()), 0);
    put(d + "/.DOOR.SYS." + gone + ".0.tmp", "stale");

    files_remove_stale((d + "/DOOR.SYS").c_str());
    EXPECT_EQ(names_in(d + "/bbs"), (std::set<std::string>{"door.sys", ".CHAIN.TXT." + gone + ".0.tmp"}));
    EXPECT_EQ(names_in(d), (std::set<std::string>{"DOOR.SYS", "bbs"}));
}
