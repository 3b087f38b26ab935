// Pseudo-terminals for the unit tests of what runs on a terminal (the line
// over standard input and output, the serial device, the console, the exit
// path): a pair whose master is the far side (the caller's or the sysop's
// terminal) and whose slave is the device the door is given, and standard
// input and output lent to such a device while the test's own reports go on
// to the real standard output.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>

// A pseudo-terminal, closed when it goes. The slave is open (never as the
// controlling terminal); name opens it again.
struct test_pty {
    int master = -1, slave = -1;
    char name[256] = {};

    test_pty()
    {
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            master = slave = -1;
    }
    ~test_pty()
    {
        hang_up();
        if (slave >= 0)
            close(slave);
    }
    test_pty(const test_pty &) = delete;
    test_pty &operator=(const test_pty &) = delete;

    bool ok() const { return master >= 0 && slave >= 0; }
    // Another open file of the slave (flags besides O_NOCTTY), -1 on failure.
    int reopen(int flags) const { return open(name, flags | O_NOCTTY); }
    // The far side goes away: the slave sees a hang-up.
    void hang_up()
    {
        if (master >= 0)
            close(master);
        master = -1;
    }
};

// Descriptors 0 and 1 lent to what the test puts on them (dup2), given back
// when this goes; meanwhile stdout is a copy of the real standard output, so
// the test's reports do not go to the device.
struct test_stdio_lent {
    FILE *real_stdout, *report;
    int saved_in, saved_out;

    test_stdio_lent()
    {
        fflush(stdout);
        real_stdout = stdout;
        report = fdopen(dup(1), "w");
        stdout = report;
        saved_in = dup(0);
        saved_out = dup(1);
    }
    ~test_stdio_lent()
    {
        dup2(saved_in, 0);
        dup2(saved_out, 1);
        close(saved_in);
        close(saved_out);
        fflush(report);
        stdout = real_stdout;
        fclose(report);
    }
    test_stdio_lent(const test_stdio_lent &) = delete;
    test_stdio_lent &operator=(const test_stdio_lent &) = delete;
};
