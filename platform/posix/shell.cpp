// The sysop's shell on a POSIX system (platform/os/shell.h): forked, its
// signals back to their defaults, the terminal on its standard input, output
// and error and every other descriptor closed, then run by execlp; waited
// for on its process descriptor and the signal pipe, as a job of its own in
// the terminal when the door is the terminal's foreground job.
#include "platform/os/shell.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/os/signals.h"

const char *shell_program(void)
{
    const char *shell = getenv("SHELL");
    return shell && *shell ? shell : "/bin/sh";
}

// Hands the terminal fd to process group pg; SIGTTOU is held off so that a
// background door may take it back.
static void shell_give_terminal(int fd, pid_t pg)
{
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    sigprocmask(SIG_BLOCK, &block, &old);
    tcsetpgrp(fd, pg);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Milliseconds a shell is given to end after it is asked to, before it is killed.
#define SHELL_END_MS 2000

// The status of a process waitpid reported.
static int shell_status(int st)
{
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
}

// Waits for the shell to end; returns its status. A signal the door records
// meanwhile ends the shell (SIGHUP, then SIGKILL after SHELL_END_MS). The
// wait sleeps on the shell's process descriptor and the signal pipe, not in
// steps.
static int shell_wait_ending(pid_t pid, int job)
{
    int pidfd = (int)syscall(SYS_pidfd_open, pid, 0);  // -1 on a kernel without it: steps then
    int ending_ms = -1;                                // since the shell was asked to end; -1 not asked
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) {
            if (pidfd >= 0)
                close(pidfd);
            return shell_status(st);
        }
        if (r < 0 && errno != EINTR) {
            if (pidfd >= 0)
                close(pidfd);
            return -1;
        }
        pid_t target = job ? -pid : pid;
        if (ending_ms < 0 && signals_pending()) {
            kill(target, SIGHUP);
            kill(target, SIGCONT);
            ending_ms = 0;
        } else if (ending_ms >= SHELL_END_MS) {
            kill(target, SIGKILL);
        }
        // Once asked to end, the signal pipe stays readable: steps of 100 ms.
        pollfd fds[2];
        int n = 0;
        if (pidfd >= 0)
            fds[n++] = {pidfd, POLLIN, 0};
        if (ending_ms < 0 && signals_fd() >= 0)
            fds[n++] = {(int)signals_fd(), POLLIN, 0};
        int step = ending_ms >= 0 || pidfd < 0 ? 100 : -1;
        poll(fds, (nfds_t)n, step);
        if (ending_ms >= 0)
            ending_ms += 100;
    }
}

// Closes every descriptor above standard error; a kernel without close_range
// has them closed one by one up to the process's limit.
static void shell_close_others(void)
{
    if (close_range(3, ~0U, 0) == 0)
        return;
    long max = sysconf(_SC_OPEN_MAX);
    if (max < 0 || max > 1 << 20)
        max = 1 << 20;
    for (int fd = 3; fd < max; fd++)
        close(fd);
}

// In the forked process: the signals the door handles back to their
// defaults, none blocked, the terminal as standard input, output and error
// and nothing else, then the shell; 127 when it cannot be run.
[[noreturn]] static void shell_exec(const char *shell, int in, int out)
{
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    int sigs[] = {SIGINT, SIGQUIT, SIGPIPE, SIGHUP, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGWINCH};
    for (int s : sigs)
        sigaction(s, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The terminal is moved above 2 first, since either of its descriptors
    // may stand where the other is to go.
    int i = fcntl(in, F_DUPFD, 3);
    int o = fcntl(out, F_DUPFD, 3);
    if (i < 0 || o < 0 || dup2(i, STDIN_FILENO) < 0 || dup2(o, STDOUT_FILENO) < 0 ||
        dup2(o, STDERR_FILENO) < 0)
        _exit(127);
    shell_close_others();
    execlp(shell, shell, (char *)nullptr);
    _exit(127);
}

int shell_run(const char *shell, os_handle in_handle, os_handle out_handle, int flags)
{
    int in = (int)in_handle, out = (int)out_handle;
    // Job control only when the door is the terminal's foreground job: then
    // the shell gets its own group and the terminal's Ctrl-C goes to it alone.
    int job = (flags & SHELL_SESSION) && in >= 0 && isatty(in) && tcgetpgrp(in) == getpgrp();
    struct sigaction ign, old_int, old_quit;
    memset(&ign, 0, sizeof ign);
    ign.sa_handler = SIG_IGN;
    if (!job) {
        sigaction(SIGINT, &ign, &old_int);
        sigaction(SIGQUIT, &ign, &old_quit);
    }

    int status = -1;
    pid_t pid = fork();
    if (pid == 0) {
        if (job) {
            setpgid(0, 0);
            shell_give_terminal(in, getpid());
        }
        shell_exec(shell, in, out);
    }
    if (pid > 0 && (flags & SHELL_SESSION)) {
        if (job) {
            setpgid(pid, pid);
            shell_give_terminal(in, pid);
        }
        status = shell_wait_ending(pid, job);
        if (job)
            shell_give_terminal(in, getpgrp());
    } else if (pid > 0) {
        int st = 0;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        status = shell_status(st);
    }
    if (!job) {
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGQUIT, &old_quit, nullptr);
    }
    return status;
}
