// The one test on Windows of whether standard error is a log rather than the
// caller's line (platform/line/sysop_note.h): a file or a pipe, no console
// and no socket, and not the handle or the file of the line (open, or the
// ones the line would be chosen from). The note itself is
// platform/line/sysop_note.cpp's; the notes' texts are their callers'.
#include "platform/line/sysop_note.h"

#include <winsock2.h>
#include <windows.h>

#include "platform/line/line.h"
#include "session/od_control.h"

// 1 when h is a socket (which GetFileType calls a pipe).
static int note_is_socket(HANDLE h)
{
    int type = 0;
    int len = sizeof type;
    return getsockopt((SOCKET)h, SOL_SOCKET, SO_TYPE, (char *)&type, &len) == 0;
}

// 1 when h is err itself or, for files on disk, the same file.
static int note_same(HANDLE h, HANDLE err)
{
    if (h == nullptr || h == INVALID_HANDLE_VALUE)
        return 0;
    if (h == err)
        return 1;
    BY_HANDLE_FILE_INFORMATION a, b;
    return GetFileType(h) == FILE_TYPE_DISK && GetFileType(err) == FILE_TYPE_DISK &&
        GetFileInformationByHandle(h, &a) && GetFileInformationByHandle(err, &b) &&
        a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
        a.nFileIndexLow == b.nFileIndexLow;
}

int sysop_stderr_is_log(void)
{
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode;
    if (err == nullptr || err == INVALID_HANDLE_VALUE || GetConsoleMode(err, &mode))
        return 0;
    DWORD type = GetFileType(err);
    if ((type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) || note_is_socket(err))
        return 0;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (line_is_open()) {
        int stdio = line_uses_stdio();
        HANDLE hs[3] = {(HANDLE)line_poll_fd(), stdio ? in : nullptr, stdio ? out : nullptr};
        for (HANDLE h : hs)
            if (note_same(h, err))
                return 0;
        return 1;
    }
    // No line yet: whichever of these it becomes, standard error may be it.
    HANDLE hs[4] = {in, out, line_option_socket >= 0 ? (HANDLE)(intptr_t)line_option_socket : nullptr,
                    od_control.od_line_handle > 0 ? (HANDLE)(intptr_t)od_control.od_line_handle : nullptr};
    for (HANDLE h : hs)
        if (note_same(h, err))
            return 0;
    return 1;
}
