// A process id that no process has, for the tests of the clean-up of a dead
// process's temporary files, shared by the unit and end-to-end tests.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// A child's pid, once it has ended and been reaped.
inline pid_t test_dead_pid()
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    int status;
    waitpid(pid, &status, 0);
    return pid;
}
