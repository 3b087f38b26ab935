// Files on Windows (platform/os/files.h; the DOS names, stamps and text-mode
// read over these are platform/os/files.cpp's): paths as Windows takes them
// (the drive kept), what a path names, a directory's entries (FindFirstFile),
// write-backs by a temporary file in the same directory that then replaces
// the old one, retried while another program holds the old one open, so the
// BBS never finds a half-written file; the shared read lock (LockFileEx), the
// append, and the current directory. Names are the system's code page's, as
// the C runtime's fopen takes them. Descriptors are the C runtime's, over
// handles the sysop's shell does not inherit.
#include "platform/os/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#define FILES_PATH_MAX 1024

int files_named_temporaries;  // Windows has no unnamed files: always named

void files_native_path(char *path)
{
    if (!path)
        return;
    for (char *p = path; *p; p++)
        if (*p == '/')
            *p = '\\';
}

// The errno for the last Windows error, for the callers that tell why.
static int files_errno(void)
{
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    }
    return EIO;
}

// Opens path with access and the given disposition, every kind of sharing
// allowed, never inherited; a directory too (flags add to it).
static HANDLE files_open_handle(const char *path, DWORD access, DWORD disposition, DWORD flags)
{
    return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

// What path names, a link followed: its information; 0 or -1 (errno set).
static int files_info(const char *path, BY_HANDLE_FILE_INFORMATION *info, DWORD *type)
{
    HANDLE h = files_open_handle(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) {
        errno = files_errno();
        return -1;
    }
    int ok = GetFileInformationByHandle(h, info);
    *type = GetFileType(h);
    CloseHandle(h);
    if (!ok) {
        errno = EIO;
        return -1;
    }
    return 0;
}

// Seconds since 1970 of a Windows file time.
static time_t files_time_of(FILETIME ft)
{
    ULONGLONG t = ((ULONGLONG)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
    return (time_t)((t - 116444736000000000ULL) / 10000000ULL);
}

int files_regular_mtime(const char *path, time_t *mtime)
{
    BY_HANDLE_FILE_INFORMATION info;
    DWORD type;
    if (files_info(path, &info, &type) != 0 || type != FILE_TYPE_DISK ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    *mtime = files_time_of(info.ftLastWriteTime);
    return 1;
}

FILE *files_fopen_read(const char *path)
{
    return fopen(path, "rbN");  // N: not inherited
}

int files_kind(const char *path)
{
    BY_HANDLE_FILE_INFORMATION info;
    DWORD type;
    if (files_info(path, &info, &type) != 0)
        return FILES_KIND_NONE;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return FILES_KIND_DIR;
    return type == FILE_TYPE_DISK ? FILES_KIND_REGULAR : FILES_KIND_OTHER;
}

// A descriptor of the C runtime over h (closed with it), or -1 (h closed).
static int files_fd_of(HANDLE h, int flags)
{
    int fd = _open_osfhandle((intptr_t)h, flags);
    if (fd < 0)
        CloseHandle(h);
    return fd;
}

int text_open_memory(text_file *tf, const void *data, size_t len)
{
    // No stream over memory here: a temporary file of the system's, gone
    // when it is closed.
    char dir[MAX_PATH + 1], name[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof dir, dir);
    if (n == 0 || n > sizeof dir || GetTempFileNameA(dir, "ost", 0, name) == 0)
        return -1;
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DeleteFileA(name);
        return -1;
    }
    const char *p = (const char *)data;
    while (len > 0) {
        DWORD part = len > 1u << 30 ? 1u << 30 : (DWORD)len, wrote = 0;
        if (!WriteFile(h, p, part, &wrote, nullptr) || wrote == 0) {
            CloseHandle(h);
            return -1;
        }
        p += wrote;
        len -= wrote;
    }
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    int fd = files_fd_of(h, _O_RDONLY | _O_BINARY);
    FILE *fp = fd < 0 ? nullptr : _fdopen(fd, "rb");
    if (!fp) {
        if (fd >= 0)
            _close(fd);
        return -1;
    }
    text_attach(tf, fp);
    return 0;
}

int files_stream_size(FILE *fp, int64_t *size)
{
    __int64 n = _filelengthi64(_fileno(fp));
    if (n < 0)
        return -1;
    *size = (int64_t)n;
    return 0;
}

int64_t files_read(int fd, void *buf, size_t n)
{
    return (int64_t)_read(fd, buf, n > 1u << 30 ? 1u << 30 : (unsigned)n);
}

void files_close(int fd)
{
    _close(fd);
}

int files_exists(const char *path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

int files_any_entry(const char *dir, int (*match)(const char *entry, const void *ctx), const void *ctx)
{
    char pattern[FILES_PATH_MAX];
    size_t len = strlen(dir);
    const char *sep = len && (dir[len - 1] == '\\' || dir[len - 1] == '/' || dir[len - 1] == ':') ? "" : "\\";
    int n = snprintf(pattern, sizeof pattern, "%s%s*", dir, sep);
    if (n < 0 || (size_t)n >= sizeof pattern)
        return 0;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern, &fd);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    int found = 0;
    do
        found = match(fd.cFileName, ctx);
    while (!found && FindNextFileA(h, &fd));
    FindClose(h);
    return found;
}

int files_can_open(const char *path, int how)
{
    DWORD access = how == FILES_OPEN_APPEND ? FILE_APPEND_DATA
        : how == FILES_OPEN_READ            ? GENERIC_READ
                                            : GENERIC_READ | GENERIC_WRITE;
    HANDLE h = files_open_handle(path, access, OPEN_EXISTING, 0);
    if (h == INVALID_HANDLE_VALUE) {
        errno = files_errno();
        return -1;
    }
    CloseHandle(h);
    return 0;
}

int files_readable(const char *path)
{
    HANDLE h = files_open_handle(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) {
        errno = files_errno();
        return 0;
    }
    CloseHandle(h);
    return 1;
}

int files_enterable(const char *path)
{
    int kind = files_kind(path);
    if (kind != FILES_KIND_DIR) {
        if (kind != FILES_KIND_NONE)
            errno = ENOTDIR;
        return 0;
    }
    char pattern[FILES_PATH_MAX];
    int n = snprintf(pattern, sizeof pattern, "%s\\*", path);
    if (n < 0 || (size_t)n >= sizeof pattern) {
        errno = ENAMETOOLONG;
        return 0;
    }
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern, &fd);
    if (h == INVALID_HANDLE_VALUE) {
        errno = files_errno();
        return 0;
    }
    FindClose(h);
    return 1;
}

// Whether the door's user may add files in the directory path by its access
// list: the process's token checked against the directory's security
// descriptor, without making anything there. 1, 0, or -1 when it cannot be
// told.
static int files_dir_allows_add(const char *path)
{
    DWORD need = 0;
    SECURITY_INFORMATION what =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    GetFileSecurityA(path, what, nullptr, 0, &need);
    if (need == 0)
        return -1;
    PSECURITY_DESCRIPTOR sd = (PSECURITY_DESCRIPTOR)HeapAlloc(GetProcessHeap(), 0, need);
    HANDLE token = nullptr, imp = nullptr;
    int rc = -1;
    if (sd && GetFileSecurityA(path, what, sd, need, &need) &&
        OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &token) &&
        DuplicateToken(token, SecurityImpersonation, &imp)) {
        GENERIC_MAPPING map = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
        DWORD want = FILE_ADD_FILE | FILE_TRAVERSE;
        MapGenericMask(&want, &map);
        PRIVILEGE_SET privileges;
        DWORD privileges_size = sizeof privileges, granted = 0;
        BOOL allowed = FALSE;
        if (AccessCheck(sd, imp, want, &map, &privileges, &privileges_size, &granted, &allowed))
            rc = allowed ? 1 : 0;
    }
    if (imp)
        CloseHandle(imp);
    if (token)
        CloseHandle(token);
    if (sd)
        HeapFree(GetProcessHeap(), 0, sd);
    return rc;
}

