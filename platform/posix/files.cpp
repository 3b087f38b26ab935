// Files on a POSIX system (platform/os/files.h; the DOS names, stamps and
// text-mode read over these are platform/os/files.cpp's): DOS paths made
// native, what a path names, a directory's entries, and write-backs that
// replace a file whole by rename, so that a full or read-only directory never
// leaves the BBS a half-written file and a killed door no temporary copy of
// it, with the stale copies of doors killed between the two steps removed at
// the next session start; the shared read lock (flock), the append, and the
// current directory.
#include "platform/os/files.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

int files_named_temporaries;

// Splits path into its directory ("." when it has none) and its base name;
// returns 0, or -1 when the directory does not fit dir.
static int files_split(const char *path, char *dir, size_t dir_size, const char **base)
{
    const char *slash = strrchr(path, '/');
    if (!slash) {
        *base = path;
        return files_put(dir, dir_size, ".") ? 0 : -1;
    }
    *base = slash + 1;
    size_t dlen = slash == path ? 1 : (size_t)(slash - path);
    if (dlen >= dir_size)
        return -1;
    memcpy(dir, path, dlen);
    dir[dlen] = '\0';
    return 0;
}

// Follows path through the symbolic links at its end to the file a write-back
// replaces, and writes that file's real path into out. A link is followed only
// when it belongs to the door's user or to the owner of the directory it is
// in, as the kernel's protected symlinks allow: anyone else's link in a
// directory they may write to could point the write-back at any file.
// Returns 0; -1 when the file cannot be reached; -2 for a refused link, which
// is reported on standard error unless quiet is set.
static int files_writeback_target(const char *path, char *out, size_t out_size, int quiet)
{
    char cur[PATH_MAX];
    if (!files_put(cur, sizeof cur, path))
        return -1;
    for (int hops = 0;; hops++) {
        struct stat ls;
        if (lstat(cur, &ls) != 0)
            return -1;
        if (!S_ISLNK(ls.st_mode))
            break;
        char dir[PATH_MAX];
        const char *base;
        struct stat ds;
        if (hops == 40 || files_split(cur, dir, sizeof dir, &base) != 0 || stat(dir, &ds) != 0)
            return -1;
        if (ls.st_uid != geteuid() && ls.st_uid != ds.st_uid) {
            if (!quiet) {
                if (strcmp(cur, path) == 0)
                    fprintf(stderr,
                            "Ostrel: %s not written back: it is a symbolic link owned by user %ld, "
                            "neither the door's user nor the owner of its directory\n",
                            path, (long)ls.st_uid);
                else
                    fprintf(stderr,
                            "Ostrel: %s not written back: it leads through %s, a symbolic link owned by "
                            "user %ld, neither the door's user nor the owner of its directory\n",
                            path, cur, (long)ls.st_uid);
                fflush(stderr);
            }
            return -2;
        }
        char to[PATH_MAX];
        ssize_t n = readlink(cur, to, sizeof to - 1);
        if (n <= 0 || (size_t)n >= sizeof to - 1)
            return -1;
        to[n] = '\0';
        if (to[0] == '/') {
            strcpy(cur, to);
        } else {
            int m = snprintf(cur, sizeof cur, "%s/%s", dir, to);
            if (m < 0 || (size_t)m >= sizeof cur)
                return -1;
        }
    }
    char resolved[PATH_MAX];
    if (!realpath(cur, resolved))
        return -1;
    return files_put(out, out_size, resolved) ? 0 : -1;
}

// The next temporary name for base: ".<base>.<pid>.<n>.tmp"; returns 0 or -1.
static int files_temp_name(char *tmp, size_t size, const char *base)
{
    static unsigned counter;
    int n = snprintf(tmp, size, ".%s.%ld.%u.tmp", base, (long)getpid(), counter++);
    return n < 0 || (size_t)n >= size ? -1 : 0;
}

// Fills the new file: the old owner when we may give it, the data on disk,
// then the mode it is to have; returns 0 or -1.
static int files_fill(int fd, const void *data, size_t len, const struct stat *old, mode_t mode)
{
    if (old && fchown(fd, old->st_uid, old->st_gid) != 0) {
        // Not ours to give away: the file keeps our owner.
    }
    if (files_write_all(fd, data, len) != 0 || fsync(fd) != 0)
        return -1;
    // Readable by us alone until now; a file left at 0600 could shut the BBS
    // out of it, so a mode that cannot be set fails the write-back.
    return fchmod(fd, mode);
}

