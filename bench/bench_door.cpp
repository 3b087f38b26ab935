// The whole-process side of the benchmark, for bench/scan.sh. Needs nothing
// but the C library; the door is driven as a BBS drives it.
//
//   bench_door vs RUNS A... -- B...
//     Runs A and B in turn, RUNS times each after one warm-up of each, every
//     run with its standard output a pipe read here to the end (as `| cat`
//     would) and its standard input a pipe of ours. A door that asks its
//     page prompt gets 'N' (Nonstop), and one that waits for a key gets a
//     space, the way a caller answers. Prints one line:
//       ratio_median ratio_best a_best_ms a_median_ms b_best_ms b_median_ms a_bytes
//     where ratio_median is the median of the RUNS ratios of each pair,
//     ratio_best is A's best over B's best and a_bytes what A's last run wrote.
//     Leading NAME=VALUE words of A or B are set in its environment.
//
//   bench_door vs-tcp RUNS A... -- B...
//     The same with standard output (and descriptor 3) a TCP socket on the
//     loopback, read here to the end; the door's prompts answered on it.
//
//   bench_door menu RUNS DIR DOOR LINEFILE [mute]
//     Start to menu: the door started in DIR on a pseudo-terminal until its
//     menu has arrived, against `cat LINEFILE` on a pseudo-terminal until its
//     line has arrived; the same line as vs. The door's terminal answers the
//     cursor position request of its charset probe at once, as a CP437
//     terminal would (column 4); with mute it never answers.
//
//   bench_door session REMOTE_DIR LOCAL_DIR DOOR SECONDS
//     A remote session in REMOTE_DIR (its drop file there) and a local one in
//     LOCAL_DIR, both on pseudo-terminals. Both sit at the menu for SECONDS:
//     their CPU ticks and voluntary context switches over that time (each one
//     a wake-up). Then the remote one's private memory at the menu, after a
//     name search that finds nothing and after a Nonstop view of the whole
//     list, and the session is quit. Prints "key value" lines; memory in KiB
//     as Private_Clean + Private_Dirty of /proc/PID/smaps summed, with the
//     mappings of shared libraries set aside (private) and with them (all).
//     The local session runs on meanwhile, so that the door's own file pages
//     count as shared, as they do on a BBS with a second node.
//
//   bench_door flood DIR DOOR SECONDS
//     A caller who sends without pause: the door started in DIR (its drop
//     file there) at the menu, fed 'x' (no menu key) as fast as the line
//     takes it for SECONDS while everything it writes is read, once on its
//     pseudo-terminal and once on a TCP loopback socket it is handed (-s 3,
//     its terminal a pseudo-terminal of its own). Then the keys "q" must
//     still quit it within 60 seconds; and a door flooded for a second whose
//     caller then hangs up (the pseudo-terminal closed, the socket reset)
//     must end with errorlevel 1. Prints "key value" lines: the door's CPU
//     time over the wall time in per cent, the bytes a second the line took
//     from the caller (the kernel's buffers on the way included), the
//     milliseconds from the "q" to the door's goodbye (the bytes held back
//     in those buffers are taken first) and from the hang-up to its end.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

static double now_ms(void)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

static double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The environment a door sees under a BBS: the caller's terminal type, a
// UTF-8 locale for the local console, no variables that name a BBS's
// directories or the line.
static std::vector<std::string> door_env(void)
{
    static const char *const dropped[] = {"TERM",    "LANG",  "LC_ALL",     "LC_CTYPE", "LANGUAGE",
                                          "COLUMNS", "LINES", "TASK",       "RA",       "QUICK",
                                          "PCB",     "BBS",   "OSTREL_LINE"};
    std::vector<std::string> env;
    for (char **e = environ; *e; e++) {
        std::string name(*e, strcspn(*e, "="));
        bool drop = false;
        for (const char *d : dropped)
            drop |= name == d;
        if (!drop)
            env.push_back(*e);
    }
    env.push_back("TERM=xterm-256color");
    env.push_back("LANG=C.UTF-8");
    env.push_back("BENCH_CALLER=1");  // bench_scan: the prompts are answered
    return env;
}