int files_can_make_in(const char *path)
{
    int kind = files_kind(path);
    if (kind != FILES_KIND_DIR) {
        if (kind != FILES_KIND_NONE)
            errno = ENOTDIR;
        return 0;
    }
    // A file system without access lists (FAT) lets anyone add files.
    if (files_dir_allows_add(path) == 0) {
        errno = EACCES;
        return 0;
    }
    return 1;
}

int files_absent(const char *path)
{
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
        return 0;
    DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
}

int files_open_read(const char *path)
{
    HANDLE h = files_open_handle(path, GENERIC_READ, OPEN_EXISTING, 0);
    if (h == INVALID_HANDLE_VALUE) {
        errno = files_errno();
        return -1;
    }
    return files_fd_of(h, _O_RDONLY | _O_BINARY);
}

// DOOR32.SYS names a handle on Windows (the BBS's socket): open when the
// process has such a handle.
int files_fd_open(int fd)
{
    DWORD flags;
    return fd >= 0 && GetHandleInformation((HANDLE)(intptr_t)fd, &flags) ? 1 : 0;
}

int files_current_dir(char *out, size_t size)
{
    DWORD n = GetCurrentDirectoryA((DWORD)size, out);
    return n == 0 || n >= size ? -1 : 0;
}

int files_change_dir(const char *path)
{
    return SetCurrentDirectoryA(path) ? 0 : -1;
}

