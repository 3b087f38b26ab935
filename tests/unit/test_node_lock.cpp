// The node chooser: the lowest node whose lock no other door holds, a lock
// let go when its door dies, and session start's -n auto and Node auto (the
// node chosen, the console socket named by it, a console directory that
// cannot hold the locks or no free node as the critical error).
#include "test_start_fixture.h"

#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <set>
#include <vector>

#include "platform/console/console_server.h"
#include "platform/os/node_lock.h"
#include "session/dropfile/start.h"

using namespace startfix;

namespace
{

// Another door's hold on node n in dir: a lock of its own open of the file
// (flock locks belong to the open, so this one and the chooser's conflict
// as two processes' do). Returns the descriptor to close.
int other_door_holds(const std::string &dir, unsigned n)
{
    std::string path = dir + "/node" + std::to_string(n) + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0) << path;
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << path;
    return fd;
}

class NodeLock : public session_test
{
protected:
    std::string consoles;
    void SetUp() override
    {
        session_test::SetUp();
        consoles = at("consoles");
        ASSERT_EQ(mkdir(consoles.c_str(), 0700), 0);
        option_node = -1;
        console_node_option = 0;
    }
    void TearDown() override
    {
        session_test::TearDown();
        node_lock_release();
        option_node = -1;
        console_node_option = 0;
    }
};

}  // namespace

TEST_F(NodeLock, TheLowestNodeNoOtherDoorHolds)
{
    struct {
        std::set<unsigned> held;
        unsigned max, want;
    } cases[] = {
        {{}, 255, 1},     {{1}, 255, 2},     {{1, 2, 4}, 255, 3},
        {{2, 3}, 255, 1}, {{1, 2, 3}, 3, 0},  // every node held
        {{1, 2}, 3, 3},
    };
    for (auto &c : cases) {
        std::vector<int> fds;
        for (unsigned n : c.held)
            fds.push_back(other_door_holds(consoles, n));
        SCOPED_TRACE("held " + std::to_string(c.held.size()) + ", max " + std::to_string(c.max));
        EXPECT_EQ(node_lock_claim(consoles.c_str(), c.max), c.want);
        EXPECT_EQ(node_lock_held(), c.want);
        if (c.want) {
            // Held now: another door's try fails.
            std::string path = consoles + "/node" + std::to_string(c.want) + ".lock";
            int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
            close(fd);
        }
        node_lock_release();
        for (int fd : fds)
            close(fd);
    }
}

TEST_F(NodeLock, ANodeLetGoOfOrWhoseDoorDiedIsFreeAgain)
{
    // A door that is killed holds nothing: the kernel drops its lock.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char c = node_lock_claim(consoles.c_str(), 255) == 1 ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    EXPECT_EQ(node_lock_claim(consoles.c_str(), 255), 2u) << "node 1 is the child's";
    node_lock_release();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(node_lock_claim(consoles.c_str(), 255), 1u);

    // Let go of, it is the next door's; taken again, it is held once.
    int other = other_door_holds(consoles, 2);
    node_lock_release();
    EXPECT_EQ(node_lock_take(consoles.c_str(), 2), 0) << "another door holds node 2";
    EXPECT_EQ(node_lock_held(), 0u);
    EXPECT_EQ(node_lock_take(consoles.c_str(), 1), 1);
    EXPECT_EQ(node_lock_take(consoles.c_str(), 1), 1);
    close(other);
    EXPECT_EQ(node_lock_take(consoles.c_str(), 2), 1) << "moving to another node lets go of the first";
    EXPECT_EQ(node_lock_claim(consoles.c_str(), 255), 1u);
}

TEST_F(NodeLock, ALinkOrADirectoryInPlaceOfALockIsPassedOver)
{
    ASSERT_EQ(symlink((dir + "/elsewhere").c_str(), (consoles + "/node1.lock").c_str()), 0);
    ASSERT_EQ(mkdir((consoles + "/node2.lock").c_str(), 0700), 0);
    EXPECT_EQ(node_lock_claim(consoles.c_str(), 255), 3u);
    EXPECT_EQ(access((dir + "/elsewhere").c_str(), F_OK), -1) << "the link is not followed";
}

TEST_F(NodeLock, SessionStartTakesTheLowestFreeNodeForAutoAndNamesTheConsoleByIt)
{
    struct {
        const char *what;
        int32_t option;
        const char *config;
        const char *task;
        unsigned want;
    } cases[] = {
        {"-n auto", OPTION_NODE_AUTO, "", nullptr, 2},
        {"-n auto over TASK", OPTION_NODE_AUTO, "", "7", 2},
        {"Node auto", -1, "Node auto\n", nullptr, 2},
        {"TASK over Node auto", -1, "Node auto\n", "7", 7},
        {"-n 5 over Node auto", 5, "Node auto\n", nullptr, 5},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        int other = other_door_holds(consoles, 1);
        option_node = c.option;
        if (c.task)
            setenv("TASK", c.task, 1);
        use_config(std::string("LocalMode\nConsoleDir ") + consoles + "\n" + c.config);
        ASSERT_EQ(run_start(), -1);
        EXPECT_EQ(od_control.od_node, c.want);
        if (c.option == OPTION_NODE_AUTO) {
            EXPECT_EQ(console_node_option, c.want);
        }
        unsigned held = c.want == 2 ? 2 : 0;  // a local session given a node holds none
        EXPECT_EQ(node_lock_held(), held);
        unsetenv("TASK");
        close(other);
    }
}

TEST_F(NodeLock, NoNodeToChooseIsTheCriticalError)
{
    for (bool full : {true, false}) {
        SCOPED_TRACE(full ? "every node held" : "an open directory");
        TearDown();
        SetUp();
        std::vector<int> fds;
        std::string lock_dir = consoles;
        std::string want =
            "Critical Error [Ostrel]: Unable to choose a node: nodes 1 to 255 are all in use.\n\n";
        if (full) {
            for (unsigned n = 1; n <= NODE_AUTO_MAX; n++)
                fds.push_back(other_door_holds(consoles, n));
        } else {
            lock_dir = at("open");
            ASSERT_EQ(mkdir(lock_dir.c_str(), 0700), 0);
            ASSERT_EQ(chmod(lock_dir.c_str(), 0777), 0);
            want = "Critical Error [Ostrel]: Unable to choose a node: the console directory " + lock_dir +
                " is open to other users (it must be mode 0700).\n\n";
        }
        option_node = OPTION_NODE_AUTO;
        use_config("LocalMode\nConsoleDir " + lock_dir + "\n");
        std::string err;
        EXPECT_EQ(run_start_stderr(&err), 0);
        EXPECT_EQ(err, want);
        for (int fd : fds)
            close(fd);
    }
}
