// The sysop's shell on Windows (platform/os/shell.h): %COMSPEC% (else
// cmd.exe) started by CreateProcess on the door's console, with the
// console's handles as its standard input, output and error and no other
// handle of the door's inherited (the caller's socket least of all), and
// waited for. Ctrl-C and Ctrl-Break, which reach every program on the
// console, are left to the shell meanwhile; a hang-up of the door's own (a
// closed console window) or another ending event ends it.
#include "platform/os/shell.h"

#include <cstdio>
#include <cstdlib>
#include <windows.h>

#include "platform/os/signals.h"
#include "platform/windows/console_events.h"

const char *shell_program(void)
{
    const char *shell = getenv("COMSPEC");
    return shell && *shell ? shell : "cmd.exe";
}

// Milliseconds a shell is given to end by itself after an event for the
// door, before it is ended.
#define SHELL_END_MS 2000

// An inheritable duplicate of h for the shell; nullptr when it has none.
static HANDLE shell_inheritable(HANDLE h)
{
    HANDLE dup = nullptr;
    if (h == nullptr || h == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &dup, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return dup;
}

// Starts shell with in and out as its standard handles and only them
// inherited; the process's handle, or nullptr.
static HANDLE shell_start(const char *shell, HANDLE in, HANDLE out)
{
    HANDLE hs[2] = {shell_inheritable(in), shell_inheritable(out)};
    HANDLE list[2];
    DWORD count = 0;
    for (HANDLE h : hs)
        if (h)
            list[count++] = h;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    LPPROC_THREAD_ATTRIBUTE_LIST attrs = (LPPROC_THREAD_ATTRIBUTE_LIST)HeapAlloc(GetProcessHeap(), 0, size);
    int listed = attrs && InitializeProcThreadAttributeList(attrs, 1, 0, &size) &&
        (count == 0 ||
         UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list, count * sizeof(HANDLE),
                                   nullptr, nullptr));
    HANDLE process = nullptr;
    if (listed) {
        STARTUPINFOEXA si = {};
        si.StartupInfo.cb = sizeof si;
        si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        si.StartupInfo.hStdInput = hs[0];
        si.StartupInfo.hStdOutput = hs[1];
        si.StartupInfo.hStdError = hs[1];
        si.lpAttributeList = attrs;
        // The command line is written into by CreateProcess: a copy, the
        // program's name quoted; found on the PATH when it names no
        // directory (cmd.exe).
        char cmd[MAX_PATH + 3];
        int n = snprintf(cmd, sizeof cmd, "\"%s\"", shell);
        PROCESS_INFORMATION pi;
        if (n > 0 && (size_t)n < sizeof cmd &&
            CreateProcessA(nullptr, cmd, nullptr, nullptr, count > 0, EXTENDED_STARTUPINFO_PRESENT, nullptr,
                           nullptr, &si.StartupInfo, &pi)) {
            CloseHandle(pi.hThread);
            process = pi.hProcess;
        }
    }
    if (attrs) {
        if (listed)
            DeleteProcThreadAttributeList(attrs);
        HeapFree(GetProcessHeap(), 0, attrs);
    }
    for (HANDLE h : hs)
        if (h)
            CloseHandle(h);
    return process;
}

int shell_run(const char *shell, os_handle in, os_handle out, int flags)
{
    signals_ignore_interrupt(1);
    HANDLE process = shell_start(shell, (HANDLE)in, (HANDLE)out);
    int status = -1;
    if (process) {
        HANDLE ev = (HANDLE)signals_fd();
        int watch = (flags & SHELL_SESSION) && signals_fd() != OS_NO_HANDLE;
        for (;;) {
            // An event for the door ends the shell: the BBS ends the door a
            // few seconds after it, so the write-back cannot wait for the
            // sysop to leave the shell.
            if (watch && signals_pending()) {
                if (WaitForSingleObject(process, SHELL_END_MS) != WAIT_OBJECT_0)
                    TerminateProcess(process, 1);
                WaitForSingleObject(process, INFINITE);
                break;
            }
            HANDLE hs[2] = {process, ev};
            DWORD r = WaitForMultipleObjects(watch ? 2 : 1, hs, FALSE, INFINITE);
            if (r == WAIT_OBJECT_0 || r == WAIT_FAILED)
                break;
        }
        DWORD code = 0;
        if (GetExitCodeProcess(process, &code))
            status = (int)code;
        CloseHandle(process);
    }
    signals_ignore_interrupt(0);
    return status;
}
