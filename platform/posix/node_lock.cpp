// Node locks: one file a node in the console directory, locked with flock.
// The file is left in place at the end: removing it would let a door that
// opened it a moment before lock a file no other door can find, and two
// doors would then hold one node. The descriptor is close-on-exec, so the
// sysop's shell and what it runs never keep a node after the door.
#include "platform/os/node_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

static int held_fd = -1;
static unsigned held_node;

int node_lock_path(char *out, size_t size, const char *dir, unsigned node)
{
    int w = snprintf(out, size, "%s/node%u.lock", dir, node);
    return w < 0 || (size_t)w >= size ? -1 : 0;
}

// Opens and locks node's file in dir without waiting; the descriptor, or -1
// when another door holds it or it cannot be had (a link, not a file).
static int node_lock_try(const char *dir, unsigned node)
{
    char path[4096];
    if (node_lock_path(path, sizeof path, dir, node) != 0)
        return -1;
    int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void node_lock_release(void)
{
    if (held_fd >= 0)
        close(held_fd);  // closing drops the lock
    held_fd = -1;
    held_node = 0;
}

unsigned node_lock_claim(const char *dir, unsigned max)
{
    node_lock_release();
    for (unsigned node = 1; node <= max; node++) {
        int fd = node_lock_try(dir, node);
        if (fd >= 0) {
            held_fd = fd;
            held_node = node;
            return node;
        }
    }
    return 0;
}

int node_lock_take(const char *dir, unsigned node)
{
    if (held_fd >= 0 && held_node == node)
        return 1;
    node_lock_release();
    int fd = node_lock_try(dir, node);
    if (fd < 0)
        return 0;
    held_fd = fd;
    held_node = node;
    return 1;
}

unsigned node_lock_held(void)
{
    return held_node;
}
