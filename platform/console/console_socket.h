// The node's console socket as the system gives it: the console directory
// looked at (and made), the users a door and a console client run as, the
// door's listener with its connections (each one's peer, its unread output)
// and the client's connection to a node, their bytes in and out, and the
// names in the directory. What the directory's rules are, who is let in and
// what is said over the socket are console_server.cpp's and the console
// client's (door/console_client.cpp). platform/posix/console_socket.cpp
// serves it with UNIX sockets; on a system without the node's console
// socket (platform/windows/console_socket.cpp) there is none, and
// console_socket_unavailable says so.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os/os.h"

// A user of the system by number (a POSIX user id), as the console
// directory's owner and a socket's peer are told.
typedef uint32_t console_user;

// Why the node's console socket is not to be had on this system (a
// sentence without its full stop), nullptr where it is.
const char *console_socket_unavailable(void);

// The longest socket path and its end (a socket address's path field).
#define CONSOLE_SOCKET_PATH_MAX 108

console_user console_socket_user(void);  // the user this process runs as (effective)
// The user's name into out ("" none known); 1 when it has one.
int console_user_name(console_user uid, char *out, size_t size);

// What a path in the console's directory is, looked at without following a
// link.
struct console_path_seen {
    int is_dir;
    int open_to_others;  // group or others may do anything with it
    console_user owner;
};
// Looks at dir, making it (mode 0700) first when create is set and nothing is
// there. Returns 0 with *seen, or the system's errno (ENOENT: nothing there).
int console_path_look(const char *dir, int create, console_path_seen *seen);
// Runs each for every name in the directory; 0, or the system's errno when
// it cannot be read.
int console_dir_names(const char *dir, void (*each)(const char *name, void *ctx), void *ctx);

enum console_listen_result {
    CONSOLE_LISTENING = 0,
    CONSOLE_LISTEN_RUNNING,    // a door answers on the socket there
    CONSOLE_LISTEN_NO_SOCKET,  // the system gives no socket (*err)
    CONSOLE_LISTEN_FAILED,  // the socket cannot be made at path (*err; EADDRINUSE: something else is there)
};
// Listens at path, owner-only, non-blocking and close-on-exec: a socket left
// there by a door that is gone (nobody answers on it) is replaced, one that
// answers kept. CONSOLE_LISTENING with *fd.
console_listen_result console_socket_listen(const char *path, os_handle *fd, int *err);
// Closes the listener and removes path, when it is still the socket listen made.
void console_socket_unlisten(os_handle fd, const char *path);
// Takes a connection waiting on the listener (non-blocking, close-on-exec);
// OS_NO_HANDLE none, with *broken set when the listener can take none any more (the
// door has no descriptor left).
os_handle console_socket_accept(os_handle listener, int *broken);
// The connecting process's user and process at the other end of a
// connected socket (the kernel's record of its peer); 0, or -1 unknown.
int console_socket_peer(os_handle fd, console_user *uid, uint32_t *pid);
// The bytes sent on fd that the other end has not yet read, as the socket
// counts them (0 unknown).
int64_t console_socket_unread(os_handle fd);

// Connects to the socket at path (blocking, close-on-exec); 0 with *fd, or
// the system's errno (ENOENT, ECONNREFUSED: nobody there).
int console_socket_connect(const char *path, os_handle *fd);

#define CONSOLE_IO_AGAIN (-1)  // nothing can go or come now: the wait tells when
#define CONSOLE_IO_GONE (-2)   // the other end closed, or the socket failed
// Sends what fits without waiting (never raising SIGPIPE): the bytes sent,
// or CONSOLE_IO_AGAIN or CONSOLE_IO_GONE.
long console_socket_send(os_handle fd, const void *p, size_t n);
// Sends all of it, waiting as it must; 0, or -1 when the other end is gone.
int console_socket_send_all(os_handle fd, const void *p, size_t n);
// Reads what is there without waiting: the bytes read (at most n), or
// CONSOLE_IO_AGAIN or CONSOLE_IO_GONE (an end or an error).
long console_socket_recv(os_handle fd, void *p, size_t n);
void console_socket_close(os_handle fd);
// Waits up to timeout_ms (0 only looks, -1 no limit) in real time, past the
// door's clock, until one of the sockets (or other descriptors) is ready;
// a signal ends the wait with nothing seen. Returns how many are, 0 none,
// -1 the wait failed.
int console_socket_wait(os_wait_entry *fds, int n, int timeout_ms);