int files_open_shared(const char *path)
{
    // Readers and writers may open it too; a program that rewrites the file
    // holds it exclusively (no sharing, or an exclusive lock), and then this
    // fails at once, for the caller's retries.
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    OVERLAPPED at = {};
    if (GetFileType(h) != FILE_TYPE_DISK ||
        !LockFileEx(h, LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at)) {
        CloseHandle(h);
        return -1;
    }
    // Closing the descriptor closes the handle, which lets go of the lock.
    return files_fd_of(h, _O_RDONLY | _O_BINARY);
}

int files_append(const char *path, const void *data, size_t len)
{
    HANDLE h = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return files_errno();
    DWORD wrote = 0;
    BOOL ok = WriteFile(h, data, (DWORD)len, &wrote, nullptr);
    int err = ok ? ENOSPC : files_errno();
    CloseHandle(h);
    return ok && wrote == len ? 0 : err;
}

// Splits path into its directory ("." when it has none) and its base name,
// at its last "\\" or "/"; 0, or -1 when the directory does not fit.
static int files_split(const char *path, char *dir, size_t dir_size, const char **base)
{
    const char *slash = strrchr(path, '\\');
    const char *fwd = strrchr(path, '/');
    if (fwd && (!slash || fwd > slash))
        slash = fwd;
    const char *colon = path[0] && path[1] == ':' ? path + 1 : nullptr;
    if (!slash && colon)
        slash = colon;  // "C:NAME": the drive's current directory
    if (!slash) {
        *base = path;
        return snprintf(dir, dir_size, ".") < (int)dir_size ? 0 : -1;
    }
    *base = slash + 1;
    // The root ("\\", "C:\\") keeps its separator.
    size_t dlen = (size_t)(slash - path) + (slash == path || slash == colon || slash - 1 == colon ? 1 : 0);
    if (dlen >= dir_size)
        return -1;
    memcpy(dir, path, dlen);
    dir[dlen] = '\0';
    return 0;
}

// Milliseconds a write-back retries its replace while another program holds
// the old file open (a BBS reading it, a virus scanner), and between tries.
#define FILES_REPLACE_RETRY_MS 3000
#define FILES_REPLACE_STEP_MS 50

