// Node locks on Windows (platform/os/node_lock.h): one file a node in the
// console directory, locked by LockFileEx, exclusive and without waiting.
// The file is left in place at the end, as on POSIX, and the handle is not
// inherited, so the sysop's shell never keeps a node after the door; Windows
// lets go of the lock when the door ends however it ends.
#include "platform/os/node_lock.h"

#include <cstdio>
#include <windows.h>

static HANDLE held_handle = INVALID_HANDLE_VALUE;
static unsigned held_node;

int node_lock_path(char *out, size_t size, const char *dir, unsigned node)
{
    int w = snprintf(out, size, "%s\\node%u.lock", dir, node);
    return w < 0 || (size_t)w >= size ? -1 : 0;
}

// Opens and locks node's file in dir; the handle, or INVALID_HANDLE_VALUE
// when another door holds it or it cannot be had (a link, not a file).
static HANDLE node_lock_try(const char *dir, unsigned node)
{
    char path[4096];
    if (node_lock_path(path, sizeof path, dir, node) != 0)
        return INVALID_HANDLE_VALUE;
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return h;
    BY_HANDLE_FILE_INFORMATION info;
    OVERLAPPED at = {};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        !LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

void node_lock_release(void)
{
    if (held_handle != INVALID_HANDLE_VALUE)
        CloseHandle(held_handle);  // closing drops the lock
    held_handle = INVALID_HANDLE_VALUE;
    held_node = 0;
}

unsigned node_lock_claim(const char *dir, unsigned max)
{
    node_lock_release();
    for (unsigned node = 1; node <= max; node++) {
        HANDLE h = node_lock_try(dir, node);
        if (h != INVALID_HANDLE_VALUE) {
            held_handle = h;
            held_node = node;
            return node;
        }
    }
    return 0;
}

int node_lock_take(const char *dir, unsigned node)
{
    if (held_handle != INVALID_HANDLE_VALUE && held_node == node)
        return 1;
    node_lock_release();
    HANDLE h = node_lock_try(dir, node);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    held_handle = h;
    held_node = node;
    return 1;
}

unsigned node_lock_held(void)
{
    return held_node;
}
