// The node's console socket on Windows (platform/console/console_socket.h):
// not to be had yet (its counterpart would be a named pipe with an
// owner-only security descriptor). console_socket_unavailable says so, the
// door listens for no console and says nothing of it, and `ostrel --console`
// tells the sysop; the rest answers that there is nothing, and is not asked
// in a session.
#include "platform/console/console_socket.h"

#include <cerrno>
#include <cstdio>

const char *console_socket_unavailable(void)
{
    return "the sysop's console of a running node is not available on Windows yet";
}

console_user console_socket_user(void)
{
    return 0;
}

int console_user_name(console_user uid, char *out, size_t size)
{
    snprintf(out, size, "%s", "");
    return 0;
}

int console_path_look(const char *dir, int create, console_path_seen *seen)
{
    return ENOSYS;
}

int console_dir_names(const char *dir, void (*each)(const char *name, void *ctx), void *ctx)
{
    return ENOSYS;
}

console_listen_result console_socket_listen(const char *path, os_handle *fd, int *err)
{
    *err = ENOSYS;
    return CONSOLE_LISTEN_NO_SOCKET;
}

void console_socket_unlisten(os_handle fd, const char *path)
{
}

os_handle console_socket_accept(os_handle listener, int *broken)
{
    *broken = 1;
    return -1;
}

int console_socket_peer(os_handle fd, console_user *uid, uint32_t *pid)
{
    return -1;
}

int64_t console_socket_unread(os_handle fd)
{
    return 0;
}

int console_socket_connect(const char *path, os_handle *fd)
{
    return ENOSYS;
}

long console_socket_send(os_handle fd, const void *p, size_t n)
{
    return CONSOLE_IO_GONE;
}

int console_socket_send_all(os_handle fd, const void *p, size_t n)
{
    return -1;
}

long console_socket_recv(os_handle fd, void *p, size_t n)
{
    return CONSOLE_IO_GONE;
}

void console_socket_close(os_handle fd)
{
}

int console_socket_wait(os_wait_entry *fds, int n, int timeout_ms)
{
    return -1;
}