// Runs args in dir; leading NAME=VALUE words are set in its environment
// first, as env(1) would, without a process of their own.
static void exec_in(const std::string &dir, const std::vector<std::string> &args)
{
    if (!dir.empty() && chdir(dir.c_str()) != 0)
        _exit(127);
    std::vector<std::string> env = door_env();
    size_t first = 0;
    for (; first < args.size() && args[first].find('=') != std::string::npos &&
         args[first].find('/') == std::string::npos;
         first++) {
        std::string name = args[first].substr(0, args[first].find('=') + 1);
        std::erase_if(env, [&](const std::string &e) { return e.compare(0, name.size(), name) == 0; });
        env.push_back(args[first]);
    }
    std::vector<char *> argv, envp;
    for (size_t i = first; i < args.size(); i++)
        argv.push_back(const_cast<char *>(args[i].c_str()));
    argv.push_back(nullptr);
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
}

// Watches a byte stream for a text that may arrive split over reads; looks at
// each byte about once.
struct watch {
    std::string tail;  // the last bytes seen, shorter than the text
    bool seen(const char *text, const char *data, size_t n)
    {
        size_t len = strlen(text);
        std::string edge = tail + std::string(data, n < len ? n : len);
        bool hit = edge.find(text) != std::string::npos || memmem(data, n, text, len) != nullptr;
        if (n >= len - 1) {
            tail.assign(data + n - (len - 1), len - 1);
        } else {
            tail.append(data, n);
            if (tail.size() > len - 1)
                tail.erase(0, tail.size() - (len - 1));
        }
        return hit;
    }
};

// A connected pair of TCP sockets on the loopback: ends[0] ours, ends[1]
// the command's. 0 when made.
static int tcp_pair(int ends[2])
{
    int lis = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (lis < 0 || bind(lis, (sockaddr *)&a, sizeof a) != 0 || listen(lis, 1) != 0 ||
        getsockname(lis, (sockaddr *)&a, &len) != 0) {
        if (lis >= 0)
            close(lis);
        return -1;
    }
    ends[0] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ends[0] < 0 || connect(ends[0], (sockaddr *)&a, sizeof a) != 0) {
        close(lis);
        return -1;
    }
    ends[1] = accept4(lis, nullptr, nullptr, SOCK_CLOEXEC);
    close(lis);
    if (ends[1] < 0)
        return -1;
    // As a BBS's telnet server leaves its caller's socket: a short write (a
    // prompt after the listing) goes at once, not after the peer's delayed
    // acknowledgement of the last full segment.
    int on = 1;
    setsockopt(ends[1], IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return 0;
}

