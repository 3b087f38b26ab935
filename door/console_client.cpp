// The console client: connects to a door's node<N>.sock in the console
// directory, introduces itself (HELLO), draws the screen the door sends
// (SNAPSHOT, then ROWS) through the console's own ncursesw drawing, sends the
// sysop's terminal bytes as KEYS, runs the shell when asked (SHELL, answered
// with SHELL_DONE) and detaches on Ctrl-], which it never sends. The list
// asks each node's socket for its INFO. It speaks only to a door that runs
// as the console directory's owner (the kernel's record of the peer), and
// enters only its own user's directory, or as root one that ConsoleDir
// names; another user's node says whose it is on the screen. The frames are
// console_proto.h's; the door's side and the directory's rules are
// platform/console/console_server.cpp's; the socket, the terminal and the
// signals as the system gives them console_socket.h's and console_term.h's.
#include "door/console_client.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console/console_proto.h"
#include "platform/console/console_server.h"
#include "platform/console/console_socket.h"
#include "platform/console/console_term.h"
#include "platform/os/os.h"
#include "platform/os/shell.h"
#include "platform/term/cp437.h"
#include "platform/term/screen.h"
#include "session/config/config.h"
#include "session/od_control.h"

#define CLIENT_DETACH 0x1D     // Ctrl-]
#define CLIENT_ANSWER_MS 2000  // how long a door has to answer HELLO
#define CLIENT_LIST_MS 1000    // ... and a node of the list its INFO

// The console directory, from the configuration file's ConsoleDir.
static int client_dir(char *dir, size_t size)
{
    config_fill_tables();
    config_begin();
    if (od_control.od_config_filename)
        config_read_file(od_control.od_config_filename);
    return console_dir_path(dir, size);
}

// A user as the sysop reads it: "name (uid N)", or "uid N" without a name.
static void client_user(console_user uid, char *out, size_t size)
{
    char name[64];
    if (console_user_name(uid, name, sizeof name))
        snprintf(out, size, "%s (uid %lu)", name, (unsigned long)uid);
    else
        snprintf(out, size, "uid %lu", (unsigned long)uid);
}

#define CLIENT_NOT_OWNER (-2)  // client_connect: the server is not the directory's owner

// Connects to a socket path and checks that the server runs as owner, before
// anything is sent: the directory may hold a socket of another user's
// (linked there, or bound by root), and what the sysop types would go to it.
// Returns the descriptor; -1 with errno; CLIENT_NOT_OWNER with *peer.
static os_handle client_connect(const char *path, console_user owner, console_user *peer)
{
    os_handle fd = OS_NO_HANDLE;
    int err = console_socket_connect(path, &fd);
    if (err != 0) {
        errno = err;
        return -1;
    }
    *peer = (console_user)-1;
    if (console_peer_uid(fd, peer) != 0 || *peer != owner) {
        console_socket_close(fd);
        return CLIENT_NOT_OWNER;
    }
    return fd;
}

// Writes all of a frame; 0, or -1 when the door is gone.
static int client_write(os_handle fd, const uint8_t *p, size_t n)
{
    return console_socket_send_all(fd, p, n);
}

// Takes the next frame, reading up to timeout_ms (-1 no limit) for it.
// Returns 1 a frame, 0 the time ran out (or a signal came), -1 the door
// closed, -2 garbage.
static int client_frame(os_handle fd, cproto_reader *rd, cproto_frame *f, int timeout_ms)
{
    for (;;) {
        int got = cproto_reader_take(rd, f);
        if (got != 0)
            return got > 0 ? 1 : -2;
        os_wait_entry w = {fd, OS_WAIT_IN, 0};
        if (console_socket_wait(&w, 1, timeout_ms) <= 0)
            return 0;
        size_t room;
        uint8_t *at = cproto_reader_room(rd, &room);
        long n = console_socket_recv(fd, at, room);
        if (n == CONSOLE_IO_AGAIN)
            return 0;
        if (n < 0)
            return -1;
        cproto_reader_added(rd, (size_t)n);
    }
}