// Gives the unnamed file fd the name tmp in dirfd (a new one on a clash);
// returns 0, or -1 with errno set.
static int files_link_temp(int fd, int dirfd, const char *base, char *tmp, size_t size)
{
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    for (int tries = 0; tries < 100; tries++) {
        if (files_temp_name(tmp, size, base) != 0)
            return -1;
        if (linkat(AT_FDCWD, self, dirfd, tmp, AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno == EEXIST)
            continue;
        // No /proc: the descriptor itself, where we may (CAP_DAC_READ_SEARCH).
        if (errno == ENOENT && linkat(fd, "", dirfd, tmp, AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

// Renames tmp over base in dirfd and puts the rename on disk (a power cut must
// not bring the old file back); the temporary name is removed on failure.
static int files_commit(int dirfd, int dir_readable, const char *tmp, const char *base)
{
    if (renameat(dirfd, tmp, dirfd, base) != 0) {
        unlinkat(dirfd, tmp, 0);
        return -1;
    }
    if (dir_readable && fsync(dirfd) != 0 && errno != EINVAL)
        return -1;
    return 0;
}

// Writes the new file unnamed (O_TMPFILE), so that a door killed meanwhile
// leaves nothing behind; it gets a name only for the moment before the
// rename. Returns 0 or -1; 1 when this file system or process cannot make or
// name such a file, and a named temporary file must do.
static int files_write_unnamed(int dirfd, int dir_readable, const char *base, const void *data, size_t len,
                               const struct stat *old, mode_t mode)
{
    int fd = openat(dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? 1 : -1;
    char tmp[FILES_PATH_MAX];
    int rc = -1;
    if (files_fill(fd, data, len, old, mode) == 0) {
        if (files_link_temp(fd, dirfd, base, tmp, sizeof tmp) == 0)
            rc = files_commit(dirfd, dir_readable, tmp, base);
        else if (errno == ENOENT)
            rc = 1;
    }
    if (close(fd) != 0 && rc == 0)
        rc = -1;
    return rc;
}

// Writes the new file under a temporary name made with O_EXCL, then renames
// it; returns 0 or -1.
static int files_write_named(int dirfd, int dir_readable, const char *base, const void *data, size_t len,
                             const struct stat *old, mode_t mode)
{
    char tmp[FILES_PATH_MAX];
    int fd = -1;
    for (int tries = 0; tries < 100 && fd < 0; tries++) {
        if (files_temp_name(tmp, sizeof tmp, base) != 0)
            return -1;
        fd = openat(dirfd, tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return -1;
    }
    if (fd < 0)
        return -1;
    int filled = files_fill(fd, data, len, old, mode);
    // The descriptor is gone after close whatever it returns.
    if (close(fd) != 0 || filled != 0) {
        unlinkat(dirfd, tmp, 0);
        return -1;
    }
    return files_commit(dirfd, dir_readable, tmp, base);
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
        // The file that is there, through the symbolic links we may follow, is
        // what gets replaced.
        if (files_writeback_target(found, target, sizeof target, 0) != 0)
            return -1;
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
    mode_t mode;
    if (had_old) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }

    char dir[FILES_PATH_MAX];
    const char *base;
    if (files_split(target, dir, sizeof dir, &base) != 0 || !base[0])
        return -1;
    // The directory is held open so that the temporary file, the rename and
    // the sync all happen in the one directory whatever is renamed meanwhile.
    // One we may write but not read still takes the file, without the sync.
    int dir_readable = 1;
    int dirfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0 && errno == EACCES) {
        dir_readable = 0;
        dirfd = open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (dirfd < 0)
        return -1;

    const struct stat *keep = had_old ? &old : nullptr;
    int rc =
        files_named_temporaries ? 1 : files_write_unnamed(dirfd, dir_readable, base, data, len, keep, mode);
    if (rc == 1)
        rc = files_write_named(dirfd, dir_readable, base, data, len, keep, mode);
    close(dirfd);
    return rc;
}

// Removes from dir the regular files that are temporary files of base left by
// processes that no longer run.
static void files_remove_stale_in(const char *dir, const char *base)
{
    int dirfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0)
        return;
    DIR *d = fdopendir(dirfd);
    if (!d) {
        close(dirfd);
        return;
    }
    struct dirent *e;
    while ((e = readdir(d)) != nullptr) {
        pid_t pid = (pid_t)files_temp_pid(e->d_name, base);
        struct stat st;
        // A process that runs may be writing it (EPERM: it runs as another user).
        if (pid == 0 || kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        if (fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            unlinkat(dirfd, e->d_name, 0);
    }
    closedir(d);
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
    // A drop file reached through a link is written back beside its target.
    char found[FILES_PATH_MAX];
    char target[FILES_PATH_MAX];
    char tdir[FILES_PATH_MAX];
    const char *tbase;
    if (files_find(path, found, sizeof found) &&
        files_writeback_target(found, target, sizeof target, 1) == 0 &&
        files_split(target, tdir, sizeof tdir, &tbase) == 0 &&
        (strcmp(tdir, dir) != 0 || strcmp(tbase, base) != 0))
        files_remove_stale_in(tdir, tbase);
}

int files_change_dir(const char *path)
{
    return chdir(path) == 0 ? 0 : -1;
}

int files_open_shared(const char *path)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_SH | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int files_append(const char *path, const void *data, size_t len)
{
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0640);
    if (fd < 0)
        return errno;
    ssize_t w = write(fd, data, len);
    int err = w < 0 ? errno : ENOSPC;
    close(fd);
    return w == (ssize_t)len ? 0 : err;
}

int files_current_dir(char *out, size_t size)
{
    return getcwd(out, size) ? 0 : -1;
}

int files_regular_mtime(const char *path, time_t *mtime)
{
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    *mtime = st.st_mtime;
    return 1;
}

FILE *files_fopen_read(const char *path)
{
    return fopen(path, "rbe");
}

int text_open_memory(text_file *tf, const void *data, size_t len)
{
    FILE *fp = fmemopen((void *)data, len, "rb");
    if (fp == nullptr)
        return -1;
    text_attach(tf, fp);
    return 0;
}

int files_stream_size(FILE *fp, int64_t *size)
{
    struct stat st;
    if (fstat(fileno(fp), &st) != 0)
        return -1;
    *size = (int64_t)st.st_size;
    return 0;
}

int64_t files_read(int fd, void *buf, size_t n)
{
    return (int64_t)read(fd, buf, n);
}

void files_close(int fd)
{
    close(fd);
}

int files_exists(const char *path)
{
    return access(path, F_OK) == 0;
}

int files_any_entry(const char *dir, int (*match)(const char *entry, const void *ctx), const void *ctx)
{
    DIR *d = opendir(dir);
    if (!d)
        return 0;
    int found = 0;
    while (!found) {
        struct dirent *de = readdir(d);
        if (!de)
            break;
        found = match(de->d_name, ctx);
    }
    closedir(d);
    return found;
}

int files_kind(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return FILES_KIND_NONE;
    return S_ISREG(st.st_mode) ? FILES_KIND_REGULAR : S_ISDIR(st.st_mode) ? FILES_KIND_DIR : FILES_KIND_OTHER;
}

int files_can_open(const char *path, int how)
{
    int flags = how == FILES_OPEN_APPEND ? O_WRONLY | O_APPEND : how == FILES_OPEN_READ ? O_RDONLY : O_RDWR;
    int fd = open(path, flags | O_CLOEXEC);
    if (fd < 0)
        return -1;
    close(fd);
    return 0;
}

int files_readable(const char *path)
{
    return access(path, R_OK) == 0;
}

int files_enterable(const char *path)
{
    return access(path, X_OK) == 0;
}

int files_can_make_in(const char *path)
{
    return access(path, W_OK | X_OK) == 0;
}

int files_absent(const char *path)
{
    struct stat st;
    return lstat(path, &st) != 0 && errno == ENOENT;
}

int files_open_read(const char *path)
{
    return open(path, O_RDONLY | O_CLOEXEC);
}

int files_fd_open(int fd)
{
    return fcntl(fd, F_GETFD) >= 0;
}
