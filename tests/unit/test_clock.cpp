// The replaceable clock: "now" in monotonic whole seconds that reads like
// wall-clock time, the 18.2 Hz tick count, the end of the process, and the
// wait ending when the next supervision event is due.
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <vector>

#include <unistd.h>

#include "platform/kernel_hook.h"
#include "platform/os/os.h"
#include "platform/os/signals.h"
#include "platform/wait.h"
#include "test_clock_poll.h"
#include "test_line_capture.h"

namespace
{

int64_t fake_ms;
time_t fake_wall_s;
int64_t fake_mono(void)
{
    return fake_ms;
}
time_t fake_wall(void)
{
    return fake_wall_s;
}
void fake_sleep(int64_t ms)
{
    fake_ms += ms;
}
const os_clock fake_clock = {fake_mono, fake_wall, fake_sleep, test_clock_poll};

// A supervision pass that does nothing but answer its next deadline.
int64_t next_due;
int64_t answer_next_due(void)
{
    return next_due;
}

class Clock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fake_ms = 123000;
        fake_wall_s = 1700000000;
        os_set_clock(&fake_clock);
    }
    void TearDown() override
    {
        os_set_clock(nullptr);
        os_end_process_hook = nullptr;
        od_kernel_hook = nullptr;
    }
};

TEST_F(Clock, NowIsMonotonicSecondsFromTheWallAtStart)
{
    EXPECT_EQ(os_now(), 1700000000);
    fake_ms += 999;
    EXPECT_EQ(os_now(), 1700000000);
    fake_ms += 1;
    EXPECT_EQ(os_now(), 1700000001);
    // the system clock stepping back an hour (or on a day) changes nothing
    fake_wall_s -= 3600;
    fake_ms += 60000;
    EXPECT_EQ(os_now(), 1700000061);
    fake_wall_s += 86400 * 2;
    EXPECT_EQ(os_now(), 1700000061);
    EXPECT_EQ(os_wall(), fake_wall_s);
    os_sleep_ms(5000);
    EXPECT_EQ(os_now(), 1700000066);
}

TEST_F(Clock, TheMillisecondASecondBegins)
{
    fake_ms = 123456;
    int32_t now = os_now();
    EXPECT_EQ(os_mono_ms_at(now), 123000);
    EXPECT_EQ(os_mono_ms_at(now + 201), 324000);
    fake_ms = 323999;
    EXPECT_EQ(os_now(), now + 200);
    fake_ms = 324000;
    EXPECT_EQ(os_now(), now + 201);
}

TEST_F(Clock, TicksAt18Point2Hertz)
{
    fake_ms = 0;
    EXPECT_EQ(os_ticks(), 0u);
    fake_ms = 10000;
    EXPECT_EQ(os_ticks(), 182u);
    fake_ms = 3600 * 1000;
    EXPECT_EQ(os_ticks(), 65520u);
    fake_ms = 220;
    EXPECT_EQ(os_ticks(), 4u);
}

TEST_F(Clock, RealClockReadsLikeWallTime)
{
    os_set_clock(nullptr);
    EXPECT_TRUE(os_clock_is_real());
    int32_t now = os_now();
    EXPECT_LE(std::abs((long)now - (long)time(nullptr)), 2L);
    uint32_t t0 = os_ticks();
    os_sleep_ms(120);
    EXPECT_GE(os_ticks() - t0, 2u);
}

TEST_F(Clock, SignalCutsASleepShort)
{
    signals_install();
    raise(SIGTERM);
    int64_t start = fake_ms;
    os_sleep_ms(2000);  // the write-back it asks for is not held up
    EXPECT_EQ(fake_ms, start);
    EXPECT_EQ(signals_take(), SIGTERM);
    os_sleep_ms(2000);
    EXPECT_EQ(fake_ms, start + 2000);
}

TEST_F(Clock, ASleepShowsTheCallerWhatWasSentBeforeIt)
{
    capture::reset();
    line_send("Searching ... ", 14);
    EXPECT_EQ(capture::sent, "");
    os_sleep_ms(250);
    EXPECT_EQ(capture::sent, "Searching ... ");
    line_attach(nullptr);
}

// The real clock's poll turns the platform's entries into the system's and
// back: each entry is told what its own handle saw, one without a handle is
// passed over, and a wait with more entries than the few the door's waits
// hold (its stack's) reports the same way.
TEST_F(Clock, TheRealPollTellsEachEntryWhatItsHandleSaw)
{
    int ready[2], quiet[2], gone[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(quiet), 0);
    ASSERT_EQ(pipe(gone), 0);
    ASSERT_EQ(write(ready[1], "x", 1), 1);
    close(gone[1]);  // its reader sees the other end hang up
    int closed = dup(quiet[0]);
    close(closed);  // a descriptor that is not open
    for (int n : {6, 40}) {
        SCOPED_TRACE(n);
        std::vector<os_wait_entry> e((size_t)n);
        for (int i = 0; i < n; i++)
            e[(size_t)i] = {quiet[0], OS_WAIT_IN, (short)0x7f};
        e[1] = {OS_NO_HANDLE, OS_WAIT_IN, 0};
        e[2] = {ready[0], OS_WAIT_IN, 0};
        e[3] = {gone[0], OS_WAIT_IN, 0};
        e[4] = {closed, OS_WAIT_IN, 0};
        EXPECT_EQ(os_real_clock.poll(e.data(), n, 1000), 3);
        EXPECT_EQ(e[2].revents, OS_WAIT_IN);
        EXPECT_TRUE(e[3].revents & OS_WAIT_HANGUP);
        EXPECT_EQ(e[4].revents, OS_WAIT_INVALID);
        EXPECT_EQ(e[0].revents, 0);
        EXPECT_EQ(e[1].revents, 0);
        EXPECT_EQ(e[(size_t)n - 1].revents, 0);
    }
    for (int fd : {ready[0], ready[1], quiet[0], quiet[1], gone[0]})
        close(fd);
}

struct process_end {
    int code;
};

TEST_F(Clock, EndOfProcessGoesThroughTheHook)
{
    os_end_process_hook = [](int code) { throw process_end{code}; };
    try {
        os_end_process(10);
        FAIL() << "returned";
    } catch (const process_end &e) {
        EXPECT_EQ(e.code, 10);
    }
}

TEST(ClockExit, EndOfProcessExitsWithTheCode)
{
    EXPECT_EXIT(os_end_process(3), ::testing::ExitedWithCode(3), "");
}

TEST_F(Clock, WaitEndsWhenTheNextEventIsDue)
{
    // the deadline the pass answers is the one the wait keeps
    od_kernel_hook = answer_next_due;
    next_due = fake_ms + 7000;
    platform_run_kernel();
    wait_for_event(-1);
    EXPECT_EQ(fake_ms, next_due);
    // a shorter limit of the caller's own comes first
    next_due = fake_ms + 7000;
    platform_run_kernel();
    int64_t start = fake_ms;
    wait_for_event(1500);
    EXPECT_EQ(fake_ms, start + 1500);
    // an event already due: no wait at all
    next_due = fake_ms - 10;
    platform_run_kernel();
    start = fake_ms;
    wait_for_event(-1);
    EXPECT_EQ(fake_ms, start);
}

}  // namespace
