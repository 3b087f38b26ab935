// The end-to-end harness: forkpty and exec of the built door, a non-blocking
// read of the pty master into libvterm, and the screen read back as text and
// cells. Owns the CP437 table that turns a caller's bytes into what a BBS
// terminal shows. The tests decide what to send and what to expect; this file
// only drives the terminal and reports what it holds.
#include "harness.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{

// Unicode code point of every CP437 byte as a PC's text screen draws it. The
// controls 0x01-0x1F have glyphs too; harness_translate decides which of them
// a terminal acts on instead.
const uint32_t cp437_glyph[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640,
    0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193,
    0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026,
    0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
    0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
    0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC,
    0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4,
    0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF,
    0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C,
    0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584,
    0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398,
    0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7,
    0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void harness_utf8(std::string &out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// What a BBS terminal makes of a caller's CP437 bytes, as UTF-8 for libvterm:
// it acts on ESC (ANSI sequences, which are plain ASCII), CR, LF, BS, BEL and
// TAB, clears the screen and homes the cursor on a form feed, ignores NUL, and
// shows every other byte, the remaining controls included, as its glyph.
void harness_translate(std::string &out, const char *buf, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        uint8_t b = static_cast<uint8_t>(buf[i]);
        switch (b) {
        case 0x00:
            break;
        case 0x07:
        case 0x08:
        case 0x09:
        case 0x0A:
        case 0x0D:
        case 0x1B:
            out += static_cast<char>(b);
            break;
        case 0x0C:
            out += "\x1b[2J\x1b[H";
            break;
        default:
            harness_utf8(out, cp437_glyph[b]);
        }
    }
}

// Where the emulator's answers (cursor reports and the like) go: back to the
// door, as a real terminal answers.
void harness_vterm_output(const char *s, size_t len, void *user)
{
    int fd = *static_cast<int *>(user);
    while (fd >= 0 && len > 0) {
        ssize_t w = write(fd, s, len);
        if (w <= 0)
            return;
        s += w;
        len -= static_cast<size_t>(w);
    }
}

int64_t harness_now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Palette index 0-15 of a cell colour, -1 for the terminal's default.
int harness_colour(VTermScreen *vs, VTermState *st, VTermColor c, bool fg)
{
    if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
        return -1;
    if (VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx < 16)
        return c.indexed.idx;
    vterm_screen_convert_color_to_rgb(vs, &c);
    int best = 0;
    long best_d = LONG_MAX;
    for (int i = 0; i < 16; i++) {
        VTermColor p;
        vterm_state_get_palette_color(st, i, &p);
        vterm_screen_convert_color_to_rgb(vs, &p);
        long dr = c.rgb.red - p.rgb.red, dg = c.rgb.green - p.rgb.green, db = c.rgb.blue - p.rgb.blue;
        long d = dr * dr + dg * dg + db * db;
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

bool harness_env_dropped(const std::string &entry, const e2e_options &opt)
{
    // Variables that would make a run depend on the shell it was started
    // from: the terminal, the locale, the node and drop-file directories, the
    // line choice, the runtime directory of the console's socket. A test that
    // wants one sets it in opt.env.
    static const char *const dropped[] = {
        "TERM", "LANG", "LC_ALL", "LC_CTYPE", "LANGUAGE", "COLUMNS",     "LINES",
        "TASK", "RA",   "QUICK",  "PCB",      "BBS",      "OSTREL_LINE", "XDG_RUNTIME_DIR"};
    std::string name = entry.substr(0, entry.find('='));
    for (const char *d : dropped)
        if (name == d)
            return true;
    for (const auto &kv : opt.env)
        if (name == kv.first)
            return true;
    return false;
}

}  // namespace

e2e_door::e2e_door(const e2e_options &opt) : cp437_(opt.cp437), rows_(opt.rows), cols_(opt.cols)
{
    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, harness_vterm_output, &master_);
    vs_ = vterm_obtain_screen(vt_);
    if (opt.white_background) {
        VTermColor fg, bg;
        vterm_color_rgb(&fg, 0, 0, 0);
        vterm_color_rgb(&bg, 255, 255, 255);
        vterm_state_set_default_colors(vterm_obtain_state(vt_), &fg, &bg);
    }
    vterm_screen_reset(vs_, 1);

    const char *bin = getenv("OSTREL_BIN");
    if (!bin || !*bin) {
        ADD_FAILURE() << "OSTREL_BIN is not set: run the end-to-end tests through ctest";
        return;
    }

    // Everything the child needs is built before the fork; the binary's path
    // is made absolute, since the child changes directory before the exec.
    char real[PATH_MAX];
    std::vector<std::string> argv_s;
    if (!opt.command.empty()) {
        argv_s = opt.command;
    } else {
        argv_s.push_back(realpath(bin, real) ? real : bin);
        for (const auto &a : opt.args)
            argv_s.push_back(a);
    }
    std::vector<char *> argv;
    for (auto &a : argv_s)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_s;
    for (char **e = environ; *e; e++)
        if (!harness_env_dropped(*e, opt))
            env_s.push_back(*e);
    env_s.push_back("TERM=xterm-256color");
    env_s.push_back("LANG=C.UTF-8");
    // A runtime directory of the door's own, so that its console socket
    // (node<N>.sock) meets no other test's door on the same node, and no
    // sysop's; a test that shares one between doors names it in opt.env.
    bool runtime_given = false;
    for (const auto &kv : opt.env)
        runtime_given = runtime_given || kv.first == "XDG_RUNTIME_DIR";
    if (!runtime_given)
        env_s.push_back("XDG_RUNTIME_DIR=" + e2e_tempdir());
    for (const auto &kv : opt.env)
        env_s.push_back(kv.first + "=" + kv.second);
    std::vector<char *> envp;
    for (auto &e : env_s)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string cwd = opt.cwd;
    struct winsize ws;
    memset(&ws, 0, sizeof ws);
    ws.ws_row = static_cast<unsigned short>(rows_);
    ws.ws_col = static_cast<unsigned short>(cols_);

    int master = -1;
    pid_t pid = -1;
    if (opt.controlling_tty) {
        pid = forkpty(&master, nullptr, nullptr, &ws);
    } else {
        // The slave goes to 0, 1 and 2 of a new session that never takes it
        // as its controlling terminal.
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, &ws) == 0) {
            fcntl(master, F_SETFD, FD_CLOEXEC);
            pid = fork();
            if (pid == 0) {
                setsid();
                dup2(slave, 0);
                dup2(slave, 1);
                dup2(slave, 2);
                if (slave > 2)
                    close(slave);
            } else {
                close(slave);
            }
        }
    }
    if (pid < 0) {
        ADD_FAILURE() << "forkpty failed: " << strerror(errno);
        return;
    }
    if (pid == 0) {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
            const char msg[] = "e2e: cannot enter the door's directory\n";
            (void)!write(2, msg, sizeof msg - 1);
            _exit(127);
        }
        execve(argv[0], argv.data(), envp.data());
        const char msg[] = "e2e: cannot start the door\n";
        (void)!write(2, msg, sizeof msg - 1);
        _exit(127);
    }
    pid_ = pid;
    master_ = master;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

