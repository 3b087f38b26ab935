// Files as the door sees them: DOS names found in either case, DOS text-mode
// reads (CR dropped, Ctrl-Z ends the file), modification times at two-second
// resolution, and write-backs that replace a file whole by rename. The names,
// stamps and reads are platform/os/files.cpp's on every system; the rest is
// the OS folder's (platform/posix/files.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

// Finds the file a DOS-style path names: the exact name first, else the entry
// of its directory whose name matches ignoring case (the newest at DOS
// two-second resolution, on equal stamps the name that sorts first). "\\" and "/"
// both separate; a drive prefix is dropped. Only regular files count. Writes
// the real path into out; returns 1 when found, 0 otherwise (also when the
// result does not fit out_size).
int files_find(const char *path, char *out, size_t out_size);

// Converts a DOS-style path in place to the system's: on a POSIX system the
// drive prefix dropped and "\\" to "/"; on Windows the drive kept.
void files_native_path(char *path);
// Copies text into out when it fits; returns 1, else 0 (out is then empty,
// or untouched when it has no room at all).
int files_put(char *out, size_t out_size, const char *text);

// DOS modification stamp of a file (date and time words, two-second
// resolution, local time); 0 when the file has none.
uint32_t files_dos_stamp(const char *path);
// The DOS date and time words of a time (the date in the high 16 bits, the
// time of day in the low; local time, two-second resolution, held at the ends
// of 1980 to 2107); 0 when it has no local time.
uint32_t files_dos_stamp_of(time_t t);
// 1 when path (native, a link followed) names a regular file, its
// modification time into *mtime; else 0.
int files_regular_mtime(const char *path, time_t *mtime);
// Opens path (native) to read as bytes, not inherited by a program the door
// starts; nullptr when it cannot.
FILE *files_fopen_read(const char *path);

// A file read in DOS text mode.
struct text_file {
    FILE *fp;
    int ended;     // a Ctrl-Z or the end of the file was met
    int saw_crlf;  // a line ended with CR LF (write-backs end lines the same way)
    int saw_lf;    // a line ended with a line feed alone
    int last_cr;   // the last byte read was a carriage return
};

// Opens the file found by files_find for reading; returns 0 or -1.
int text_open(text_file *tf, const char *path);
// Wraps an already open stream (tests, fuzzers).
void text_attach(text_file *tf, FILE *fp);
// Reads len bytes of memory as a text file (the bytes stay the caller's until
// text_close); 0, or -1 when it cannot.
int text_open_memory(text_file *tf, const void *data, size_t len);
// Reads like fgets: at most size - 1 characters, a line feed ends the piece and
// is kept, carriage returns are dropped wherever they stand, Ctrl-Z ends the
// file. Returns buf, or nullptr when nothing was read.
char *text_gets(char *buf, int size, text_file *tf);
void text_close(text_file *tf);

// Replaces path whole with data: written to a temporary file in the same
// directory (unnamed until it is complete where the file system allows, and
// readable by us alone until it takes the old file's mode, or 0666 less the
// umask for a new file), then renamed over it, and the directory synced. The
// old file's owner is kept when we may give it. A symbolic link is followed
// only when it belongs to the door's user or to its directory's owner;
// another's is refused with a line on standard error. On any failure (also
// an old file we may not write) the old file is left untouched. Returns 0 or
// -1.
int files_replace(const char *path, const void *data, size_t len);

// Removes the temporary files that write-backs of path left beside it (and
// beside the file a link of it leads to) when the process that made them no
// longer runs: ".<name>.<pid>.<n>.tmp", the name in any case. Nothing else.
void files_remove_stale(const char *path);
// The process id in name when it is a temporary file of a write-back of base
// (".<base>.<pid>.<n>.tmp", base in any case); 0 when it is not one.
long files_temp_pid(const char *name, const char *base);

// Opens path (native, as given) to read when it is a regular file no other
// process holds an exclusive lock on, holding a shared lock on it until the
// descriptor is closed; never waits (a writer's lock is -1 at once, for the
// caller's retries). Returns the descriptor, close-on-exec, or -1.
int files_open_shared(const char *path);
// Appends data to path (native) in one write on a descriptor opened for it
// alone with O_APPEND, so that writers' lines never mix; made 0640 (less the
// umask) when not there; a FIFO nobody reads does not hold the caller.
// Returns 0, or the errno of the failure (ENOSPC for a short write: the file
// system is full).
int files_append(const char *path, const void *data, size_t len);
// The size of an open stream's file into *size; 0, or -1 when unknown.
int files_stream_size(FILE *fp, int64_t *size);
// Reads at most n bytes of an open descriptor (one read: what came, 0 at its
// end, -1 with errno, EINTR among them, on a failure); closes one.
int64_t files_read(int fd, void *buf, size_t n);
void files_close(int fd);
// 1 when anything by that native name exists (a file, a directory, or what a
// link leads to), else 0.
int files_exists(const char *path);
// 1 when match answers 1 for an entry of the native directory dir (each
// entry's name, "." and ".." too, until one does), else 0, also when dir
// cannot be read.
int files_any_entry(const char *dir, int (*match)(const char *entry, const void *ctx), const void *ctx);
// What a native path names (a link followed): FILES_KIND_NONE when nothing
// (or it cannot be looked at).
enum { FILES_KIND_NONE = -1, FILES_KIND_REGULAR = 0, FILES_KIND_DIR = 1, FILES_KIND_OTHER = 2 };
int files_kind(const char *path);
// Whether path (native) opens as asked, which it is closed again at once; 0 or -1.
enum { FILES_OPEN_READ, FILES_OPEN_APPEND, FILES_OPEN_READ_WRITE };
int files_can_open(const char *path, int how);
// 1 when this process may read path (native), else 0 (errno says why).
int files_readable(const char *path);
// 1 when this process may enter the directory path, else 0 (errno says why).
int files_enterable(const char *path);
// 1 when this process may make an entry in the directory path, else 0
// (errno says why).
int files_can_make_in(const char *path);
// 1 when nothing by that name is there at all (not even a link), else 0.
int files_absent(const char *path);
// 1 when fd is an open descriptor of this process, else 0.
int files_fd_open(int fd);
// Opens path (native) to read, close-on-exec: the descriptor, or -1 with errno.
int files_open_read(const char *path);
// The current directory, native, into out; 0 or -1 (it does not fit).
int files_current_dir(char *out, size_t size);
// Makes path (a native one, as given) the current directory; 0 or -1.
int files_change_dir(const char *path);

// Tests: write-backs use a named temporary file, as on a file system that
// has no unnamed ones.
extern int files_named_temporaries;