// One run with standard output a pipe, or with tcp a TCP socket on the
// loopback (standard output and descriptor 3 both, standard input a pipe that
// sends nothing), read here to its end; the door's prompts answered on the
// pipe or the socket. Returns the wall time in milliseconds, -1 when it
// failed.
static long piped_bytes;  // what the last run wrote
static double run_piped(const std::vector<std::string> &args, bool tcp = false)
{
    piped_bytes = 0;
    int out[2], in[2];
    if ((tcp ? tcp_pair(out) : pipe(out)) != 0 || pipe(in) != 0)
        return -1;
    int reply = tcp ? out[0] : in[1];  // where the caller's keys go
    double t0 = now_ms();
    pid_t pid = fork();
    if (pid == 0) {
        // out[1] is the command's end of the pipe or the socket.
        int null = open("/dev/null", O_WRONLY);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(null, 2);
        if (tcp)
            dup2(1, 3);
        close_range(tcp ? 4 : 3, ~0u, 0);
        exec_in("", args);
    }
    close(in[0]);
    close(out[1]);
    int from = out[0];
    static char buf[1 << 16];
    watch prompt, key;
    for (;;) {
        ssize_t got = read(from, buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        piped_bytes += got;
        if (prompt.seen("<N>onstop", buf, (size_t)got))
            (void)!write(reply, "N", 1);
        if (key.seen("Press any key", buf, (size_t)got))
            (void)!write(reply, " ", 1);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    double t = now_ms() - t0;
    close(from);
    close(in[1]);
    return WIFEXITED(st) && WEXITSTATUS(st) <= 1 ? t : -1;
}

// A process on a pseudo-terminal of 80 x 25 that is its controlling terminal.
struct pty_proc {
    pid_t pid = -1;
    int master = -1;
    std::string seen;     // everything it has written
    bool answers = true;  // a cursor position request (ESC [ 6 n) is answered, as a terminal does

    bool start(const std::string &dir, const std::vector<std::string> &args)
    {
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        pid = forkpty(&master, nullptr, nullptr, &ws);
        if (pid == 0)
            exec_in(dir, args);
        return pid > 0;
    }
    // Reads until text has arrived since from (or the process ends, or
    // timeout_ms passes); returns whether it arrived.
    bool wait_for(const char *text, size_t from, int timeout_ms)
    {
        double end = now_ms() + timeout_ms;
        for (;;) {
            if (seen.find(text, from) != std::string::npos)
                return true;
            int left = (int)(end - now_ms());
            if (left <= 0)
                return false;
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, left) <= 0)
                continue;
            char buf[1 << 16];
            ssize_t got = read(master, buf, sizeof buf);
            if (got <= 0)
                return false;
            size_t before = seen.size();
            seen.append(buf, (size_t)got);
            if (answers && seen.find("\x1b[6n", before > 3 ? before - 3 : 0) != std::string::npos)
                send("\x1b[1;4R");
        }
    }
    // Reads whatever comes for ms milliseconds.
    void drain(int ms) { wait_for("\x01\x02\x03 never", seen.size(), ms); }
    void send(const char *keys) { (void)!write(master, keys, strlen(keys)); }
    // Ends it: quits at the menu if asked, then hangs up and reaps it.
    void finish(bool quit)
    {
        if (quit) {  // its goodbye, then the hang-up cuts its pause short
            size_t at = seen.size();
            send("q");
            wait_for("Thank you", at, 1000);
        }
        if (master >= 0)
            close(master);
        master = -1;
        int st;
        for (int i = 0; i < 50 && waitpid(pid, &st, WNOHANG) == 0; i++)
            usleep(20000);
        if (waitpid(pid, &st, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
        }
    }
};

// Time until text arrives from a process started on a pseudo-terminal.
static double run_pty(const std::string &dir, const std::vector<std::string> &args, const char *text,
                      bool quit, bool answers = true)
{
    pty_proc p;
    p.answers = answers;
    double t0 = now_ms();
    if (!p.start(dir, args))
        return -1;
    bool ok = p.wait_for(text, 0, 10000);
    double t = now_ms() - t0;
    p.finish(quit);
    return ok ? t : -1;
}

static void print_pairs(const std::vector<double> &a, const std::vector<double> &b, long bytes)
{
    std::vector<double> r;
    for (size_t i = 0; i < a.size(); i++)
        r.push_back(a[i] / b[i]);
    double abest = *std::min_element(a.begin(), a.end()), bbest = *std::min_element(b.begin(), b.end());
    printf("%.3f %.3f %.3f %.3f %.3f %.3f %ld\n", median(r), abest / bbest, abest, median(a), bbest,
           median(b), bytes);
}

// CPU ticks (user and system) and voluntary context switches of every thread
// of a process.
static void proc_counts(pid_t pid, long *ticks, long *wakes)
{
    *ticks = 0;
    *wakes = 0;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
    DIR *d = opendir(path);
    if (!d)
        return;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::string base = std::string(path) + "/" + e->d_name;
        if (FILE *f = fopen((base + "/stat").c_str(), "r")) {
            char line[1024];
            if (fgets(line, sizeof line, f)) {
                const char *p = strrchr(line, ')');  // the name may hold blanks
                long ut = 0, st = 0;
                if (p && sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &ut, &st) == 2)
                    *ticks += ut + st;
            }
            fclose(f);
        }
        if (FILE *f = fopen((base + "/status").c_str(), "r")) {
            char line[256];
            long v;
            while (fgets(line, sizeof line, f))
                if (sscanf(line, "voluntary_ctxt_switches: %ld", &v) == 1)
                    *wakes += v;
            fclose(f);
        }
    }
    closedir(d);
}

