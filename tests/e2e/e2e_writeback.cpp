// End to end: the drop file's write-back when the BBS ends the door hard.
// SIGTERM starts the write-back and SIGKILL follows at small varied delays, as
// a BBS that gives a door a moment and then kills it does: the node's
// DOOR.SYS is always whole (the BBS's contents or the written-back ones, never
// cut), and no temporary file outlives the next session's start, which also
// removes a stale one of a process that is gone and keeps a running one's.
// A DOOR.SYS that another user planted as a symbolic link is not written
// through.
#include "e2e_fixture.h"
#include "tests/test_dead_pid.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <set>

namespace
{

// A node directory: the board list, a configuration without LocalMode and the
// BBS's DOOR.SYS.
std::string node_dir(const std::string &doorsys)
{
    std::string dir = fixture_dir(fixture_example_list(), "; a caller's session\r\n");
    e2e_write(dir + "/DOOR.SYS", doorsys);
    return dir;
}

// The names in dir that look like a write-back's temporary file: hidden and
// ending in ".tmp".
std::set<std::string> temporaries(const std::string &dir)
{
    std::set<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return names;
    while (struct dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 5 && n[0] == '.' && n.compare(n.size() - 4, 4, ".tmp") == 0)
            names.insert(n);
    }
    closedir(d);
    return names;
}

void sleep_us(long us)
{
    struct timespec ts = {us / 1000000, (us % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

TEST(WriteBack, KilledDuringTheWriteBackLeavesTheFileWholeAndNoTemporary)
{
    const std::string bbs = fixture_data("session/DOOR.SYS");

    // What a write-back that is let finish leaves.
    std::string dir = node_dir(bbs);
    {
        e2e_door d(fixture_remote(dir));
        ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
        d.kill_signal(SIGTERM);
        ASSERT_EQ(d.wait_exit(), 128 + SIGTERM);
    }
    const std::string written = e2e_read(dir + "/DOOR.SYS");
    ASSERT_NE(written, bbs);
    ASSERT_TRUE(temporaries(dir).empty());

    // The BBS ends the door, then kills it 0 to about 2 ms later: the kill
    // falls before, inside and after the write-back.
    const int kills = 24;
    int cut = 0, left = 0, old_kept = 0;
    std::set<std::string> seen;
    for (int i = 0; i < kills; i++) {
        e2e_write(dir + "/DOOR.SYS", bbs);
        e2e_door d(fixture_remote(dir));
        ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
        d.kill_signal(SIGTERM);
        sleep_us((i % 12) * 180L);
        d.kill_signal(SIGKILL);
        int status = d.wait_exit();
        ASSERT_TRUE(status == 128 + SIGKILL || status == 128 + SIGTERM) << status;
        std::string now = e2e_read(dir + "/DOOR.SYS");
        if (now != bbs && now != written)
            cut++;
        old_kept += now == bbs;
        for (const std::string &n : temporaries(dir))
            if (seen.insert(n).second)
                left++;
    }
    printf("%d kills: %d left the BBS's file, %d a temporary file, %d a cut file\n", kills, old_kept, left,
           cut);
    EXPECT_EQ(cut, 0);

    // Stale temporaries planted beside the drop file: gone processes' (of
    // DOOR.SYS and of EXITINFO.BBS, which would be beside it), a running one's
    // (this test's), and names that are not a write-back's.
    const std::string stale = ".DOOR.SYS." + std::to_string(test_dead_pid()) + ".0.tmp";
    const std::string stale_exitinfo = ".EXITINFO.BBS." + std::to_string(test_dead_pid()) + ".3.tmp";
    const std::string live = ".DOOR.SYS." + std::to_string(getpid()) + ".0.tmp";
    const std::string others[] = {".REGLIST.TXT." + std::to_string(test_dead_pid()) + ".0.tmp",
                                  ".DOOR.SYS.x.0.tmp", "DOOR.SYS.1.0.tmp"};
    e2e_write(dir + "/" + stale, bbs);
    e2e_write(dir + "/" + stale_exitinfo, "record");
    e2e_write(dir + "/" + live, bbs);
    for (const std::string &o : others)
        e2e_write(dir + "/" + o, "keep");

    // The next session starts from a whole file and clears what the kills and
    // the dead process left; what it leaves itself is its own written-back file.
    e2e_write(dir + "/DOOR.SYS", bbs);
    {
        e2e_door d(fixture_remote(dir));
        ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
        std::set<std::string> want = {live, others[0], others[1]};
        EXPECT_EQ(temporaries(dir), want);
        EXPECT_EQ(e2e_read(dir + "/DOOR.SYS"), bbs);
        d.send("q");
        EXPECT_EQ(d.wait_exit(), 10);
    }
    EXPECT_EQ(fixture_line_of(e2e_read(dir + "/DOOR.SYS"), 18), "1800");
    EXPECT_EQ(e2e_read(dir + "/" + live), bbs);
    EXPECT_EQ(e2e_read(dir + "/" + others[2]), "keep");
}

TEST(WriteBack, AnotherUsersLinkIsNotWrittenThrough)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a link of another user needs root";
    // The door runs as root; someone who may write the node directory put a
    // DOOR.SYS there that leads to a file of theirs choosing.
    const std::string bbs = fixture_data("session/DOOR.SYS");
    std::string dir = fixture_dir(fixture_example_list(), "; a caller's session\r\n");
    std::string elsewhere = e2e_tempdir() + "/IMPORTANT";
    e2e_write(elsewhere, bbs);
    ASSERT_EQ(symlink(elsewhere.c_str(), (dir + "/DOOR.SYS").c_str()), 0);
    ASSERT_EQ(lchown((dir + "/DOOR.SYS").c_str(), 1000, 1000), 0);

    e2e_door d(fixture_remote(dir));
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    d.send("q");
    EXPECT_EQ(d.wait_exit(), 10);
    EXPECT_NE(d.raw().find(dir + "/DOOR.SYS not written back: it is a symbolic link owned by user 1000"),
              std::string::npos)
        << d.raw();
    EXPECT_EQ(e2e_read(elsewhere), bbs);
    struct stat st;
    ASSERT_EQ(lstat((dir + "/DOOR.SYS").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(temporaries(dir).empty());
}

}  // namespace
