// The one wait on Windows (platform/windows/wait.cpp), run under wine: an
// event set from another thread ends it with the events its entry asked
// for, a timeout passes with nothing signalled, and the entries it must pass
// over, share or report as no handle.
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include "platform/windows/os_wait.h"

namespace
{

struct event {
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~event() { CloseHandle(h); }
    os_handle handle() const { return (os_handle)h; }
};

TEST(WindowsWait, AnEventSetFromAThreadEndsTheWait)
{
    event ev;
    ASSERT_NE(ev.h, nullptr);
    ULONGLONG from = GetTickCount64();
    std::thread setter([&] {
        Sleep(100);
        SetEvent(ev.h);
    });
    os_wait_entry e[2] = {{ev.handle(), OS_WAIT_IN, 0}, {OS_NO_HANDLE, OS_WAIT_IN, 0}};
    int r = os_wait_windows(e, 2, -1);
    ULONGLONG took = GetTickCount64() - from;
    setter.join();
    EXPECT_EQ(r, 1);
    EXPECT_EQ(e[0].revents, OS_WAIT_IN);
    EXPECT_EQ(e[1].revents, 0) << "no handle is passed over";
    EXPECT_GE(took, 50u) << "it waited for the event";
}

TEST(WindowsWait, ATimeoutPassesWithNothingSignalled)
{
    event ev, held;
    SetEvent(held.h);
    // The line held back asks for nothing: its signalled handle does not end the wait.
    os_wait_entry e[2] = {{ev.handle(), OS_WAIT_IN, 0}, {held.handle(), 0, 0}};
    ULONGLONG from = GetTickCount64();
    EXPECT_EQ(os_wait_windows(e, 2, 200), 0);
    EXPECT_GE(GetTickCount64() - from, 150u);
    EXPECT_EQ(e[0].revents, 0);
    EXPECT_EQ(e[1].revents, 0);
    EXPECT_EQ(os_wait_windows(e, 0, 0), 0) << "nothing to wait on, no time";
}

TEST(WindowsWait, EveryEntryReadyIsToldAndAHandleTwiceIsWaitedOnOnce)
{
    event a, b, quiet;
    SetEvent(a.h);
    SetEvent(b.h);
    // The line's handle for input and for room at once, as the flush's wait asks.
    os_wait_entry e[4] = {{a.handle(), OS_WAIT_IN, 0},
                          {quiet.handle(), OS_WAIT_IN, 0},
                          {a.handle(), OS_WAIT_OUT, 0},
                          {b.handle(), OS_WAIT_IN, 0}};
    EXPECT_EQ(os_wait_windows(e, 4, 1000), 3);
    EXPECT_EQ(e[0].revents, OS_WAIT_IN);
    EXPECT_EQ(e[1].revents, 0);
    EXPECT_EQ(e[2].revents, OS_WAIT_OUT);
    EXPECT_EQ(e[3].revents, OS_WAIT_IN);
}

TEST(WindowsWait, AHandleThatIsNoneIsReportedAsPollReportsAClosedDescriptor)
{
    event ok;
    HANDLE gone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(gone);
    os_wait_entry e[2] = {{ok.handle(), OS_WAIT_IN, 0}, {(os_handle)gone, OS_WAIT_IN, 0}};
    EXPECT_EQ(os_wait_windows(e, 2, 1000), 1);
    EXPECT_EQ(e[0].revents, 0);
    EXPECT_EQ(e[1].revents, OS_WAIT_INVALID);
}

}  // namespace
