// Files as the door sees them on Linux: DOS names ("C:\BBS\DOOR.SYS") turned
// into native paths and found by their exact name or, failing that, by the
// entry of their directory that matches ignoring case; DOS time stamps; the
// DOS text-mode read; and write-backs that replace a file whole by rename, so
// that a full or read-only directory never leaves the BBS a half-written file.
#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#define FILES_PATH_MAX 1024

void files_native_path(char *path)
{
    if (!path)
        return;
    if (((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':')
        memmove(path, path + 2, strlen(path + 2) + 1);
    for (char *p = path; *p; p++)
        if (*p == '\\')
            *p = '/';
}

// 1 when st names a regular file.
static int files_is_regular(const char *path, struct stat *st)
{
    return stat(path, st) == 0 && S_ISREG(st->st_mode);
}

// Copies text into out when it fits; returns 1, else 0 (out is then empty).
static int files_put(char *out, size_t out_size, const char *text)
{
    size_t n = strlen(text);
    if (!out || out_size == 0)
        return 0;
    if (n >= out_size) {
        out[0] = '\0';
        return 0;
    }
    memcpy(out, text, n + 1);
    return 1;
}

// The DOS date and time words of a modification time (local time, two-second
// resolution): the date in the high 16 bits, the time of day in the low.
static uint32_t files_stamp_of(time_t t)
{
    struct tm tm;
    if (!localtime_r(&t, &tm))
        return 0;
    // DOS dates run from 1980 to 2107; times outside are held at the ends.
    if (tm.tm_year < 80)
        return (uint32_t)((0u << 9) | (1u << 5) | 1u) << 16;
    if (tm.tm_year > 207)
        return ((uint32_t)((127u << 9) | (12u << 5) | 31u) << 16) | ((23u << 11) | (59u << 5) | 29u);
    uint32_t date = ((uint32_t)(tm.tm_year - 80) << 9) | ((uint32_t)(tm.tm_mon + 1) << 5) | (uint32_t)tm.tm_mday;
    uint32_t tod = ((uint32_t)tm.tm_hour << 11) | ((uint32_t)tm.tm_min << 5) | (uint32_t)(tm.tm_sec / 2);
    return (date << 16) | tod;
}

int files_find(const char *path, char *out, size_t out_size)
{
    char native[FILES_PATH_MAX];
    struct stat st;

    if (out && out_size)
        out[0] = '\0';
    if (!path || !path[0] || strlen(path) >= sizeof native)
        return 0;
    strcpy(native, path);
    files_native_path(native);
    size_t len = strlen(native);
    if (len == 0 || native[len - 1] == '/')
        return 0;

    if (files_is_regular(native, &st))
        return files_put(out, out_size, native);

    // The entry of the directory whose name matches ignoring case.
    char dir[FILES_PATH_MAX];
    const char *base;
    char *slash = strrchr(native, '/');
    if (slash) {
        size_t dlen = (size_t)(slash - native);
        memcpy(dir, native, dlen);
        dir[dlen] = '\0';
        if (dlen == 0)
            strcpy(dir, "/");
        base = slash + 1;
    } else {
        strcpy(dir, ".");
        base = native;
    }

    DIR *d = opendir(dir);
    if (!d)
        return 0;
    char best[FILES_PATH_MAX] = "";
    uint32_t best_stamp = 0;
    struct dirent *e;
    while ((e = readdir(d)) != nullptr) {
        if (strcasecmp(e->d_name, base) != 0)
            continue;
        char cand[FILES_PATH_MAX];
        int n;
        if (slash)
            n = snprintf(cand, sizeof cand, "%s%s%s", dir, strcmp(dir, "/") == 0 ? "" : "/", e->d_name);
        else
            n = snprintf(cand, sizeof cand, "%s", e->d_name);
        if (n < 0 || (size_t)n >= sizeof cand)
            continue;
        if (!files_is_regular(cand, &st))
            continue;
        // Newest wins, at DOS resolution as between two drop files; on equal
        // stamps the name that sorts first, so the choice does not depend on
        // the order the directory lists them in.
        uint32_t stamp = files_stamp_of(st.st_mtime);
        if (!best[0] || stamp > best_stamp || (stamp == best_stamp && strcmp(cand, best) < 0)) {
            strcpy(best, cand);
            best_stamp = stamp;
        }
    }
    closedir(d);
    if (!best[0])
        return 0;
    return files_put(out, out_size, best);
}

uint32_t files_dos_stamp(const char *path)
{
    char real[FILES_PATH_MAX];
    struct stat st;
    if (!files_find(path, real, sizeof real) || stat(real, &st) != 0)
        return 0;
    return files_stamp_of(st.st_mtime);
}

int text_open(text_file *tf, const char *path)
{
    char real[FILES_PATH_MAX];
    memset(tf, 0, sizeof *tf);
    if (!files_find(path, real, sizeof real))
        return -1;
    tf->fp = fopen(real, "rb");
    return tf->fp ? 0 : -1;
}

void text_attach(text_file *tf, FILE *fp)
{
    memset(tf, 0, sizeof *tf);
    tf->fp = fp;
}

char *text_gets(char *buf, int size, text_file *tf)
{
    if (!buf || size <= 0 || !tf || !tf->fp || tf->ended)
        return nullptr;
    int n = 0;
    while (n < size - 1) {
        int c = fgetc(tf->fp);
        if (c == EOF || c == 0x1A) {
            tf->ended = 1;
            break;
        }
        if (c == '\r') {
            tf->last_cr = 1;
            continue;
        }
        buf[n++] = (char)c;
        if (c == '\n') {
            if (tf->last_cr)
                tf->saw_crlf = 1;
            else
                tf->saw_lf = 1;
            tf->last_cr = 0;
            break;
        }
        tf->last_cr = 0;
    }
    buf[n] = '\0';
    return n > 0 ? buf : nullptr;
}

void text_close(text_file *tf)
{
    if (tf && tf->fp) {
        fclose(tf->fp);
        tf->fp = nullptr;
    }
}

// Writes all of len bytes; returns 0 or -1.
static int files_write_all(int fd, const void *data, size_t len)
{
    const char *p = (const char *)data;
    while (len > 0) {
        ssize_t w = write(fd, p, len);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        p += w;
        len -= (size_t)w;
    }
    return 0;
}

int files_replace(const char *path, const void *data, size_t len)
{
    char target[FILES_PATH_MAX];
    struct stat old;
    int had_old = 0;

    if (!path || !path[0] || strlen(path) >= sizeof target)
        return -1;
    char found[FILES_PATH_MAX];
    if (files_find(path, found, sizeof found)) {
        // The file that is there, through any symbolic link, is what gets replaced.
        char resolved[PATH_MAX];
        if (!realpath(found, resolved) || strlen(resolved) >= sizeof target)
            return -1;
        strcpy(target, resolved);
        had_old = stat(target, &old) == 0;
        // A file the BBS made read-only stays as it is, as it would on DOS:
        // also for root, whom access() lets write anything, a file without
        // any write permission counts as read-only.
        if (access(target, W_OK) != 0 || (had_old && (old.st_mode & 0222) == 0))
            return -1;
    } else {
        strcpy(target, path);
        files_native_path(target);
    }

    char tmp[FILES_PATH_MAX + 32];
    const char *slash = strrchr(target, '/');
    int dlen = slash ? (int)(slash - target) + 1 : 0;
    static unsigned counter;
    int fd = -1;
    for (int tries = 0; tries < 100 && fd < 0; tries++) {
        int n = snprintf(tmp, sizeof tmp, "%.*s.%s.%ld.%u.tmp", dlen, target, slash ? slash + 1 : target,
                         (long)getpid(), counter++);
        if (n < 0 || (size_t)n >= sizeof tmp)
            return -1;
        fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, had_old ? (old.st_mode & 07777) : 0666);
        if (fd < 0 && errno != EEXIST)
            return -1;
    }
    if (fd < 0)
        return -1;
    if (had_old) {
        // The BBS may share the file between users; keep its owner when we can.
        if (fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Not ours to give away: the file keeps our owner and the mode below.
        }
        if (fchmod(fd, old.st_mode & 07777) != 0) {
            // The mode from open stands (less the umask).
        }
    }
    if (files_write_all(fd, data, len) != 0 || fsync(fd) != 0) {
        close(fd);
        unlink(tmp);
        return -1;
    }
    if (close(fd) != 0 || rename(tmp, target) != 0) {
        unlink(tmp);
        return -1;
    }
    return 0;
}
