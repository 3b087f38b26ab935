// Files as the door sees them on every system: DOS names ("C:\BBS\DOOR.SYS")
// found by their exact name or, failing that, by the entry of their
// directory that matches ignoring case; DOS time stamps; and the DOS
// text-mode read. What each takes of the system (a path made native, what it
// names and when it was written, a directory's entries, opening a stream) is
// the OS folder's (platform/posix/files.cpp), with the write-backs, the
// shared lock and the rest of files.h.
#include "platform/os/files.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/os/os.h"
#include "platform/os/text.h"

#define FILES_PATH_MAX 1024

int files_put(char *out, size_t out_size, const char *text)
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

uint32_t files_dos_stamp_of(time_t t)
{
    struct tm tm;
    if (!os_local_time(t, &tm))
        return 0;
    // DOS dates run from 1980 to 2107; times outside are held at the ends.
    if (tm.tm_year < 80)
        return (uint32_t)((0u << 9) | (1u << 5) | 1u) << 16;
    if (tm.tm_year > 207)
        return ((uint32_t)((127u << 9) | (12u << 5) | 31u) << 16) | ((23u << 11) | (59u << 5) | 29u);
    uint32_t date =
        ((uint32_t)(tm.tm_year - 80) << 9) | ((uint32_t)(tm.tm_mon + 1) << 5) | (uint32_t)tm.tm_mday;
    uint32_t tod = ((uint32_t)tm.tm_hour << 11) | ((uint32_t)tm.tm_min << 5) | (uint32_t)(tm.tm_sec / 2);
    return (date << 16) | tod;
}

// The directory scan of files_find: the base name sought, the directory as
// a candidate's prefix, and the best candidate so far.
struct files_find_scan {
    const char *dir;
    const char *base;
    int in_dir;  // the path named a directory: candidates are dir/name
    char best[FILES_PATH_MAX];
    uint32_t best_stamp;
};

// Weighs one entry of the directory; always 0, so that every entry is seen.
static int files_find_entry(const char *entry, const void *ctx)
{
    files_find_scan *scan = (files_find_scan *)ctx;
    if (text_casecmp(entry, scan->base) != 0)
        return 0;
    char cand[FILES_PATH_MAX];
    int n;
    if (scan->in_dir)
        n = snprintf(cand, sizeof cand, "%s%s%s", scan->dir, strcmp(scan->dir, "/") == 0 ? "" : "/", entry);
    else
        n = snprintf(cand, sizeof cand, "%s", entry);
    time_t mtime;
    if (n < 0 || (size_t)n >= sizeof cand || !files_regular_mtime(cand, &mtime))
        return 0;
    // Newest wins, at DOS resolution as between two drop files; on equal
    // stamps the name that sorts first, so the choice does not depend on the
    // order the directory lists them in.
    uint32_t stamp = files_dos_stamp_of(mtime);
    if (!scan->best[0] || stamp > scan->best_stamp ||
        (stamp == scan->best_stamp && strcmp(cand, scan->best) < 0)) {
        strcpy(scan->best, cand);
        scan->best_stamp = stamp;
    }
    return 0;
}

int files_find(const char *path, char *out, size_t out_size)
{
    char native[FILES_PATH_MAX];
    time_t mtime;

    if (out && out_size)
        out[0] = '\0';
    if (!path || !path[0] || strlen(path) >= sizeof native)
        return 0;
    strcpy(native, path);
    files_native_path(native);
    size_t len = strlen(native);
    if (len == 0 || native[len - 1] == '/' || native[len - 1] == '\\')
        return 0;

    if (files_regular_mtime(native, &mtime))
        return files_put(out, out_size, native);

    // The entry of the directory whose name matches ignoring case. A native
    // path separates by "/" (and on Windows by "\\" too, which no POSIX
    // native path holds after files_native_path).
    files_find_scan scan;
    char dir[FILES_PATH_MAX];
    char *slash = strrchr(native, '/');
    char *back = strrchr(native, '\\');
    if (back && (!slash || back > slash))
        slash = back;
    if (slash) {
        size_t dlen = (size_t)(slash - native);
        memcpy(dir, native, dlen);
        dir[dlen] = '\0';
        if (dlen == 0)
            strcpy(dir, "/");
        scan.base = slash + 1;
    } else {
        strcpy(dir, ".");
        scan.base = native;
    }
    scan.dir = dir;
    scan.in_dir = slash != nullptr;
    scan.best[0] = '\0';
    scan.best_stamp = 0;
    files_any_entry(dir, files_find_entry, &scan);
    if (!scan.best[0])
        return 0;
    return files_put(out, out_size, scan.best);
}

uint32_t files_dos_stamp(const char *path)
{
    char real[FILES_PATH_MAX];
    time_t mtime;
    if (!files_find(path, real, sizeof real) || !files_regular_mtime(real, &mtime))
        return 0;
    return files_dos_stamp_of(mtime);
}

int text_open(text_file *tf, const char *path)
{
    char real[FILES_PATH_MAX];
    memset(tf, 0, sizeof *tf);
    if (!files_find(path, real, sizeof real))
        return -1;
    tf->fp = files_fopen_read(real);
    return tf->fp ? 0 : -1;
}

long files_temp_pid(const char *name, const char *base)
{
    size_t blen = strlen(base);
    if (name[0] != '.' || text_ncasecmp(name + 1, base, blen) != 0 || name[1 + blen] != '.')
        return 0;
    const char *p = name + 2 + blen;
    long pid = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        if (++digits > 9)
            return 0;
        pid = pid * 10 + (*p - '0');
    }
    if (digits == 0 || pid <= 0 || *p++ != '.')
        return 0;
    digits = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        digits++;
    if (digits == 0 || digits > 10 || strcmp(p, ".tmp") != 0)
        return 0;
    return pid;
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