// Private (clean and dirty) KiB of a process from /proc/PID/smaps, with the
// mappings of shared libraries (files named *.so*) set aside and in all.
struct private_kb {
    long own = 0, all = 0;
};
static private_kb proc_private(pid_t pid)
{
    private_kb m;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/smaps", (int)pid);
    FILE *f = fopen(path, "r");
    if (!f)
        return m;
    char line[4096];
    bool library = false;
    while (fgets(line, sizeof line, f)) {
        long kb;
        if (sscanf(line, "Private_Dirty: %ld kB", &kb) == 1 ||
            sscanf(line, "Private_Clean: %ld kB", &kb) == 1) {
            m.all += kb;
            m.own += library ? 0 : kb;
        } else {
            unsigned long lo, hi;
            char perms[8];
            if (sscanf(line, "%lx-%lx %7s", &lo, &hi, perms) == 3) {
                const char *name = strrchr(line, '/');
                library = name && strstr(name, ".so");
            }
        }
    }
    fclose(f);
    return m;
}

static void print_private(const char *when, pid_t pid)
{
    private_kb m = proc_private(pid);
    printf("%s_private_kb %ld\n%s_all_kb %ld\n", when, m.own, when, m.all);
}

static int cmd_vs(int argc, char **argv, bool tcp)
{
    int runs = atoi(argv[2]);
    std::vector<std::string> a, b;
    int i = 3;
    for (; i < argc && strcmp(argv[i], "--") != 0; i++)
        a.push_back(argv[i]);
    for (i++; i < argc; i++)
        b.push_back(argv[i]);
    if (runs < 1 || a.empty() || b.empty())
        return 2;
    if (run_piped(a, tcp) < 0 || run_piped(b, tcp) < 0) {
        fprintf(stderr, "bench_door: a command failed\n");
        return 1;
    }
    std::vector<double> ta, tb;
    long bytes = 0;
    for (int r = 0; r < runs; r++) {
        ta.push_back(run_piped(a, tcp));
        bytes = piped_bytes;
        tb.push_back(run_piped(b, tcp));
        if (ta.back() < 0 || tb.back() < 0) {
            fprintf(stderr, "bench_door: a command failed\n");
            return 1;
        }
    }
    print_pairs(ta, tb, bytes);
    return 0;
}

static int cmd_menu(int argc, char **argv)
{
    bool answers = !(argc == 7 && strcmp(argv[6], "mute") == 0);
    int runs = atoi(argv[2]);
    std::string dir = argv[3];
    std::vector<std::string> door = {argv[4]}, cat = {"cat", argv[5]};
    // The line cat prints: the file's first line.
    std::string first;
    if (FILE *f = fopen(argv[5], "r")) {
        char l[256];
        if (fgets(l, sizeof l, f))
            first.assign(l, strcspn(l, "\r\n"));
        fclose(f);
    }
    if (runs < 1 || first.empty())
        return 2;
    if (run_pty(dir, door, "Quit", true, answers) < 0 || run_pty("", cat, first.c_str(), false) < 0) {
        fprintf(stderr, "bench_door: the door showed no menu, or cat no line\n");
        return 1;
    }
    std::vector<double> ta, tb;
    for (int r = 0; r < runs; r++) {
        ta.push_back(run_pty(dir, door, "Quit", true, answers));
        tb.push_back(run_pty("", cat, first.c_str(), false));
        if (ta.back() < 0 || tb.back() < 0) {
            fprintf(stderr, "bench_door: the door showed no menu, or cat no line\n");
            return 1;
        }
    }
    print_pairs(ta, tb, 0);
    return 0;
}

