// The end-to-end harness: starts the built door on a pseudo-terminal, sends it
// keys, and reads what a real terminal emulator (libvterm) shows. A remote
// caller's line carries CP437, which is turned into Unicode here as a BBS
// terminal would; a local session's console is drawn in UTF-8 by ncursesw and
// goes to the emulator as it is. Temporary directories and file helpers too.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

struct e2e_options {
    std::vector<std::string> args;                         // command-line arguments after the program name
    std::string cwd;                                       // directory the door runs in
    std::vector<std::pair<std::string, std::string>> env;  // extra environment variables
    bool cp437 =
        true;  // true: the pty is a remote caller's line (stdio): CP437 bytes become Unicode before libvterm.
               // false: a local session: the door's console draws UTF-8 with ncursesw on the pty.
    int rows = 25, cols = 80;
    bool controlling_tty =
        true;  // false: the door runs in a session of its own with no controlling terminal,
               // as a BBS that forks without a session starts it (a hang-up sends no SIGHUP)
    std::vector<std::string>
        command;  // when set, run this (argv, e.g. a shell running the door) in place of the door
    bool white_background = false;  // the terminal's own colours are black on white, as xterm's as it comes
};

// fg/bg: palette index 0-15 as the terminal reports, -1 default. A bold cell
// whose foreground is one of the eight normal colours (0-7) reports the bright
// form (index + 8), as a BBS terminal draws bold; 256-colour and RGB colours
// are mapped to the nearest of the sixteen. Indexes are the terminal's (ANSI)
// order: 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 grey.
struct e2e_cell {
    std::string ch;
    int fg, bg;
    bool bold, blink, reverse;
};

class e2e_door
{
public:
    explicit e2e_door(
        const e2e_options
            &opt);  // forkpty + exec $OSTREL_BIN (or opt.command), TERM=xterm-256color, LANG=C.UTF-8
    ~e2e_door();    // kills the door if it still runs
    e2e_door(const e2e_door &) = delete;
    e2e_door &operator=(const e2e_door &) = delete;

    void send(const std::string &bytes);  // keys as the caller (or, local session, the sysop) types them
    bool wait_for(const std::string &text, int timeout_ms = 5000);  // text anywhere on the screen
    bool wait_gone(const std::string &text, int timeout_ms = 5000);
    void pump(int ms);       // reads output for ms
    std::string row(int r);  // 0-based row, UTF-8, trailing blanks removed
    std::string screen();    // all rows joined with '\n'
    e2e_cell cell(int r, int c);
    int wait_exit(int timeout_ms = 10000);  // exit status; 128 + signal when killed by one; -1 on timeout
    int
    wait_exit_unread(int timeout_ms);  // wait_exit with nothing read meanwhile: a caller who stopped reading
    void hangup();                     // closes the pty master (the caller hangs up)
    void kill_signal(int sig);
    const std::string &raw();  // every byte received from the door so far
    pid_t pid();

private:
    void feed(const char *buf, size_t n);  // one read's bytes into the emulator
    bool read_some(int ms);                // waits up to ms for output; false once the pty is closed
    bool reap(int flags);                  // waitpid; true once the door has been reaped

    VTerm *vt_ = nullptr;
    VTermScreen *vs_ = nullptr;
    int master_ = -1;
    pid_t pid_ = -1;
    bool cp437_ = true;
    bool eof_ = false;  // the pty gives no more output
    bool reaped_ = false;
    int status_ = -1;
    int rows_ = 25, cols_ = 80;
    std::string raw_;
};

std::string e2e_tempdir();  // a fresh directory, removed at process end
// The door's binary ($OSTREL_BIN) as an absolute path, for a command run
// elsewhere (a shell, another user, another mount namespace).
std::string e2e_door_bin();
void e2e_write(const std::string &path, const std::string &bytes);
std::string e2e_read(const std::string &path);
std::string e2e_examples();  // $OSTREL_EXAMPLES

// Runs argv (found on PATH) with LANG=C.UTF-8 and returns what it wrote on
// standard output; *status its exit status (-1 when it could not run).
std::string e2e_run(const std::vector<std::string> &argv, int *status = nullptr);
// Reads a child's standard output and standard error (the read ends of their
// pipes, closed here) to their end, seconds at the most (then the child is
// killed, and the test fails), and waits for it: its exit status, 128 and the
// signal for one a signal ended.
int e2e_collect(pid_t pid, int out_fd, int err_fd, int seconds, std::string *out, std::string *err);

// A caller's program on a terminal of its own: a tmux server of the test's
// own (its socket in a fresh directory) runs command in an 80 x 25 window;
// the pane is read back with capture-pane, keys go in with send-keys. When
// the command ends the pane stays, showing what it left.
class e2e_tmux
{
public:
    explicit e2e_tmux(const std::string &command, int cols = 80, int rows = 25);
    ~e2e_tmux();  // ends the server and what runs in it
    e2e_tmux(const e2e_tmux &) = delete;
    e2e_tmux &operator=(const e2e_tmux &) = delete;

    bool ok() const { return ok_; }
    std::string screen();  // the pane's rows, UTF-8, joined with '\n'
    bool wait_for(const std::string &text, int timeout_ms = 5000);  // text anywhere in the pane
    void type(const std::string &text);                             // keys as typed (send-keys -l)
    void key(const std::string &name);                              // a named key: "Enter", "Escape"

private:
    std::vector<std::string> cmd(std::vector<std::string> args);
    std::string socket_;
    bool ok_ = false;
};
