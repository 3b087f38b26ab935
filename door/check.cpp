// `ostrel --check`, the sysop's test of a setup: the configuration read as a
// session reads it, with every line it cannot take as written; the drop file
// found and read as session start finds and reads it, and what it gave; the
// line the session would take; the board list, the screen files, DoorDir and
// the console directory. Each finding is one line on standard output, "ok:",
// "warning:" (the door runs, not as meant) or "error:" (it would not serve a
// caller). Nothing is written, made, locked or changed: no session starts,
// no line or console opens, the directory stays where it is, and every file
// is opened for reading only.
#include "door/check.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "door/options.h"
#include "door/ostrel.h"
#include "platform/console/console_server.h"
#include "platform/os/files.h"
#include "platform/line/line.h"
#include "session/config/config.h"
#include "session/config/custom.h"
#include "session/dropfile/discovery.h"
#include "session/dropfile/exitinfo.h"
#include "session/dropfile/start.h"
#include "session/session.h"

#define CHECK_LONG_LINES_SHOWN 5  // board-list lines over the reader's limit named one by one

static int check_errors, check_warnings;
static int check_local_asked;  // -l: a local session was asked for, which reads no drop file

enum check_level { CHECK_OK, CHECK_WARNING, CHECK_ERROR };

// Prints one finding.
static void check_say(check_level level, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void check_say(check_level level, const char *format, ...)
{
    static const char *const prefix[] = {"ok: ", "warning: ", "error: "};
    if (level == CHECK_ERROR)
        check_errors++;
    else if (level == CHECK_WARNING)
        check_warnings++;
    fputs(prefix[level], stdout);
    va_list ap;
    va_start(ap, format);
    vprintf(format, ap);
    va_end(ap);
    fputc('\n', stdout);
}

// An errno as a sentence's middle reads it.
static const char *check_reason(int err)
{
    static char text[128];
    snprintf(text, sizeof text, "%s", strerror(err));
    if (text[0] >= 'A' && text[0] <= 'Z')
        text[0] = (char)(text[0] - 'A' + 'a');
    return text;
}

// The configuration's problems, held until the line that names the file.
static char check_config_lines[16384];
static size_t check_config_len;
static int check_config_count;

static void check_config_problem(const char *file, int line, const char *text)
{
    char one[1024];
    if (line > 0)
        snprintf(one, sizeof one, "%s line %d: %s\n", file, line, text);
    else
        snprintf(one, sizeof one, "%s\n", text);
    size_t n = strlen(one);
    if (check_config_len + n < sizeof check_config_lines) {
        memcpy(check_config_lines + check_config_len, one, n + 1);
        check_config_len += n;
    }
    check_config_count++;
}

// Prints the held problems, each an error.
static void check_config_said(void)
{
    int shown = 0;
    for (char *line = check_config_lines, *end; *line; line = end + 1) {
        end = strchr(line, '\n');
        *end = '\0';
        check_say(CHECK_ERROR, "%s", line);
        shown++;
    }
    if (shown < check_config_count)
        check_say(CHECK_ERROR, "and %d more lines of the configuration like these",
                  check_config_count - shown);
}

static void check_drop_problem(const char *line)
{
    check_say(check_local_asked ? CHECK_WARNING : CHECK_ERROR, "%s", line);
}

// The configuration, read as session start reads it (the door's keywords to
// its hook), with nothing applied after: no change of directory.
static void check_configuration(void)
{
    check_local_asked = od_control.od_force_local;  // set by -l before the configuration
    config_fill_tables();
    od_control.od_config_function = CustomConfigFunction;
    config_begin();
    config_problem_hook = check_config_problem;
    _is_callback = 1;  // nothing the reader calls may start a session
    const char *name = od_control.od_config_filename ? od_control.od_config_filename : OPTIONS_DEFAULT_CONFIG;
    int read = config_read_file(name);
    custom_close();
    config_problem_hook = nullptr;
    if (read) {
        char cwd[2048] = "";
        int relative = config_file_read[0] != '/' && files_current_dir(cwd, sizeof cwd) == 0;
        check_say(CHECK_OK, "configuration %s%s%s (%d lines)", relative ? cwd : "", relative ? "/" : "",
                  config_file_read, config_file_lines);
    } else if (!config_file_named) {
        char cwd[4096] = "";
        if (files_current_dir(cwd, sizeof cwd) != 0)
            strcpy(cwd, "the current directory");
        check_say(CHECK_WARNING, "no configuration file %s in %s: every keyword keeps its default", name,
                  cwd);
    }
    check_config_said();
    // LocalMode serves no caller: the sample has it on for a first local run.
    if (check_local_asked)
        check_say(CHECK_OK, "-l: a local session for the sysop, which reads no drop file");
    else if (od_control.od_force_local)
        check_say(CHECK_ERROR,
                  "LocalMode is on: every session is a local one for the sysop, without a drop "
                  "file; remove the line before callers use the door");
}

// The node as session start takes it; -n auto and Node auto take no lock
// here, so the node shown is the one they would start from.
static void check_node(void)
{
    const char *task = getenv("TASK");
    start_node_given = option_node != -1 || task != nullptr;  // DOOR32.SYS line 11 then gives way
    if (option_node > 0)
        od_control.od_node = (uint16_t)option_node;
    else if (option_node == OPTION_NODE_AUTO)
        od_control.od_node = 1;
    else if (task)
        od_control.od_node = (uint16_t)strtol(task, nullptr, 10);
    else if (_node_number != -1)
        od_control.od_node = (uint16_t)_node_number;
    else if (config_node_auto || od_control.od_node == 0)
        od_control.od_node = 1;
}

// The caller's terminal as the screens are chosen for it.
static const char *check_terminal(void)
{
    if (od_control.user_rip)
        return "RIP";
    if (od_control.user_avatar)
        return "AVATAR";
    if (od_control.user_ansi)
        return "ANSI";
    return "plain text";
}

// The line a session would take, and whether it can.
static void check_line(char *out, size_t size)
{
    uint32_t baud = od_control.baud;
    if (_forced_bps != 1 && baud != 0)
        od_control.baud = _forced_bps;
    if (_forced_port != 0xFF)
        od_control.port = (int8_t)_forced_port;
    char text[320];
    int rc = line_choice_text(text, sizeof text);
    od_control.baud = baud;
    if (rc == LINE_OK) {
        snprintf(out, size, "%s", text);
        int32_t h = od_control.od_line_handle;
        // The socket DOOR32.SYS names is the BBS's to hand over: not open
        // in a shell, it is still the line a session under the BBS takes.
        if (od_control.od_info_type == OD_INFO_DOOR32 && h > 0 && strcmp(text, "stdio") == 0 &&
            !files_fd_open(h)) {
            if (od_control.od_line_type == 2)
                snprintf(out, size, "socket %d (DOOR32.SYS line 2; not open here, the BBS hands it over)",
                         (int)h);
            else
                snprintf(out, size,
                         "stdio (socket %d, DOOR32.SYS line 2, when standard input is no terminal)", (int)h);
        }
        return;
    }
    snprintf(out, size, "socket %d", line_option_socket);
    if (strstr(text, "is not open"))
        check_say(CHECK_WARNING,
                  "%s Here, that is as the shell gave it; a session needs the BBS's socket there", text);
    else
        check_say(CHECK_ERROR, "%s A session started so ends at once", text);
}

// The drop file, found and read as session start finds and reads it.
static void check_drop_file(void)
{
    check_node();
    char line_text[400];
    if (od_control.od_info_type == OD_INFO_CUSTOM) {
        check_line(line_text, sizeof line_text);
        check_say(CHECK_OK,
                  "drop file described by CustomFileName: caller %s, %d minutes left, %s, node %u, line %s",
                  od_control.user_name, (int)od_control.user_timelimit, check_terminal(),
                  (unsigned)od_control.od_node, line_text);
        return;
    }
    od_flag no_dir = 0;
    uint8_t index = discovery_find_drop_file(ipath, exitpath, &no_dir);
    if (index == DROP_NONE) {
        discovery_explain_none(check_drop_problem);
        return;
    }
    if (start_read_drop_file(index) != 0) {
        discovery_explain_unread(ipath, index, check_drop_problem);
        return;
    }
    const char *base = strrchr(ipath, '/');
    char format[OD_PATH_SIZE];
    snprintf(format, sizeof format, "%s", base ? base + 1 : ipath);
    for (char *c = format; *c; c++)
        if (*c >= 'a' && *c <= 'z')
            *c = (char)(*c - 'a' + 'A');
    if (!no_dir)
        read_exitinfo_file(exitpath);
    int exitinfo = od_control.od_info_type == OD_INFO_EXITINFO ||
        od_control.od_info_type == OD_INFO_EXITINFO_EXT || od_control.od_info_type == OD_INFO_EXITINFO_MENU ||
        od_control.od_info_type == OD_INFO_EXITINFO_LARGE;
    check_line(line_text, sizeof line_text);
    char capped[64] = "";
    if (od_control.od_maxtime >= 1 && od_control.od_maxtime <= 1440 && od_control.user_timelimit > 0 &&
        (uint16_t)od_control.user_timelimit > od_control.od_maxtime)
        snprintf(capped, sizeof capped, " (%u in the door, MaximumDoorTime)",
                 (unsigned)od_control.od_maxtime);
    check_say(CHECK_OK, "drop file %s (%s%s): caller %s, %d minutes left%s, %s, node %u, line %s", ipath,
              format, exitinfo ? ", with EXITINFO.BBS beside it" : "",
              od_control.user_name[0] ? od_control.user_name : "(no name)", (int)od_control.user_timelimit,
              capped, check_terminal(), (unsigned)od_control.od_node, line_text);
}

// The door's directory: DoorDir when set and it can be entered, else the
// current one. Returns it in dir.
static void check_door_dir(char *dir, size_t size)
{
    char cwd[2048] = "";
    if (files_current_dir(cwd, sizeof cwd) != 0)
        strcpy(cwd, ".");
    snprintf(dir, size, "%s", cwd);
    const char *set = config_door_dir();
    if (!set[0])
        return;
    char native[256];
    snprintf(native, sizeof native, "%s", set);
    files_native_path(native);
    char path[2400];
    if (native[0] == '/')
        snprintf(path, sizeof path, "%s", native);
    else
        snprintf(path, sizeof path, "%s/%s", cwd, native);
    int kind = files_kind(path);
    if (kind == FILES_KIND_NONE) {
        check_say(CHECK_ERROR, "DoorDir %s cannot be entered (%s): the door would look in %s", set,
                  check_reason(errno), cwd);
        return;
    }
    if (kind != FILES_KIND_DIR || !files_enterable(path)) {
        check_say(CHECK_ERROR, "DoorDir %s cannot be entered (%s): the door would look in %s", set,
                  kind == FILES_KIND_DIR ? check_reason(errno) : "not a directory", cwd);
        return;
    }
    check_say(CHECK_OK, "DoorDir %s", path);
    snprintf(dir, size, "%s", path);
}

// REGLIST.TXT in dir: there, readable, its lines and those over the
// reader's limit.
static void check_board_list(const char *dir)
{
    char want[2600], path[4096];
    snprintf(want, sizeof want, "%s/%s", dir, LIST_FILE_NAME);
    if (!files_find(want, path, sizeof path)) {
        if (files_kind(want) != FILES_KIND_NONE)
            check_say(CHECK_ERROR, "%s is not a regular file: the caller is told the list cannot be opened",
                      want);
        else
            check_say(CHECK_ERROR, "REGLIST.TXT is not in %s (any case)%s", dir,
                      config_door_dir()[0]
                          ? ""
                          : "; DoorDir in the configuration names the directory that holds it");
        return;
    }
    int fd = files_open_read(path);
    if (fd < 0) {
        check_say(CHECK_ERROR, "%s cannot be read (%s)", path, check_reason(errno));
        return;
    }
    list_file *lf = (list_file *)malloc(sizeof *lf);
    if (!lf) {
        files_close(fd);
        check_say(CHECK_ERROR, "not enough memory to read %s", path);
        return;
    }
    list_attach(lf, fd);
    char line[LIST_LINE_SIZE];
    int lines = 0, long_lines = 0, len, open_len = 0;
    while ((len = list_read_line(lf, line)) >= 0) {
        int ended = len > 0 && line[len - 1] == '\n';
        if (open_len == 0)
            lines++;
        open_len += len - ended;
        if (ended || len < LIST_LINE_SIZE - 1) {
            if (open_len > LIST_LINE_SIZE - 1 && ++long_lines <= CHECK_LONG_LINES_SHOWN)
                check_say(CHECK_WARNING,
                          "REGLIST.TXT line %d is %d characters: the door reads %d at a time, so it shows as "
                          "%d lines",
                          lines, open_len, LIST_LINE_SIZE - 1,
                          (open_len + LIST_LINE_SIZE - 2) / (LIST_LINE_SIZE - 1));
            open_len = 0;
        }
    }
    if (open_len > LIST_LINE_SIZE - 1 && ++long_lines <= CHECK_LONG_LINES_SHOWN)
        check_say(CHECK_WARNING, "REGLIST.TXT line %d is %d characters: the door reads %d at a time", lines,
                  open_len, LIST_LINE_SIZE - 1);
    if (long_lines > CHECK_LONG_LINES_SHOWN)
        check_say(CHECK_WARNING, "REGLIST.TXT has %d more lines over %d characters",
                  long_lines - CHECK_LONG_LINES_SHOWN, LIST_LINE_SIZE - 1);
    list_close(lf);
    free(lf);
    check_say(CHECK_OK, "board list %s (%d lines)", path, lines);
}

// The screen files in dir, and the one this caller would get.
static void check_screens(const char *dir)
{
    static const char *const bases[] = {"OSTREL_1", "OSTREL_2", "OSTREL_3", "OSTREL_4"};
    static const char *const exts[] = {".RIP", ".AVT", ".ANS", ".ASC"};
    const int takes[] = {od_control.user_rip, od_control.user_avatar, od_control.user_ansi, 1};
    for (const char *base : bases) {
        char there[256] = "", sent[64] = "";
        for (int e = 0; e < 4; e++) {
            char want[2600], path[4096];
            snprintf(want, sizeof want, "%s/%s%s", dir, base, exts[e]);
            if (!files_find(want, path, sizeof path))
                continue;
            const char *name = strrchr(path, '/') + 1;
            if (!files_readable(path)) {
                check_say(CHECK_WARNING, "screen %s cannot be read (%s): it is passed over", path,
                          check_reason(errno));
                continue;
            }
            size_t at = strlen(there);
            snprintf(there + at, sizeof there - at, "%s%s", at ? ", " : "", name);
            if (!sent[0] && takes[e])
                snprintf(sent, sizeof sent, "%s", name);
        }
        if (!there[0])
            check_say(CHECK_OK, "screen %s: no screen file, the built-in one is shown", base);
        else if (!sent[0])
            check_say(CHECK_OK,
                      "screen %s: %s; this caller's terminal takes none of them, the built-in one is shown",
                      base, there);
        else
            check_say(CHECK_OK, "screen %s: %s; this caller gets %s", base, there, sent);
    }
}

// The console directory a session without a terminal for the sysop listens in.
static void check_console_dir(void)
{
    if (const char *why = console_socket_unavailable()) {
        check_say(CHECK_OK, "no console directory: %s", why);  // nothing a sysop could set up
        return;
    }
    char dir[512];
    if (console_dir_path(dir, sizeof dir) != 0) {
        check_say(CHECK_WARNING,
                  "the console directory's path is too long: sessions go on without a console");
        return;
    }
    char sock[256];
    if (console_socket_path(sock, sizeof sock, dir, od_control.od_node) != 0) {
        check_say(CHECK_WARNING,
                  "the console directory %s is too long for a socket's path: sessions go on "
                  "without a console",
                  dir);
        return;
    }
    if (files_absent(dir)) {
        char parent[512];
        snprintf(parent, sizeof parent, "%s", dir);
        char *slash = strrchr(parent, '/');
        if (slash == parent)
            slash[1] = '\0';
        else if (slash)
            *slash = '\0';
        if (files_can_make_in(parent))
            check_say(CHECK_OK, "console directory %s (not there yet: the first session makes it)", dir);
        else
            check_say(CHECK_WARNING,
                      "the console directory %s is not there and cannot be made in %s (%s): sessions "
                      "go on without a console",
                      dir, parent, check_reason(errno));
        return;
    }
    console_dir_state ds = console_dir_check(dir, 0);
    if (ds == CONSOLE_DIR_OK)
        check_say(CHECK_OK, "console directory %s", dir);
    else
        check_say(CHECK_WARNING, "the console directory %s %s: sessions go on without a console", dir,
                  console_dir_problem(ds));
}

int check_main(void)
{
    check_configuration();
    check_drop_file();
    char dir[2400];
    check_door_dir(dir, sizeof dir);
    check_board_list(dir);
    check_screens(dir);
    check_console_dir();
    printf("ostrel --check: %d error%s, %d warning%s: the setup %s.\n", check_errors,
           check_errors == 1 ? "" : "s", check_warnings, check_warnings == 1 ? "" : "s",
           check_errors            ? "would not serve a caller"
               : check_local_asked ? "would run a local session for the sysop"
                                   : "would serve a caller");
    fflush(stdout);
    return check_errors ? 1 : 0;
}
