// The door's side of the sysop's console over a UNIX socket: a door whose
// caller is not on the sysop's terminal listens on node<N>.sock in the console
// directory, and one console at a time (`ostrel --console N`) attaches to it:
// it gets the screen model and its changes, and its keys become the sysop's
// keys (console.cpp decodes them as a terminal's). While nobody is attached
// the listening descriptor sits in the one wait's poll and costs nothing else.
// The door never blocks on a console: its output is queued (capped), and a
// console that stops reading or sends garbage is dropped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os/os.h"

// A user of the system by number (a POSIX user id), as the console
// directory's owner and a socket's peer are told.
typedef uint32_t console_user;

// The ConsoleDir setting ("" none); the configuration reader sets it.
extern char console_dir_option[256];
// The node that names the socket when the BBS named one (the command line or
// TASK), whatever node the drop file then gives; 0: od_control.od_node.
extern uint16_t console_node_option;

// The console directory: ConsoleDir, else $XDG_RUNTIME_DIR/ostrel, else
// /tmp/ostrel-<uid>, made absolute. Returns 0, or -1 when it does not fit.
int console_dir_path(char *out, size_t size);

enum console_dir_state {
    CONSOLE_DIR_OK = 0,
    CONSOLE_DIR_MISSING,    // not there, and it could not be made (or was not to be)
    CONSOLE_DIR_NOT_DIR,    // a symbolic link or anything but a directory
    CONSOLE_DIR_NOT_OWNED,  // owned by another user
    CONSOLE_DIR_OPEN,       // group or others may enter or write it
};
// Checks the directory (lstat: a link is not followed), making it 0700 first
// when create is set and it is not there. It must be this process's user's,
// root's too: a default directory in /tmp that another user made first is
// refused, not used.
console_dir_state console_dir_check(const char *dir, int create);
// Checks the directory as a console client enters it: as the door does,
// except that root may enter another user's directory when ConsoleDir names
// it (a default one, in /tmp or in XDG_RUNTIME_DIR, must be root's own).
// *owner gets the owner of what is there: every door listening in the
// directory runs as that user, and a client trusts no other server there
// (console_peer_uid).
console_dir_state console_dir_check_client(const char *dir, console_user *owner);
// The user the server at the other end of a connected socket runs as (the
// kernel's record of its peer, SO_PEERCRED); 0 with *uid, -1 unknown.
int console_peer_uid(int fd, console_user *uid);
// Why the last check found no directory (lstat's or mkdir's errno; 0 none
// known): EACCES is a permission the sysop can fix, ENOENT no more than absence.
extern int console_dir_errno;
// The check's answer as a short text ("is open to other users"; for a missing
// one that cannot be made, the reason after a colon).
const char *console_dir_problem(console_dir_state st);
// The socket's path for node in dir; -1 when it does not fit a socket address.
int console_socket_path(char *out, size_t size, const char *dir, unsigned node);

// Starts listening for the node's console. A socket left by a door that is
// gone is replaced; one that answers belongs to a running door, which is said
// on standard error when that is a file or a pipe (a BBS's log; never a
// terminal, which may be the caller's, nor the caller's line), and the
// session has no console. Returns 1 when listening.
int console_server_listen(void);
// Ends the console: an attached one is sent the last screen and BYE, the
// listener closed and its socket removed (only the one this door made).
void console_server_close(void);
int console_server_listening(void);
int console_server_attached(void);  // a console is attached
os_handle console_server_fd(void);  // the attached console's socket, OS_NO_HANDLE none

// The descriptors the one wait is to poll (at most max): the listener, the
// connections not yet introduced, the attached console (for output too when
// some is queued). Returns how many were put in fds.
int console_server_poll(os_wait_entry *fds, int max);
// What the wait's poll saw on those descriptors (as console_server_poll put them).
void console_server_polled(const os_wait_entry *fds, int n);
// Serves the descriptors as the wait does, without waiting: what poll() with
// no timeout finds on them is taken, and looked for again while something
// comes (a connection, then its HELLO), a few times at most. For the
// supervision pass of a door that prints without waiting (a Nonstop listing
// to a caller that reads as fast), which the wait would not see for a long
// time; with nothing there it costs one system call.
void console_server_serve(void);
// Sends the attached console the rows of phys_screen that changed since it
// was last sent them.
void console_server_refresh(void);
// Takes the sysop's key bytes that came from the attached console, at most
// room of them; reads the socket without waiting first. Returns the bytes.
size_t console_server_keys(uint8_t *out, size_t room);
// Runs the sysop's shell in the attached console's terminal: asks for it and
// waits for the answer, the console going away or a signal for the door.
// Returns the shell's status, -1 when none ran.
int console_server_shell(void);

// What the server tells the console above it (console.cpp sets these before
// main runs): a console attached or gone, and the wait's poll seeing input on
// the attached console's socket.
extern void (*console_server_attach_hook)(void);
extern void (*console_server_input_hook)(void);

// Seconds the caller has been idle, for a console's list; set by the door
// (nullptr: reported as 0).
extern int32_t (*console_idle_hook)(void);

// Bytes queued for a console that reads nothing past which it is dropped.
#define CONSOLE_QUEUE_CAP (256 * 1024)