static int cmd_session(char **argv)
{
    std::string remote_dir = argv[2], local_dir = argv[3];
    std::vector<std::string> door = {argv[4]};
    double seconds = atof(argv[5]);
    pty_proc remote, local;
    if (!remote.start(remote_dir, door) || !local.start(local_dir, door))
        return 1;
    if (!remote.wait_for("Quit", 0, 10000) || !local.wait_for("Quit", 0, 10000)) {
        fprintf(stderr, "bench_door: no menu\n");
        remote.finish(false);
        local.finish(false);
        return 1;
    }
    remote.drain(500);  // start-up's last work done
    local.drain(500);

    long rt0, rw0, lt0, lw0, rt1, rw1, lt1, lw1;
    proc_counts(remote.pid, &rt0, &rw0);
    proc_counts(local.pid, &lt0, &lw0);
    double t0 = now_ms();
    while (now_ms() - t0 < seconds * 1000) {  // both terminals read as they write
        remote.drain(50);
        local.drain(50);
    }
    proc_counts(remote.pid, &rt1, &rw1);
    proc_counts(local.pid, &lt1, &lw1);
    double mins = (now_ms() - t0) / 60000.0;
    printf("idle_seconds %.1f\n", mins * 60);
    printf("remote_idle_ticks %ld\nremote_idle_wakeups_per_min %.1f\n", rt1 - rt0, (rw1 - rw0) / mins);
    printf("local_idle_ticks %ld\nlocal_idle_wakeups_per_min %.1f\n", lt1 - lt0, (lw1 - lw0) / mins);
    print_private("menu", remote.pid);

    // Keys to the remote session, then the text they must bring.
    bool ok = true;
    auto step = [&](const char *keys, const char *want, int timeout_ms) {
        size_t at = remote.seen.size();
        remote.send(keys);
        ok = ok && remote.wait_for(want, at, timeout_ms);
    };
    // A name search that finds nothing reads the whole list.
    step("1", "search for:", 10000);
    step("zzqqxz\r", "Press any key", 600000);
    print_private("search", remote.pid);
    step(" ", "Quit", 10000);

    // The whole list, Nonstop from its first page prompt.
    step("4", "<N>onstop", 10000);
    step("n", "Press any key", 600000);
    print_private("listing", remote.pid);
    step(" ", "Quit", 10000);
    remote.finish(true);
    local.finish(true);
    if (!ok)
        fprintf(stderr, "bench_door: the remote session did not answer as expected\n");
    return ok ? 0 : 1;
}

// A TCP loopback connection: *door the end the door is handed, *caller ours.
static bool loopback_pair(int *door, int *caller)
{
    int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (l < 0 || bind(l, (sockaddr *)&a, len) != 0 || listen(l, 1) != 0 ||
        getsockname(l, (sockaddr *)&a, &len) != 0)
        return false;
    *caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (*caller < 0 || connect(*caller, (sockaddr *)&a, len) != 0)
        return false;
    *door = accept(l, nullptr, nullptr);
    close(l);
    return *door >= 0;
}

// A door at its menu with a caller: on its pseudo-terminal (caller is the
// master), or on a TCP socket it is handed as descriptor 3 (caller our end,
// the pseudo-terminal its own terminal, read and dropped).
struct flooded {
    pty_proc door;
    int caller = -1, term = -1;

