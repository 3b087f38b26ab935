// Console control events in place of signals (platform/os/signals.h): the
// handler SetConsoleCtrlHandler installs runs on a thread of its own, only
// records the event and sets a manual-reset event, which the one wait waits
// on as signals_fd's handle; what an event means is decided outside the
// handler, as on POSIX. A closed console window, a logoff and a shutdown are
// a hang-up (the numbers below stand for the signals the POSIX side takes:
// 1 as SIGHUP); Ctrl-C is SIGINT and Ctrl-Break SIGBREAK, both asking the
// door to end as SIGINT and SIGTERM do. For a close, a logoff or a shutdown
// Windows ends the process once the handler returns, so the handler waits
// there (Windows gives it some seconds) while the door writes back and ends.
// Holding the events (signals_hold_for_wait) keeps what arrives recorded
// aside, without waking anything, until it is let go.
#include "platform/os/signals.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <windows.h>

#include "platform/windows/console_events.h"

void (*signals_hangup_hook)(void);

// The numbers signals_take answers (the C runtime's SIGINT, SIGTERM and
// SIGBREAK; SIGHUP's number for a hang-up, which Windows's runtime lacks).
enum { SIGNALS_HANGUP = 1 };

static HANDLE wake = nullptr;  // set while a recorded event waits to be taken
static std::atomic<int> any_pending, pending_hup, pending_int, pending_break;
static std::atomic<int> hangup_seen, held, interrupt_ignored;
static std::atomic<int> held_hup, held_int, held_break;  // recorded while held

// Records one arrival, or keeps it aside while held.
static void signals_record(std::atomic<int> &flag, std::atomic<int> &aside)
{
    if (held.load()) {
        aside = 1;
        return;
    }
    flag = 1;
    any_pending = 1;
    if (wake)
        SetEvent(wake);
}

static BOOL WINAPI signals_handler(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
        if (!interrupt_ignored.load())
            signals_record(pending_int, held_int);
        return TRUE;
    case CTRL_BREAK_EVENT:
        if (!interrupt_ignored.load())
            signals_record(pending_break, held_break);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        hangup_seen = 1;
        signals_record(pending_hup, held_hup);
        // Returning would end the process at once: the door ends it itself
        // once its write-back is done (Windows ends it after its timeout).
        Sleep(INFINITE);
        return TRUE;
    }
    return FALSE;
}

static int installed;

// The handler in, so that an event from the first moment is recorded rather
// than ending the door by Windows's default; it is only taken once the door
// asks (signals_take), so a door that ends before that ends with its own
// exit code, as on POSIX.
void signals_hold(void)
{
    if (!wake)
        wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!installed && SetConsoleCtrlHandler(signals_handler, TRUE))
        installed = 1;
}

void signals_install(void)
{
    signals_hold();
}

os_handle signals_fd(void)
{
    return wake ? (os_handle)wake : OS_NO_HANDLE;
}

void signals_hold_for_wait(void)
{
    held = 1;
}

// Moves one kept-aside arrival to the recorded ones.
static void signals_release(std::atomic<int> &aside, std::atomic<int> &flag)
{
    if (aside.exchange(0))
        signals_record(flag, aside);
}

void signals_let_go(void)
{
    held = 0;
    signals_release(held_hup, pending_hup);
    signals_release(held_int, pending_int);
    signals_release(held_break, pending_break);
}

void signals_ignore_interrupt(int on)
{
    interrupt_ignored = on ? 1 : 0;
}

int signals_is_hangup(int sig)
{
    return sig == SIGNALS_HANGUP;
}

int signals_is_ending(int sig)
{
    return sig == SIGINT || sig == SIGBREAK || sig == SIGTERM;
}

const char *signals_name(int sig)
{
    return sig == SIGINT ? "Ctrl-C" : sig == SIGBREAK ? "Ctrl-Break" : sig == SIGTERM ? "SIGTERM" : nullptr;
}

// Windows has no end by a signal that the BBS could read: the exit code says
// it, 128 + the number, as the POSIX side does when a signal does not end it.
void signals_end_by(int sig)
{
    ExitProcess((UINT)(128 + sig));
}

int signals_pending(void)
{
    return any_pending.load() != 0;
}

int signals_hangup_seen(void)
{
    return hangup_seen.load() != 0;
}

int signals_take_ending(void)
{
    if (pending_int.exchange(0))
        return SIGINT;
    if (pending_break.exchange(0))
        return SIGBREAK;
    return 0;
}

int signals_take(void)
{
    if (!any_pending.load())
        return 0;
    any_pending = 0;
    if (wake)
        ResetEvent(wake);
    // The ending events first: the write-back they ask for is the most
    // urgent; a hang-up found with them is seen by the next pass.
    int sig = 0;
    if (pending_int.exchange(0))
        sig = SIGINT;
    else if (pending_break.exchange(0))
        sig = SIGBREAK;
    else if (pending_hup.exchange(0))
        sig = SIGNALS_HANGUP;
    if (pending_int.load() || pending_break.load() || pending_hup.load()) {
        // More are waiting: keep the wait awake for the next pass.
        any_pending = 1;
        if (wake)
            SetEvent(wake);
    }
    if ((sig == SIGNALS_HANGUP || hangup_seen.load()) && signals_hangup_hook)
        signals_hangup_hook();
    return sig;
}