// The door's HELLO: 0 it speaks our version, else -1 with the reason said.
static int client_hello(os_handle fd, cproto_reader *rd, int32_t node)
{
    cproto_frame f;
    int got = client_frame(fd, rd, &f, CLIENT_ANSWER_MS);
    if (got == 1 && f.type == CP_HELLO) {
        if (cproto_hello_version(&f) == CPROTO_VERSION)
            return 0;
        fprintf(stderr, "ostrel: node %d speaks console version %u; this ostrel speaks %u.\n", (int)node,
                cproto_hello_version(&f), CPROTO_VERSION);
    } else if (got == -1) {
        fprintf(stderr, "ostrel: node %d refused the console.\n", (int)node);
    } else if (got == 0) {
        fprintf(stderr, "ostrel: node %d does not answer.\n", (int)node);
    } else {
        fprintf(stderr, "ostrel: node %d does not speak the console's language.\n", (int)node);
    }
    return -1;
}

// A CP437 text as UTF-8 on out, control characters as '?'.
static void client_put_cp437(FILE *out, const char *text, int width)
{
    int n = 0;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++, n++) {
        uint32_t cp = *p < 0x20 || *p == 0x7F ? '?' : *p < 0x80 ? *p : cp437_to_unicode(*p);
        if (cp < 0x80) {
            fputc((int)cp, out);
        } else if (cp < 0x800) {
            fputc(0xC0 | (int)(cp >> 6), out);
            fputc(0x80 | (int)(cp & 0x3F), out);
        } else {
            fputc(0xE0 | (int)(cp >> 12), out);
            fputc(0x80 | (int)((cp >> 6) & 0x3F), out);
            fputc(0x80 | (int)(cp & 0x3F), out);
        }
    }
    for (; n < width; n++)
        fputc(' ', out);
}

// Asks one node's socket for its INFO; 1 with *d, 0 nobody listens there (a
// socket left behind), -1 it did not answer, CLIENT_NOT_OWNER with *peer.
static int client_info(const char *path, console_user owner, cproto_info_data *d, console_user *peer)
{
    os_handle fd = client_connect(path, owner, peer);
    if (fd == CLIENT_NOT_OWNER)
        return CLIENT_NOT_OWNER;
    if (fd < 0)
        return errno == ECONNREFUSED || errno == ENOENT ? 0 : -1;
    uint8_t hello[CPROTO_HEADER + CPROTO_MAGIC_LEN + 2];
    int rc = -1;
    cproto_reader *rd = (cproto_reader *)malloc(sizeof *rd);
    if (rd && client_write(fd, hello, cproto_hello(hello, CP_WANT_INFO)) == 0) {
        cproto_reader_init(rd, CPROTO_FROM_DOOR);
        cproto_frame f;
        if (client_frame(fd, rd, &f, CLIENT_LIST_MS) == 1 && f.type == CP_HELLO &&
            cproto_hello_version(&f) == CPROTO_VERSION && client_frame(fd, rd, &f, CLIENT_LIST_MS) == 1 &&
            f.type == CP_INFO) {
            cproto_info_read(&f, d);
            rc = 1;
        }
    }
    free(rd);
    console_socket_close(fd);
    return rc;
}

// The node of a directory entry "node<N>.sock", 0 when it is none.
static int32_t client_node_of(const char *name)
{
    if (strncmp(name, "node", 4) != 0)
        return 0;
    const char *p = name + 4;
    int32_t node = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9' && digits < 6; p++, digits++)
        node = node * 10 + (*p - '0');
    if (digits == 0 || strcmp(p, ".sock") != 0 || node < 1 || node > 65535)
        return 0;
    return node;
}

// Marks the node of a directory entry in the bits of ctx.
static void client_mark_node(const char *name, void *ctx)
{
    uint8_t *there = (uint8_t *)ctx;
    int32_t node = client_node_of(name);
    if (node > 0)
        there[node >> 3] |= (uint8_t)(1u << (node & 7));
}

