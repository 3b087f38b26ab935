// Signals: SIGHUP, SIGTERM, SIGINT and SIGQUIT are only recorded by their
// handler, which also writes a byte to a self-pipe to wake the wait; what
// they mean is decided outside the handler (a hang-up marks the line lost
// here, in signals_take, through the line's signals_hangup_hook; the ending signals are the exit path's). SIGPIPE is
// ignored, so that a write to a caller who is gone fails with EPIPE instead.
// From the program's first instruction until the handlers are in, the four
// are blocked, so that one sent meanwhile is held for them rather than
// killing the door; a door that ends before that (a critical error of session
// start) ends with its own exit code, the held signal dropped with the
// process. A child (the sysop's shell) is started with an empty mask.
#include "platform/os/signals.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

void (*signals_hangup_hook)(void);

static int pipe_rd = -1, pipe_wr = -1;
static volatile sig_atomic_t any_pending;
static volatile sig_atomic_t pending_hup, pending_term, pending_int, pending_quit;
static volatile sig_atomic_t hangup_seen;

static void signals_handler(int sig)
{
    int saved = errno;
    switch (sig) {
    case SIGHUP:
        pending_hup = 1;
        hangup_seen = 1;
        break;
    case SIGTERM:
        pending_term = 1;
        break;
    case SIGINT:
        pending_int = 1;
        break;
    case SIGQUIT:
        pending_quit = 1;
        break;
    }
    any_pending = 1;
    if (pipe_wr >= 0) {
        char b = (char)sig;
        ssize_t r = write(pipe_wr, &b, 1);
        (void)r;
    }
    errno = saved;
}

static const int taken[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};

// The set of the signals the handlers take.
static sigset_t taken_set(void)
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : taken)
        sigaddset(&set, s);
    return set;
}

void signals_hold(void)
{
    sigset_t set = taken_set();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

static sigset_t held_was;  // the mask signals_hold_for_wait found

void signals_hold_for_wait(void)
{
    sigset_t set = taken_set();
    sigprocmask(SIG_BLOCK, &set, &held_was);
}

void signals_let_go(void)
{
    sigprocmask(SIG_SETMASK, &held_was, nullptr);
}

int signals_is_hangup(int sig)
{
    return sig == SIGHUP;
}

int signals_is_ending(int sig)
{
    return sig == SIGTERM || sig == SIGINT || sig == SIGQUIT;
}

const char *signals_name(int sig)
{
    return sig == SIGTERM ? "SIGTERM" : sig == SIGINT ? "SIGINT" : sig == SIGQUIT ? "SIGQUIT" : nullptr;
}

void signals_end_by(int sig)
{
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

void signals_install(void)
{
    if (pipe_rd < 0) {
        int fds[2];
        if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
            pipe_rd = fds[0];
            pipe_wr = fds[1];
        }
        struct sigaction sa = {};
        sa.sa_handler = signals_handler;
        sa.sa_mask = taken_set();
        sa.sa_flags = SA_RESTART;
        for (int s : taken)
            sigaction(s, &sa, nullptr);
        signal(SIGPIPE, SIG_IGN);
    }
    // A signal held since signals_hold reaches its handler here.
    sigset_t set = taken_set();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

os_handle signals_fd(void)
{
    return pipe_rd;
}

int signals_pending(void)
{
    return any_pending != 0;
}

int signals_hangup_seen(void)
{
    return hangup_seen != 0;
}

// Takes one recorded flag; returns 1 when it was set.
static int take_flag(volatile sig_atomic_t *flag)
{
    if (!*flag)
        return 0;
    *flag = 0;
    return 1;
}

int signals_take_ending(void)
{
    if (take_flag(&pending_term))
        return SIGTERM;
    if (take_flag(&pending_int))
        return SIGINT;
    if (take_flag(&pending_quit))
        return SIGQUIT;
    return 0;
}

int signals_take(void)
{
    if (!any_pending)
        return 0;
    any_pending = 0;
    if (pipe_rd >= 0) {
        char drain[64];
        while (read(pipe_rd, drain, sizeof drain) > 0) {
        }
    }
    // The ending signals first: the write-back they ask for is the most
    // urgent; a hang-up found with them is seen by the next pass.
    int sig = 0;
    if (take_flag(&pending_term))
        sig = SIGTERM;
    else if (take_flag(&pending_int))
        sig = SIGINT;
    else if (take_flag(&pending_quit))
        sig = SIGQUIT;
    else if (take_flag(&pending_hup))
        sig = SIGHUP;
    if (pending_term || pending_int || pending_quit || pending_hup) {
        // More are waiting: keep the wait awake for the next pass.
        any_pending = 1;
        if (pipe_wr >= 0) {
            char b = 0;
            ssize_t r = write(pipe_wr, &b, 1);
            (void)r;
        }
    }
    if ((sig == SIGHUP || hangup_seen) && signals_hangup_hook)
        signals_hangup_hook();
    return sig;
}
