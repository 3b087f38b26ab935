// The one wait on Windows (os_wait.h), which the real clock's poll is
// (platform/windows/clock.cpp): one WaitForMultipleObjects over the handles
// the entries name. The parts hand it what is signalled exactly while their
// condition holds (console input, a manual-reset event of the signals, the
// event a socket's overlapped read or write signals), so a signalled handle
// reports the events its entry asked for. It blocks in the system until one
// is signalled or the time is up: nothing here looks again and again.
// What the handles mean, and what reads them, is the parts' own.
#include "platform/windows/os_wait.h"

#include <windows.h>

// An entry waits when it names a handle and asks for something: one that
// asks for nothing (the line while it holds a flooding caller back) is passed
// over, as a handle cannot tell a hang-up apart from data here, and its
// signalled data would end every wait at once. A handle that is no handle
// (negative, as OS_NO_HANDLE is, or null) is passed over too, as poll(2)
// passes over a negative descriptor.
static int entry_waits(const os_wait_entry *e)
{
    return e->handle > 0 && (e->events & (OS_WAIT_IN | OS_WAIT_OUT)) != 0;
}

// What entry e saw when its handle is signalled (1) or no handle at all (-1).
static void entry_saw(os_wait_entry *e, int signalled)
{
    if (signalled > 0)
        e->revents = (short)(e->events & (OS_WAIT_IN | OS_WAIT_OUT));
    else if (signalled < 0)
        e->revents = OS_WAIT_INVALID;
}

int os_wait_windows(os_wait_entry *entries, int n, int timeout_ms)
{
    if (n < 0 || (n > 0 && !entries))
        return -1;
    DWORD ms = timeout_ms < 0 ? INFINITE : (DWORD)timeout_ms;
    // Each handle once: the system refuses a list that holds one twice, and
    // the line's handle may be asked for input and for room at the same time.
    // Past the system's limit the rest are not waited on (the door's waits
    // hold a dozen).
    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    DWORD count = 0;
    for (int i = 0; i < n; i++) {
        entries[i].revents = 0;
        if (!entry_waits(&entries[i]))
            continue;
        HANDLE h = (HANDLE)entries[i].handle;
        DWORD j = 0;
        while (j < count && handles[j] != h)
            j++;
        if (j == count && count < MAXIMUM_WAIT_OBJECTS)
            handles[count++] = h;
    }
    if (count == 0) {
        Sleep(ms);
        return 0;
    }

    DWORD r = WaitForMultipleObjects(count, handles, FALSE, ms);
    if (r == WAIT_TIMEOUT)
        return 0;
    // The one the system names, then each other handle asked whether it is
    // signalled too (without waiting), so that every entry ready now is told,
    // as poll(2) tells them all. A wait that failed is a handle that is none:
    // each is asked alone, and those that fail are reported as poll(2)
    // reports a descriptor that is not open.
    int seen[MAXIMUM_WAIT_OBJECTS] = {};
    int any = 0;
    if (r < WAIT_OBJECT_0 + count) {
        seen[r - WAIT_OBJECT_0] = 1;
        any = 1;
    } else if (r >= WAIT_ABANDONED_0 && r < WAIT_ABANDONED_0 + count) {
        seen[r - WAIT_ABANDONED_0] = 1;
        any = 1;
    }
    for (DWORD j = 0; j < count; j++) {
        if (seen[j])
            continue;
        DWORD one = WaitForSingleObject(handles[j], 0);
        if (one == WAIT_OBJECT_0 || one == WAIT_ABANDONED)
            seen[j] = 1;
        else if (one == WAIT_FAILED && r == WAIT_FAILED)
            seen[j] = -1;
        any |= seen[j] != 0;
    }
    if (!any)
        return r == WAIT_FAILED ? -1 : 0;

    int ready = 0;
    for (int i = 0; i < n; i++) {
        if (!entry_waits(&entries[i]))
            continue;
        HANDLE h = (HANDLE)entries[i].handle;
        for (DWORD j = 0; j < count; j++)
            if (handles[j] == h) {
                entry_saw(&entries[i], seen[j]);
                break;
            }
        ready += entries[i].revents != 0;
    }
    return ready;
}