e2e_door::~e2e_door()
{
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        int st;
        while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
    }
    if (master_ >= 0)
        close(master_);
    master_ = -1;
    if (vt_)
        vterm_free(vt_);
}

void e2e_door::feed(const char *buf, size_t n)
{
    raw_.append(buf, n);
    if (cp437_) {
        std::string out;
        out.reserve(n * 3);
        harness_translate(out, buf, n);
        vterm_input_write(vt_, out.data(), out.size());
    } else {
        vterm_input_write(vt_, buf, n);
    }
}

// Waits up to ms for output and feeds what is there, reading for ms more at
// the most (a door that never pauses is read from again). Returns false when
// there is no more to come (the pty is closed or the door has let go of it).
bool e2e_door::read_some(int ms)
{
    if (master_ < 0 || eof_) {
        if (ms > 0)
            usleep(static_cast<useconds_t>(ms) * 1000);
        return false;
    }
    struct pollfd p = {master_, POLLIN, 0};
    int r = poll(&p, 1, ms);
    if (r < 0 && errno != EINTR)
        return false;
    if (r <= 0)
        return true;
    char buf[4096];
    // A door that sends without a pause keeps the pty readable: the reads
    // end after ms, so that a test reading as fast still gets on.
    int64_t until = harness_now_ms() + (ms > 0 ? ms : 0);
    for (;;) {
        ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) {
            feed(buf, static_cast<size_t>(n));
            if (harness_now_ms() > until)
                return true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        eof_ = true;  // EIO: every slave descriptor is closed
        return false;
    }
}

bool e2e_door::reap(int flags)
{
    if (reaped_)
        return true;
    if (pid_ <= 0)
        return false;
    int st;
    pid_t r = waitpid(pid_, &st, flags);
    if (r != pid_)
        return false;
    reaped_ = true;
    if (WIFEXITED(st))
        status_ = WEXITSTATUS(st);
    else if (WIFSIGNALED(st))
        status_ = 128 + WTERMSIG(st);
    return true;
}