// Writes data to a new temporary file beside base in dir, named into tmp;
// 0 or -1 (nothing left behind).
static int files_write_temp(const char *dir, const char *base, const void *data, size_t len, char *tmp,
                            size_t size)
{
    static unsigned counter;
    for (int tries = 0; tries < 100; tries++) {
        int n = snprintf(tmp, size, "%s%s.%s.%lu.%u.tmp", dir,
                         dir[0] && strchr("\\/:", dir[strlen(dir) - 1]) ? "" : "\\", base,
                         (unsigned long)GetCurrentProcessId(), counter++);
        if (n < 0 || (size_t)n >= size)
            return -1;
        HANDLE h = CreateFileA(tmp, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS)
                continue;
            return -1;
        }
        const char *p = (const char *)data;
        size_t left = len;
        int ok = 1;
        while (ok && left > 0) {
            DWORD part = left > 1u << 30 ? 1u << 30 : (DWORD)left, wrote = 0;
            ok = WriteFile(h, p, part, &wrote, nullptr) && wrote > 0;
            p += wrote;
            left -= wrote;
        }
        // On disk before it takes the old one's place: a power cut must not
        // leave an empty file under the BBS's name.
        ok = ok && FlushFileBuffers(h);
        if (!CloseHandle(h))
            ok = 0;
        if (!ok) {
            DeleteFileA(tmp);
            return -1;
        }
        return 0;
    }
    return -1;
}

int files_replace(const char *path, const void *data, size_t len)
{
    char target[FILES_PATH_MAX];
    if (!path || !path[0] || strlen(path) >= sizeof target)
        return -1;
    if (!files_find(path, target, sizeof target)) {
        strcpy(target, path);
        files_native_path(target);
    } else {
        // A file the BBS made read-only stays as it is, as on DOS.
        DWORD attrs = GetFileAttributesA(target);
        if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY))
            return -1;
    }
    char dir[FILES_PATH_MAX];
    const char *base;
    if (files_split(target, dir, sizeof dir, &base) != 0 || !base[0])
        return -1;
    char tmp[FILES_PATH_MAX];
    if (files_write_temp(dir, base, data, len, tmp, sizeof tmp) != 0)
        return -1;
    // The replace fails while another handle is open on the old file without
    // leave to delete it: tried again until it is let go, or the old file
    // stays whole and the new one goes.
    for (DWORD waited = 0;; waited += FILES_REPLACE_STEP_MS) {
        if (MoveFileExA(tmp, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return 0;
        DWORD e = GetLastError();
        if ((e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION && e != ERROR_LOCK_VIOLATION) ||
            waited >= FILES_REPLACE_RETRY_MS)
            break;
        Sleep(FILES_REPLACE_STEP_MS);
    }
    DeleteFileA(tmp);
    return -1;
}

// Removes from dir the temporary files of base whose process no longer runs.
static void files_remove_stale_in(const char *dir, const char *base)
{
    char pattern[FILES_PATH_MAX];
    int n = snprintf(pattern, sizeof pattern, "%s\\.*.tmp", dir);
    if (n < 0 || (size_t)n >= sizeof pattern)
        return;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern, &fd);
    if (h == INVALID_HANDLE_VALUE)
        return;
    do {
        long pid = files_temp_pid(fd.cFileName, base);
        if (pid == 0 || (fd.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            continue;
        // A process that runs may be writing it; one we may not look at may too.
        HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, (DWORD)pid);
        if (p) {
            DWORD r = WaitForSingleObject(p, 0);
            CloseHandle(p);
            if (r != WAIT_OBJECT_0)
                continue;
        } else if (GetLastError() != ERROR_INVALID_PARAMETER) {
            continue;
        }
        char stale[FILES_PATH_MAX];
        n = snprintf(stale, sizeof stale, "%s\\%s", dir, fd.cFileName);
        if (n > 0 && (size_t)n < sizeof stale)
            DeleteFileA(stale);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

void files_remove_stale(const char *path)
{
    char native[FILES_PATH_MAX];
    char dir[FILES_PATH_MAX];
    const char *base;
    if (!path || !path[0] || !files_put(native, sizeof native, path))
        return;
    files_native_path(native);
    if (files_split(native, dir, sizeof dir, &base) != 0 || !base[0])
        return;
    files_remove_stale_in(dir, base);
}
