// The sysop's log. Each line is built whole in memory and goes out in one
// write() on a descriptor opened with O_APPEND just for it (files_append), so that the
// kernel puts every node's lines one after another, whole, and a log that
// the sysop moves or removes between two lines is simply made anew. The file
// is made 0640 (less what the umask takes): the sysop's group may read it.
// O_NONBLOCK keeps a FIFO with nobody reading it from holding the session.
#include "session/log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/line/charset.h"
#include "platform/console/console_server.h"
#include "platform/os/files.h"
#include "platform/os/os.h"
#include "platform/line/sysop_note.h"

char log_path[4096];
uint32_t log_search_hits;

static od_flag log_told;  // the failure has been said on standard error
static char search_kind[8];
static char search_text[80];
static od_flag search_open;
static const char *end_why;

#define LOG_BODY_MAX 400

void log_reset(void)
{
    log_path[0] = '\0';
    log_told = 0;
    search_open = 0;
    log_search_hits = 0;
    end_why = nullptr;
}

// The path LogFileName names, as a Linux path, the file found in any case,
// absolute from the current directory; "" when it does not fit.
static void log_make_path(void)
{
    log_path[0] = '\0';
    if (od_control.od_logfile_name[0] == '\0' || od_control.od_logfile_disable)
        return;
    char name[sizeof od_control.od_logfile_name];
    memcpy(name, od_control.od_logfile_name, sizeof name);
    name[sizeof name - 1] = '\0';
    files_native_path(name);
    if (name[0] == '\0')
        return;
    char found[sizeof log_path];
    const char *path = files_find(name, found, sizeof found) ? found : name;
    if (path[0] == '/') {
        snprintf(log_path, sizeof log_path, "%s", path);
        return;
    }
    char cwd[sizeof log_path];
    if (files_current_dir(cwd, sizeof cwd) != 0)
        return;
    int w = snprintf(log_path, sizeof log_path, "%s/%s", cwd, path);
    if (w < 0 || (size_t)w >= sizeof log_path)
        log_path[0] = '\0';
}

// A failure to write the log, said once when standard error is not the
// caller's.
static void log_failed(int err)
{
    if (log_told)
        return;
    log_told = 1;
    sysop_note("cannot write the log %s (%s); the session goes on without it.", log_path, strerror(err));
}

void log_event(const char *fmt, ...)
{
    if (log_path[0] == '\0')
        return;
    char body[LOG_BODY_MAX];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(body, sizeof body, fmt, ap);
    va_end(ap);
    if (n < 0)
        return;
    size_t blen = strnlen(body, sizeof body - 1);
    for (size_t i = 0; i < blen; i++)
        if ((unsigned char)body[i] < 0x20 || body[i] == 0x7F)
            body[i] = '?';

    char line[64 + 3 * LOG_BODY_MAX + 2];
    time_t now = os_wall();
    struct tm tm;
    if (!os_local_time(now, &tm))
        memset(&tm, 0, sizeof tm);
    unsigned node = console_node_option ? console_node_option : od_control.od_node;
    int head = snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d node %u: ", tm.tm_year + 1900,
                        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, node);
    if (head < 0)
        return;
    size_t len = (size_t)head;
    len += charset_to_utf8((const uint8_t *)body, blen, (uint8_t *)line + len);
    line[len++] = '\n';

    int err = files_append(log_path, line, len);
    if (err != 0)
        log_failed(err);
}

void log_session_begin(void)
{
    log_reset();
    log_make_path();
    log_event("%s entered", od_control.user_name);
}

void log_search_begin(const char *kind, const char *text)
{
    snprintf(search_kind, sizeof search_kind, "%s", kind);
    snprintf(search_text, sizeof search_text, "%s", text);
    log_search_hits = 0;
    search_open = 1;
}

// The search's line; tail follows the hits (", stopped", " so far").
static void log_search_line(const char *tail)
{
    search_open = 0;
    log_event("%s search \"%s\": %u hit%s%s", search_kind, search_text, (unsigned)log_search_hits,
              log_search_hits == 1 ? "" : "s", tail);
}

void log_search_end(od_flag stopped)
{
    if (search_open)
        log_search_line(stopped ? ", stopped" : "");
}

void log_end_reason(const char *why)
{
    end_why = why;
}

void log_session_end(const char *why, int errorlevel, int32_t seconds)
{
    if (search_open)
        log_search_line(" so far");
    int32_t minutes = seconds > 0 ? seconds / 60 : 0;
    const char *reason = end_why ? end_why : why;
    if (errorlevel >= 0)
        log_event("ended, %s, errorlevel %d, %d minute%s used", reason, errorlevel, (int)minutes,
                  minutes == 1 ? "" : "s");
    else
        log_event("ended, %s, %d minute%s used", reason, (int)minutes, minutes == 1 ? "" : "s");
    end_why = nullptr;
}
