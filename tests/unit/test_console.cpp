// The sysop's console on a pseudo-terminal, on the real clock: the keys read
// from it, and the Escape timer, which the wait wakes for (the console itself
// never blocks), so a lone Escape is the Escape key 50 ms after it came and an
// Escape with the rest of its sequence close behind is the key the two make.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <poll.h>
#include <unistd.h>

#include "platform/console/console.h"
#include "platform/kernel_hook.h"
#include "platform/wait.h"
#include "session/od_control.h"
#include "test_pty.h"

namespace
{

class Console : public ::testing::Test
{
protected:
    test_pty pty;           // the master is the sysop's terminal
    test_stdio_lent stdio;  // the door was started on it

    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        od_kernel_hook = nullptr;
        od_control = od_control_t{};  // a local session
        setenv("TERM", "vt100", 1);
        unsetenv("OSTREL_CONSOLE");
        dup2(pty.slave, 0);
        dup2(pty.slave, 1);
        ASSERT_EQ(console_open(), 1);
        drawn();
    }
    void TearDown() override
    {
        console_close();
        drawn();
    }

    // Reads away what the console drew, so that its writes never block.
    void drawn()
    {
        char buf[4096];
        while (read_ready(pty.master) && read(pty.master, buf, sizeof buf) > 0) {
        }
    }
    static bool read_ready(int fd)
    {
        pollfd p = {fd, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    }

    // Waits (as the door does, in the one wait) until a key word is ready,
    // 2 s at the most; returns it, 0 for none. *waits counts the waits.
    uint16_t key(int *waits = nullptr)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        int n = 0;
        while (!console_key_waiting() && std::chrono::steady_clock::now() < until) {
            wait_for_event(5000);
            drawn();
            n++;
        }
        if (waits)
            *waits = n;
        return console_get_key();
    }
    void type(const std::string &bytes)
    {
        ASSERT_EQ(write(pty.master, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    }
};

double ms_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

TEST_F(Console, KeysAndSequencesInOneWrite)
{
    type("a\x1b[A\x1b"
         "c");
    EXPECT_EQ(key(), 0x1E61);  // a, with its scan code
    EXPECT_EQ(key(), 0x4800);  // Up
    EXPECT_EQ(key(), 0x2E00);  // Alt-C
    EXPECT_EQ(console_due_ms(), 0);
}

TEST_F(Console, ALoneEscapeIsTheEscapeKeyOnceItsTimeIsUp)
{
    auto sent = std::chrono::steady_clock::now();
    type("\x1b");
    int waits = 0;
    EXPECT_EQ(key(&waits), 0x011B);
    double took = ms_since(sent);
    std::printf("a lone Escape was taken after %.1f ms in %d waits\n", took, waits);
    EXPECT_GE(took, 40.0);    // its 50 ms, on a clock of a few ms
    EXPECT_LT(took, 2000.0);  // the wait woke for it: not its 5 s limit
    EXPECT_LT(waits, 20);     // and did not spin meanwhile
    EXPECT_EQ(console_due_ms(), 0);
}

TEST_F(Console, TheRestOfASequenceWithinTheTimeMakesOneKey)
{
    // Alt-C as a terminal might send it, in two writes.
    auto sent = std::chrono::steady_clock::now();
    type("\x1b");
    wait_for_event(5000);  // the terminal is readable
    EXPECT_FALSE(console_key_waiting());
    EXPECT_GT(console_due_ms(), 0);  // held, its timer running
    type("c");
    uint16_t k = key();
    if (ms_since(sent) < 40.0) {  // a machine too loaded to send the rest in time proves nothing
        EXPECT_EQ(k, 0x2E00);
    }
    // Past the time, the rest is a key of its own.
    type("\x1b");
    EXPECT_EQ(key(), 0x011B);
    type("c");
    EXPECT_EQ(key(), 0x2E63);  // c
}

}  // namespace