    bool start(const std::string &dir, const std::string &bin, bool socket)
    {
        if (!socket) {
            if (!door.start(dir, {bin}) || !door.wait_for("Quit", 0, 10000))
                return false;
            door.drain(500);
            caller = door.master;
            return true;
        }
        int door_end = -1;
        if (!loopback_pair(&door_end, &caller))
            return false;
        if (door_end != 3) {
            dup2(door_end, 3);
            close(door_end);
        }
        fcntl(3, F_SETFD, 0);
        bool started = door.start(dir, {bin, "-s", "3"});
        close(3);
        term = door.master;
        std::string seen;
        for (double until = now_ms() + 10000; started && now_ms() < until;) {
            if (seen.find("Quit") != std::string::npos)
                return true;
            seen += take(100);
        }
        return false;
    }
    // Reads what the door writes for up to ms; returns what came on the
    // caller's side ("" also when it closed).
    std::string take(int ms, bool *closed = nullptr)
    {
        pollfd p[2] = {{caller, POLLIN, 0}, {term, POLLIN, 0}};
        char buf[1 << 16];
        std::string got;
        if (poll(p, term >= 0 ? 2 : 1, ms) <= 0)
            return got;
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = read(caller, buf, sizeof buf);
            if (n > 0)
                got.assign(buf, (size_t)n);
            else if (closed && !(n < 0 && errno == EAGAIN))
                *closed = true;
        }
        if (term >= 0 && (p[1].revents & POLLIN))
            (void)!read(term, buf, sizeof buf);
        return got;
    }
    // 'x' as fast as the line takes it for seconds, the door's output read
    // meanwhile; prints the door's CPU over the wall time and the bytes a
    // second, under name, when it is given.
    void feed(double seconds, const char *name)
    {
        fcntl(caller, F_SETFL, fcntl(caller, F_GETFL) | O_NONBLOCK);
        static char xs[1 << 14];
        memset(xs, 'x', sizeof xs);
        long t0, w0, t1, w1;
        proc_counts(door.pid, &t0, &w0);
        double start = now_ms(), sent = 0;
        while (now_ms() - start < seconds * 1000) {
            pollfd p = {caller, POLLOUT, 0};
            if (poll(&p, 1, 10) == 1 && (p.revents & POLLOUT)) {
                ssize_t w = write(caller, xs, sizeof xs);
                if (w > 0)
                    sent += (double)w;
            }
            take(0);
        }
        proc_counts(door.pid, &t1, &w1);
        double wall = (now_ms() - start) / 1000.0;
        if (name)
            printf("flood_%s_cpu_percent %.1f\nflood_%s_bytes_per_s %.0f\n", name,
                   (double)(t1 - t0) / (double)sysconf(_SC_CLK_TCK) / wall * 100.0, name, sent / wall);
    }
    // "q" behind the bytes held back: milliseconds to the door's goodbye, -1
    // when it did not come within a minute.
    double quit()
    {
        double asked = now_ms();
        while (write(caller, "q", 1) != 1 && now_ms() - asked < 60000)
            take(10);
        std::string tail;
        for (bool closed = false; !closed && now_ms() - asked < 60000;) {
            tail += take(100, &closed);
            if (tail.find("Thank you") != std::string::npos)
                return now_ms() - asked;
            if (tail.size() > 64)
                tail.erase(0, tail.size() - 64);
        }
        return -1;
    }
    // The caller hangs up (the pseudo-terminal closed, the socket reset):
    // milliseconds to the door's end, -1 when it did not end with
    // errorlevel 1 within 10 seconds.
    double hang_up()
    {
        if (term >= 0) {
            linger reset = {1, 0};
            setsockopt(caller, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        close(caller);
        if (term < 0)
            door.master = -1;
        caller = -1;
        double from = now_ms();
        int st = 0;
        while (waitpid(door.pid, &st, WNOHANG) == 0 && now_ms() - from < 10000) {
            if (term >= 0)
                take(1);
            else
                usleep(1000);
        }
        double ms = now_ms() - from;
        return WIFEXITED(st) && WEXITSTATUS(st) == 1 ? ms : -1;
    }
    void finish()
    {
        if (caller >= 0 && caller != door.master)
            close(caller);
        door.finish(false);
    }
};

static int cmd_flood(char **argv)
{
    std::string dir = argv[2], bin = argv[3];
    double seconds = atof(argv[4]);
    bool ok = true;
    for (const char *name : {"pty", "socket"}) {
        bool socket = strcmp(name, "socket") == 0;
        flooded q;
        if (!q.start(dir, bin, socket)) {
            fprintf(stderr, "bench_door: no menu on the %s\n", name);
            return 1;
        }
        q.feed(seconds, name);
        double ms = q.quit();
        printf("flood_%s_quit_ms %.0f\n", name, ms);
        ok = ok && ms >= 0;
        q.finish();

        flooded h;
        if (!h.start(dir, bin, socket)) {
            fprintf(stderr, "bench_door: no menu on the %s\n", name);
            return 1;
        }
        h.feed(1, nullptr);
        ms = h.hang_up();
        printf("flood_%s_hangup_ms %.0f\n", name, ms);
        ok = ok && ms >= 0;
        h.finish();
        fflush(stdout);
    }
    if (!ok)
        fprintf(stderr, "bench_door: a flooded door did not quit, or did not end at its caller's hang-up\n");
    return ok ? 0 : 1;
}

int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    if (argc >= 6 && strcmp(argv[1], "vs") == 0)
        return cmd_vs(argc, argv, false);
    if (argc >= 6 && strcmp(argv[1], "vs-tcp") == 0)
        return cmd_vs(argc, argv, true);
    if ((argc == 6 || argc == 7) && strcmp(argv[1], "menu") == 0)
        return cmd_menu(argc, argv);
    if (argc == 6 && strcmp(argv[1], "session") == 0)
        return cmd_session(argv);
    if (argc == 5 && strcmp(argv[1], "flood") == 0)
        return cmd_flood(argv);
    fprintf(stderr,
            "usage: bench_door vs|vs-tcp RUNS A... -- B... | menu RUNS DIR DOOR LINEFILE [mute] |"
            " session REMOTE_DIR LOCAL_DIR DOOR SECONDS | flood DIR DOOR SECONDS\n");
    return 2;
}