void e2e_door::send(const std::string &bytes)
{
    size_t off = 0;
    int64_t deadline = harness_now_ms() + 2000;
    while (master_ >= 0 && off < bytes.size() && harness_now_ms() < deadline) {
        ssize_t w = write(master_, bytes.data() + off, bytes.size() - off);
        if (w > 0) {
            off += static_cast<size_t>(w);
        } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
            read_some(5);  // the door may be waiting for its output to be read
        } else {
            break;
        }
    }
}

bool e2e_door::wait_for(const std::string &text, int timeout_ms)
{
    int64_t deadline = harness_now_ms() + timeout_ms;
    for (;;) {
        if (screen().find(text) != std::string::npos)
            return true;
        int64_t left = deadline - harness_now_ms();
        if (left <= 0)
            return false;
        if (!read_some(static_cast<int>(left < 50 ? left : 50)))
            return screen().find(text) != std::string::npos;
    }
}

bool e2e_door::wait_gone(const std::string &text, int timeout_ms)
{
    int64_t deadline = harness_now_ms() + timeout_ms;
    for (;;) {
        if (screen().find(text) == std::string::npos)
            return true;
        int64_t left = deadline - harness_now_ms();
        if (left <= 0)
            return false;
        if (!read_some(static_cast<int>(left < 50 ? left : 50)))
            return screen().find(text) == std::string::npos;
    }
}

void e2e_door::pump(int ms)
{
    int64_t deadline = harness_now_ms() + ms;
    for (;;) {
        int64_t left = deadline - harness_now_ms();
        if (left <= 0)
            return;
        read_some(static_cast<int>(left));
    }
}

std::string e2e_door::row(int r)
{
    std::string out;
    if (r < 0 || r >= rows_)
        return out;
    for (int c = 0; c < cols_; c++) {
        VTermScreenCell cell;
        VTermPos pos = {r, c};
        if (!vterm_screen_get_cell(vs_, pos, &cell))
            break;
        if (cell.chars[0] == static_cast<uint32_t>(-1))
            continue;  // right half of a wide character
        if (cell.chars[0] == 0) {
            out += ' ';
            continue;
        }
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; i++)
            harness_utf8(out, cell.chars[i]);
        if (cell.width == 2)
            c++;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string e2e_door::screen()
{
    std::string out;
    for (int r = 0; r < rows_; r++) {
        if (r)
            out += '\n';
        out += row(r);
    }
    return out;
}

e2e_cell e2e_door::cell(int r, int c)
{
    e2e_cell out{" ", -1, -1, false, false, false};
    VTermScreenCell vc;
    VTermPos pos = {r, c};
    if (r < 0 || r >= rows_ || c < 0 || c >= cols_ || !vterm_screen_get_cell(vs_, pos, &vc))
        return out;
    if (vc.chars[0] != 0 && vc.chars[0] != static_cast<uint32_t>(-1)) {
        out.ch.clear();
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && vc.chars[i]; i++)
            harness_utf8(out.ch, vc.chars[i]);
    }
    VTermState *st = vterm_obtain_state(vt_);
    out.fg = harness_colour(vs_, st, vc.fg, true);
    out.bg = harness_colour(vs_, st, vc.bg, false);
    out.bold = vc.attrs.bold;
    out.blink = vc.attrs.blink;
    out.reverse = vc.attrs.reverse;
    if (out.bold && out.fg >= 0 && out.fg < 8)
        out.fg += 8;
    return out;
}

int e2e_door::wait_exit(int timeout_ms)
{
    int64_t deadline = harness_now_ms() + timeout_ms;
    while (!reap(WNOHANG)) {
        int64_t left = deadline - harness_now_ms();
        if (left <= 0 || pid_ <= 0)
            return -1;
        read_some(static_cast<int>(left < 20 ? left : 20));
    }
    // What the door wrote before it ended may still wait in the pty.
    for (int i = 0; i < 1000 && master_ >= 0 && !eof_; i++) {
        struct pollfd p = {master_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0)
            break;
        read_some(0);
    }
    return status_;
}

int e2e_door::wait_exit_unread(int timeout_ms)
{
    int64_t deadline = harness_now_ms() + timeout_ms;
    while (!reap(WNOHANG)) {
        if (harness_now_ms() >= deadline || pid_ <= 0)
            return -1;
        usleep(10000);
    }
    return status_;
}

void e2e_door::hangup()
{
    if (master_ >= 0)
        close(master_);
    master_ = -1;
    eof_ = true;
}

void e2e_door::kill_signal(int sig)
{
    if (pid_ > 0 && !reaped_)
        kill(pid_, sig);
}

const std::string &e2e_door::raw()
{
    return raw_;
}