// The running nodes whose doors run as the directory's owner; another
// user's door there is passed over, said on standard error.
static int client_list(const char *dir, console_user owner)
{
    // The nodes whose socket is there, one bit a node: in node order, each
    // once, with no allocation (and none of the C++ library's containers,
    // which would bring its runtime into every node's door).
    uint8_t there[65536 / 8] = {0};
    int err = console_dir_names(dir, client_mark_node, there);
    if (err == EACCES || err == EPERM) {
        fprintf(stderr, "ostrel: the console directory %s: permission denied.\n", dir);
        return 1;
    }
    int shown = 0;
    for (int32_t node = 1; node <= 65535; node++) {
        if (!(there[node >> 3] & (1u << (node & 7))))
            continue;
        char path[CONSOLE_SOCKET_PATH_MAX];
        if (console_socket_path(path, sizeof path, dir, (unsigned)node) != 0)
            continue;
        cproto_info_data info;
        console_user peer;
        int got = client_info(path, owner, &info, &peer);
        if (got == 0)
            continue;
        if (got == CLIENT_NOT_OWNER) {
            char who[96], own[96];
            client_user(peer, who, sizeof who);
            client_user(owner, own, sizeof own);
            fprintf(
                stderr,
                "ostrel: node %d's console is served by %s, not by the directory's owner %s; not listed.\n",
                (int)node, who, own);
            continue;
        }
        if (shown++ == 0)
            printf("Node  Caller                               Time left  Idle\n");
        if (got < 0) {
            printf("%4d  (not answering)\n", (int)node);
            continue;
        }
        printf("%4u  ", (unsigned)info.node);
        client_put_cp437(stdout, info.name[0] ? info.name : "-", CPROTO_NAME_MAX + 2);
        char left[16], idle[24];
        snprintf(left, sizeof left, "%d min", (int)info.time_left);
        uint32_t s = info.idle_s;
        if (s >= 3600)
            snprintf(idle, sizeof idle, "%u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
        else
            snprintf(idle, sizeof idle, "%u:%02u", s / 60, s % 60);
        printf("%-9s  %s\n", left, idle);
    }
    if (shown == 0)
        printf("No node is running.\n");
    fflush(stdout);
    return 0;
}

// Runs the sysop's shell on this terminal and returns its status.
static int32_t client_shell(void)
{
    console_term_suspend();
    fputs("\r\nThe caller waits while you are in the shell; leave it to return to the console.\r\n", stdout);
    fflush(stdout);
    int32_t status = shell_run(shell_program(), console_term_fd(), console_term_out_fd(), 0);
    console_term_resume();
    return status;
}

// Sends the sysop's bytes as KEYS frames; 0, or -1 when the door is gone.
static int client_send_keys(os_handle fd, const uint8_t *bytes, size_t n)
{
    uint8_t frame[CPROTO_HEADER + CPROTO_KEYS_MAX];
    while (n > 0) {
        size_t part = n < CPROTO_KEYS_MAX ? n : CPROTO_KEYS_MAX;
        if (client_write(fd, frame, cproto_keys(frame, bytes, part)) != 0)
            return -1;
        bytes += part;
        n -= part;
    }
    return 0;
}

enum client_end { CLIENT_DETACHED, CLIENT_SESSION_OVER, CLIENT_GARBAGE, CLIENT_SIGNALLED, CLIENT_GONE };

// The console itself, once the door has sent its HELLO; returns why it ended.
static client_end client_run(os_handle fd, cproto_reader *rd, screen *scr, char *reason, size_t size)
{
    os_handle in = console_term_fd();
    for (;;) {
        cproto_frame f;
        int got;
        while ((got = cproto_reader_take(rd, &f)) == 1) {
            switch (f.type) {
            case CP_SNAPSHOT:
            case CP_ROWS:
                cproto_screen_apply(&f, scr);
                break;
            case CP_SHELL: {
                console_term_draw(scr);
                int32_t st = client_shell();
                uint8_t done[CPROTO_HEADER + 4];
                console_term_draw(scr);
                if (client_write(fd, done, cproto_shell_done(done, st)) != 0)
                    return CLIENT_SESSION_OVER;
                break;
            }
            case CP_BYE:
                cproto_bye_text(&f, reason, size);
                return CLIENT_SESSION_OVER;
            case CP_BUSY:
            case CP_INFO:
            case CP_HELLO:
                return CLIENT_GARBAGE;
            default:
                break;
            }
        }
        if (got < 0)
            return CLIENT_GARBAGE;
        if (console_term_resized())
            console_term_redraw();
        console_term_draw(scr);
        if (console_term_end_asked())
            return CLIENT_SIGNALLED;

        os_wait_entry fds[2] = {{fd, OS_WAIT_IN, 0}, {in, OS_WAIT_IN, 0}};
        if (console_socket_wait(fds, 2, -1) < 0)
            return CLIENT_GONE;
        if (fds[1].revents) {
            // The sysop's bytes; a terminal gone (hung up, at its end) ends the console.
            uint8_t buf[512];
            uint16_t words[1];
            size_t nwords = 0;
            int n = console_term_read(buf, sizeof buf, words, 0, &nwords);
            if (n < 0)
                return CLIENT_SIGNALLED;
            if (n > 0) {
                const uint8_t *cut = (const uint8_t *)memchr(buf, CLIENT_DETACH, (size_t)n);
                size_t keep = cut ? (size_t)(cut - buf) : (size_t)n;
                if (keep > 0 && client_send_keys(fd, buf, keep) != 0)
                    return CLIENT_SESSION_OVER;
                if (cut)
                    return CLIENT_DETACHED;
            }
        }
        if (fds[0].revents & (OS_WAIT_IN | OS_WAIT_HANGUP | OS_WAIT_ERROR)) {
            size_t room;
            uint8_t *at = cproto_reader_room(rd, &room);
            long n = console_socket_recv(fd, at, room);
            if (n == CONSOLE_IO_AGAIN)
                continue;
            if (n < 0)
                return CLIENT_SESSION_OVER;
            cproto_reader_added(rd, (size_t)n);
        }
    }
}

static int client_attach(const char *dir, console_user owner, int32_t node)
{
    char path[CONSOLE_SOCKET_PATH_MAX];
    if (console_socket_path(path, sizeof path, dir, (unsigned)node) != 0) {
        fprintf(stderr, "ostrel: the console directory %s is too long for a socket's path.\n", dir);
        return 1;
    }
    if (!console_term_present()) {
        fprintf(stderr, "ostrel: --console %d needs a terminal.\n", (int)node);
        return 1;
    }
    console_user peer;
    os_handle fd = client_connect(path, owner, &peer);
    if (fd == CLIENT_NOT_OWNER) {
        char who[96], own[96];
        client_user(peer, who, sizeof who);
        client_user(owner, own, sizeof own);
        fprintf(stderr,
                "ostrel: node %d's console at %s is served by %s, not by the directory's owner %s; "
                "not attached.\n",
                (int)node, path, who, own);
        return 1;
    }
    if (fd < 0) {
        int err = errno;
        if (err == ENOENT || err == ECONNREFUSED)
            fprintf(stderr, "ostrel: node %d is not running (no console at %s).\n", (int)node, path);
        else if (err == EACCES || err == EPERM)
            fprintf(stderr, "ostrel: node %d's console at %s: permission denied.\n", (int)node, path);
        else
            fprintf(stderr, "ostrel: cannot reach node %d's console at %s: %s.\n", (int)node, path,
                    strerror(err));
        return 1;
    }
    cproto_reader *rd = (cproto_reader *)malloc(sizeof *rd);
    screen *scr = (screen *)malloc(sizeof *scr);
    uint8_t hello[CPROTO_HEADER + CPROTO_MAGIC_LEN + 2];
    int status = 1;
    cproto_frame f;
    if (!rd || !scr) {
        fprintf(stderr, "ostrel: not enough memory.\n");
    } else if (cproto_reader_init(rd, CPROTO_FROM_DOOR),
               client_write(fd, hello, cproto_hello(hello, CP_WANT_ATTACH)) != 0) {
        fprintf(stderr, "ostrel: node %d refused the console.\n", (int)node);
    } else if (client_hello(fd, rd, node) != 0) {
        // said
    } else {
        int got = client_frame(fd, rd, &f, CLIENT_ANSWER_MS);
        char reason[CPROTO_TEXT_MAX + 1] = "";
        if (got == 1 && f.type == CP_BUSY) {
            uint32_t uid, pid;
            cproto_busy_read(&f, &uid, &pid);
            fprintf(stderr, "ostrel: node %d's console is in use by user %u (process %u).\n", (int)node, uid,
                    pid);
        } else if (got == 1 && f.type == CP_BYE) {
            cproto_bye_text(&f, reason, sizeof reason);
            fprintf(stderr, "ostrel: node %d refused the console: %s.\n", (int)node, reason);
        } else if (got != 1 || f.type != CP_SNAPSHOT) {
            fprintf(stderr, "ostrel: node %d sent no screen.\n", (int)node);
        } else if (!console_term_open()) {
            fprintf(stderr, "ostrel: the terminal cannot be drawn on (TERM?).\n");
        } else {
            if (owner != console_socket_user()) {
                // Root on another user's node: said for as long as it is attached.
                char name[64], note[64];
                if (console_user_name(owner, name, sizeof name))
                    snprintf(note, sizeof note, " ^]=Detach  Node of user %.12s ", name);
                else
                    snprintf(note, sizeof note, " ^]=Detach  Node of uid %lu ", (unsigned long)owner);
                console_term_note(note);
            }
            screen_init(scr);
            cproto_screen_apply(&f, scr);
            client_end end = client_run(fd, rd, scr, reason, sizeof reason);
            if (end == CLIENT_DETACHED) {
                uint8_t bye[CPROTO_HEADER + CPROTO_TEXT_MAX];
                client_write(fd, bye, cproto_bye(bye, "detached"));
            }
            console_term_close();
            switch (end) {
            case CLIENT_DETACHED:
                printf("ostrel: detached from node %d; its session goes on.\n", (int)node);
                status = 0;
                break;
            case CLIENT_SESSION_OVER:
                printf("ostrel: node %d's session has ended%s%s.\n", (int)node, reason[0] ? ": " : "",
                       reason);
                status = 0;
                break;
            case CLIENT_GARBAGE:
                fprintf(stderr, "ostrel: node %d sent what is no console frame; the console is closed.\n",
                        (int)node);
                break;
            case CLIENT_SIGNALLED:
            case CLIENT_GONE:
                printf("ostrel: the console of node %d is closed; its session goes on.\n", (int)node);
                status = 0;
                break;
            }
            fflush(stdout);
        }
    }
    free(rd);
    free(scr);
    console_socket_close(fd);
    return status;
}

int console_client_main(int32_t node)
{
    if (const char *why = console_socket_unavailable()) {
        fprintf(stderr, "ostrel: --console: %s.\n", why);
        return 1;
    }
    console_term_client_signals();
    char dir[512];
    if (client_dir(dir, sizeof dir) != 0) {
        fprintf(stderr, "ostrel: the console directory's path is too long.\n");
        return 1;
    }
    console_user owner = console_socket_user();
    console_dir_state st = console_dir_check_client(dir, &owner);
    if (st == CONSOLE_DIR_MISSING && (console_dir_errno == EACCES || console_dir_errno == EPERM)) {
        // There may be a directory, and nodes in it, that this user may not see.
        fprintf(stderr, "ostrel: the console directory %s: permission denied.\n", dir);
        return 1;
    }
    if (st == CONSOLE_DIR_MISSING) {
        if (node == 0) {
            printf("No node is running.\n");
            return 0;
        }
        fprintf(stderr, "ostrel: node %d is not running (no console directory %s).\n", (int)node, dir);
        return 1;
    }
    if (st == CONSOLE_DIR_NOT_OWNED) {
        // A door does not listen there, and a client does not trust it: in
        // /tmp, anyone may make the directory first.
        char who[96];
        client_user(owner, who, sizeof who);
        fprintf(stderr, "ostrel: the console directory %s belongs to %s, not to this user%s.\n", dir, who,
                console_socket_user() == 0
                    ? "; root enters another user's console directory only when ConsoleDir names it"
                    : "");
        return 1;
    }
    if (st != CONSOLE_DIR_OK) {
        fprintf(stderr, "ostrel: the console directory %s %s.\n", dir, console_dir_problem(st));
        return 1;
    }
    return node == 0 ? client_list(dir, owner) : client_attach(dir, owner, node);
}