pid_t e2e_door::pid()
{
    return pid_;
}

namespace
{

std::vector<std::string> *harness_tempdirs;

void harness_remove_tempdirs(void)
{
    if (!harness_tempdirs)
        return;
    for (const auto &d : *harness_tempdirs) {
        std::error_code ec;
        std::filesystem::remove_all(d, ec);
    }
}

}  // namespace

int e2e_collect(pid_t pid, int out_fd, int err_fd, int seconds, std::string *out, std::string *err)
{
    pollfd p[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string *into[2] = {out, err};
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while ((p[0].fd >= 0 || p[1].fd >= 0) && std::chrono::steady_clock::now() < until) {
        if (poll(p, 2, 100) <= 0)
            continue;
        for (int i = 0; i < 2; i++) {
            if (p[i].fd < 0 || !p[i].revents)
                continue;
            char buf[4096];
            ssize_t n = read(p[i].fd, buf, sizeof buf);
            if (n > 0) {
                into[i]->append(buf, (size_t)n);
            } else {
                close(p[i].fd);
                p[i].fd = -1;
            }
        }
    }
    for (pollfd &q : p)
        if (q.fd >= 0) {
            ADD_FAILURE() << "the door did not end";
            kill(pid, SIGKILL);
            close(q.fd);
        }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string e2e_door_bin()
{
    const char *bin = getenv("OSTREL_BIN");
    char real[PATH_MAX];
    if (!bin || !realpath(bin, real)) {
        ADD_FAILURE() << "OSTREL_BIN is not set: run the end-to-end tests through ctest";
        return "ostrel";
    }
    return real;
}

std::string e2e_tempdir()
{
    if (!harness_tempdirs) {
        harness_tempdirs = new std::vector<std::string>;
        atexit(harness_remove_tempdirs);
    }
    const char *base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/ostrel-e2e-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        ADD_FAILURE() << "mkdtemp failed: " << strerror(errno);
        return std::string();
    }
    harness_tempdirs->push_back(buf.data());
    return buf.data();
}

void e2e_write(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f)
        ADD_FAILURE() << "cannot write " << path;
}

std::string e2e_read(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string e2e_examples()
{
    const char *e = getenv("OSTREL_EXAMPLES");
    return e ? e : "";
}

std::string e2e_run(const std::vector<std::string> &argv, int *status)
{
    if (status)
        *status = -1;
    int out[2];
    if (argv.empty() || pipe2(out, O_CLOEXEC) != 0)
        return std::string();
    std::vector<std::string> args = argv;
    std::vector<char *> av;
    for (auto &a : args)
        av.push_back(a.data());
    av.push_back(nullptr);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(out[0]);
        close(out[1]);
        return std::string();
    }
    if (pid == 0) {
        dup2(out[1], 1);
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0)
            dup2(null, 0);
        setenv("LANG", "C.UTF-8", 1);
        unsetenv("TMUX");
        execvp(av[0], av.data());
        _exit(127);
    }
    close(out[1]);
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            got.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    if (status)
        *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return got;
}

std::vector<std::string> e2e_tmux::cmd(std::vector<std::string> args)
{
    args.insert(args.begin(), {"tmux", "-u", "-f", "/dev/null", "-S", socket_});
    return args;
}

e2e_tmux::e2e_tmux(const std::string &command, int cols, int rows)
{
    std::string dir = e2e_tempdir();
    socket_ = dir + "/tmux";
    // The pane stays after the command ends, so that its last words can be read.
    int st = -1;
    e2e_run(cmd({"new-session", "-d", "-x", std::to_string(cols), "-y", std::to_string(rows), "sh", "-c",
                 command + "; echo '[ended]'; sleep 600"}),
            &st);
    ok_ = st == 0;
    if (!ok_)
        ADD_FAILURE() << "tmux did not start: " << command;
}

e2e_tmux::~e2e_tmux()
{
    if (ok_)
        e2e_run(cmd({"kill-server"}));
}

std::string e2e_tmux::screen()
{
    std::string s = e2e_run(cmd({"capture-pane", "-p"}));
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

bool e2e_tmux::wait_for(const std::string &text, int timeout_ms)
{
    int64_t deadline = harness_now_ms() + timeout_ms;
    for (;;) {
        if (screen().find(text) != std::string::npos)
            return true;
        if (harness_now_ms() >= deadline)
            return false;
        usleep(50000);
    }
}

void e2e_tmux::type(const std::string &text)
{
    e2e_run(cmd({"send-keys", "-l", text}));
}

void e2e_tmux::key(const std::string &name)
{
    e2e_run(cmd({"send-keys", name}));
}
